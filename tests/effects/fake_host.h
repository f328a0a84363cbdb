// A host made by hand for the compositor tests: visual sources with the rotation and picture analysis a
// test gives (faulty answers included), a video analysis object naming their files, and a music object
// with event lists. Objects live in the test; their reference counts tell what a compositor gave back.
#pragma once

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/analysis.h"
#include "api/host_interfaces.h"
#include "platform/com/bstr.h"

namespace fakehost {

// Expands to an override named Reserved followed by n that answers E_NOTIMPL; each use must name a
// Reserved method its interface declares, or override fails to compile.
#define FAKE_RESERVED(n)                                                                                     \
    HRESULT Reserved##n() override {                                                                         \
        return E_NOTIMPL;                                                                                    \
    }
// Same as FAKE_RESERVED for methods without a result; the body does nothing.
#define FAKE_RESERVED_VOID(n)                                                                                \
    void Reserved##n() override {}

// Four edges, in the order GetRect hands them out.
struct Rect {
    float left, top, right, bottom;
};

// One visual source of the host: a video, or a photo with what the host knows about it.
struct SourceSpec {
    // True makes GetType report an image; false makes it report a video.
    bool image = true;
    std::wstring file;                       // the source's name; also the item's file name
    std::optional<double> rotation;          // none: no rotation interface
    bool analysis = false;                   // whether it offers the picture analysis
    HRESULT modeResult = S_OK;               // what the motion-mode call answers
    LONG mode = 0;                           // the motion mode it reports
    std::map<LONG, std::vector<Rect>> rects; // rectangles per mode
    // When set, GetRectCount reports this for every mode, while GetRect still reads only the
    // stored rectangles, so indexes past the real list answer E_INVALIDARG.
    std::optional<LONG> reportedCount;       // a count other than the number of rectangles
};

// One object answers for every interface the spec offers, and all of them share one reference
// count.
class Source final : public IZTPictureAnalysis {
public:
    // The spec is copied, so later changes to the caller's spec do not reach the source.
    explicit Source(const SourceSpec& spec) : spec_(spec) {}

