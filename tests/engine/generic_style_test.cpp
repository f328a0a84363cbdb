// The style object driven in-process as a host drives it: the construction's result mapping and events,
// the progress it stores stage by stage, the make statistics, the lengths it offers, its identity and
// its small methods.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "construction/insufficient_disk_space_error.h"
#include "construction/repetitions.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/des/des.h"
#include "platform/registry/registry.h"
#include "platform/win32/crt.h"
#include "test_host.h"
#include "test_style.h"

using testhost::EventLog;
using testhost::FaultyAppInfo;
using testhost::MakeApp;
using testhost::ProjectOutline;
using Event = std::pair<LONG, LONG>;

namespace {

// The style's identity is read from this path's file name: the details test expects id 73003,
// internal name K73003_Orvo3_MSlow, and a data folder of that same stem beside the module.
constexpr const char* kModule = "/opt/styles/K73003_Orvo3_MSlow.so";

// Each test gets a fresh style that is initialized and advised to its own event log, plus a host
// app built from the default outline; the progress record is shared by every style, so it is reset
// here rather than per style.
class StyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // A stored value or a pending cancel left by an earlier test would shift the progress
            // the stages see and could stop this test's first construction.
            ProgressLock lock;
            lock->progress = 0;
            lock->total = 100;
            lock->cancelRequested = false;
        }
        style = MakeComObject<TestStyle>(std::string(kModule));
        ASSERT_EQ(style->Initialize(), S_OK);
        ULONG cookie = 0;
        // A fresh style hands its first sink cookie 1; the Advise test later unadvises by cookie
        // number and relies on this.
        ASSERT_EQ(style->Advise(log.Sink(), &cookie), S_OK);
        EXPECT_EQ(cookie, 1u);
        app = MakeApp(outline);
    }
    // A cancel request that no report ever consumed would otherwise stop the next test's first
    // construction.
    void TearDown() override {
        ProgressLock lock;
        lock->cancelRequested = false;
    }

    // {-1, -1} stands for "no event at all", distinct from the (0, 0) a failed or cancelled
    // construction sends and the (100, 100) a finished one sends.
    Event LastEvent() const {
        auto events = log.Events();
        return events.empty() ? Event{-1, -1} : events.back();
    }
    // Attach takes over the reference the style returns without adding one, so the ComPtr releases
    // it; preview is passed by address as the interface wants.
    HRESULT Render(IZTAppInfo* appInfo, ComPtr<IAMTimeline>* out, LONG preview = 0) {
        IAMTimeline* raw = nullptr;
        HRESULT hr = style->ProcessZeltoTimeLine(appInfo, &raw, &preview);
        out->Attach(raw);
        return hr;
    }

    // One 100 s video, no photos and one 300 s music track; the lengths test shows this video
    // counts as 50 s of material.
    ProjectOutline outline{{100.0f}, {}, {300.0f}};
    EventLog log;
    ComPtr<ComObject<TestStyle>> style;
    ComPtr<host::AppInfo> app;
};

// Each hook records the stored progress on entry to its stage; reports of 5, 10, 70 and 75 rise,
// so each stores one more, giving 6, 11, 71, 76, and the final report of 80 leaves 81.
TEST_F(StyleTest, ConstructionStoresEachStagesProgressAndEndsWithTheFullEvent) {
    std::vector<int> seen;
    style->onCutPoints = [&] { seen.push_back(StoredProgress()); };
    style->onMedia = [&] { seen.push_back(StoredProgress()); };
    style->onTransitions = [&] { seen.push_back(StoredProgress()); };
    style->onBuild = [&] { seen.push_back(StoredProgress()); };

    EXPECT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);
    EXPECT_THAT(seen, ::testing::ElementsAre(6, 11, 71, 76));
    EXPECT_EQ(StoredProgress(), 81);
    EXPECT_EQ(LastEvent(), Event(100, 100));
    // Apart from the closing (100, 100), every event carries the total 100 of the reports.
    for (const Event& e : log.Events()) {
        EXPECT_TRUE(e == Event(100, 100) || e.second == 100) << e.first << "," << e.second;
    }

    // A new construction starts from the stored 81: its first report stores 5, not 6.
    seen.clear();
    EXPECT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);
    // 5 is below the stored 81, so it is not a rising report and is stored as it is.
    EXPECT_EQ(seen.front(), 5);

    // Rendering a constructed model also ends with the full event, so the log is cleared first to
    // see only its events.
    log.Clear();
    ComPtr<IAMTimeline> timeline;
    EXPECT_EQ(Render(app.Get(), &timeline), S_OK);
    EXPECT_TRUE(timeline);
    EXPECT_EQ(LastEvent(), Event(100, 100));
}

