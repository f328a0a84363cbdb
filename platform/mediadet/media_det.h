// The media detector: how long the streams of a media file last, read from the file's headers. The
// platform's built-in class MediaDet answers IMediaDet; it is what measures a title's background video.
// The headers are read by a library of its own (media_headers.h), opened when the first file is named.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// Methods stand in slot order; slots nobody calls are Reserved<slot> placeholders.
struct IMediaDet : IUnknown {
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    // The number of streams of the file named last.
    virtual HRESULT get_OutputStreams(LONG* pCount) = 0; // slot 5
    virtual HRESULT Reserved6() = 0;
    // Selects the stream the next queries are about, from 0.
    virtual HRESULT put_CurrentStream(LONG index) = 0; // slot 7
    // The major type of the current stream (MEDIATYPE_Video, MEDIATYPE_Audio, else GUID_NULL).
    virtual HRESULT get_StreamType(GUID* pType) = 0; // slot 8
    virtual HRESULT Reserved9() = 0;
    // The current stream's length in seconds; fails when the headers give none above 0.
    virtual HRESULT get_StreamLength(double* pSeconds) = 0; // slot 10
    virtual HRESULT Reserved11() = 0;
    // Opens the file and reads its stream headers; stream 0 becomes current.
    virtual HRESULT put_Filename(BSTR name) = 0; // slot 12
};
ZT_DEFINE_IID(IMediaDet, "{65BD0710-24D2-4FF7-9324-ED2E5D3ABAFA}");

inline constexpr CLSID CLSID_MediaDet = MakeGuid("{65BD0711-24D2-4FF7-9324-ED2E5D3ABAFA}");