    // IUnknown and the media source are always given. Rotation is given only when the spec has a
    // rotation, and the picture analysis only when analysis is set. Success adds a reference;
    // failure leaves *ppv null.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IZTMediaSource ||
            (riid == IID_IZTMediaSourceRotation && spec_.rotation) ||
            (riid == IID_IZTPictureAnalysis && spec_.analysis)) {
            *ppv = static_cast<IZTPictureAnalysis*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The count never frees the object, which lives in Host::sources; a count of 0 after a
    // composition means every reference handed out came back.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    FAKE_RESERVED(3)
    HRESULT GetType(_ZT_SOURCE_TYPE* pType) override {
        *pType = spec_.image ? ZT_SOURCE_TYPE_IMAGE : ZT_SOURCE_TYPE_VIDEO;
        return S_OK;
    }
    FAKE_RESERVED(5)
    FAKE_RESERVED(6)
    FAKE_RESERVED(7)
    HRESULT GetName(BSTR* pName, BSTR* pDescriptorName) override {
        // Asking for the descriptor name fails and leaves *pName unwritten.
        if (pDescriptorName != nullptr) {
            return E_INVALIDARG; // the style never asks for it
        }
        *pName = BStr(std::wstring_view(spec_.file)).Detach();
        // *pName holds a BSTR detached from its wrapper, so freeing it falls to the caller.
        return S_OK;
    }
    FAKE_RESERVED(9)
    FAKE_RESERVED(10)
    FAKE_RESERVED(11)
    FAKE_RESERVED(12)
    FAKE_RESERVED(13)
    FAKE_RESERVED(14)
    FAKE_RESERVED(15)
    FAKE_RESERVED(16)
    FAKE_RESERVED(17)
    HRESULT GetCountExclusions(LONG* pCount) override {
        *pCount = 0;
        return S_OK;
    }
    FAKE_RESERVED(19)
    FAKE_RESERVED(20)
    FAKE_RESERVED(21)
    FAKE_RESERVED(22)
    FAKE_RESERVED(23)
    FAKE_RESERVED(24)
    FAKE_RESERVED(25)
    HRESULT GetHasSync(BOOL* pHasSync) override {
        *pHasSync = FALSE;
        return S_OK;
    }
    FAKE_RESERVED(27)
    FAKE_RESERVED(28)
    FAKE_RESERVED(29)
    FAKE_RESERVED(30)
    FAKE_RESERVED(31)
    FAKE_RESERVED(32)
    HRESULT GetRotation(double* pDegrees) override {
        *pDegrees = spec_.rotation.value_or(0.0);
        // Without a rotation this answers 0 degrees, though QueryInterface withholds the rotation
        // interface in that case.
        return S_OK;
    }
    FAKE_RESERVED(34)
    FAKE_RESERVED(35)
    FAKE_RESERVED(36)
    FAKE_RESERVED(37)
    HRESULT GetRectCount(LONG* pCount, LONG mode) override {
        // A mode with no entry counts 0; for rects {3: two rectangles}, mode 0 gives 0 and mode 3
        // gives 2, while a reportedCount of -5 gives -5 for both.
        const auto it = spec_.rects.find(mode);
        *pCount =
            spec_.reportedCount.value_or(it == spec_.rects.end() ? 0 : static_cast<LONG>(it->second.size()));
        return S_OK;
    }
    HRESULT GetRect(LONG index, float* pLeft, float* pTop, float* pRight, float* pBottom, LONGLONG* pTime,
                    LONG mode) override {
        const auto it = spec_.rects.find(mode);
        // The index is checked against the stored list for that mode, not against the reported
        // count.
        if (it == spec_.rects.end() || index < 0 || static_cast<size_t>(index) >= it->second.size()) {
            return E_INVALIDARG;
        }
        const Rect& r = it->second[static_cast<size_t>(index)];
        *pLeft = r.left;
        *pTop = r.top;
        *pRight = r.right;
        *pBottom = r.bottom;
        *pTime = 0;
        return S_OK;
    }
    FAKE_RESERVED(40)
    FAKE_RESERVED(41)
    HRESULT GetMotionMode(LONG* pMode) override {
        // The mode is written only on success; a failing result leaves the caller's variable as it
        // was.
        if (SUCCEEDED(spec_.modeResult)) {
            *pMode = spec_.mode;
        }
        return spec_.modeResult;
    }

    // Public so tests can read how many references are still held.
    ULONG refs = 0;

private:
    SourceSpec spec_;
};

// The items' file names (narrow), one current item.
class VideoData final : public IVideoData {
public:
    // Narrow file names, one per item, read at the index in current.
    std::vector<std::string> files;
    // GetVideoDPHandle raises handedOut and Release raises releases; tests expect them to be
    // equal.
    int handedOut = 0;
    int releases = 0;
    int32_t current = 0;