// A cancel made with no construction running stays pending; the next construction's first report
// raises it before the cut-point stage, returns S_FALSE with a (0, 0) event, and clears the
// request, so the one after runs to the end.
TEST_F(StyleTest, CancelWhileIdleStopsTheNextConstructionOnly) {
    EXPECT_EQ(style->CancelConstruction(), S_OK);
    bool reachedCuts = false;
    style->onCutPoints = [&] { reachedCuts = true; };
    EXPECT_EQ(style->ConstructZelto(app.Get(), nullptr), S_FALSE);
    EXPECT_FALSE(reachedCuts);
    EXPECT_EQ(LastEvent(), Event(0, 0));

    EXPECT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);
    EXPECT_TRUE(reachedCuts);
    EXPECT_EQ(LastEvent(), Event(100, 100));
}

TEST_F(StyleTest, CancelDuringAConstructionTakesEffectAtTheNextReport) {
    bool reachedMedia = false;
    // The cut-point stage itself still finishes; the report of 10 that follows stores 11 and then
    // raises, so the media stage is never entered.
    style->onCutPoints = [&] { style->CancelConstruction(); };
    style->onMedia = [&] { reachedMedia = true; };
    EXPECT_EQ(style->ConstructZelto(app.Get(), nullptr), S_FALSE);
    EXPECT_FALSE(reachedMedia);
    EXPECT_EQ(StoredProgress(), 11);
    EXPECT_EQ(LastEvent(), Event(0, 0));
    {
        ProgressLock lock;
        // Raising the cancel consumed the request, so nothing is left pending for the next
        // construction.
        EXPECT_FALSE(lock->cancelRequested);
    }
    // The model keeps what was built before the cancellation and can still be rendered.
    ComPtr<IAMTimeline> timeline;
    EXPECT_EQ(Render(app.Get(), &timeline), S_OK);
}

// Each case throws from the compositor stage: a disk-space error maps to E_OUTOFMEMORY unless it
// carries its own result, every other exception maps to E_UNEXPECTED, and only the disk errors and
// the thrown integer leave a description.
TEST_F(StyleTest, ExceptionsInAStageMapToTheirResults) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        HRESULT expected;
        std::wstring description; // left as the call's error information, for the host to show
    };
    const Case cases[] = {
        {"disk space", [] { throw InsufficientDiskSpaceError("not enough free space in /t: 9 MB needed"); },
         E_OUTOFMEMORY, L"not enough free space in /t: 9 MB needed"},
        {"file too large",
         [] {
             // The second argument replaces the default E_OUTOFMEMORY as the construction's
             // result.
             throw InsufficientDiskSpaceError("the placement tables cannot be kept in /t: file too large",
                                              HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
         },
         HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE),
         L"the placement tables cannot be kept in /t: file too large"},
        {"runtime error", [] { throw std::runtime_error("broken"); }, E_UNEXPECTED, L""},
        // The virtual source's "nothing to show": why, from the host's media (one video, no photo).
        {"empty virtual source", [] { throw 0; }, E_UNEXPECTED,
         L"the video /tmp/v0.mp4 is too short for the style, and there is no photo: a production needs a "
         L"usable stretch of video longer than 0.11 s that keeps 0.1 s from shot boundaries; add a longer "
         L"video or a photo"},
        {"out of memory inside", [] { throw std::bad_alloc(); }, E_UNEXPECTED, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        style->onCompositors = c.raise;
        // Clearing the error information first makes an empty description a statement about this
        // construction and not a leftover from the previous case.
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(style->ConstructZelto(app.Get(), nullptr), c.expected);
        EXPECT_EQ(LastEvent(), Event(0, 0));
        EXPECT_EQ(TakeErrorDescription(), c.description);
    }
}

