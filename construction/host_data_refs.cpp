/*
 * Wraps the host's interface objects in reference types whose methods forward to the host object.
 * When there is no object, most getters return 0 or empty, slice times return -1, and setters do
 * nothing. Lists and texts are read in two calls: first a count or length, then a fill into a
 * buffer of that size; counts outside 1..10,000,000 give empty results. Series and audio info come
 * back through out-pointers and are attached to new references. The object factory is held for the
 * whole module under a deleter that hands it back to the host.
 */
#include "construction/host_data_refs.h"

namespace {

// The module's factory; released when the module unloads.
std::shared_ptr<IZTInterfaceObjectFactory> g_factory;

// Counts beyond this are taken as garbage from the host rather than allocated.
constexpr int32_t kMaxHostCount = 10'000'000;

// A count of 0, a negative count such as -1, or one above kMaxHostCount yields an empty result
// before anything is allocated or the fill is called.
bool UsableCount(int32_t count) {
    return count > 0 && count <= kMaxHostCount;
}

// Count-then-fill into a zero-filled buffer of exactly count elements.
template <class T, class Fill> std::vector<T> FillList(int32_t count, Fill fill) {
    if (!UsableCount(count)) {
        return {};
    }
    // Zero-filling means entries the host leaves unwritten read as 0, or as null pointers for
    // ISlice* lists; the fill's return value is not checked.
    std::vector<T> values(static_cast<size_t>(count), T{});
    fill(values.data(), count);
    return values;
}

std::vector<FloatPair> ToPairs(const std::vector<_ZT_TIME_RANGE>& ranges) {
    std::vector<FloatPair> pairs;
    pairs.reserve(ranges.size());
    for (const _ZT_TIME_RANGE& r : ranges) {
        pairs.emplace_back(r.ctStart, r.ctEnd);
    }
    return pairs;
}

// Length-then-copy of a narrow text; the buffer is terminated whatever the host wrote.
template <class Copy> std::string FillText(int32_t length, Copy copy) {
    if (!UsableCount(length)) {
        return {};
    }
    // The buffer is one byte longer than the length so the host can write its terminator: for
    // length 5 the buffer is 6 bytes and copy is told 6.
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    copy(buffer.data(), length + 1);
    // Forcing index length to 0 bounds the text even if the host filled every byte; an earlier NUL
    // still cuts the string short when it is constructed.
    buffer[static_cast<size_t>(length)] = '\0';
    return std::string(buffer.data());
}

// series is a member-function pointer of IMusicData, so one helper serves the tempo, cut-candidate
// and level series. The host's return code is ignored, and raw starts null, so a call that writes
// nothing attaches null.
template <class Series> TimedDataRef SeriesOf(IMusicData* music, float from, float to, Series series) {
    TimedDataRef result;
    if (music != nullptr) {
        ITimedData* raw = nullptr;
        (music->*series)(from, to, &raw);
        result.Attach(raw);
    }
    return result;
}

// Both ends start at 0 and stay there when there is no info object or the host writes nothing; the
// HRESULT is not looked at.
FloatPair RangeOf(IAudioInfo* info, HRESULT (IAudioInfo::*range)(float*, float*)) {
    float start = 0, end = 0;
    if (info != nullptr) {
        (info->*range)(&start, &end);
    }
    return {start, end};
}

} // namespace

// A null factory drops the one held. Otherwise the shared_ptr owns the new pointer with
// HostRelease as deleter, and replacing the factory runs that deleter on the old one once no other
// copy shares it.
void SetObjectFactory(IZTInterfaceObjectFactory* factory) {
    if (factory == nullptr) {
        g_factory.reset();
    } else {
        g_factory.reset(factory, detail::HostRelease<IZTInterfaceObjectFactory>());
    }
}

// The pointer is borrowed: it stays valid only while g_factory holds the factory, and it is null
// after SetObjectFactory(nullptr).
IZTInterfaceObjectFactory* GetObjectFactory() {
    return g_factory.get();
}

// --- SliceRef ---

float SliceRef::GetStart() {
    // A missing slice reads -1 for both ends, whereas the other getters in this file fall back to
    // 0.
    ISlice* s = Get();
    return s != nullptr ? s->GetStart() : -1.0f;
}

float SliceRef::GetEnd() {
    ISlice* s = Get();
    return s != nullptr ? s->GetEnd() : -1.0f;
}

void SliceRef::SetValueA(float value) {
    if (ISlice* s = Get()) {
        s->SetValueA(value);
    }
}

void SliceRef::SetValueB(float value) {
    if (ISlice* s = Get()) {
        s->SetValueB(value);
    }
}