    FAKE_RESERVED_VOID(0)
    void Release() override { ++releases; }
    FAKE_RESERVED_VOID(2)
    HRESULT SelectItem(int32_t index) override {
        // An out-of-range index fails and leaves current unchanged.
        if (index < 0 || static_cast<size_t>(index) >= files.size()) {
            return E_INVALIDARG;
        }
        current = index;
        return S_OK;
    }
    FAKE_RESERVED_VOID(4)
    int32_t GetItemCount() override { return static_cast<int32_t>(files.size()); }
    FAKE_RESERVED_VOID(6)
    int32_t GetPhotoCount() override { return 0; }
    int32_t GetFileNameLength() override {
        // The length without the terminator, or 0 when there are no items.
        return files.empty() ? 0 : static_cast<int32_t>(files[static_cast<size_t>(current)].size());
    }
    HRESULT GetFileName(char* buffer, int32_t bufferSize) override {
        // At least one byte is needed for the terminator.
        if (files.empty() || bufferSize < 1) {
            return E_FAIL;
        }
        const std::string& f = files[static_cast<size_t>(current)];
        // Truncates to fit: "abc.png" with bufferSize 5 copies "abc." and puts the terminator in
        // buffer[4].
        const size_t n = std::min(f.size(), static_cast<size_t>(bufferSize - 1));
        f.copy(buffer, n);
        buffer[n] = '\0';
        return S_OK;
    }
    FAKE_RESERVED_VOID(10)
    FAKE_RESERVED_VOID(11)
    int32_t GetSliceCount() override { return 0; }
    // The video data has no slices, shots, highlights or usable ranges, and the array getters
    // answer E_NOTIMPL.
    HRESULT GetSlices(ISlice**, int32_t) override { return E_NOTIMPL; }
    int32_t GetShotBoundaryCount() override { return 0; }
    HRESULT GetShotBoundaries(float*, int32_t) override { return E_NOTIMPL; }
    float GetTotalVideoDuration() override { return 0.0f; }
    FAKE_RESERVED_VOID(17)
    FAKE_RESERVED_VOID(18)
    int32_t GetItemKind() override { return 2; }
    BOOL IsVideo(int32_t) override { return FALSE; }
    int32_t GetHighlightCount() override { return 0; }
    HRESULT GetHighlights(_ZT_TIME_RANGE*, int32_t) override { return E_NOTIMPL; }
    int32_t GetUsableRangeCount() override { return 0; }
    HRESULT GetUsableRanges(_ZT_TIME_RANGE*, int32_t) override { return E_NOTIMPL; }
    float GetItemStart() override { return 0.0f; }
    float GetItemEnd() override { return 0.0f; }
    FAKE_RESERVED_VOID(27)
    HRESULT PrepareForConstruction() override { return S_OK; }
};

struct Point {
    float time, value;
};

// A list of points handed out by the music object; counts its releases.
class Series final : public ITimedData {
public:
    std::vector<Point> points;
    // When set, GetCount reports this instead of the number of points, while GetPoint still checks
    // the real list.
    std::optional<int32_t> reportedCount;
    int releases = 0;
    // Counts every GetPoint call, including the ones that fail.
    int reads = 0;

    FAKE_RESERVED_VOID(0)
    void Release() override { ++releases; }
    FAKE_RESERVED_VOID(2)
    FAKE_RESERVED_VOID(3)
    float ValueAt(float) override { return 0.0f; }
    HRESULT GetPoint(int32_t index, float* pTime, float* pValue) override {
        ++reads;
        if (index < 0 || static_cast<size_t>(index) >= points.size()) {
            return E_INVALIDARG;
        }
        *pTime = points[static_cast<size_t>(index)].time;
        *pValue = points[static_cast<size_t>(index)].value;
        return S_OK;
    }
    // With points {(0, 1), (2, 3)} and no reportedCount this gives 2.
    int32_t GetCount() override { return reportedCount.value_or(static_cast<int32_t>(points.size())); }
    HRESULT GetTimes(float*, int32_t) override { return E_NOTIMPL; }
    HRESULT GetValues(float*, int32_t) override { return E_NOTIMPL; }
};

// The music: a duration and three lists (cut candidates, events, level curve).
class MusicData final : public IMusicData {
public:
    // Also what Host::GetRefMusicDuration reports.
    float duration = 60.0f;
    // Handed out by address, so their releases are counted on each series, not on MusicData.
    Series cutCandidates, events, level;
    int releases = 0;
    // The list calls in order: 4 cut candidates, 8 events, 16 level; with the window asked for.
    std::vector<int> calls;
    // Runs parallel to calls: entry k holds the from and to of call k.
    std::vector<std::pair<float, float>> windows;

