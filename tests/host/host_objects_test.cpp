// The host stand-in's objects answering a style from a loaded project.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/style_interfaces.h"
#include "host/app_info.h"
#include "host/slice.h"
#include "host/style_event_sink.h"
#include "host/timed_data.h"
#include "platform/com/bstr.h"

namespace {

using host::AppInfo;

// The project every fixture parses: the first video keeps 2 to 18 of its 20 s and the second all 8
// s, so videos total 16 + 8 = 24; the tracks run 20 + 12 less the 2 s crossfade, so music totals
// 30. Photos are items 1 and 3 overall but image indices 0 and 1, and the second video gives no
// has_sync.
const char* kProject = R"({
  "items": [
    {"type": "video", "file": "one.mp4", "duration": 20, "start": 2, "end": 18,
     "shots": [5, 11], "highlights": [[6, 8], [12, 13]], "usable": [[2, 10], [11, 18]],
     "slices": [
       {"start": 0, "end": 10, "descriptor": [0.1, 0.2, 0.3, 0.4, 0.5], "signature": [1, 65535, 3],
        "samples": [[0.1, 0.2, 0.3, 0.4, 0.5], [0.2, 0.3, 0.4, 0.5, 0.6]]},
       {"start": 10, "end": 20, "descriptor": [0.9, 0.8, 0.7, 0.6, 0.5]}],
     "has_sync": false, "exclusions": [[0, 1], [19, 20]]},
    {"type": "photo", "file": "p1.png", "rotation": 90,
     "analysis": {"motion_mode": 3, "keyframe_rects": [[0, 0, 1, 1], [0.2, 0.2, 0.6, 0.7]],
                  "region_rects": [[0.3, 0.3, 0.5, 0.5]]}},
    {"type": "video", "file": "two.mp4", "duration": 8,
     "slices": [{"start": 0, "end": 8, "descriptor": [0.5, 0.5, 0.5, 0.5, 0.5]}]},
    {"type": "photo", "file": "p2.png", "exclusions": [[0, 0]]}
  ],
  "music": {"crossfade": 2, "tracks": [
    {"file": "a.mp3", "duration": 20, "tempo": [[0, 100], [10, 120]], "level": [[0, 0.2], [20, 0.6]],
     "cut_candidates": [[1, 0.5], [5, 1.0], [19, 0.3]], "events": [[3, 0.9]], "peaks": [-16384, 8192]},
    {"file": "b.mp3", "duration": 12, "tempo": 90, "level": 0.8,
     "cut_candidates": [[0, 0.7], [4, 0.4]]}
  ]},
  "preferences": {"flags": 4609, "shuffle_level": 0.25, "seed": 1456}
})";

// Pairs one time with one value from a timed curve; the defaulted == lets EXPECT_EQ compare whole
// vectors of points, and the operator<< below lets gtest print them when they differ.
struct CurvePointLike {
    float time, value;
    bool operator==(const CurvePointLike&) const = default;
};
std::ostream& operator<<(std::ostream& os, const CurvePointLike& p) {
    return os << "(" << p.time << ", " << p.value << ")";
}

// The media data hands objects out as uintptr_t handles, and the tests read each one back as a
// pointer to the interface named; every handle so read is given back with one Release.
template <class I> I* FromHandle(uintptr_t h) {
    return reinterpret_cast<I*>(h);
}

class HostObjects : public ::testing::Test {
protected:
    // The media root "/media" is joined to each file of the project, which is why names come back
    // as "/media/one.mp4"; the ASSERT stops the test before any body runs against a null media_.
    void SetUp() override {
        project_ = host::ParseProject(kProject, "test.json", "/media");
        app_ = AppInfo::Create(project_);
        ASSERT_EQ(app_->GetMediaData(media_.ReleaseAndGetAddressOf()), S_OK);
    }
    // Each call hands out one more reference of the same shared video data, as the reference-count
    // test shows, so every caller releases once; EXPECT is used because gtest's ASSERT cannot
    // appear in a function that returns a value.
    IVideoData* Video() {
        uintptr_t h = 0;
        EXPECT_EQ(media_->GetVideoDPHandle(&h), S_OK);
        return FromHandle<IVideoData>(h);
    }
    IMusicData* Music() {
        uintptr_t h = 0;
        EXPECT_EQ(media_->GetMusicDPHandle(&h), S_OK);
        return FromHandle<IMusicData>(h);
    }
    // A style's count-then-fill of a string.
    static std::string FileName(IVideoData* v) {
        // The length excludes the terminator, hence the +1; the 'x' filling means the terminator
        // seen by the string constructor is one that GetFileName itself wrote.
        std::vector<char> buf(v->GetFileNameLength() + 1, 'x');
        EXPECT_EQ(v->GetFileName(buf.data(), static_cast<int32_t>(buf.size())), S_OK);
        return buf.data();
    }
    static std::vector<CurvePointLike> Points(ITimedData* t);