void SliceRef::SetValueC(float value) {
    if (ISlice* s = Get()) {
        s->SetValueC(value);
    }
}

void SliceRef::SetRandomPair(float a, float b) {
    if (ISlice* s = Get()) {
        s->SetRandomPair(a, b);
    }
}

std::vector<SHORT> SliceRef::GetShortList() {
    ISlice* s = Get();
    if (s == nullptr) {
        return {};
    }
    // The count is asked first and the list filled to exactly that many SHORTs, so the host must
    // answer both calls consistently.
    return FillList<SHORT>(s->GetShortListCount(), [s](SHORT* v, int32_t n) { s->GetShortList(v, n); });
}

std::vector<float> SliceRef::GetDescriptor() {
    ISlice* s = Get();
    if (s == nullptr) {
        return {};
    }
    return FillList<float>(s->GetDescriptorCount(), [s](float* v, int32_t n) { s->GetDescriptor(v, n); });
}

std::vector<float> SliceRef::GetComponentValues(int component) {
    ISlice* s = Get();
    if (s == nullptr) {
        return {};
    }
    // The same component selects both the count and the values, so each component is its own list.
    return FillList<float>(s->GetComponentValueCount(component),
                           [s, component](float* v, int32_t n) { s->GetComponentValues(component, v, n); });
}

// --- TimedDataRef ---

float TimedDataRef::ValueAt(float time) {
    ITimedData* t = Get();
    return t != nullptr ? t->ValueAt(time) : 0.0f;
}

// Times and values each size their buffer from GetCount, so the two lists have equal length only
// if the host gives the same count both times.
std::vector<float> TimedDataRef::GetTimes() const {
    ITimedData* t = Peek();
    if (t == nullptr) {
        return {};
    }
    return FillList<float>(t->GetCount(), [t](float* v, int32_t n) { t->GetTimes(v, n); });
}

std::vector<float> TimedDataRef::GetValues() const {
    ITimedData* t = Peek();
    if (t == nullptr) {
        return {};
    }
    return FillList<float>(t->GetCount(), [t](float* v, int32_t n) { t->GetValues(v, n); });
}

// --- AudioInfoRef ---

FloatPair AudioInfoRef::GetRange1() const {
    return RangeOf(Peek(), &IAudioInfo::GetRange1);
}
FloatPair AudioInfoRef::GetRange2() const {
    return RangeOf(Peek(), &IAudioInfo::GetRange2);
}
FloatPair AudioInfoRef::GetRange3() const {
    return RangeOf(Peek(), &IAudioInfo::GetRange3);
}
FloatPair AudioInfoRef::GetRange4() const {
    return RangeOf(Peek(), &IAudioInfo::GetRange4);
}
FloatPair AudioInfoRef::GetRange5() const {
    return RangeOf(Peek(), &IAudioInfo::GetRange5);
}
FloatPair AudioInfoRef::GetRange6() const {
    return RangeOf(Peek(), &IAudioInfo::GetRange6);
}

// --- VideoDataRef ---

void VideoDataRef::PrepareForConstruction() {
    if (IVideoData* v = Get()) {
        v->PrepareForConstruction();
    }
}

void VideoDataRef::SelectItem(int index) {
    if (IVideoData* v = Get()) {
        v->SelectItem(index);
    }
}

int VideoDataRef::GetItemCount() {
    IVideoData* v = Get();
    return v != nullptr ? v->GetItemCount() : 0;
}

int VideoDataRef::GetPhotoCount() {
    IVideoData* v = Get();
    return v != nullptr ? v->GetPhotoCount() : 0;
}

bool VideoDataRef::IsVideo(int index) {
    IVideoData* v = Get();
    // Only the low byte of the host's answer counts: 0x100 reads as not a video, while 0x01 or
    // 0x101 read as a video.
    return v != nullptr && (v->IsVideo(index) & 0xFF) != 0;
}

float VideoDataRef::GetTotalVideoDuration() {
    IVideoData* v = Get();
    return v != nullptr ? v->GetTotalVideoDuration() : 0.0f;
}

int VideoDataRef::GetItemKind() {
    IVideoData* v = Get();
    return v != nullptr ? v->GetItemKind() : 0;
}

float VideoDataRef::GetItemStart() {
    IVideoData* v = Get();
    return v != nullptr ? v->GetItemStart() : 0.0f;
}

float VideoDataRef::GetItemEnd() {
    IVideoData* v = Get();
    return v != nullptr ? v->GetItemEnd() : 0.0f;
}