    FAKE_RESERVED_VOID(0)
    void Release() override { ++releases; }
    FAKE_RESERVED_VOID(2)
    FAKE_RESERVED_VOID(3)
    float GetDuration() override { return duration; }
    FAKE_RESERVED_VOID(5)
    HRESULT FitToLength(float) override { return S_OK; }
    FAKE_RESERVED_VOID(7)
    HRESULT SelectTrack(int32_t) override { return S_OK; }
    FAKE_RESERVED_VOID(9)
    int32_t GetTrackCount() override { return 1; }
    int32_t GetTrackValue() override { return 0; }
    int32_t GetTrackFileNameLength(int32_t) override { return 0; }
    HRESULT GetTrackFileName(int32_t, char*, int32_t) override { return E_NOTIMPL; }
    FAKE_RESERVED_VOID(14)
    FAKE_RESERVED_VOID(15)
    HRESULT GetTempoCurve(float, float, ITimedData**) override { return E_NOTIMPL; }
    FAKE_RESERVED_VOID(17)
    HRESULT GetCutCandidates(float from, float to, ITimedData** pp) override {
        return Give(4, from, to, cutCandidates, pp);
    }
    FAKE_RESERVED_VOID(19)
    HRESULT GetEvents(float from, float to, ITimedData** pp) override {
        return Give(8, from, to, events, pp);
    }
    FAKE_RESERVED_VOID(21)
    FAKE_RESERVED_VOID(22)
    FAKE_RESERVED_VOID(23)
    FAKE_RESERVED_VOID(24)
    FAKE_RESERVED_VOID(25)
    HRESULT GetLevelCurve(float from, float to, ITimedData** pp) override {
        return Give(16, from, to, level, pp);
    }
    FAKE_RESERVED_VOID(27)
    HRESULT GetAudioInfo(IAudioInfo**) override { return E_NOTIMPL; }
    HRESULT GetPeaks(int32_t, SHORT*, SHORT*) override { return E_NOTIMPL; }
    FAKE_RESERVED_VOID(30)
    FAKE_RESERVED_VOID(31)
    HRESULT ApplyPrefDefault(float) override { return S_OK; }
    HRESULT ApplyPref10() override { return S_OK; }
    HRESULT ApplyPref20() override { return S_OK; }
    HRESULT ApplyPref100() override { return S_OK; }
    HRESULT SetLengthWithoutMusic(float) override { return S_OK; }

private:
    // Records the call and hands out the embedded series without adding a reference, so repeated
    // calls share one series and its read and release counts.
    HRESULT Give(int kind, float from, float to, Series& series, ITimedData** pp) {
        calls.push_back(kind);
        windows.emplace_back(from, to);
        *pp = &series;
        return S_OK;
    }
};

// The application: user preferences (the seed), the source collection and the media data, each of
// which a test can take away.
class Host final : public IZTAppInfo, public IZTUserPrefs, public IZTSourceCollection, public IZTMediaData {
public:
    // Add sources only before any is handed out, since growing the vector moves its elements.
    std::vector<Source> sources;
    VideoData video;
    MusicData music;
    ULONG seed = 0;
    // Each flag withholds one part: prefs and sources through QueryInterface, media data through
    // GetMediaData, music through a zero handle.
    bool offerPrefs = true;
    bool offerSources = true;
    bool offerMedia = true;
    bool offerMusic = true;
    int musicHandles = 0;
    int videoHandles = 0;
    // When set, GetSourceCount reports this, while GetSource still checks the real list.
    std::optional<LONG> reportedSourceCount;

    // A visual source per spec, and its file as the video data's item.
    void Add(const SourceSpec& spec) {
        // Keeps sources and video.files in step, so source k and item k name the same file.
        sources.emplace_back(spec);
        std::string narrow;
        // Each wide character is cast to char, so ASCII names come out unchanged.
        for (wchar_t c : spec.file) {
            narrow += static_cast<char>(c);
        }
        video.files.push_back(narrow);
    }

