// The pool compositors and the music-event picker, driven with filled pools and a host music object:
// where each places the pool's effects, the envelope of decaying effects, which music events are
// chosen, and that every host object obtained is given back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/decay_comp.h"
#include "effects/decay_param.h"
#include "effects/flat_comp.h"
#include "effects/global_comp.h"
#include "effects/impulse_param.h"
#include "effects/music_peaks.h"
#include "effects/one_off_comp.h"
#include "fake_host.h"
#include "platform/win32/crt.h"

using effects::MusicEvent;

namespace {

CutSegment Cut(float start, float end) {
    return CutSegment(start, end - start, -1);
}

// The three output lists, with one entry that an earlier compositor left.
struct Lists {
    std::shared_ptr<destl::EffectParam> earlier = std::make_shared<destl::EffectParam>();
    effects::EffectList effects{earlier};
    effects::EffectRanges ranges{{0.0f, 1.0f}};
    effects::EffectCuts cuts{7};

    void Compose(effects::Compositor& c, fakehost::Host& host, const effects::SegmentList& cutList) {
        c.Compose(&host, cutList, cutList, effects, ranges, cuts);
        ASSERT_EQ(ranges.size(), effects.size());
        ASSERT_EQ(cuts.size(), effects.size());
        EXPECT_EQ(effects[0], earlier);
        EXPECT_EQ(cuts[0], 7);
    }
    size_t Added() const { return effects.size() - 1; }
};

std::vector<MusicEvent> Peaks(fakehost::Host& host, int kind, float perMinute, float window) {
    std::vector<MusicEvent> out{{99.0f, 1.0f}};
    effects::PickMusicPeaks(&host, kind, perMinute, window, out);
    return out;
}

std::vector<float> Times(const std::vector<MusicEvent>& events) {
    std::vector<float> times;
    for (const MusicEvent& e : events) {
        times.push_back(e.time);
    }
    return times;
}

TEST(PickMusicPeaks, StrongestLocalPeaksInTimeOrder) {
    // 1.0 s is beaten by 1.1 s within 0.2 s; 1.1 s and 1.5 s survive. 30 a minute over 0.4 s is none,
    // so one is kept: the strongest. At 600 a minute both are kept (four wanted, two there).
    struct Case {
        float perMinute;
        std::vector<float> times;
    };
    for (const Case& c : {Case{30.0f, {1.1f}}, Case{600.0f, {1.1f, 1.5f}}}) {
        fakehost::Host host;
        host.music.events.points = {{1.0f, 0.5f}, {1.1f, 0.9f}, {1.5f, 0.7f}};
        const std::vector<MusicEvent> peaks = Peaks(host, effects::kMusicEvents, c.perMinute, 0.2f);
        EXPECT_EQ(Times(peaks), c.times) << c.perMinute;
        // Strengths carry their small random increase.
        EXPECT_GE(peaks[0].strength, 0.9f);
        EXPECT_LT(peaks[0].strength, 0.9011f);
        // The music object and its list are given back once each.
        EXPECT_EQ(host.music.releases, host.musicHandles);
        EXPECT_EQ(host.musicHandles, 1);
        EXPECT_EQ(host.music.events.releases, 1);
    }
}

TEST(PickMusicPeaks, EqualStrengthsKeepTheEarliest) {
    // Strengths this large absorb the random increase, so they stay exactly equal.
    fakehost::Host host;
    host.music.events.points = {{1.0f, 1e6f}, {1.1f, 1e6f}, {5.0f, 1e6f}, {9.0f, 1e6f}, {9.1f, 1e6f}};
    // Within 0.2 s the earlier of two equal events wins; far apart all three survive, and of those the
    // one kept at 6 a minute (8 s x 6 / 60 = 0.8, so one) is the earliest.
    EXPECT_EQ(Times(Peaks(host, effects::kMusicEvents, 600.0f, 0.2f)),
              (std::vector<float>{1.0f, 5.0f, 9.0f}));
    EXPECT_EQ(Times(Peaks(host, effects::kMusicEvents, 6.0f, 0.2f)), (std::vector<float>{1.0f}));
    // 15 a minute: two of the three equal peaks, the earlier ones.
    EXPECT_EQ(Times(Peaks(host, effects::kMusicEvents, 15.0f, 0.2f)), (std::vector<float>{1.0f, 5.0f}));
}

TEST(PickMusicPeaks, EachKindReadsItsListOverTheWholeMusic) {
    struct Case {
        int kind;
        int list;
    };
    for (const Case c : {Case{4, 4}, Case{8, 8}, Case{16, 16}, Case{12, 8}, Case{0, 8}}) {
        fakehost::Host host;
        host.music.duration = 42.0f;
        host.music.cutCandidates.points = {{1.0f, 0.5f}};
        host.music.events.points = {{2.0f, 0.5f}};
        host.music.level.points = {{3.0f, 0.5f}};
        const std::vector<MusicEvent> peaks = Peaks(host, c.kind, 30.0f, 0.2f);
        ASSERT_EQ(host.music.calls, std::vector<int>{c.list}) << c.kind;
        EXPECT_EQ(host.music.windows[0], (std::pair<float, float>{0.0f, 42.0f}));
        ASSERT_EQ(peaks.size(), 1u) << c.kind;
        EXPECT_EQ(peaks[0].time, c.list == 4 ? 1.0f : c.list == 8 ? 2.0f : 3.0f) << c.kind;
    }
}

TEST(PickMusicPeaks, NothingUsableGivesNoEvents) {
    struct Case {
        const char* what;
        bool media = true, music = true;
        std::vector<fakehost::Point> points;
        std::optional<int32_t> count;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"no media data", false, true, {}, std::nullopt},
        {"no music object", true, false, {}, std::nullopt},
        {"no events", true, true, {}, std::nullopt},
        {"a count below zero", true, true, {{1.0f, 0.5f}}, -3},
        {"a count beyond reason", true, true, {{1.0f, 0.5f}}, 2'000'000'000},
        {"points that are no numbers",
         true,
         true,
         {{nan, 0.5f}, {1.0f, nan}, {2.0f, INFINITY}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        fakehost::Host host;
        host.offerMedia = c.media;
        host.offerMusic = c.music;
        host.music.events.points = c.points;
        host.music.events.reportedCount = c.count;
        EXPECT_TRUE(Peaks(host, effects::kMusicEvents, 30.0f, 0.2f).empty()) << c.what;
        EXPECT_EQ(host.music.releases, host.musicHandles) << c.what;
        EXPECT_EQ(host.music.events.releases, static_cast<int>(host.music.calls.size())) << c.what;
        if (c.count) {
            EXPECT_EQ(host.music.events.reads, 0) << c.what;
        }
    }
    // A host count larger than its list: the points it cannot give are left out.
    fakehost::Host host;
    host.music.events.points = {{1.0f, 0.5f}};
    host.music.events.reportedCount = 3;
    EXPECT_EQ(Times(Peaks(host, effects::kMusicEvents, 30.0f, 0.2f)), std::vector<float>{1.0f});
}

TEST(PoolCompositors, EmptyPoolsAddNothingAndAskNothing) {
    fakehost::Host host;
    host.music.cutCandidates.points = {{1.0f, 0.5f}};
    host.music.events.points = {{1.0f, 0.5f}};
    const effects::SegmentList cuts{Cut(0, 2), Cut(2, 4)};
    effects::FlatComp flat;
    effects::DecayComp decay;
    effects::OneOffComp oneOff;
    effects::GlobalComp global;
    Lists lists;
    for (effects::Compositor* c :
         std::initializer_list<effects::Compositor*>{&flat, &decay, &oneOff, &global}) {
        lists.Compose(*c, host, cuts);
    }
    EXPECT_EQ(lists.Added(), 0u);
    EXPECT_EQ(host.musicHandles, 0);
    EXPECT_TRUE(host.music.calls.empty());
}

TEST(FlatComp, PoolEntriesInTurnOverEveryCut) {
    fakehost::Host host;
    effects::FlatComp flat;
    auto a = std::make_shared<destl::EffectParam>();
    auto b = std::make_shared<destl::EffectParam>();
    flat.Pool() = {a, b};
    const effects::SegmentList cuts{Cut(0, 2), Cut(2, 3.5f), Cut(3.5f, 6), Cut(6, 7), Cut(7, 9)};
    Lists lists;
    lists.Compose(flat, host, cuts);
    ASSERT_EQ(lists.Added(), 5u);
    for (size_t d = 0; d < 5; ++d) {
        // The pool's own objects: the placement clones them.
        EXPECT_EQ(lists.effects[d + 1], d % 2 == 0 ? a : b) << d;
        EXPECT_EQ(lists.ranges[d + 1], (std::pair<float, float>{cuts[d].start, cuts[d].end})) << d;
        EXPECT_EQ(lists.cuts[d + 1], static_cast<int>(d));
    }
}

TEST(GlobalComp, EveryEntryOverTheWholeProduction) {
    fakehost::Host host;
    effects::GlobalComp global;
    auto a = std::make_shared<destl::EffectParam>();
    auto b = std::make_shared<destl::EffectParam>();
    global.Pool() = {a, b};
    Lists lists;
    lists.Compose(global, host, {Cut(0.5f, 2), Cut(1.5f, 4), Cut(4, 9.25f)});
    ASSERT_EQ(lists.Added(), 2u);
    EXPECT_EQ(lists.effects[1], a);
    EXPECT_EQ(lists.effects[2], b);
    for (size_t k = 1; k <= 2; ++k) {
        EXPECT_EQ(lists.ranges[k], (std::pair<float, float>{0.5f, 9.25f}));
        EXPECT_EQ(lists.cuts[k], -1);
    }
    // Without cuts there is nothing to span.
    Lists none;
    none.Compose(global, host, {});
    EXPECT_EQ(none.Added(), 0u);
}

TEST(DecayComp, EffectsRiseToTheEventAndDecay) {
    fakehost::Host host;
    // Two cut candidates far apart: both are peaks, both kept (45 a minute over 9.9 s wants 7).
    host.music.cutCandidates.points = {{0.1f, 0.6f}, {10.0f, 0.8f}};
    effects::DecayComp decay;
    auto plain = std::make_shared<destl::EffectParam>();
    auto envelope = std::make_shared<destl::DecayParam>(true, 2.0f, true, 0.25f);
    decay.Pool() = {plain, envelope};
    Lists lists;
    lists.Compose(decay, host, {Cut(0.5f, 6), Cut(6, 12)});
    EXPECT_EQ(host.music.calls, std::vector<int>{effects::kMusicCutCandidates});
    EXPECT_EQ(host.music.releases, host.musicHandles);
    ASSERT_EQ(lists.Added(), 2u);

    // Entries in turn. A plain entry lasts 1 s from its event, but starts no earlier than the first cut.
    EXPECT_NE(lists.effects[1], plain);
    EXPECT_NE(dynamic_cast<destl::EffectParam*>(lists.effects[1].get()), nullptr);
    EXPECT_EQ(lists.ranges[1], (std::pair<float, float>{0.5f, 1.5f}));
    EXPECT_EQ(lists.cuts[1], -1);

    // The envelope entry is a copy: a quarter of its 2 s before the event, the level rising from 0 to
    // the event's strength there and falling to 0 at the end.
    auto* placed = dynamic_cast<destl::DecayParam*>(lists.effects[2].get());
    ASSERT_NE(placed, nullptr);
    EXPECT_NE(placed, envelope.get());
    EXPECT_TRUE(envelope->LevelKeys().empty());
    EXPECT_EQ(lists.ranges[2], (std::pair<float, float>{9.5f, 11.5f}));
    EXPECT_EQ(lists.cuts[2], -1);
    const std::vector<destl::Keyframe>& level = placed->LevelKeys();
    ASSERT_EQ(level.size(), 3u);
    EXPECT_EQ(level[0].time, 0);
    EXPECT_EQ(level[0].AsFloat(), 0.0f);
    EXPECT_EQ(level[1].time, 5000000);
    EXPECT_NEAR(level[1].AsFloat(), 0.8f, 0.0011f);
    EXPECT_TRUE(level[1].interpolate);
    EXPECT_EQ(level[2].time, 20000000);
    EXPECT_EQ(level[2].AsFloat(), 0.0f);
    ASSERT_EQ(placed->StrengthKeys().size(), 1u);
    EXPECT_EQ(placed->StrengthKeys()[0].AsFloat(), level[1].AsFloat());
}

TEST(DecayParam, KeysOutsideTheUnitRangeAreIgnored) {
    destl::DecayParam p(false, 1.0f, false, 0.0f);
    p.AddLevelKey(1.5f, 0.5f, true);
    p.AddLevelKey(-0.1f, 0.5f, true);
    p.AddStrengthKey(2.0f, 0.0f, false);
    EXPECT_TRUE(p.LevelKeys().empty());
    EXPECT_TRUE(p.StrengthKeys().empty());
    p.AddLevelKey(0.5f, 0.25f, true);
    p.AddLevelKey(1.0f, 0.0f, false); // a key at 0 s starts the list anew
    ASSERT_EQ(p.LevelKeys().size(), 1u);
    EXPECT_EQ(p.LevelKeys()[0].AsFloat(), 1.0f);
}

TEST(OneOffComp, PoolEntriesForAShortTimeOnTheEvents) {
    struct Case {
        std::shared_ptr<destl::EffectParam> entry;
        float duration;
    };
    const Case cases[] = {{std::make_shared<destl::ImpulseParam>(0.5f), 0.5f},
                          {std::make_shared<destl::EffectParam>(), 0.2f}};
    for (const Case& c : cases) {
        fakehost::Host host;
        host.music.events.points = {{3.0f, 0.5f}, {20.0f, 0.9f}};
        effects::OneOffComp oneOff;
        oneOff.Pool() = {c.entry};
        Lists lists;
        lists.Compose(oneOff, host, {Cut(0, 30)});
        EXPECT_EQ(host.music.calls, std::vector<int>{effects::kMusicEvents});
        ASSERT_EQ(lists.Added(), 2u);
        EXPECT_EQ(lists.effects[1], c.entry);
        EXPECT_EQ(lists.ranges[1], (std::pair<float, float>{3.0f, 3.0f + c.duration}));
        EXPECT_EQ(lists.ranges[2], (std::pair<float, float>{20.0f, 20.0f + c.duration}));
        EXPECT_EQ(lists.cuts[2], -1);
    }
}

TEST(OneOffComp, PicksPoolEntriesAtRandom) {
    // Each pick draws after the one draw per music event of the peak picker.
    const auto a = std::make_shared<destl::EffectParam>();
    const auto b = std::make_shared<destl::EffectParam>();
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        fakehost::Host host;
        host.music.events.points = {{3.0f, 0.5f}, {20.0f, 0.9f}};
        effects::OneOffComp oneOff;
        oneOff.Pool() = {a, b};
        CrtSrand(seed);
        CrtRand();
        CrtRand();
        const int first = CrtRand() % 2;
        const int second = CrtRand() % 2;
        CrtSrand(seed);
        Lists lists;
        lists.Compose(oneOff, host, {Cut(0, 30)});
        ASSERT_EQ(lists.Added(), 2u) << seed;
        EXPECT_EQ(lists.effects[1], first == 0 ? a : b) << seed;
        EXPECT_EQ(lists.effects[2], second == 0 ? a : b) << seed;
    }
}

TEST(Compositor, DeletedThroughItsBase) {
    // Every compositor goes through the base's destructor without leaking its pool.
    std::vector<std::unique_ptr<effects::Compositor>> all;
    all.push_back(std::make_unique<effects::FlatComp>());
    all.push_back(std::make_unique<effects::DecayComp>());
    all.push_back(std::make_unique<effects::OneOffComp>());
    all.push_back(std::make_unique<effects::GlobalComp>());
    auto shared = std::make_shared<destl::EffectParam>();
    for (auto& c : all) {
        c->Pool().push_back(shared);
    }
    EXPECT_EQ(shared.use_count(), 5);
    all.clear();
    EXPECT_EQ(shared.use_count(), 1);
}

} // namespace