// A host that fails to give media ends the construction before any event is sent, and the model
// from the earlier successful construction is gone, so rendering answers E_POINTER.
TEST_F(StyleTest, FailedPreparationReturnsTheHostsResultAndLeavesNoModel) {
    // A first construction leaves a model behind.
    ASSERT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);

    struct Case {
        HRESULT mediaResult;
        bool noMedia;
        HRESULT expected;
    };
    // Media data that comes back empty with success would construct from stale host data: refused.
    for (const Case& c : {Case{E_ACCESSDENIED, false, E_ACCESSDENIED}, Case{S_OK, true, E_FAIL}}) {
        // The wrapper answers for the real app except for the media request, which it fails or
        // answers with no media.
        FaultyAppInfo faulty(app);
        faulty.mediaResult = c.mediaResult;
        faulty.giveNoMedia = c.noMedia;
        log.Clear();
        EXPECT_EQ(style->ConstructZelto(&faulty, nullptr), c.expected);
        EXPECT_TRUE(log.Events().empty());
        ComPtr<IAMTimeline> timeline;
        EXPECT_EQ(Render(app.Get(), &timeline), E_POINTER);
        EXPECT_FALSE(timeline);
        EXPECT_TRUE(log.Events().empty());
    }
}

TEST_F(StyleTest, ConstructionNeedsApplicationInfoAndInitialize) {
    // A null app is refused first; an object that was never initialized answers E_UNEXPECTED
    // without applying its preset, so presets stays 0.
    EXPECT_EQ(style->ConstructZelto(nullptr, nullptr), E_POINTER);
    auto fresh = MakeComObject<TestStyle>(std::string(kModule));
    EXPECT_EQ(fresh->ConstructZelto(app.Get(), nullptr), E_UNEXPECTED);
    EXPECT_EQ(fresh->presets, 0);
    EXPECT_TRUE(log.Events().empty());
}

// ProcessZeltoTimeLine releases the timeline it is handed and nulls the caller's pointer before
// checking anything, so even a call that fails leaves no reference behind.
TEST_F(StyleTest, RenderingReleasesTheCallersTimelineBeforeAnyCheck) {
    ComPtr<IAMTimeline> given;
    ASSERT_EQ(CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IidOf<IAMTimeline>(),
                               given.ReleaseAndGetVoidAddress()),
              S_OK);
    IAMTimeline* raw = given.Get();
    raw->AddRef(); // the reference handed to the style
    EXPECT_EQ(style->ProcessZeltoTimeLine(app.Get(), &raw, nullptr), E_POINTER);
    EXPECT_EQ(raw, nullptr);
    // AddRef returns the new count: 2 means only the ComPtr's reference and this one are held, so
    // the style dropped the one it was handed.
    EXPECT_EQ(given->AddRef(), 2u); // only our own reference and this one remain
    given->Release();

    EXPECT_EQ(style->ProcessZeltoTimeLine(app.Get(), nullptr, nullptr), E_POINTER);
    LONG preview = 1;
    IAMTimeline* none = nullptr;
    EXPECT_EQ(style->ProcessZeltoTimeLine(nullptr, &none, &preview), E_POINTER);
    // A valid app and out pointer still fail until a construction has left a model, and none of
    // these failures sends an event.
    EXPECT_EQ(style->ProcessZeltoTimeLine(app.Get(), &none, &preview), E_POINTER); // no model yet
    EXPECT_TRUE(log.Events().empty());

    ZT_VIDEO_FORMAT video{};
    ZT_AUDIO_FORMAT audio{};
    // The timeline format can only be set on a built model.
    EXPECT_EQ(style->SetTimelineFormat(video, audio), E_POINTER);
    ASSERT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);
    EXPECT_EQ(style->SetTimelineFormat(video, audio), S_OK);
}

