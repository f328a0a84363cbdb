// The host's analysis objects. They are not COM objects: plain virtual methods in slot order, no
// IUnknown. Every object a caller receives (from IZTMediaData, from the factory, inside a list or as a
// result) carries one reference, given back once through slot 1 (Release); callers never add
// references. Lists follow count-then-fill: the caller asks for the count, allocates that many
// elements and hands the buffer with its capacity; the host writes at most capacity elements. Strings
// ask for the length and hand a buffer of length + 1 bytes; the host always terminates what it writes.
// Slots that no style calls are held by Reserved<slot> placeholders.
#pragma once

#include <cstdint>

#include "api/zt_formats.h"
#include "platform/com/hresult.h"

struct ISlice;
struct ITimedData;
struct IAudioInfo;

// All visual items of the user (videos and photos in one numbering), one of them the current item.
struct IVideoData {
    virtual void Reserved0() = 0;
    virtual void Release() = 0; // slot 1
    virtual void Reserved2() = 0;
    virtual HRESULT SelectItem(int32_t index) = 0; // slot 3
    virtual void Reserved4() = 0;
    virtual int32_t GetItemCount() = 0; // slot 5: videos and photos together
    virtual void Reserved6() = 0;
    virtual int32_t GetPhotoCount() = 0;                               // slot 7
    virtual int32_t GetFileNameLength() = 0;                           // slot 8: bytes, current item
    virtual HRESULT GetFileName(char* buffer, int32_t bufferSize) = 0; // slot 9
    virtual void Reserved10() = 0;
    virtual void Reserved11() = 0;
    virtual int32_t GetSliceCount() = 0;                                   // slot 12
    virtual HRESULT GetSlices(ISlice** slices, int32_t capacity) = 0;      // slot 13: one reference each
    virtual int32_t GetShotBoundaryCount() = 0;                            // slot 14
    virtual HRESULT GetShotBoundaries(float* times, int32_t capacity) = 0; // slot 15
    virtual float GetTotalVideoDuration() = 0;                             // slot 16: seconds, all videos
    virtual void Reserved17() = 0;
    virtual void Reserved18() = 0;
    virtual int32_t GetItemKind() = 0;       // slot 19: current item
    virtual BOOL IsVideo(int32_t index) = 0; // slot 20: callers test the low byte only
    virtual int32_t GetHighlightCount() = 0; // slot 21
    virtual HRESULT GetHighlights(_ZT_TIME_RANGE* ranges, int32_t capacity) = 0;   // slot 22
    virtual int32_t GetUsableRangeCount() = 0;                                     // slot 23
    virtual HRESULT GetUsableRanges(_ZT_TIME_RANGE* ranges, int32_t capacity) = 0; // slot 24
    virtual float GetItemStart() = 0; // slot 25: seconds, current item
    virtual float GetItemEnd() = 0;   // slot 26
    virtual void Reserved27() = 0;
    virtual HRESULT PrepareForConstruction() = 0; // slot 28
};

// The music and its tracks laid end to end on the production's music timeline, one of them the current
// track. Curves and lists come back as new time series over [from, to] of that timeline.
struct IMusicData {
    virtual void Reserved0() = 0;
    virtual void Release() = 0; // slot 1
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;
    virtual float GetDuration() = 0; // slot 4: seconds
    virtual void Reserved5() = 0;
    virtual HRESULT FitToLength(float seconds) = 0; // slot 6: the production's length, music present
    virtual void Reserved7() = 0;
    virtual HRESULT SelectTrack(int32_t track) = 0; // slot 8
    virtual void Reserved9() = 0;
    virtual int32_t GetTrackCount() = 0;                       // slot 10
    virtual int32_t GetTrackValue() = 0;                       // slot 11: current track
    virtual int32_t GetTrackFileNameLength(int32_t track) = 0; // slot 12
    virtual HRESULT GetTrackFileName(int32_t track, char* buffer, int32_t bufferSize) = 0; // slot 13
    virtual void Reserved14() = 0;
    virtual void Reserved15() = 0;
    virtual HRESULT GetTempoCurve(float from, float to,
                                  ITimedData** ppSeries) = 0; // slot 16: beats per minute
    virtual void Reserved17() = 0;
    virtual HRESULT GetCutCandidates(float from, float to, ITimedData** ppSeries) = 0; // slot 18: strengths
    virtual void Reserved19() = 0;
    virtual HRESULT GetEvents(float from, float to, ITimedData** ppSeries) = 0; // slot 20: strengths
    virtual void Reserved21() = 0;
    virtual void Reserved22() = 0;
    virtual void Reserved23() = 0;
    virtual void Reserved24() = 0;
    virtual void Reserved25() = 0;
    virtual HRESULT GetLevelCurve(float from, float to,
                                  ITimedData** ppSeries) = 0; // slot 26: levels in [0, 1]
    virtual void Reserved27() = 0;
    virtual HRESULT GetAudioInfo(IAudioInfo** ppInfo) = 0;                        // slot 28: current track
    virtual HRESULT GetPeaks(int32_t track, SHORT* pLowest, SHORT* pHighest) = 0; // slot 29
    virtual void Reserved30() = 0;
    virtual void Reserved31() = 0;
    virtual HRESULT ApplyPrefDefault(float level) = 0;        // slot 32
    virtual HRESULT ApplyPref10() = 0;                        // slot 33
    virtual HRESULT ApplyPref20() = 0;                        // slot 34
    virtual HRESULT ApplyPref100() = 0;                       // slot 35
    virtual HRESULT SetLengthWithoutMusic(float seconds) = 0; // slot 36: the production's length, no track
};