std::string VideoDataRef::GetFileName() const {
    IVideoData* v = Peek();
    if (v == nullptr) {
        return {};
    }
    return FillText(v->GetFileNameLength(), [v](char* b, int32_t n) { v->GetFileName(b, n); });
}

std::vector<SliceRef> VideoDataRef::GetSlices() const {
    IVideoData* v = Peek();
    if (v == nullptr) {
        return {};
    }
    // The host fills an array of raw slice pointers, each wrapped in its own SliceRef; zero-filled
    // entries the host skipped are passed on as null pointers.
    std::vector<ISlice*> raw =
        FillList<ISlice*>(v->GetSliceCount(), [v](ISlice** s, int32_t n) { v->GetSlices(s, n); });
    std::vector<SliceRef> slices;
    slices.reserve(raw.size());
    for (ISlice* s : raw) {
        slices.emplace_back(s);
    }
    return slices;
}

std::vector<float> VideoDataRef::GetShotBoundaries() const {
    IVideoData* v = Peek();
    if (v == nullptr) {
        return {};
    }
    return FillList<float>(v->GetShotBoundaryCount(),
                           [v](float* t, int32_t n) { v->GetShotBoundaries(t, n); });
}

std::vector<FloatPair> VideoDataRef::GetHighlights() const {
    IVideoData* v = Peek();
    if (v == nullptr) {
        return {};
    }
    return ToPairs(FillList<_ZT_TIME_RANGE>(v->GetHighlightCount(),
                                            [v](_ZT_TIME_RANGE* r, int32_t n) { v->GetHighlights(r, n); }));
}

std::vector<FloatPair> VideoDataRef::GetUsableRanges() const {
    IVideoData* v = Peek();
    if (v == nullptr) {
        return {};
    }
    return ToPairs(FillList<_ZT_TIME_RANGE>(v->GetUsableRangeCount(),
                                            [v](_ZT_TIME_RANGE* r, int32_t n) { v->GetUsableRanges(r, n); }));
}

// --- MusicDataRef ---

float MusicDataRef::GetDuration() {
    IMusicData* m = Get();
    return m != nullptr ? m->GetDuration() : 0.0f;
}

int MusicDataRef::GetTrackCount() {
    IMusicData* m = Get();
    return m != nullptr ? m->GetTrackCount() : 0;
}

void MusicDataRef::ApplyPrefDefault(float level) {
    if (IMusicData* m = Get()) {
        m->ApplyPrefDefault(level);
    }
}

void MusicDataRef::ApplyPref10() {
    if (IMusicData* m = Get()) {
        m->ApplyPref10();
    }
}

void MusicDataRef::ApplyPref20() {
    if (IMusicData* m = Get()) {
        m->ApplyPref20();
    }
}

void MusicDataRef::ApplyPref100() {
    if (IMusicData* m = Get()) {
        m->ApplyPref100();
    }
}

void MusicDataRef::SelectTrack(int track) {
    if (IMusicData* m = Get()) {
        m->SelectTrack(track);
    }
}

int MusicDataRef::GetTrackValue() {
    IMusicData* m = Get();
    return m != nullptr ? m->GetTrackValue() : 0;
}

std::string MusicDataRef::GetTrackFileName(int track) const {
    IMusicData* m = Peek();
    if (m == nullptr) {
        return {};
    }
    return FillText(m->GetTrackFileNameLength(track),
                    [m, track](char* b, int32_t n) { m->GetTrackFileName(track, b, n); });
}

AudioInfoRef MusicDataRef::GetAudioInfo() const {
    AudioInfoRef result;
    if (IMusicData* m = Peek()) {
        IAudioInfo* raw = nullptr;
        // As with the series, raw starts null, so if the host provides no info the returned
        // reference holds null.
        m->GetAudioInfo(&raw);
        result.Attach(raw);
    }
    return result;
}

TimedDataRef MusicDataRef::GetTempoCurve(float from, float to) const {
    return SeriesOf(Peek(), from, to, &IMusicData::GetTempoCurve);
}

TimedDataRef MusicDataRef::GetCutCandidates(float from, float to) const {
    return SeriesOf(Peek(), from, to, &IMusicData::GetCutCandidates);
}

TimedDataRef MusicDataRef::GetLevelCurve(float from, float to) const {
    return SeriesOf(Peek(), from, to, &IMusicData::GetLevelCurve);
}

std::pair<SHORT, SHORT> MusicDataRef::GetPeaks(int track) const {
    // Both peaks are 0 without a music object, or when the host leaves them unwritten.
    SHORT lowest = 0, highest = 0;
    if (IMusicData* m = Peek()) {
        m->GetPeaks(track, &lowest, &highest);
    }
    return {lowest, highest};
}