// GetMakeStat fills the counts it knows yet still returns E_FAIL; the transition count is the
// list's size, so the null entry counts and gives 2, and an unknown stat id leaves the value
// untouched.
TEST_F(StyleTest, MakeStatAnswersCountsAndAlwaysFails) {
    style->fillLists = [](style::SegmentList&, style::TransitionList& t, style::EffectList& e) {
        t.push_back(nullptr);
        t.push_back(std::make_shared<destl::TransParam>(destl::TransitionKind{}));
        e.assign(3, std::make_shared<destl::EffectParam>());
    };
    ComPtr<IZTMakeStat> stat;
    ASSERT_EQ(style->QueryInterface(IidOf<IZTMakeStat>(), stat.ReleaseAndGetVoidAddress()), S_OK);
    ASSERT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);

    double value = -1;
    EXPECT_EQ(stat->GetMakeStat(ZT_MAKESTAT_EFFECT_COUNT, &value, 0), E_FAIL);
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(stat->GetMakeStat(ZT_MAKESTAT_TRANSITION_COUNT, &value, 0), E_FAIL);
    EXPECT_EQ(value, 2.0); // null entries count
    value = -1;
    EXPECT_EQ(stat->GetMakeStat(3, &value, 0), E_FAIL);
    EXPECT_EQ(value, -1.0);
    // A null value pointer is refused as E_INVALIDARG with a last argument of 0 but gives E_FAIL
    // with 7.
    EXPECT_EQ(stat->GetMakeStat(1, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(stat->GetMakeStat(1, nullptr, 7), E_FAIL);
}

// One make-status case: the host's media, the request list the style is forced to produce, and the
// status bits expected afterwards.
struct StatusCase {
    const char* name;
    ProjectOutline outline;
    style::SegmentList requests;
    LONG expected;
};

TEST_F(StyleTest, MakeStatusBits) {
    // CutSegment takes a start and a length, so the end is turned into a length here; isStill
    // marks the piece as coming from a photo.
    auto piece = [](float start, float end, int item, bool still = false) {
        CutSegment s(start, end - start, item);
        s.isStill = still;
        return s;
    };
    // One 100 s video with highlights at 10-12 and 40-45, then two photos (items 1 and 2).
    ProjectOutline media{{100.0f}, {0, 0}, {40.0f}, {{10.0f, 12.0f}, {40.0f, 45.0f}}};
    // The 150 s track is stretched to a requested 300 s, so it has to play twice, and the material
    // falls short of the music as well.
    ProjectOutline longMusic = media;
    longMusic.trackLengths = {150.0f};
    longMusic.flags = "0x302";
    longMusic.extraPreferences = "\"requested_duration\": 300, ";
    // A highlight counts as used only when a piece of its own item overlaps it, and a photo counts
    // as used only when some piece names it.
    const StatusCase cases[] = {
        {"everything used",
         media,
         {piece(9, 13, 0), piece(39, 46, 0), piece(0, 3, 1, true), piece(0, 3, 2, true)},
         0},
        {"one highlight and one photo left out",
         media,
         {piece(9, 13, 0), piece(0, 3, 2, true)},
         ZT_MAKE_NOT_ALL_HL | ZT_MAKE_NOT_ALL_IMAGES},
        // A photo's piece at the same times covers no highlight of the video; a highlight covered
        // twice counts once.
        {"only its own video covers a highlight",
         media,
         {piece(9, 13, 0), piece(9, 13, 0), piece(39, 46, 1, true), piece(0, 3, 2, true)},
         ZT_MAKE_NOT_ALL_HL},
        // 300 s of music over 50 s of material, the one track played twice.
        {"repeated media and music",
         longMusic,
         {piece(9, 13, 0), piece(39, 46, 0), piece(0, 3, 1, true), piece(0, 3, 2, true)},
         ZT_MAKE_HAD2REPEAT | ZT_MAKE_HAD2REPEATMUSIC},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto caseApp = MakeApp(c.outline);
        // The lambda holds c by reference, which is only valid because it is replaced before the
        // next iteration's construction.
        style->fillLists = [&](style::SegmentList& r, style::TransitionList&, style::EffectList&) {
            r = c.requests;
        };
        ASSERT_EQ(style->ConstructZelto(caseApp.Get(), nullptr), S_OK);
        _ZT_ZELTO_MAKE_STATUS status{};
        // The status is taken from the last construction, so each case constructs anew before
        // asking.
        EXPECT_EQ(style->GetPostMakeStatus(&status), S_OK);
        EXPECT_EQ(status, c.expected);
    }
    EXPECT_EQ(style->GetPostMakeStatus(nullptr), E_POINTER);
}

// With no cut candidates the cut points give one cut spanning the whole music; the footage request
// for it has the same span and mediaIndex -1 until media selection assigns an item.
TEST_F(StyleTest, CutsCoverTheMusicAndAskForTheirFootage) {
    // 300 s of music at 120 bpm without cut candidates: one segment, which plays at real time.
    ASSERT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);
    ASSERT_EQ(style->cuts.size(), 1u);
    EXPECT_EQ(style->cuts[0].start, 0.0f);
    EXPECT_EQ(style->cuts[0].end, style->musicDuration_);
    ASSERT_EQ(style->sourceRequests.size(), 1u);
    EXPECT_EQ(style->sourceRequests[0].start, 0.0f);
    EXPECT_EQ(style->sourceRequests[0].end, style->musicDuration_);
    EXPECT_EQ(style->sourceRequests[0].mediaIndex, -1);

    // A speed curve slows every cut down to half: each asks for half its length of footage.
    const constr::CurvePoint<float> half[] = {{0.0f, 0.5f}, {1.0f, 0.5f}};
    // Two points at 0.5 make the speed constant over the whole cut, so each request's length is
    // exactly half its cut's length.
    style->CutPoints().SetSpeedCurve(half, 2);
    ASSERT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);
    ASSERT_EQ(style->sourceRequests.size(), style->cuts.size());
    for (size_t i = 0; i < style->cuts.size(); ++i) {
        EXPECT_EQ(style->sourceRequests[i].Duration(), style->cuts[i].Duration() * 0.5f);
    }
}

