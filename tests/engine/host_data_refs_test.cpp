// The wrappers around the host's analysis objects: one release per handle however often a wrapper is
// copied, lazy creation through the module's factory, and count-then-fill lists.
#include <gtest/gtest.h>

#include "construction/host_data_refs.h"
#include "host/music_data.h"
#include "host/object_factory.h"
#include "host/video_data.h"
#include "test_host.h"

namespace {

// References an object holds at the moment.
template <class T> ULONG Refs(T* object) {
    // AddRefObject returns the count after its own increment, so one is taken off, and
    // ReleaseObject undoes that increment. For example, an object held twice reports 3 here, and
    // the function returns 2.
    ULONG n = object->AddRefObject();
    object->ReleaseObject();
    return n - 1;
}

// The outline describes one 30 s video with two highlights, one photo with no exclusions, and
// tracks of 60 s and 40 s. ProjectJson names these files v0.mp4, p0.png, m0.mp3 and m1.mp3, and
// the media base given here is /media.
std::shared_ptr<const host::Project> Project() {
    testhost::ProjectOutline outline{{30.0f}, {0}, {60.0f, 40.0f}, {{2.0f, 4.0f}, {10.0f, 12.5f}}};
    return host::ParseProject(testhost::ProjectJson(outline), "test.json", "/media");
}

// A series that reports the count it is told to, and counts the fill calls it receives.
class CountingSeries final : public ITimedData {
public:
    // The count is handed back from GetCount as given, including zero and negative values, so the
    // tests can check how the wrapper treats them.
    explicit CountingSeries(int32_t count) : count_(count) {}
    int fills = 0;
    int releases = 0;
    void Reserved0() override {}
    // Release only counts and never frees, so a wrapper's release of this stack object can be
    // counted.
    void Release() override { ++releases; }
    void Reserved2() override {}
    void Reserved3() override {}
    float ValueAt(float) override { return 0.5f; }
    HRESULT GetPoint(int32_t, float*, float*) override { return E_NOTIMPL; }
    int32_t GetCount() override { return count_; }
    HRESULT GetTimes(float*, int32_t) override {
        ++fills;
        return S_OK;
    }
    // Both fill methods bump fills, and this one writes 0, 1, 2 and so on up to the capacity, so a
    // count of 3 yields {0, 1, 2}.
    HRESULT GetValues(float* values, int32_t capacity) override {
        ++fills;
        for (int32_t i = 0; i < capacity; ++i) {
            values[i] = static_cast<float>(i);
        }
        return S_OK;
    }

private:
    int32_t count_;
};

class HostDataRefsTest : public ::testing::Test {
protected:
    // The factory is process-wide state, and a factory left set by one test would make the next
    // test's empty wrappers create objects.
    void TearDown() override { SetObjectFactory(nullptr); }
};

TEST_F(HostDataRefsTest, EmptyWrappersWithoutAFactoryGiveNeutralAnswers) {
    // With no factory, default-built wrappers have nothing to create from, and each getter gives
    // its neutral value instead.
    SetObjectFactory(nullptr);
    SliceRef slice;
    EXPECT_EQ(slice.GetStart(), -1.0f);
    EXPECT_EQ(slice.GetEnd(), -1.0f);
    EXPECT_TRUE(slice.GetDescriptor().empty());
    EXPECT_TRUE(slice.GetShortList().empty());
    EXPECT_TRUE(slice.GetComponentValues(2).empty());
    slice.SetRandomPair(0.1f, 0.2f); // nothing to forward to: no crash
    TimedDataRef series;
    EXPECT_EQ(series.ValueAt(3.0f), 0.0f);
    EXPECT_TRUE(series.GetTimes().empty());
    EXPECT_TRUE(series.GetValues().empty());
    AudioInfoRef audio;
    EXPECT_EQ(audio.GetRange6(), FloatPair(0.0f, 0.0f));
    MusicDataRef music;
    EXPECT_EQ(music.GetDuration(), 0.0f);
    EXPECT_EQ(music.GetPeaks(0), (std::pair<SHORT, SHORT>(0, 0)));
    EXPECT_TRUE(music.GetTempoCurve(0, 10).IsEmpty());
}

TEST_F(HostDataRefsTest, EachHandleIsGivenBackOnceWhenTheLastCopyGoes) {
    auto project = Project();
    host::MusicData* first = host::MusicData::Create(project);
    host::MusicData* second = host::MusicData::Create(project);
    // The test keeps its own reference so that the objects survive the wrappers, and their counts
    // can be read after the wrappers are gone.
    first->AddRefObject(); // the test's own reference
    second->AddRefObject();
    {
        MusicDataRef held(first);
        MusicDataRef copy = held;
        {
            MusicDataRef another(copy);
            EXPECT_EQ(another.GetTrackCount(), 2);
        }
        // After the innermost copy is gone, the count is the test's reference plus one that held
        // and copy share: copies do not add references.
        EXPECT_EQ(Refs(first), 2u);
        // A new object replaces the old one; the copy still holds the old one.
        held.Attach(second);
        EXPECT_EQ(Refs(first), 2u);
        // copy is the last holder of first, so resetting it gives that reference back.
        copy.Reset();
        EXPECT_EQ(Refs(first), 1u);
        // second is held by the test and by held after the Attach.
        EXPECT_EQ(Refs(second), 2u);
    }
    // When held leaves scope, its reference to second is given back, and only the test's own
    // remains.
    EXPECT_EQ(Refs(second), 1u);
    first->Release();
    second->Release();

    CountingSeries series(3);
    {
        TimedDataRef a(&series);
        // a and its five copies share one handle, so the series sees exactly one Release after all
        // six are destroyed.
        std::vector<TimedDataRef> copies(5, a);
    }
    EXPECT_EQ(series.releases, 1);
}

TEST_F(HostDataRefsTest, EmptyWrappersAreMadeThroughTheFactoryWhenACallNeedsThem) {
    auto project = Project();
    host::ObjectFactory* factory = host::ObjectFactory::Create(project);
    // The extra reference keeps this factory alive after it is replaced below, so its count can
    // still be checked.
    factory->AddRefObject();
    SetObjectFactory(factory);
    EXPECT_EQ(GetObjectFactory(), factory);

    VideoDataRef video;
    EXPECT_EQ(video.GetFileName(), ""); // lists never make an object
    EXPECT_TRUE(video.IsEmpty());
    // This call makes the video data through the factory, and the outline holds one video and one
    // photo, hence 2.
    EXPECT_EQ(video.GetItemCount(), 2);
    EXPECT_FALSE(video.IsEmpty());
    SliceRef treatment;
    // The start is 0 here, unlike the -1 reported when there is no factory, because a slice object
    // was made.
    EXPECT_EQ(treatment.GetStart(), 0.0f);
    EXPECT_EQ(treatment.GetDescriptor().size(), host::kDescriptorSize);
    TimedDataRef series;
    EXPECT_EQ(series.ValueAt(1.0f), 0.0f);
    EXPECT_FALSE(series.IsEmpty());

    // Replacing the factory gives the old one back once.
    SetObjectFactory(host::ObjectFactory::Create(project));
    // Only the test's reference is left, so the replaced factory was released exactly once.
    EXPECT_EQ(Refs(factory), 1u);
    factory->Release();
}

TEST_F(HostDataRefsTest, ListsComeFromCountThenFill) {
    auto project = Project();
    VideoDataRef video(host::VideoData::Create(project));
    video.SelectItem(0);
    EXPECT_EQ(video.GetFileName(), "/media/v0.mp4");
    EXPECT_EQ(video.GetHighlights(), (std::vector<FloatPair>{{2.0f, 4.0f}, {10.0f, 12.5f}}));
    EXPECT_EQ(video.GetUsableRanges(), (std::vector<FloatPair>{{0.0f, 30.0f}}));
    std::vector<SliceRef> slices = video.GetSlices();
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].GetEnd(), 30.0f);
    // ProjectJson writes the videos before the photos, so item 0 is the video and item 1 is the
    // photo.
    EXPECT_TRUE(video.IsVideo(0));
    EXPECT_FALSE(video.IsVideo(1));
    video.SelectItem(1); // the photo has no highlights: no fill needed
    EXPECT_TRUE(video.GetHighlights().empty());
    EXPECT_EQ(video.GetPhotoCount(), 1);

    MusicDataRef music(host::MusicData::Create(project));
    EXPECT_EQ(music.GetTrackFileName(1), "/media/m1.mp3");
    EXPECT_EQ(music.GetTempoCurve(0, 10).ValueAt(5.0f), 120.0f);
    music.SelectTrack(1);
    AudioInfoRef timing = music.GetAudioInfo();
    EXPECT_FALSE(timing.IsEmpty());
    EXPECT_EQ(timing.GetRange6().first, 98.0f); // 60 + 40 - the 2 s crossfade

    // A zero or negative count gives an empty list, and no fill method is called.
    for (int32_t count : {0, -4}) {
        CountingSeries series(count);
        TimedDataRef ref(&series);
        EXPECT_TRUE(ref.GetValues().empty());
        EXPECT_EQ(series.fills, 0) << count;
    }
    CountingSeries three(3);
    TimedDataRef ref(&three);
    EXPECT_EQ(ref.GetValues(), (std::vector<float>{0, 1, 2}));
}

} // namespace