    // The media data is never given here, only through GetMediaData; no reference is added, since
    // the counts are fixed.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IZTAppInfo) {
            *ppv = static_cast<IZTAppInfo*>(this);
        } else if (riid == IID_IZTUserPrefs && offerPrefs) {
            *ppv = static_cast<IZTUserPrefs*>(this);
        } else if (riid == IID_IZTSourceCollection && offerSources) {
            *ppv = static_cast<IZTSourceCollection*>(this);
        } else {
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Fixed answers: the host is not counted and lives as long as the test.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // Placeholder slots, shared by the four interfaces.
    FAKE_RESERVED(3)
    FAKE_RESERVED(4)
    FAKE_RESERVED(5)
    FAKE_RESERVED(6)
    FAKE_RESERVED(7)
    FAKE_RESERVED(8)
    FAKE_RESERVED(9)
    FAKE_RESERVED(11)
    FAKE_RESERVED(13)
    FAKE_RESERVED(14)
    FAKE_RESERVED(15)
    FAKE_RESERVED(16)

    // IZTAppInfo
    HRESULT GetRefMusicDuration(float* s) override {
        *s = music.duration;
        return S_OK;
    }
    HRESULT GetRefVideoDuration(float* s) override {
        *s = 0.0f;
        return S_OK;
    }
    HRESULT GetMediaData(IZTMediaData** pp) override {
        *pp = offerMedia ? static_cast<IZTMediaData*>(this) : nullptr;
        // With offerMedia false the call still succeeds but hands out null.
        return S_OK;
    }

    // IZTUserPrefs
    HRESULT GetRequestedDuration(float*) override { return E_FAIL; }
    HRESULT GetShuffleLevel(double*) override { return E_FAIL; }
    HRESULT GetRandomSeed(ULONG* pSeed) override {
        *pSeed = seed;
        return S_OK;
    }
    HRESULT GetUserPrefFlags(ULONG* pFlags) override {
        *pFlags = 0;
        return S_OK;
    }

    // IZTSourceCollection
    HRESULT GetSourceCount(_ZT_SOURCE_TYPE mask, LONG* pCount) override {
        *pCount = mask == (ZT_SOURCE_TYPE_VIDEO | ZT_SOURCE_TYPE_IMAGE)
                      ? reportedSourceCount.value_or(static_cast<LONG>(sources.size()))
                      : 0;
        // Only the combined video-and-image mask counts; any other mask reports 0 even when
        // sources are present.
        return S_OK;
    }
    HRESULT GetSource(_ZT_SOURCE_TYPE mask, LONG index, IZTMediaSource** pp) override {
        // Uses the same mask rule as GetSourceCount. Indexes past the stored list fail with null,
        // even when reportedSourceCount promises more.
        if (mask != (ZT_SOURCE_TYPE_VIDEO | ZT_SOURCE_TYPE_IMAGE) || index < 0 ||
            static_cast<size_t>(index) >= sources.size()) {
            *pp = nullptr;
            return E_INVALIDARG;
        }
        Source& s = sources[static_cast<size_t>(index)];
        // The caller receives a reference it must release, which brings Source::refs back to 0.
        s.AddRef();
        *pp = &s;
        return S_OK;
    }

    // IZTMediaData
    HRESULT GetVideoDPHandle(uintptr_t* pHandle) override {
        // Counted on every call, to be matched against video.releases.
        ++video.handedOut;
        *pHandle = reinterpret_cast<uintptr_t>(static_cast<IVideoData*>(&video));
        return S_OK;
    }
    HRESULT GetMusicDPHandle(uintptr_t* pHandle) override {
        // Withheld music is a success with a zero handle, and musicHandles stays unchanged.
        if (!offerMusic) {
            *pHandle = 0;
            return S_OK;
        }
        ++musicHandles;
        *pHandle = reinterpret_cast<uintptr_t>(static_cast<IMusicData*>(&music));
        return S_OK;
    }
    HRESULT GetInterfaceObjectFactory(uintptr_t* pHandle) override {
        *pHandle = 0;
        // No factory: a zero handle and E_NOTIMPL.
        return E_NOTIMPL;
    }
};

#undef FAKE_RESERVED
#undef FAKE_RESERVED_VOID

} // namespace fakehost