// 101 s over 100 s is within two percent and needs one fill, 150 s needs two; zero music and zero
// material both give one, and a near-zero material is capped at kMaxRepetitions instead of
// overflowing.
TEST(Repetitions, MusicWithinTwoPercentOfTheMaterialIsFilledOnce) {
    EXPECT_EQ(constr::Repetitions(101.0f, 100.0f), 1);
    EXPECT_EQ(constr::Repetitions(150.0f, 100.0f), 2);
    EXPECT_EQ(constr::Repetitions(0.0f, 100.0f), 1);
    EXPECT_EQ(constr::Repetitions(300.0f, 0.0f), 1);
    EXPECT_EQ(constr::Repetitions(300.0f, 1e-30f), constr::kMaxRepetitions);
}

struct DurationCase {
    const char* name;
    ProjectOutline outline;
    float min, max, def;
};

TEST_F(StyleTest, OfferedLengths) {
    // A photo counts as long as the preset's mean cut: 4 beats at 105 bpm.
    const float photo = style->CutPoints().MeanCutLength();
    EXPECT_NEAR(photo, 4.0f * 60.0f / 105.0f, 1e-5f);
    // A 20 s video counts as 20 × 0.5 = 10 s of material, so two photos give about 2 × 2.286 + 10
    // ≈ 14.57 s.
    const float twoPhotos = static_cast<float>(2 * photo + 20.0f * 0.5);
    const float onePhoto = static_cast<float>(1 * photo + 20.0f * 0.5);
    // 100 s of video count as 50 s of material; 300 s of music.
    const DurationCase cases[] = {
        {"limited by the material", {{100.0f}, {}, {300.0f}}, 5, 50, 50},
        {"not limited by the material", {{100.0f}, {}, {300.0f}, {}, "0x200"}, 5, 300, 300},
        {"not limited by either", {{100.0f}, {}, {300.0f}, {}, "0x300"}, 5, 59999, 300},
        {"requested length follows the music", {{400.0f}, {}, {30.0f}, {}, "0x2"}, 5, 30, 30},
        {"nothing at all", {{}, {}, {}}, 5, 5, 5},
        {"photos count a mean cut each", {{20.0f}, {0, 0}, {}}, 5, twoPhotos, twoPhotos},
        {"an excluded photo counts for nothing", {{20.0f}, {0, 1}, {}}, 5, onePhoto, onePhoto},
    };
    // UpdateStyleData reads the host's media and flags, and GetDurations then reports the minimum,
    // maximum and default lengths derived from them; the minimum is 5 s in every case.
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto caseApp = MakeApp(c.outline);
        EXPECT_EQ(style->UpdateStyleData(caseApp.Get()), S_OK);
        float min = -1, max = -1, def = -1;
        EXPECT_EQ(style->GetDurations(&min, &max, &def), S_OK);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(max, c.max);
        EXPECT_EQ(def, c.def);
    }
    // Null outputs are skipped rather than refused.
    EXPECT_EQ(style->GetDurations(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(style->UpdateStyleData(nullptr), E_POINTER);
}

TEST_F(StyleTest, PreparationHandsTheLengthToTheMusic) {
    // A requested 1 s is raised to the minimum of 5 s.
    auto short_ = MakeApp({{100.0f}, {}, {300.0f}, {}, "0x2", "\"requested_duration\": 1, "});
    // The requested 1 s is below the 5 s minimum, so 5 s is written both into the host's music
    // duration and the style's own musicDuration_.
    ASSERT_EQ(style->ConstructZelto(short_.Get(), nullptr), S_OK);
    EXPECT_EQ(short_->Media()->Music()->GetDuration(), 5.0f);
    EXPECT_EQ(style->musicDuration_, 5.0f);

    // Without the flag the default length is used; without music it goes to the other slot. With no
    // music there is nothing to cut to: the construction ends as unexpected, after the preparation.
    auto silent = MakeApp({{100.0f}, {}, {}, {}, "0", "\"requested_duration\": 20, "});
    // With no track there is no music to cut to, so the construction fails as E_UNEXPECTED with
    // the (0, 0) event, but only after the preparation has stored the length.
    EXPECT_EQ(style->ConstructZelto(silent.Get(), nullptr), E_UNEXPECTED);
    // The default of 50 s is the material of the 100 s video, kept in the no-music slot because
    // there is no track to hold it.
    EXPECT_EQ(silent->Media()->Music()->LengthWithoutMusic(), 50.0f);
    EXPECT_EQ(LastEvent(), Event(0, 0));
}

TEST_F(StyleTest, SeedIsReducedAndSeedsTheRuntimeGenerator) {
    // The draws expected are those after seeding with 7470, so the construction must leave the
    // runtime generator in that state from the host's seed of 1456.
    CrtSrand(7470);
    const int expected[3] = {CrtRand(), CrtRand(), CrtRand()};
    auto seeded = MakeApp({{100.0f}, {}, {300.0f}, {}, "0", "\"seed\": 1456, "});
    ASSERT_EQ(style->ConstructZelto(seeded.Get(), nullptr), S_OK);
    // The host's seed of 1456 is stored as 456.
    EXPECT_EQ(style->seed_, 456u);
    EXPECT_EQ(CrtRand(), expected[0]);
    EXPECT_EQ(CrtRand(), expected[1]);
    EXPECT_EQ(CrtRand(), expected[2]);
}

// Under flag 0x400 the host's shuffle level replaces the current one, but -1 leaves it as it was;
// SetShuffle clamps to the range 0 to 1, so 1.7 becomes 1 and -0.5 becomes 0.
TEST_F(StyleTest, ShuffleLevelFromTheHost) {
    auto level = MakeApp({{100.0f}, {}, {300.0f}, {}, "0x400", "\"shuffle_level\": 0.3, "});
    EXPECT_EQ(style->UpdateStyleData(level.Get()), S_OK);
    EXPECT_FLOAT_EQ(style->currentShuffle_, 0.3f);
    // -1: the user set none, nothing changes.
    auto none = MakeApp({{100.0f}, {}, {300.0f}, {}, "0x400", "\"shuffle_level\": -1, "});
    EXPECT_EQ(style->UpdateStyleData(none.Get()), S_OK);
    EXPECT_FLOAT_EQ(style->currentShuffle_, 0.3f);
    style->SetShuffle(1.7f);
    EXPECT_EQ(style->currentShuffle_, 1.0f);
    style->SetShuffle(-0.5f);
    EXPECT_EQ(style->currentShuffle_, 0.0f);
    double shuffle = -1;
    EXPECT_EQ(style->GetShuffle(&shuffle), S_OK);
    EXPECT_EQ(shuffle, 0.0);
}

TEST(UsablePhotos, PhotosWithExclusionsDoNotCount) {
    // Four photos with exclusion entries 0, 2, 0 and 1: only the two with 0 count, and a null app
    // counts none.
    auto app = MakeApp({{10.0f}, {0, 2, 0, 1}, {}});
    EXPECT_EQ(style::CountUsablePhotos(app.Get()), 2);
    EXPECT_EQ(style::CountUsablePhotos(nullptr), 0);
}

// A second Advise replaces the first sink and releases it: the first log's AddRef gives 2 (its own
// and this call), the second's gives 3 because the style holds one too.
TEST_F(StyleTest, AdviseKeepsOneSinkAndTheTimerFeedsIt) {
    EventLog first, second;
    ULONG cookie = 0;
    ASSERT_EQ(style->Advise(first.Sink(), &cookie), S_OK);
    ASSERT_EQ(style->Advise(second.Sink(), &cookie), S_OK);
    // The style holds one reference to the second sink only.
    EXPECT_EQ(first.Sink()->AddRef(), 2u);
    first.Sink()->Release();
    EXPECT_EQ(second.Sink()->AddRef(), 3u);
    second.Sink()->Release();

    SetProgress(40, 100);
    // The timer's data argument carries the style as a StyleBase pointer; with 0 the timer does
    // nothing.
    const uintptr_t self = reinterpret_cast<uintptr_t>(static_cast<StyleBase*>(style.Get()));
    StyleBase::ProgressTimerProc(1, 0, self, 0, 0);
    StyleBase::ProgressTimerProc(1, 0, 0, 0, 0);
    EXPECT_TRUE(first.Events().empty());
    // The stored 41 from SetProgress(40, 100) goes only to the current sink.
    EXPECT_THAT(second.Events(), ::testing::ElementsAre(Event(41, 100)));

    // Cookie 2 matches no sink, so the reference stays; cookie 1 releases it, after which the
    // timer sends nothing, and a repeated UnAdvise still succeeds.
    EXPECT_EQ(style->UnAdvise(2), S_OK);
    EXPECT_EQ(second.Sink()->AddRef(), 3u);
    second.Sink()->Release();
    EXPECT_EQ(style->UnAdvise(1), S_OK);
    EXPECT_EQ(second.Sink()->AddRef(), 2u);
    second.Sink()->Release();
    StyleBase::ProgressTimerProc(1, 0, self, 0, 0);
    EXPECT_EQ(second.Events().size(), 1u);
    EXPECT_EQ(style->UnAdvise(1), S_OK);
    EXPECT_EQ(style->Advise(second.Sink(), nullptr), E_POINTER);
}

TEST_F(StyleTest, QueryInterfaceAnswersBothInterfacesOfOneObject) {
    ComPtr<IZTMakeStat> stat;
    ComPtr<IZTStyle> again;
    ASSERT_EQ(style->QueryInterface(IidOf<IZTMakeStat>(), stat.ReleaseAndGetVoidAddress()), S_OK);
    ASSERT_EQ(stat->QueryInterface(IidOf<IZTStyle>(), again.ReleaseAndGetVoidAddress()), S_OK);
    // Both interfaces lead to the same object, while an interface the style does not implement is
    // answered with E_NOINTERFACE.
    EXPECT_EQ(again.Get(), static_cast<IZTStyle*>(style.Get()));
    ComPtr<IUnknown> other;
    EXPECT_EQ(style->QueryInterface(IidOf<IZTAppInfo>(), other.ReleaseAndGetVoidAddress()), E_NOINTERFACE);
}

// Each table ends with a zero locale and a null text as its end mark.
const LocaleText kNames[] = {{0x0407, "Orvo3: Mittel langsam"},
                             {0x0409, "Orvo3: Medium Slow"},
                             {0x0419, "Orvo3: Умеренно медленно"},
                             {0, nullptr}};
// There is no row for 0x0419 here, so the details test gets the 0x0409 description as a fallback.
const LocaleText kDescriptions[] = {{0x0409, "Modern, music-driven, medium slow.  Emphasizes static shots."},
                                    {0x0411, "モダンで音楽主導、やや遅め。"},
                                    {0, nullptr}};

TEST_F(StyleTest, DetailsComeFromTheModulesNameAndTheLocaleTables) {
    style->SetLocaleTables(kNames, kDescriptions);
    EXPECT_EQ(style->SetLocale(0x0419), S_OK);
    UINT id = 0;
    BStr internal, name, description, icon, sample;
    ASSERT_EQ(
        style->GetStyleDetails(&id, internal.Out(), name.Out(), description.Out(), icon.Out(), sample.Out()),
        S_OK);
    // The id is the digits after the leading K; the icon and sample sit in a folder named after
    // the stem, and the default text is the stem with T in place of K followed by Text.
    EXPECT_EQ(id, 73003u);
    EXPECT_EQ(internal.Str(), L"K73003_Orvo3_MSlow");
    EXPECT_EQ(name.Str(), L"Orvo3: Умеренно медленно");
    EXPECT_EQ(description.Str(), L"Modern, music-driven, medium slow.  Emphasizes static shots.");
    EXPECT_EQ(icon.Str(), L"/opt/styles/K73003_Orvo3_MSlow/K73003_Orvo3_MSlow.bmp");
    EXPECT_EQ(sample.Str(), L"/opt/styles/K73003_Orvo3_MSlow/K73003_Orvo3_MSlow.wmv");
    EXPECT_EQ(style->GetDataFolder(), L"/opt/styles/K73003_Orvo3_MSlow/");

    BStr title, credits;
    EXPECT_EQ(style->GetDefaultText(title.Out(), credits.Out()), S_OK);
    EXPECT_EQ(title.Str(), L"T73003_Orvo3_MSlowText");
    EXPECT_EQ(credits.Str(), L"T73003_Orvo3_MSlowText");
    EXPECT_EQ(style->GetDefaultText(nullptr, nullptr), S_OK);

    // Only the number asked for: nothing is allocated.
    EXPECT_EQ(style->GetStyleDetails(&id, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    ULONG locale = 0;
    EXPECT_EQ(style->GetLocale(&locale), S_OK);
    EXPECT_EQ(locale, 0x0419u);
    EXPECT_EQ(style->GetLocale(nullptr), E_POINTER);
    style->SetLocale(0x409);
}

// Digits are read after the leading K: K7 gives 7, a name without K gives 0; an empty path throws,
// and a style made without a path takes the name of the module holding the engine.
TEST(StyleIdentity, NumbersFromShortOrOddNames) {
    struct Case {
        const char* path;
        UINT id;
    };
    for (const Case& c :
         {Case{"/s/K7.so", 7}, Case{"/s/abc.so", 0}, Case{"/s/K74006_Orvo4_VFast.so", 74006}}) {
        auto s = MakeComObject<TestStyle>(std::string(c.path));
        UINT id = 99;
        EXPECT_EQ(s->GetStyleDetails(&id, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(id, c.id) << c.path;
    }
    EXPECT_THROW(MakeComObject<TestStyle>(std::string()), std::runtime_error);
    // Without a path the style is the module that holds the engine: here the test program.
    auto own = MakeComObject<TestStyle>();
    BStr internal;
    own->GetStyleDetails(nullptr, internal.Out(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(internal.Str(), L"test_engine");
}

TEST_F(StyleTest, SmallQueries) {
    ULONG caps = 0;
    EXPECT_EQ(style->GetCapabilities(&caps), S_OK);
    // The capability bits are a fixed value; an unknown capability answers S_FALSE and leaves both
    // outputs untouched.
    EXPECT_EQ(caps, 1629u);
    LONG version = 0;
    EXPECT_EQ(style->GetDataDllVersion(&version), S_OK);
    EXPECT_EQ(version, 1);
    double p1 = 7, p2 = 8;
    EXPECT_EQ(style->GetCapabilityParam(_ZT_STYLE_CAPABILITY{}, &p1, &p2), S_FALSE);
    EXPECT_EQ(p1, 7);
    EXPECT_EQ(style->GetLocaleList(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(style->GetCapabilities(nullptr), E_POINTER);
    EXPECT_EQ(style->GetDataDllVersion(nullptr), E_POINTER);
    EXPECT_EQ(style->GetShuffle(nullptr), E_POINTER);
    // SetUp initialized once; each further Initialize applies the preset again, so the count rises
    // to 2.
    EXPECT_EQ(style->presets, 1);
    EXPECT_EQ(style->Initialize(), S_OK);
    EXPECT_EQ(style->presets, 2);
}

} // namespace