    std::shared_ptr<const host::Project> project_;
    ComPtr<AppInfo> app_;
    ComPtr<IZTMediaData> media_;
};

// Reads the count first, then times and values into two arrays of that size, and zips them in
// order; a curve with no points gives an empty vector.
std::vector<CurvePointLike> HostObjects::Points(ITimedData* t) {
    int32_t n = t->GetCount();
    std::vector<float> times(n), values(n);
    EXPECT_EQ(t->GetTimes(times.data(), n), S_OK);
    EXPECT_EQ(t->GetValues(values.data(), n), S_OK);
    std::vector<CurvePointLike> out;
    for (int32_t i = 0; i < n; ++i) {
        out.push_back({times[i], values[i]});
    }
    return out;
}

TEST_F(HostObjects, AppInfoAnswersPreferencesAndDurations) {
    float music = 0, video = 0;
    EXPECT_EQ(app_->GetRefMusicDuration(&music), S_OK);
    EXPECT_EQ(music, 30.0f); // 20 + 12 - the 2 s crossfade
    EXPECT_EQ(app_->GetRefVideoDuration(&video), S_OK);
    EXPECT_EQ(video, 24.0f); // 16 kept of the first, 8 of the second

    ComPtr<IZTUserPrefs> prefs;
    ASSERT_EQ(static_cast<IZTAppInfo*>(app_.Get())
                  ->QueryInterface(IID_IZTUserPrefs, prefs.ReleaseAndGetVoidAddress()),
              S_OK);
    ULONG flags = 0, seed = 0;
    double shuffle = 0;
    EXPECT_EQ(prefs->GetUserPrefFlags(&flags), S_OK);
    EXPECT_EQ(flags, 4609u);
    EXPECT_EQ(prefs->GetRandomSeed(&seed), S_OK);
    EXPECT_EQ(seed, 1456u);
    EXPECT_EQ(prefs->GetShuffleLevel(&shuffle), S_OK);
    EXPECT_EQ(shuffle, 0.25);
    float requested = -7;
    EXPECT_EQ(prefs->GetRequestedDuration(&requested), E_FAIL); // the user asked for no length
    // A failing call leaves the out value as the caller set it, here -7.
    EXPECT_EQ(requested, -7.0f);
    EXPECT_EQ(prefs->GetRequestedDuration(nullptr), E_POINTER);

    // Every interface of the object leads back to the same identity.
    ComPtr<IUnknown> a, b;
    EXPECT_EQ(prefs->QueryInterface(IID_IUnknown, a.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(app_->QueryInterface(IID_IUnknown, b.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(a.Get(), b.Get());
    // none starts non-null so the next check shows that a refused QueryInterface clears the out
    // pointer to nullptr.
    void* none = &a;
    EXPECT_EQ(app_->QueryInterface(IID_IZTStyle, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(HostObjects, SourceCollectionNumbersVisualsLikeTheVideoData) {
    ComPtr<IZTSourceCollection> sources;
    ASSERT_EQ(app_->QueryInterface(IID_IZTSourceCollection, sources.ReleaseAndGetVoidAddress()), S_OK);
    struct MaskCount {
        _ZT_SOURCE_TYPE mask;
        LONG count;
    };
    // Four visuals: two videos and two photos; music counts the project's two tracks.
    for (MaskCount c : {MaskCount{ZT_SOURCE_TYPE_VIDEO | ZT_SOURCE_TYPE_IMAGE, 4},
                        {ZT_SOURCE_TYPE_IMAGE, 2},
                        {ZT_SOURCE_TYPE_VIDEO, 2},
                        {ZT_SOURCE_TYPE_MUSIC, 2}}) {
        LONG n = -1;
        EXPECT_EQ(sources->GetSourceCount(c.mask, &n), S_OK);
        EXPECT_EQ(n, c.count) << c.mask;
    }

    IVideoData* video = Video();
    // Index i means the same item in the source collection and in the video data, so kind and file
    // name must agree for each; only IsVideo's low byte is compared.
    for (int32_t i = 0; i < video->GetItemCount(); ++i) {
        ComPtr<IZTMediaSource> source;
        ASSERT_EQ(sources->GetSource(ZT_SOURCE_TYPE_VIDEO | ZT_SOURCE_TYPE_IMAGE, i,
                                     source.ReleaseAndGetAddressOf()),
                  S_OK);
        _ZT_SOURCE_TYPE type{};
        EXPECT_EQ(source->GetType(&type), S_OK);
        EXPECT_EQ(type == ZT_SOURCE_TYPE_VIDEO, (video->IsVideo(i) & 0xFF) != 0) << i;
        BStr name;
        EXPECT_EQ(source->GetName(name.Out(), nullptr), S_OK);
        ASSERT_EQ(video->SelectItem(i), S_OK);
        std::string narrow = FileName(video);
        // Widening char by char matches only because the project's names are plain ASCII.
        EXPECT_EQ(name.Str(), std::wstring(narrow.begin(), narrow.end())) << i;
    }
    video->Release();

    ComPtr<IZTMediaSource> source;
    // Image index 1 is p2.png, the fourth item overall; its single exclusion [0, 0] counts even
    // though it spans no time.
    EXPECT_EQ(sources->GetSource(ZT_SOURCE_TYPE_IMAGE, 1, source.ReleaseAndGetAddressOf()), S_OK);
    BStr name, descriptor;
    EXPECT_EQ(source->GetName(name.Out(), descriptor.Out()), S_OK);
    EXPECT_EQ(name.Str(), L"/media/p2.png");
    EXPECT_EQ(descriptor.Str(), L"p2.png");
    LONG exclusions = 0;
    EXPECT_EQ(source->GetCountExclusions(&exclusions), S_OK);
    EXPECT_EQ(exclusions, 1);

    source.Reset();
    // With two tracks, index 2 is one past the end; it and -1 are refused with E_INVALIDARG and a
    // null out pointer.
    EXPECT_EQ(sources->GetSource(ZT_SOURCE_TYPE_MUSIC, 2, source.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(source.Get(), nullptr);
    EXPECT_EQ(sources->GetSource(ZT_SOURCE_TYPE_MUSIC, -1, source.ReleaseAndGetAddressOf()), E_INVALIDARG);
}

TEST_F(HostObjects, MediaSourcesGiveSyncRotationAndPictureAnalysis) {
    ComPtr<IZTSourceCollection> sources;
    ASSERT_EQ(app_->QueryInterface(IID_IZTSourceCollection, sources.ReleaseAndGetVoidAddress()), S_OK);
    // Returns the ComPtr by value, so a temporary such as get(0) lives until the end of the full
    // expression that uses it.
    auto get = [&](LONG i) {
        ComPtr<IZTMediaSource> s;
        EXPECT_EQ(
            sources->GetSource(ZT_SOURCE_TYPE_VIDEO | ZT_SOURCE_TYPE_IMAGE, i, s.ReleaseAndGetAddressOf()),
            S_OK);
        return s;
    };
    BOOL sync = -1;
    EXPECT_EQ(get(0)->GetHasSync(&sync), S_OK);
    EXPECT_EQ(sync, FALSE); // has_sync false in the project
    EXPECT_EQ(get(2)->GetHasSync(&sync), S_OK);
    EXPECT_EQ(sync, TRUE); // videos have sound unless the project says otherwise
    LONG exclusions = 0;
    EXPECT_EQ(get(0)->GetCountExclusions(&exclusions), S_OK);
    EXPECT_EQ(exclusions, 2);

    ComPtr<IZTMediaSourceRotation> rotation;
    ASSERT_EQ(get(1)->QueryInterface(IID_IZTMediaSourceRotation, rotation.ReleaseAndGetVoidAddress()), S_OK);
    double degrees = 0;
    EXPECT_EQ(rotation->GetRotation(&degrees), S_OK);
    EXPECT_EQ(degrees, 90.0);

    ComPtr<IZTPictureAnalysis> analysis;
    ASSERT_EQ(get(1)->QueryInterface(IID_IZTPictureAnalysis, analysis.ReleaseAndGetVoidAddress()), S_OK);
    LONG mode = -1, count = -1;
    EXPECT_EQ(analysis->GetMotionMode(&mode), S_OK);
    EXPECT_EQ(mode, ZT_MOTION_MODE_KEYFRAMES);
    EXPECT_EQ(analysis->GetRectCount(&count, ZT_MOTION_MODE_KEYFRAMES), S_OK);
    EXPECT_EQ(count, 2);
    float l, t, r, b;
    LONGLONG stamp = -1;
    // Index 1 is the second keyframe rectangle of the project; the project gives no times, so the
    // stamp reads 0.
    EXPECT_EQ(analysis->GetRect(1, &l, &t, &r, &b, &stamp, ZT_MOTION_MODE_KEYFRAMES), S_OK);
    EXPECT_EQ(std::vector<float>({l, t, r, b}), std::vector<float>({0.2f, 0.2f, 0.6f, 0.7f}));
    EXPECT_EQ(stamp, 0);
    EXPECT_EQ(analysis->GetRectCount(&count, ZT_MOTION_MODE_REGION), S_OK);
    EXPECT_EQ(count, 1);
    // An unknown mode is not an error: it has no rectangles.
    EXPECT_EQ(analysis->GetRectCount(&count, 7), S_OK);
    EXPECT_EQ(count, 0);
    // Only two keyframe rectangles exist, so index 2 is refused; the stamp pointer may be null.
    EXPECT_EQ(analysis->GetRect(2, &l, &t, &r, &b, nullptr, ZT_MOTION_MODE_KEYFRAMES), E_INVALIDARG);

    // Only photos whose analysis the project gives offer it.
    void* none = &analysis;
    // p2.png gives no analysis and item 0 is a video, so neither offers the interface.
    EXPECT_EQ(get(3)->QueryInterface(IID_IZTPictureAnalysis, &none), E_NOINTERFACE);
    EXPECT_EQ(get(0)->QueryInterface(IID_IZTPictureAnalysis, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(HostObjects, VideoDataListsFollowCountThenFill) {
    IVideoData* v = Video();
    EXPECT_EQ(v->GetItemCount(), 4);
    EXPECT_EQ(v->GetPhotoCount(), 2);
    EXPECT_EQ(v->GetTotalVideoDuration(), 24.0f);
    EXPECT_EQ(v->IsVideo(0) & 0xFF, TRUE);
    EXPECT_EQ(v->IsVideo(1) & 0xFF, FALSE);
    // An index past the four items reads as not a video rather than failing.
    EXPECT_EQ(v->IsVideo(9) & 0xFF, FALSE);

    ASSERT_EQ(v->SelectItem(0), S_OK);
    EXPECT_EQ(FileName(v), "/media/one.mp4");
    EXPECT_EQ(v->GetItemKind(), host::kItemKindVideo);
    EXPECT_EQ(v->GetItemStart(), 2.0f);
    EXPECT_EQ(v->GetItemEnd(), 18.0f);

    std::vector<float> shots(v->GetShotBoundaryCount());
    EXPECT_EQ(v->GetShotBoundaries(shots.data(), static_cast<int32_t>(shots.size())), S_OK);
    EXPECT_EQ(shots, std::vector<float>({5, 11}));

    std::vector<_ZT_TIME_RANGE> highlights(v->GetHighlightCount());
    EXPECT_EQ(v->GetHighlights(highlights.data(), static_cast<int32_t>(highlights.size())), S_OK);
    ASSERT_EQ(highlights.size(), 2u);
    EXPECT_EQ(highlights[1].ctStart, 12.0f);
    EXPECT_EQ(highlights[1].ctEnd, 13.0f);

    // A buffer smaller than the count is filled only up to its capacity.
    _ZT_TIME_RANGE usable[2] = {{-1, -1}, {-1, -1}};
    // The project gives [2, 10] and [11, 18]; with capacity 1 only the first is written and the
    // second keeps its -1 marker.
    ASSERT_EQ(v->GetUsableRangeCount(), 2);
    EXPECT_EQ(v->GetUsableRanges(usable, 1), S_OK);
    EXPECT_EQ(usable[0].ctEnd, 10.0f);
    EXPECT_EQ(usable[1].ctStart, -1.0f);

    // A file name into a short buffer is cut and terminated.
    char shortName[6];
    std::memset(shortName, 'x', sizeof shortName);
    // Capacity 4 takes three characters and the terminator at index 3; index 4 keeps its 'x'.
    EXPECT_EQ(v->GetFileName(shortName, 4), S_OK);
    EXPECT_STREQ(shortName, "/me");
    EXPECT_EQ(shortName[4], 'x');

    // A photo has no video analysis; an index out of range keeps the current item.
    ASSERT_EQ(v->SelectItem(1), S_OK);
    EXPECT_EQ(v->GetItemKind(), host::kItemKindPhoto);
    EXPECT_EQ(v->GetSliceCount(), 0);
    EXPECT_EQ(v->GetUsableRangeCount(), 0);
    EXPECT_EQ(v->GetSlices(nullptr, 0), S_OK);
    // Four items means 4 is out of range; item 1 stays selected, as the file name read next shows.
    EXPECT_EQ(v->SelectItem(4), E_INVALIDARG);
    EXPECT_EQ(FileName(v), "/media/p1.png");

    // Preparing for construction selects item 0 again.
    EXPECT_EQ(v->PrepareForConstruction(), S_OK);
    EXPECT_EQ(FileName(v), "/media/one.mp4");
    v->Release();
}

TEST_F(HostObjects, SlicesCarryDescriptorsSignaturesAndSamples) {
    IVideoData* v = Video();
    ASSERT_EQ(v->SelectItem(0), S_OK);
    // Each slice handed out carries its own reference, released in the loop below, so the slices
    // outlive the video handle released first.
    std::vector<ISlice*> slices(v->GetSliceCount());
    ASSERT_EQ(slices.size(), 2u);
    ASSERT_EQ(v->GetSlices(slices.data(), 2), S_OK);
    v->Release();

    ISlice* s = slices[0];
    EXPECT_EQ(s->GetStart(), 0.0f);
    EXPECT_EQ(s->GetEnd(), 10.0f);
    std::vector<float> d(s->GetDescriptorCount());
    EXPECT_EQ(s->GetDescriptor(d.data(), static_cast<int32_t>(d.size())), S_OK);
    EXPECT_EQ(d, std::vector<float>({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    std::vector<SHORT> sig(s->GetShortListCount());
    EXPECT_EQ(s->GetShortList(sig.data(), static_cast<int32_t>(sig.size())), S_OK);
    ASSERT_EQ(sig.size(), 3u);
    // 65535 does not fit a signed SHORT; read back as 16 bits unsigned it is unchanged.
    EXPECT_EQ(static_cast<uint16_t>(sig[1]), 65535u);
    // Component 2 is the third value of each sample row: 0.3 from the first row and 0.4 from the
    // second; component 5 is past the five-wide rows and counts 0.
    std::vector<float> column(s->GetComponentValueCount(2));
    EXPECT_EQ(s->GetComponentValues(2, column.data(), static_cast<int32_t>(column.size())), S_OK);
    EXPECT_EQ(column, std::vector<float>({0.3f, 0.4f}));
    EXPECT_EQ(s->GetComponentValueCount(5), 0);
    EXPECT_EQ(slices[1]->GetShortListCount(), 0);
    for (ISlice* each : slices) {
        each->Release();
    }
}

// A factory slice starts with all five descriptor values at -1. After the setters the order is the
// random pair's first value, B, C, A, then the pair's second: 0.9, 1.0, -1.0, 0.3, 0.4.
TEST_F(HostObjects, FactorySliceDerivesItsDescriptorFromTheWantedValues) {
    uintptr_t h = 0;
    ASSERT_EQ(media_->GetInterfaceObjectFactory(&h), S_OK);
    auto* factory = FromHandle<IZTInterfaceObjectFactory>(h);
    ISlice* s = factory->CreateSlice();
    std::vector<float> d(s->GetDescriptorCount());
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(s->GetDescriptor(d.data(), 5), S_OK);
    EXPECT_EQ(d, std::vector<float>(5, -1.0f)); // no preference anywhere

    EXPECT_EQ(s->SetRandomPair(0.9f, 0.4f), S_OK);
    EXPECT_EQ(s->SetValueA(0.3f), S_OK);
    EXPECT_EQ(s->SetValueB(1.0f), S_OK);
    EXPECT_EQ(s->SetValueC(-1.0f), S_OK);
    EXPECT_EQ(s->GetDescriptor(d.data(), 5), S_OK);
    EXPECT_EQ(d, std::vector<float>({0.9f, 1.0f, -1.0f, 0.3f, 0.4f}));
    s->Release();

    ITimedData* t = factory->CreateTimedData();
    EXPECT_EQ(t->GetCount(), 0);
    // An empty curve reads 0 at any time.
    EXPECT_EQ(t->ValueAt(3), 0.0f);
    t->Release();
    IVideoData* fresh = factory->CreateVideoData();
    // The factory builds fresh objects from the same project: four items, two tracks.
    EXPECT_EQ(fresh->GetItemCount(), 4);
    fresh->Release();
    IMusicData* music = factory->CreateMusicData();
    EXPECT_EQ(music->GetTrackCount(), 2);
    music->Release();
    factory->Release();
}

TEST_F(HostObjects, MusicTracksLieEndToEndWithTheirRanges) {
    IMusicData* m = Music();
    EXPECT_EQ(m->GetDuration(), 30.0f);
    ASSERT_EQ(m->GetTrackCount(), 2);
    std::vector<char> name(m->GetTrackFileNameLength(1) + 1);
    EXPECT_EQ(m->GetTrackFileName(1, name.data(), static_cast<int32_t>(name.size())), S_OK);
    EXPECT_STREQ(name.data(), "/media/b.mp3");

    // Second track: starts at 18 (20 - 2 s crossfade), fades in for 2 s, ends at 30 after a 2 s fade-out.
    ASSERT_EQ(m->SelectTrack(1), S_OK);
    EXPECT_EQ(m->GetTrackValue(), 1);
    IAudioInfo* info = nullptr;
    ASSERT_EQ(m->GetAudioInfo(&info), S_OK);
    using Getter = HRESULT (IAudioInfo::*)(float*, float*);
    const Getter getters[] = {&IAudioInfo::GetRange1, &IAudioInfo::GetRange2, &IAudioInfo::GetRange3,
                              &IAudioInfo::GetRange4, &IAudioInfo::GetRange5, &IAudioInfo::GetRange6};
    // b starts at 18 and its 2 s fade-in ends at 20; the fade-out starts at 30 - 2 = 28 and ends
    // at 30. Each getter gives a single instant, so start and end are equal.
    const float expected[] = {18, 18, 20, 28, 30, 30};
    for (int i = 0; i < 6; ++i) {
        float s = -1, e = -1;
        EXPECT_EQ((info->*getters[i])(&s, &e), S_OK);
        EXPECT_EQ(s, expected[i]) << "range " << i + 1;
        EXPECT_EQ(e, expected[i]) << "range " << i + 1;
    }
    info->Release();

    // The first track has no fade-in.
    ASSERT_EQ(m->SelectTrack(0), S_OK);
    ASSERT_EQ(m->GetAudioInfo(&info), S_OK);
    float s, e;
    // Track a starts at 0 with no fade-in, so its third range starts at 0.
    info->GetRange3(&s, &e);
    EXPECT_EQ(s, 0.0f);
    info->Release();

    SHORT lo = 0, hi = 0;
    EXPECT_EQ(m->GetPeaks(0, &lo, &hi), S_OK);
    EXPECT_EQ(lo, -16384);
    EXPECT_EQ(hi, 8192);
    // Track b gives no peaks; index 2 is past both tracks.
    EXPECT_EQ(m->GetPeaks(1, &lo, &hi), S_OK);
    EXPECT_EQ(lo, 0); // not given: (0, 0)
    EXPECT_EQ(m->GetPeaks(2, &lo, &hi), E_INVALIDARG);
    m->Release();
}

TEST_F(HostObjects, FittingToALongerProductionRepeatsTheTracks) {
    IMusicData* m = Music();
    // Placed end to end with 2 s overlaps: a 0..20, b 18..30, a 28..48, b 46..58, a 56..76; the
    // last track selected in the loop is the one at 56.
    ASSERT_EQ(m->FitToLength(70), S_OK);
    EXPECT_EQ(m->GetDuration(), 70.0f);
    // Starts 0, 18, 28, 46, 56: five placed tracks alternating the two of the project.
    ASSERT_EQ(m->GetTrackCount(), 5);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < 5; ++i) {
        m->SelectTrack(i);
        values.push_back(m->GetTrackValue());
    }
    EXPECT_EQ(values, std::vector<int32_t>({0, 1, 0, 1, 0}));
    IAudioInfo* info = nullptr;
    ASSERT_EQ(m->GetAudioInfo(&info), S_OK);
    float s, e;
    info->GetRange1(&s, &e);
    EXPECT_EQ(s, 56.0f);
    info->GetRange6(&s, &e);
    EXPECT_EQ(e, 76.0f); // its natural end; the style fits the last track to the production
    info->Release();

    // A shorter production keeps only the tracks that start before it ends.
    ASSERT_EQ(m->FitToLength(15), S_OK);
    // The next placed track would start at 18, past 15, so only track a remains; a length of 0 is
    // refused.
    EXPECT_EQ(m->GetTrackCount(), 1);
    EXPECT_EQ(m->GetDuration(), 15.0f);
    EXPECT_EQ(m->FitToLength(0), E_INVALIDARG);
    EXPECT_EQ(m->SetLengthWithoutMusic(12), S_OK);
    m->Release();
}

TEST_F(HostObjects, CurvesAreReportedOnTheMusicTimelineByTheOwningTrack) {
    IMusicData* m = Music();
    ITimedData* tempo = nullptr;
    // Track a gives its points (0, 100) and (10, 120) up to 18; b's constant 90 is placed at 18
    // and at the window's end 30. At 5, halfway from 100 to 120 is 110; outside the points the end
    // values hold, and index 4 is past the four points.
    ASSERT_EQ(m->GetTempoCurve(0, 30, &tempo), S_OK);
    // Track a owns [0, 18), track b (constant 90) from 18 on.
    EXPECT_EQ(Points(tempo), std::vector<CurvePointLike>({{0, 100}, {10, 120}, {18, 90}, {30, 90}}));
    EXPECT_EQ(tempo->ValueAt(5), 110.0f);
    EXPECT_EQ(tempo->ValueAt(-3), 100.0f);
    EXPECT_EQ(tempo->ValueAt(100), 90.0f);
    float t = 0, v = 0;
    EXPECT_EQ(tempo->GetPoint(2, &t, &v), S_OK);
    EXPECT_EQ(t, 18.0f);
    EXPECT_EQ(tempo->GetPoint(4, &t, &v), E_INVALIDARG);
    tempo->Release();

    // A window inside one track gets the curve's values at both ends.
    ITimedData* level = nullptr;
    // a's level runs from 0.2 at 0 to 0.6 at 20, so it reads 0.3 at 5 and 0.5 at 15.
    ASSERT_EQ(m->GetLevelCurve(5, 15, &level), S_OK);
    auto points = Points(level);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[0].value, 0.3f);
    EXPECT_FLOAT_EQ(points[1].value, 0.5f);
    level->Release();

    // Candidates of a track after its successor has started are not reported; the successor's are
    // moved to where it plays.
    ITimedData* cuts = nullptr;
    // a's candidate at 19 comes after b starts at 18 and is dropped; b's 0 and 4 move by 18 to 18
    // and 22. The window 4..18 keeps 5 and, at its end, 18.
    ASSERT_EQ(m->GetCutCandidates(0, 30, &cuts), S_OK);
    EXPECT_EQ(Points(cuts), std::vector<CurvePointLike>({{1, 0.5f}, {5, 1.0f}, {18, 0.7f}, {22, 0.4f}}));
    cuts->Release();
    ASSERT_EQ(m->GetCutCandidates(4, 18, &cuts), S_OK);
    EXPECT_EQ(Points(cuts), std::vector<CurvePointLike>({{5, 1.0f}, {18, 0.7f}}));
    cuts->Release();
    ITimedData* events = nullptr;
    // Only track a gives events, so the one at 3 is all; a null out pointer is refused.
    ASSERT_EQ(m->GetEvents(0, 30, &events), S_OK);
    EXPECT_EQ(Points(events), std::vector<CurvePointLike>({{3, 0.9f}}));
    events->Release();
    EXPECT_EQ(m->GetEvents(0, 30, nullptr), E_POINTER);
    m->Release();
}

TEST_F(HostObjects, MusicOptionsAreRecorded) {
    IMusicData* m = Music();
    // Media()->Music() reaches the implementation to read the level, which starts at 100; each
    // option call overwrites it.
    host::MusicData* impl = app_->Media()->Music();
    EXPECT_EQ(impl->MusicLevel(), 100.0f);
    m->ApplyPrefDefault(99.0f);
    EXPECT_EQ(impl->MusicLevel(), 99.0f);
    m->ApplyPref20();
    EXPECT_EQ(impl->MusicLevel(), 20.0f);
    m->Release();
}

TEST_F(HostObjects, EveryHandleCarriesOneReferenceOfTheSharedObject) {
    host::VideoData* shared = app_->Media()->Video();
    IVideoData* first = Video();
    IVideoData* second = Video();
    EXPECT_EQ(first, static_cast<IVideoData*>(shared));
    EXPECT_EQ(second, first);
    // The media data holds one reference, each handle one more.
    EXPECT_EQ(shared->AddRefObject(), 4u);
    EXPECT_EQ(shared->ReleaseObject(), 3u);
    first->Release();
    second->Release();
    EXPECT_EQ(shared->AddRefObject(), 2u);
    EXPECT_EQ(shared->ReleaseObject(), 1u);

    // State is shared: a selection through one handle is what the next handle sees.
    first = Video();
    // Item 2 is two.mp4; a second handle sees it because both are the same object.
    first->SelectItem(2);
    second = Video();
    EXPECT_EQ(FileName(second), "/media/two.mp4");
    first->Release();
    second->Release();
}

TEST_F(HostObjects, HostObjectsOutliveTheApplicationWhileAStyleHoldsThem) {
    IVideoData* v = Video();
    IMusicData* m = Music();
    uintptr_t h = 0;
    ASSERT_EQ(media_->GetInterfaceObjectFactory(&h), S_OK);
    auto* factory = FromHandle<IZTInterfaceObjectFactory>(h);
    // With the media data and application released, only the handles still hold the objects and
    // the project.
    media_.Reset();
    app_.Reset();
    // The project and the objects stay usable until each handle is given back once.
    EXPECT_EQ(v->GetItemCount(), 4);
    EXPECT_EQ(m->GetTrackCount(), 2);
    ISlice* s = factory->CreateSlice();
    s->Release();
    v->Release();
    m->Release();
    factory->Release();
}

TEST(TimedDataTest, InterpolatesAndHoldsTheEnds) {
    // The points hold 10 before time 1; at 2 halfway from 10 to 30 gives 20; at 3 the later point
    // 50 wins; at 4 halfway from 50 to 0 gives 25; after 5 it holds 0.
    host::TimedData* t = host::TimedData::Create({{1, 10}, {3, 30}, {3, 50}, {5, 0}});
    EXPECT_EQ(t->ValueAt(0), 10.0f);
    EXPECT_EQ(t->ValueAt(2), 20.0f);
    EXPECT_EQ(t->ValueAt(3), 50.0f); // a step: the later point of the same time holds from it on
    EXPECT_EQ(t->ValueAt(4), 25.0f);
    EXPECT_EQ(t->ValueAt(9), 0.0f);
    // A null buffer is refused when there is room for any value; a negative count is refused as
    // E_INVALIDARG even with a null buffer, and zero with null succeeds.
    EXPECT_EQ(t->GetTimes(nullptr, 1), E_POINTER);
    EXPECT_EQ(t->GetTimes(nullptr, -1), E_INVALIDARG);
    EXPECT_EQ(t->GetTimes(nullptr, 0), S_OK);
    t->Release();
}

TEST(StyleEventSinkTest, ForwardsProgressAndTotal) {
    std::vector<std::pair<LONG, LONG>> fired;
    // Each Fire is passed to the callback with its progress and total, in order.
    ComPtr<host::StyleEventSink> sink = host::StyleEventSink::Create([&](LONG p, LONG t) {
        fired.push_back({p, t});
    });
    ComPtr<IZTStyleEvent> event;
    ASSERT_EQ(sink->QueryInterface(IID_IZTStyleEvent, event.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(event->Fire(6, 100), S_OK);
    EXPECT_EQ(event->Fire(100, 100), S_OK);
    EXPECT_EQ(fired, (std::vector<std::pair<LONG, LONG>>{{6, 100}, {100, 100}}));
    // sink holds one reference and event another, so AddRef reports 3.
    EXPECT_EQ(event->AddRef(), 3u);
    EXPECT_EQ(event->Release(), 2u);
    void* none = &fired;
    // The sink answers only its event interface; a refused query clears the out pointer.
    EXPECT_EQ(sink->QueryInterface(IID_IZTAppInfo, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

} // namespace