// One analysis slice of a video (a stretch of time with its descriptor), or a treatment description
// that a style fills through the setters and whose descriptor the host derives from those values.
struct ISlice {
    virtual void Reserved0() = 0;
    virtual void Release() = 0; // slot 1
    virtual void Reserved2() = 0;
    virtual float GetStart() = 0; // slot 3: seconds
    virtual void Reserved4() = 0;
    virtual float GetEnd() = 0; // slot 5
    virtual void Reserved6() = 0;
    virtual void Reserved7() = 0;
    virtual void Reserved8() = 0;
    virtual int32_t GetShortListCount() = 0;                                                    // slot 9
    virtual HRESULT GetShortList(SHORT* values, int32_t capacity) = 0;                          // slot 10
    virtual int32_t GetComponentValueCount(int32_t component) = 0;                              // slot 11
    virtual int32_t GetDescriptorCount() = 0;                                                   // slot 12
    virtual HRESULT GetComponentValues(int32_t component, float* values, int32_t capacity) = 0; // slot 13
    virtual HRESULT GetDescriptor(float* values, int32_t capacity) = 0;                         // slot 14
    virtual void Reserved15() = 0;
    virtual void Reserved16() = 0;
    virtual void Reserved17() = 0;
    virtual HRESULT SetValueA(float value) = 0;          // slot 18
    virtual HRESULT SetValueB(float value) = 0;          // slot 19
    virtual HRESULT SetValueC(float value) = 0;          // slot 20
    virtual HRESULT SetRandomPair(float a, float b) = 0; // slot 21
};

// A series of (time, value) points in time order.
struct ITimedData {
    virtual void Reserved0() = 0;
    virtual void Release() = 0; // slot 1
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;
    virtual float ValueAt(float time) = 0;                                    // slot 4
    virtual HRESULT GetPoint(int32_t index, float* pTime, float* pValue) = 0; // slot 5
    virtual int32_t GetCount() = 0;                                           // slot 6
    virtual HRESULT GetTimes(float* times, int32_t capacity) = 0;             // slot 7
    virtual HRESULT GetValues(float* values, int32_t capacity) = 0;           // slot 8
};

// The timing of one music track on the production's music timeline: six ranges in seconds.
struct IAudioInfo {
    virtual void Reserved0() = 0;
    virtual void Release() = 0; // slot 1
    virtual void Reserved2() = 0;
    virtual HRESULT GetRange1(float* pStart, float* pEnd) = 0; // slot 3
    virtual HRESULT GetRange2(float* pStart, float* pEnd) = 0; // slot 4
    virtual HRESULT GetRange3(float* pStart, float* pEnd) = 0; // slot 5
    virtual HRESULT GetRange4(float* pStart, float* pEnd) = 0; // slot 6
    virtual HRESULT GetRange5(float* pStart, float* pEnd) = 0; // slot 7
    virtual HRESULT GetRange6(float* pStart, float* pEnd) = 0; // slot 8
};

// Makes new analysis objects, each with one reference for the caller.
struct IZTInterfaceObjectFactory {
    virtual void Reserved0() = 0;
    virtual void Release() = 0; // slot 1
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;
    virtual IVideoData* CreateVideoData() = 0; // slot 4
    virtual IMusicData* CreateMusicData() = 0; // slot 5
    virtual ISlice* CreateSlice() = 0;         // slot 6
    virtual ITimedData* CreateTimedData() = 0; // slot 7
};
