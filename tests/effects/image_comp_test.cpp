// Photo motion: the parts of a clip its transitions cover, the re-timing of a motion over them, the
// motion tables and preset motions, and whole compositions over a hand-made host: one picture effect
// per photo in cut order, the motion the host's analysis asks for, quarter turns, the picture probe,
// the same motions for the same seed, and host geometry that cannot be used.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "../timeline/des_probe.h"
#include "effects/effect_clsids.h"
#include "effects/image_comp.h"
#include "effects/region_motion.h"
#include "fake_host.h"
#include "platform/win32/crt.h"
#include "timeline/insert_timeline_effect.h"

// Last: the picture libraries define TRUE and FALSE as macros.
#include "../platform/imaging/picture_files.h"

using effects::ImageComp;
using effects::PictureRect;
using fakehost::Rect;
using fakehost::SourceSpec;

namespace {

const float kNan = std::nanf("");

void ExpectRect(const PictureRect& actual, const PictureRect& expected, const std::string& what,
                float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.left, expected.left, tolerance) << what;
    EXPECT_NEAR(actual.top, expected.top, tolerance) << what;
    EXPECT_NEAR(actual.right, expected.right, tolerance) << what;
    EXPECT_NEAR(actual.bottom, expected.bottom, tolerance) << what;
}

PictureRect Lerp(const PictureRect& p, const PictureRect& q, float t) {
    return {p.left + (q.left - p.left) * t, p.top + (q.top - p.top) * t, p.right + (q.right - p.right) * t,
            p.bottom + (q.bottom - p.bottom) * t};
}

CutSegment Cut(float start, float end) {
    return CutSegment(start, end - start, -1);
}

// --- lead-in, lead-out and re-timing ---

TEST(TransitionFractions, PartsOfAClipItsTransitionsCover) {
    struct Case {
        const char* what;
        effects::SegmentList cuts;
        size_t i;
        float a, b;
    };
    const Case cases[] = {
        // The first clip's lead-in is its first second, bounded by the next cut's start.
        {"first", {Cut(0, 3), Cut(2.5f, 6), Cut(6, 9)}, 0, 1.0f / 3.0f, 1.0f / 6.0f},
        {"middle, hard cuts", {Cut(0, 3), Cut(3, 6), Cut(6, 9)}, 1, 0.0f, 0.0f},
        {"middle, transitions", {Cut(0, 3.5f), Cut(3, 6.5f), Cut(6, 9)}, 1, 0.5f / 3.5f, 0.5f / 3.5f},
        // The last clip's lead-out is its last second, bounded by the previous cut's end.
        {"last", {Cut(0, 3), Cut(2.5f, 6)}, 1, 0.5f / 3.5f, 1.0f / 3.5f},
        {"last, long overlap", {Cut(0, 5.5f), Cut(2.5f, 6)}, 1, 3.0f / 3.5f, 0.5f / 3.5f},
        {"only clip", {Cut(0, 3)}, 0, 1.0f / 3.0f, 1.0f / 3.0f},
        {"only clip, shorter than a second", {Cut(0, 0.8f)}, 0, 1.0f, 1.0f},
        {"no length", {Cut(0, 3), Cut(3, 3), Cut(3, 6)}, 1, 0.0f, 0.0f},
        {"reversed", {Cut(4, 3)}, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const auto [a, b] = ImageComp::TransitionFractions(c.cuts, c.i);
        EXPECT_NEAR(a, c.a, 1e-6f) << c.what;
        EXPECT_NEAR(b, c.b, 1e-6f) << c.what;
    }
}

TEST(RetimeOverTransitions, TheMotionRunsBetweenTheMiddlesOfTheTransitions) {
    const PictureRect from{0.1f, 0.1f, 0.6f, 0.6f};
    const PictureRect to{0.3f, 0.2f, 0.8f, 0.7f};
    std::vector<PictureRect> rects{from, to, {0.0f, 0.0f, 1.0f, 1.0f}};
    ImageComp::RetimeOverTransitions(rects, 0.2f, 0.4f);
    // The new linear motion passes the given windows at a / 2 and at 1 - b / 2; later rectangles stay.
    ExpectRect(Lerp(rects[0], rects[1], 0.1f), from, "at the middle of the transition in");
    ExpectRect(Lerp(rects[0], rects[1], 0.8f), to, "at the middle of the transition out");
    ExpectRect(rects[2], {0.0f, 0.0f, 1.0f, 1.0f}, "third");

    std::vector<PictureRect> hard{from, to};
    ImageComp::RetimeOverTransitions(hard, 0.0f, 0.0f);
    ExpectRect(hard[0], from, "hard cuts", 0.0f);
    ExpectRect(hard[1], to, "hard cuts", 0.0f);
}

TEST(RetimeOverTransitions, StopsAtThePicturesEdge) {
    // A zoom in from the whole picture cannot start further out than the whole picture.
    std::vector<PictureRect> zoom{{0.0f, 0.0f, 1.0f, 1.0f}, {0.25f, 0.25f, 0.75f, 0.75f}};
    ImageComp::RetimeOverTransitions(zoom, 0.2f, 0.2f);
    ExpectRect(zoom[0], {0.0f, 0.0f, 1.0f, 1.0f}, "start");
    ExpectRect(zoom[1], {0.28125f, 0.28125f, 0.71875f, 0.71875f}, "end runs on");
}

TEST(RetimeOverTransitions, NothingChangesWithoutUsableTime) {
    const PictureRect whole{0.0f, 0.0f, 1.0f, 1.0f};
    const PictureRect centre{0.45f, 0.45f, 0.55f, 0.55f};
    struct Case {
        const char* what;
        float a, b;
    };
    // Transitions covering the clip whole; more than whole; and a strong zoom that, run on into a long
    // transition out, would turn the window inside out.
    for (const Case& c : {Case{"covered", 1.0f, 1.0f}, Case{"overcovered", 1.5f, 0.6f},
                          Case{"inside out", 0.0f, 1.0f}, Case{"not a number", kNan, 0.0f}}) {
        std::vector<PictureRect> rects{whole, centre};
        ImageComp::RetimeOverTransitions(rects, c.a, c.b);
        ExpectRect(rects[0], whole, c.what, 0.0f);
        ExpectRect(rects[1], centre, c.what, 0.0f);
    }
    std::vector<PictureRect> one{centre};
    ImageComp::RetimeOverTransitions(one, 0.5f, 0.5f);
    ExpectRect(one[0], centre, "one rectangle", 0.0f);
}

TEST(LerpRectClamped, OneSharedStepCutShortAtThePicturesEdge) {
    struct Case {
        const char* what;
        PictureRect p, q;
        float t;
        PictureRect expected;
    };
    const Case cases[] = {
        {"inside", {0.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.5f, 1.0f, 1.0f}, 0.5f, {0.25f, 0.25f, 0.75f, 0.75f}},
        {"before a zoom from the whole picture",
         {0.0f, 0.0f, 1.0f, 1.0f},
         {0.25f, 0.25f, 0.75f, 0.75f},
         -0.5f,
         {0.0f, 0.0f, 1.0f, 1.0f}},
        // The right edge reaches 1 at t = -1/19; the left edge, which starts outside, follows that t.
        {"an edge outside moves with the others",
         {-0.01f, 0.0f, 0.99f, 1.0f},
         {0.2f, 0.0f, 0.8f, 1.0f},
         -0.5f,
         {-0.01f - 0.21f / 19.0f, 0.0f, 1.0f, 1.0f}},
        // An edge that hardly moves never cuts the step short.
        {"a still edge",
         {0.0f, 0.2f, 0.5f, 0.6f},
         {0.0005f, 0.3f, 0.5f, 0.7f},
         -1.0f,
         {-0.0005f, 0.1f, 0.5f, 0.5f}},
        {"past the end", {0.1f, 0.1f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.9f, 0.9f}, 2.0f, {0.6f, 0.6f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        ExpectRect(ImageComp::LerpRectClamped(c.p, c.q, c.t), c.expected, c.what, 2e-6f);
    }
}

// --- tables and presets ---

TEST(MakeMotionTable, TwentyRowsBetweenNeighbours) {
    const PictureRect a{0.0f, 0.0f, 1.0f, 1.0f};
    const PictureRect b{0.2f, 0.1f, 0.7f, 0.6f};
    const KeyframeTable two = ImageComp::MakeMotionTable({a, b});
    EXPECT_EQ(two.names, (std::vector<std::string>{"AnchorX", "AnchorY", "ScaleX", "ScaleY"}));
    EXPECT_EQ(two.types, (std::vector<char>{'f', 'f', 'f', 'f'}));
    EXPECT_FALSE(two.inSeconds);
    ASSERT_EQ(two.rows.size(), 21u);
    EXPECT_EQ(two.rows[0].time, 0.0f);
    EXPECT_FALSE(two.rows[0].interpolate);
    EXPECT_EQ(two.rows[0].floats, (std::vector<float>{0.5f, 0.5f, 1.0f, 1.0f}));
    for (size_t j = 1; j <= 20; ++j) {
        EXPECT_NEAR(two.rows[j].time, 0.05f * static_cast<float>(j), 1e-6f) << j;
        EXPECT_TRUE(two.rows[j].interpolate) << j;
    }
    // Halfway: the window (0.1, 0.05, 0.85, 0.8).
    const std::vector<float>& middle = two.rows[10].floats;
    EXPECT_NEAR(middle[0], 0.475f, 1e-6f);
    EXPECT_NEAR(middle[1], 0.425f, 1e-6f);
    EXPECT_NEAR(middle[2], 1.0f / 0.75f, 1e-5f);
    EXPECT_NEAR(middle[3], 1.0f / 0.75f, 1e-5f);
    const std::vector<float>& last = two.rows[20].floats;
    EXPECT_NEAR(last[0], 0.45f, 1e-6f);
    EXPECT_NEAR(last[1], 0.35f, 1e-6f);
    EXPECT_NEAR(last[2], 2.0f, 1e-5f);
    EXPECT_NEAR(last[3], 2.0f, 1e-5f);

    const KeyframeTable three = ImageComp::MakeMotionTable({a, b, a});
    ASSERT_EQ(three.rows.size(), 41u);
    EXPECT_NEAR(three.rows[1].time, 0.025f, 1e-6f);
    EXPECT_NEAR(three.rows[20].time, 0.5f, 1e-6f);
    EXPECT_NEAR(three.rows[21].time, 0.525f, 1e-6f);
    EXPECT_NEAR(three.rows[40].time, 1.0f, 1e-6f);
    EXPECT_EQ(three.rows[40].floats, two.rows[0].floats);
}

struct PresetRows {
    std::vector<float> positions; // start, end (only those the codes ask for)
    std::vector<bool> interpolated;
    float zoomStart, zoomEnd;
};

PresetRows RowsOf(const KLEffectParam& effect, const char* column) {
    PresetRows out{};
    const std::vector<KeyframeTable>& tables = effect.GetTables();
    EXPECT_EQ(tables.size(), 2u);
    if (tables.size() != 2) {
        return out;
    }
    EXPECT_EQ(tables[0].names, std::vector<std::string>{column});
    for (const KeyframeRow& row : tables[0].rows) {
        out.positions.push_back(row.floats.at(0));
        out.interpolated.push_back(row.interpolate);
        EXPECT_EQ(row.time, row.interpolate ? 1.0f : 0.0f);
    }
    EXPECT_EQ(tables[1].names, (std::vector<std::string>{"ScaleX", "ScaleY"}));
    EXPECT_EQ(tables[1].rows.size(), 2u);
    if (tables[1].rows.size() == 2) {
        out.zoomStart = tables[1].rows[0].floats.at(0);
        out.zoomEnd = tables[1].rows[1].floats.at(1);
    }
    return out;
}

TEST(Presets, TheFiveLandscapeMotions) {
    struct Case {
        effects::MotionCode start, end;
        float zoomStart, zoomEnd, posStart, posEnd;
    };
    const Case cases[] = {
        {9, 5, 1.375f, 1.375f, 0.319375f, 0.680625f}, {5, 8, 1.375f, 1.1f, 0.680625f, 0.4555f},
        {8, 1, 1.1f, 1.375f, 0.4555f, 0.5f},          {0, 1, 1.1f, 1.375f, 0.5f, 0.5f},
        {4, 9, 1.1f, 1.375f, 0.5445f, 0.319375f},
    };
    for (const Case& c : cases) {
        KLEffectParam effect(CLSID_PictureEffect, 0, false, false);
        ImageComp::ApplyLandscapePreset(effect, c.start, c.end);
        const PresetRows rows = RowsOf(effect, "PosX");
        const std::string what = std::to_string(c.start) + ", " + std::to_string(c.end);
        ASSERT_EQ(rows.positions.size(), 2u) << what;
        EXPECT_NEAR(rows.positions[0], c.posStart, 1e-6f) << what;
        EXPECT_NEAR(rows.positions[1], c.posEnd, 1e-6f) << what;
        EXPECT_EQ(rows.interpolated, (std::vector<bool>{false, true})) << what;
        EXPECT_EQ(rows.zoomStart, c.zoomStart) << what;
        EXPECT_EQ(rows.zoomEnd, c.zoomEnd) << what;
    }
    // Position code 3 sets no key at that end; zoom codes 2 and 3 do not zoom.
    KLEffectParam effect(CLSID_PictureEffect, 0, false, false);
    ImageComp::ApplyLandscapePreset(effect, 0xE, 0x3);
    const PresetRows rows = RowsOf(effect, "PosX");
    EXPECT_EQ(rows.positions, std::vector<float>{0.5f});
    EXPECT_EQ(rows.interpolated, std::vector<bool>{true});
    EXPECT_EQ(rows.zoomStart, 1.0f);
    EXPECT_EQ(rows.zoomEnd, 1.0f);
}

TEST(Presets, PortraitPositionsFollowTheAspectAndTheLength) {
    struct Case {
        float aspect, length;
        float upper, lower;
    };
    const Case cases[] = {
        // Close to square: base 0.66 between 0.25 and 0.75; 4 s reaches the top, and the lower
        // position steps by as much as the upper one.
        {0.8f, 4.0f, 0.75f, 0.48f},
        {1.0f, 1.0f, 0.705f, 0.615f},
        // Narrower: base 0.8 between 0.03 and 0.97.
        {0.75f, 4.0f, 0.97f, 0.46f},
        {0.5f, 1.0f, 0.885f, 0.715f},
        {0.5f, 20.0f, 0.97f, 0.03f},
        {0.5f, 0.0f, 0.8f, 0.8f},
    };
    for (const Case& c : cases) {
        for (const bool down : {true, false}) {
            KLEffectParam effect(CLSID_PictureEffect, 0, false, false);
            if (down) {
                ImageComp::ApplyPortraitPreset(effect, 32, 16, c.length, c.aspect);
            } else {
                ImageComp::ApplyPortraitPreset(effect, 16, 32, c.length, c.aspect);
            }
            const PresetRows rows = RowsOf(effect, "PosY");
            const std::string what = std::to_string(c.aspect) + " " + std::to_string(c.length);
            ASSERT_EQ(rows.positions.size(), 2u) << what;
            EXPECT_NEAR(rows.positions[0], down ? c.upper : c.lower, 1e-6f) << what;
            EXPECT_NEAR(rows.positions[1], down ? c.lower : c.upper, 1e-6f) << what;
            EXPECT_EQ(rows.zoomStart, 1.1f) << what;
            EXPECT_EQ(rows.zoomEnd, 1.1f) << what;
        }
    }
}

// --- whole compositions ---

// Photos written for a test, in a private folder.
class PhotoFiles {
public:
    std::wstring Png(const std::string& name, int width, int height) {
        const std::string path = dir_.File(name);
        EXPECT_TRUE(imaging_test::WritePng(
            path, width, height, 2, 8, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 0x80)));
        return Wide(path);
    }
    std::wstring Text(const std::string& name, const std::string& content) {
        std::ofstream(dir_.File(name), std::ios::binary) << content;
        return Wide(dir_.File(name));
    }
    std::wstring Path(const std::string& name) const { return Wide(dir_.File(name)); }

    static std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

private:
    imaging_test::TempDir dir_;
};

enum class Motion { Rects, Landscape, Portrait, Other };

Motion KindOf(const KLEffectParam& e) {
    const std::vector<KeyframeTable>& t = e.GetTables();
    if (t.size() == 1 && !t[0].names.empty() && t[0].names[0] == "AnchorX") {
        return Motion::Rects;
    }
    if (t.size() == 2 && t[0].names == std::vector<std::string>{"PosX"}) {
        return Motion::Landscape;
    }
    if (t.size() == 2 && t[0].names == std::vector<std::string>{"PosY"}) {
        return Motion::Portrait;
    }
    return Motion::Other;
}

// The properties an effect writes onto a node of 4 s.
class Rendered {
public:
    explicit Rendered(const destl::EffectParam& effect) {
        InsertTimelineEffect(t_.timeline.Get(), t_.trackObj.Get(), 0.0, 4.0, GUID_NULL,
                             node_.ReleaseAndGetAddressOf());
        std::unique_ptr<destl::EffectParam> copy = effect.Clone();
        EXPECT_EQ(copy->Apply(t_.timeline.Get(), t_.trackObj.Get(), node_.Get(), &destl_test::kOutput), S_OK);
    }
    const DesProperty* Find(const wchar_t* name) const {
        return destl_test::FindProperty(*AsDesNode(node_.Get()), name);
    }
    bool Has(const wchar_t* name) const { return Find(name) != nullptr; }
    std::wstring Text(const wchar_t* name) const {
        const DesProperty* p = Find(name);
        return p && p->values.at(0).v.vt == VT_BSTR ? std::wstring(p->values[0].v.bstrVal) : L"<none>";
    }
    double Number(const wchar_t* name) const {
        const DesProperty* p = Find(name);
        return p ? destl_test::Number(p->values.at(0).v) : kNan;
    }
    // Every number written, at every key, is finite.
    bool AllFinite() const {
        for (const DesProperty& p : *AsDesNode(node_.Get())->Properties()) {
            for (const DesValue& v : p.values) {
                if ((v.v.vt == VT_R4 && !std::isfinite(v.v.fltVal)) ||
                    (v.v.vt == VT_R8 && !std::isfinite(v.v.dblVal))) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    destl_test::TrackOnTimeline t_;
    ComPtr<IAMTimelineObj> node_;
};

bool TablesFinite(const KLEffectParam& e) {
    for (const KeyframeTable& t : e.GetTables()) {
        for (const KeyframeRow& r : t.rows) {
            if (!std::isfinite(r.time)) {
                return false;
            }
            for (float f : r.floats) {
                if (!std::isfinite(f)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// A production over a hand-made host: cuts, their assignment, and the lists a composition fills.
struct Production {
    fakehost::Host host;
    effects::SegmentList cuts, requests;
    effects::EffectList effects;
    effects::EffectRanges ranges;
    effects::EffectCuts effectCuts;

    void Still(float start, float end, int media) {
        cuts.push_back(Cut(start, end));
        CutSegment r(0.0f, 0.0f, media);
        r.isStill = true;
        requests.push_back(r);
    }
    void Video(float start, float end, int media) {
        cuts.push_back(Cut(start, end));
        requests.push_back(CutSegment(0.0f, end - start, media));
    }
    void Compose(ImageComp& comp) { comp.Compose(&host, cuts, requests, effects, ranges, effectCuts); }
    void Compose() {
        ImageComp comp;
        Compose(comp);
    }
    const KLEffectParam& Effect(size_t k) const {
        const auto* e = dynamic_cast<const KLEffectParam*>(effects.at(k).get());
        EXPECT_NE(e, nullptr) << k;
        return *e;
    }
};

SourceSpec Photo(const std::wstring& file) {
    SourceSpec s;
    s.file = file;
    return s;
}

SourceSpec Analysed(const std::wstring& file, LONG mode, std::vector<Rect> rects) {
    SourceSpec s = Photo(file);
    s.analysis = true;
    s.mode = mode;
    s.rects[mode] = std::move(rects);
    return s;
}

TEST(ImageComp, EveryStillGetsOnePictureEffectInCutOrder) {
    PhotoFiles files;
    Production p;
    SourceSpec video = Photo(L"/media/v.mp4");
    video.image = false;
    p.host.Add(video);
    p.host.Add(Photo(files.Png("a.png", 64, 48)));
    p.host.Add(Photo(files.Png("b.png", 48, 64)));
    p.Video(0, 3, 0);
    p.Still(3, 5.5f, 1);
    p.Still(5.5f, 8, 2);
    p.Video(8, 10, 0);
    p.Still(10, 12, 1);
    // An entry an earlier stage left stays first.
    p.effects.push_back(nullptr);
    p.ranges.emplace_back(0.0f, 1.0f);
    p.effectCuts.push_back(-1);
    p.Compose();

    ASSERT_EQ(p.effects.size(), 4u);
    ASSERT_EQ(p.ranges.size(), 4u);
    ASSERT_EQ(p.effectCuts, (std::vector<int>{-1, 1, 2, 4}));
    const std::wstring names[] = {files.Path("a.png"), files.Path("b.png"), files.Path("a.png")};
    for (size_t k = 1; k < 4; ++k) {
        const CutSegment& cut = p.cuts[static_cast<size_t>(p.effectCuts[k])];
        EXPECT_EQ(p.ranges[k], (std::pair<float, float>{cut.start, cut.end})) << k;
        const KLEffectParam& e = p.Effect(k);
        EXPECT_EQ(e.GetClsid(), CLSID_PictureEffect);
        EXPECT_EQ(e.IsTransition(), 0);
        EXPECT_FALSE(e.HasProgress());
        EXPECT_FALSE(e.HasDuration());
        EXPECT_EQ(Rendered(e).Text(L"PictureFile"), names[k - 1]) << k;
    }
    EXPECT_EQ(KindOf(p.Effect(1)), Motion::Landscape);
    EXPECT_EQ(KindOf(p.Effect(2)), Motion::Portrait);
    // Each clip has its own object.
    EXPECT_NE(p.effects[1], p.effects[3]);
    // The video data and the sources obtained are given back.
    EXPECT_EQ(p.host.video.releases, p.host.video.handedOut);
    for (const fakehost::Source& s : p.host.sources) {
        EXPECT_EQ(s.refs, 0u);
    }

    Production none;
    none.host.Add(video);
    none.Video(0, 3, 0);
    none.Compose();
    EXPECT_TRUE(none.effects.empty());
}

TEST(ImageComp, MotionFollowsTheHostsAnalysis) {
    PhotoFiles files;
    const std::wstring landscape = files.Png("l.png", 64, 48);
    struct Case {
        const char* what;
        SourceSpec source;
        Motion motion;
        PictureRect first; // the first window of a motion from rectangles
    };
    const Case cases[] = {
        {"keyframe rectangles",
         Analysed(landscape, 3, {{0, 0, 1, 1}, {0.25f, 0.2f, 0.75f, 0.7f}}),
         Motion::Rects,
         {0, 0, 1, 1}},
        // Rectangles reaching past the picture are kept to the part inside it.
        {"keyframe rectangles past the edge",
         Analysed(landscape, 3, {{-0.5f, 0, 0.5f, 1}, {0.5f, 0, 1.5f, 1}}),
         Motion::Rects,
         {0, 0, 0.5f, 1}},
        {"region of interest", Analysed(landscape, 0, {{0.6f, 0.1f, 0.8f, 0.3f}}), Motion::Rects, {}},
        {"region of the whole picture",
         Analysed(landscape, 0, {{0.0005f, 0, 0.9995f, 1.0f}}),
         Motion::Landscape,
         {}},
        {"no analysis", Photo(landscape), Motion::Landscape, {}},
        {"a mode of the style's own",
         Analysed(landscape, 7, {{0, 0, 1, 1}, {0.2f, 0.2f, 0.8f, 0.8f}}),
         Motion::Landscape,
         {}},
    };
    for (const Case& c : cases) {
        Production p;
        p.host.Add(c.source);
        // A middle clip joined by hard cuts: the host's rectangles are used as they are.
        p.Still(0, 2, 0);
        p.Still(2, 6, 0);
        p.Still(6, 8, 0);
        p.Compose();
        ASSERT_EQ(p.effects.size(), 3u) << c.what;
        const KLEffectParam& e = p.Effect(1);
        ASSERT_EQ(KindOf(e), c.motion) << c.what;
        EXPECT_TRUE(TablesFinite(e)) << c.what;
        const Rendered r(e);
        EXPECT_EQ(r.Text(L"PictureFile"), landscape) << c.what;
        EXPECT_EQ(r.Text(L"FlushCoordinates"), L"none") << c.what;
        if (c.motion == Motion::Rects) {
            EXPECT_EQ(r.Text(L"ResizeMode"), L"stretchfit") << c.what;
            EXPECT_EQ(r.Number(L"PosX"), 0.5) << c.what;
            EXPECT_EQ(r.Number(L"PosY"), 0.5) << c.what;
            // The rotation is written also when there is none.
            EXPECT_EQ(r.Number(L"RotationDegrees"), 0.0) << c.what;
            EXPECT_EQ(e.GetTables()[0].rows.size(), 21u) << c.what;
            if (c.source.mode == 3) {
                const std::vector<float>& row = e.GetTables()[0].rows[0].floats;
                EXPECT_NEAR(row[0], (c.first.left + c.first.right) / 2, 1e-6f) << c.what;
                EXPECT_NEAR(row[2], 1.0f / (c.first.right - c.first.left), 1e-5f) << c.what;
            }
        } else {
            EXPECT_EQ(r.Text(L"ResizeMode"), L"zoomfill") << c.what;
            EXPECT_EQ(r.Number(L"AnchorX"), 0.5) << c.what;
            EXPECT_EQ(r.Number(L"AnchorY"), 0.5) << c.what;
            EXPECT_FALSE(r.Has(L"RotationDegrees")) << c.what;
        }
    }
}

TEST(ImageComp, KeyframeMotionRunsOnIntoTheClipsTransitions) {
    // The host's zoom from the whole picture to (0.25, 0.2, 0.75, 0.7) on either clip of a production
    // whose two cuts overlap by half a second. The start stays at the picture's edge; the end runs on
    // past the given window, into the transition out (worked by hand).
    PhotoFiles files;
    const SourceSpec source =
        Analysed(files.Png("l.png", 64, 48), 3, {{0, 0, 1, 1}, {0.25f, 0.2f, 0.75f, 0.7f}});
    struct Case {
        const char* what;
        bool firstIsStill;
        std::vector<float> last; // AnchorX, AnchorY, ScaleX, ScaleY at the end
    };
    const Case cases[] = {
        // 0 to 3 s: a = 1/3, b = 1/6; the end lies 10/9 of the way, (2.5/9, 2/9, 6.5/9, 6/9).
        {"first clip", true, {0.5f, 4.0f / 9.0f, 2.25f, 2.25f}},
        // 2.5 to 6 s: a = 1/7, b = 2/7; the end lies 13/11 of the way, (3.25/11, 2.6/11, 7.75/11, 7.1/11).
        {"last clip", false, {0.5f, 9.7f / 22.0f, 22.0f / 9.0f, 22.0f / 9.0f}},
    };
    for (const Case& c : cases) {
        Production p;
        p.host.Add(source);
        if (c.firstIsStill) {
            p.Still(0, 3, 0);
            p.Video(2.5f, 6, 0);
        } else {
            p.Video(0, 3, 0);
            p.Still(2.5f, 6, 0);
        }
        p.Compose();
        ASSERT_EQ(p.effects.size(), 1u) << c.what;
        const KLEffectParam& e = p.Effect(0);
        ASSERT_EQ(KindOf(e), Motion::Rects) << c.what;
        const std::vector<KeyframeRow>& rows = e.GetTables()[0].rows;
        ASSERT_EQ(rows.size(), 21u) << c.what;
        EXPECT_EQ(rows[0].floats, (std::vector<float>{0.5f, 0.5f, 1.0f, 1.0f})) << c.what;
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(rows[20].floats.at(k), c.last[k], 1e-5f) << c.what << ", column " << k;
        }
    }
}

TEST(ImageComp, RegionMotionIsPlannedForTheTurnedPictureAndTheClip) {
    // A portrait file turned by a quarter turn shows a 1000 x 750 landscape picture. Its region is
    // prepared and planned for that picture and the clip's 4 s, with the generator as the cut's seed
    // leaves it; between hard cuts the planned windows are the motion's ends. A small region zooms by
    // the clip's length, a large one to a window of the picture's shape; the two seeds give both orders.
    PhotoFiles files;
    const std::wstring file = files.Png("p.png", 750, 1000);
    for (const Rect& host : {Rect{0.55f, 0.2f, 0.7f, 0.3f}, Rect{0.3f, 0.2f, 0.9f, 0.9f}}) {
        for (const ULONG seed : {78u, 79u}) {
            SourceSpec s = Analysed(file, 0, {host});
            s.rotation = 90.0;
            Production p;
            p.host.seed = seed;
            p.host.Add(s);
            p.Video(0, 2, 0);
            p.Still(2, 6, 0);
            p.Video(6, 8, 0);
            p.Compose();

            PictureRect region{host.left, host.top, host.right, host.bottom};
            effects::ExtendRegionUp(region);
            effects::FitRegion(region, 1000, 750);
            CrtSrand(seed + 1);
            CrtRand();
            const KeyframeTable expected =
                ImageComp::MakeMotionTable(effects::PlanRegionMotion(region, 1000, 750, false, 4.0f));

            const std::string what = std::to_string(host.left) + ", seed " + std::to_string(seed);
            ASSERT_EQ(p.effects.size(), 1u) << what;
            const KLEffectParam& e = p.Effect(0);
            ASSERT_EQ(KindOf(e), Motion::Rects) << what;
            const std::vector<KeyframeRow>& rows = e.GetTables()[0].rows;
            ASSERT_EQ(rows.size(), expected.rows.size()) << what;
            for (size_t r = 0; r < rows.size(); ++r) {
                EXPECT_EQ(rows[r].floats, expected.rows[r].floats) << what << ", row " << r;
            }
            EXPECT_EQ(Rendered(e).Number(L"RotationDegrees"), 90.0) << what;
        }
    }
}

TEST(ImageComp, QuarterTurnsSwapThePicturesSides) {
    PhotoFiles files;
    const std::wstring landscape = files.Png("l.png", 64, 48);
    struct Case {
        double rotation;
        int32_t width, height;
        Motion motion;
        std::optional<double> written;
    };
    const double inf = INFINITY;
    const Case cases[] = {
        {0.0, 64, 48, Motion::Landscape, std::nullopt},
        {90.0, 48, 64, Motion::Portrait, 90.0},
        {270.0, 48, 64, Motion::Portrait, 270.0},
        // -90 rounds toward zero to no quarter turn; 180 is two of them.
        {-90.0, 64, 48, Motion::Landscape, -90.0},
        {180.0, 64, 48, Motion::Landscape, 180.0},
        {45.0, 48, 64, Motion::Portrait, 45.0},
        {44.0, 64, 48, Motion::Landscape, 44.0},
        // A rotation that is no number turns nothing and is not written.
        {std::nan(""), 64, 48, Motion::Landscape, std::nullopt},
        {inf, 64, 48, Motion::Landscape, std::nullopt},
        {-inf, 64, 48, Motion::Landscape, std::nullopt},
        {1e300, 64, 48, Motion::Landscape, 1e300},
    };
    for (const Case& c : cases) {
        Production p;
        SourceSpec s = Photo(landscape);
        s.rotation = c.rotation;
        p.host.Add(s);
        p.Still(0, 4, 0);
        ImageComp comp;
        p.Compose(comp);
        const std::string what = std::to_string(c.rotation);
        EXPECT_EQ(comp.PictureWidths(), std::vector<int32_t>{c.width}) << what;
        EXPECT_EQ(comp.PictureHeights(), std::vector<int32_t>{c.height}) << what;
        ASSERT_EQ(p.effects.size(), 1u);
        EXPECT_EQ(KindOf(p.Effect(0)), c.motion) << what;
        const Rendered r(p.Effect(0));
        EXPECT_EQ(r.Has(L"RotationDegrees"), c.written.has_value()) << what;
        if (c.written) {
            EXPECT_EQ(r.Number(L"RotationDegrees"), *c.written) << what;
        }
        EXPECT_TRUE(r.AllFinite()) << what;
    }
}

TEST(ImageComp, ProbeReadsOnlyPictureHeaders) {
    PhotoFiles files;
    Production p;
    p.host.Add(Photo(files.Png("wide.png", 640, 20)));
    p.host.Add(Photo(files.Text("notes.png", "not a picture")));
    // A picture whose file ends in the middle of its header.
    const std::wstring whole = files.Png("whole.png", 30, 40);
    std::string bytes;
    {
        std::ifstream in(std::string(whole.begin(), whole.end()), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    p.host.Add(Photo(files.Text("cut.png", bytes.substr(0, 20))));
    p.host.Add(Photo(files.Path("missing.png")));
    // A FIFO neither blocks the probe nor counts as a picture; nor does a folder.
    const std::wstring fifo = files.Path("fifo.png");
    ASSERT_EQ(mkfifo(std::string(fifo.begin(), fifo.end()).c_str(), 0600), 0);
    p.host.Add(Photo(fifo));
    p.host.Add(Photo(files.Path("")));
    SourceSpec video = Photo(files.Path("v.mp4"));
    video.image = false;
    p.host.Add(video);
    for (int m = 0; m < 6; ++m) {
        p.Still(static_cast<float>(m), static_cast<float>(m + 1), m);
    }
    ImageComp comp;
    p.Compose(comp);
    EXPECT_EQ(comp.PictureWidths(), (std::vector<int32_t>{640, 0, 0, 0, 0, 0, -1}));
    EXPECT_EQ(comp.PictureHeights(), (std::vector<int32_t>{20, 0, 0, 0, 0, 0, -1}));
    // Pictures that cannot be read count as landscape.
    ASSERT_EQ(p.effects.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(KindOf(p.Effect(k)), Motion::Landscape) << k;
    }
}

TEST(ImageComp, TheSameSeedGivesTheSameMotions) {
    PhotoFiles files;
    const std::wstring landscape = files.Png("l.png", 64, 48);
    const std::wstring portrait = files.Png("p.png", 36, 64);
    const auto make = [&](bool firstIsVideo) {
        Production p;
        p.host.seed = 1456;
        p.host.Add(Photo(landscape));
        p.host.Add(Photo(portrait));
        if (firstIsVideo) {
            p.Video(0, 4, 0);
        } else {
            p.Still(0, 4, 0);
        }
        p.Video(4, 8, 0);
        p.Still(8, 12, 1);
        p.Still(12, 16, 0);
        p.Still(16, 20, 0);
        p.Still(20, 24, 1);
        p.Compose();
        return p;
    };
    // Landscape positions of the presets by start code, and the portrait pair by its first position.
    const Production p = make(false);
    struct Pinned {
        int cut;
        Motion motion;
        float first, last;
    };
    // Seed 1456: cut 0 pair (0, 1); cut 2 (32, 16); cuts 3 and 4 (9, 5); cut 5 (16, 32). A 4 s clip of a
    // 36 x 64 picture moves between 0.97 and 0.46.
    const Pinned pinned[] = {{0, Motion::Landscape, 0.5f, 0.5f},
                             {2, Motion::Portrait, 0.97f, 0.46f},
                             {3, Motion::Landscape, 0.319375f, 0.680625f},
                             {4, Motion::Landscape, 0.319375f, 0.680625f},
                             {5, Motion::Portrait, 0.46f, 0.97f}};
    ASSERT_EQ(p.effects.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        const Pinned& want = pinned[k];
        EXPECT_EQ(p.effectCuts[k], want.cut);
        const KLEffectParam& e = p.Effect(k);
        ASSERT_EQ(KindOf(e), want.motion) << k;
        const PresetRows rows = RowsOf(e, want.motion == Motion::Portrait ? "PosY" : "PosX");
        ASSERT_EQ(rows.positions.size(), 2u) << k;
        EXPECT_NEAR(rows.positions[0], want.first, 1e-6f) << k;
        EXPECT_NEAR(rows.positions[1], want.last, 1e-6f) << k;
    }
    EXPECT_EQ(RowsOf(p.Effect(0), "PosX").zoomStart, 1.1f);
    EXPECT_EQ(RowsOf(p.Effect(2), "PosX").zoomEnd, 1.375f);

    // A cut's motion depends on the seed, its index and its photo only: the other cuts change nothing.
    const Production q = make(true);
    ASSERT_EQ(q.effects.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(q.effectCuts[k], p.effectCuts[k + 1]);
        const std::vector<KeyframeTable>& a = q.Effect(k).GetTables();
        const std::vector<KeyframeTable>& b = p.Effect(k + 1).GetTables();
        ASSERT_EQ(a.size(), b.size());
        for (size_t t = 0; t < a.size(); ++t) {
            ASSERT_EQ(a[t].rows.size(), b[t].rows.size());
            for (size_t r = 0; r < a[t].rows.size(); ++r) {
                EXPECT_EQ(a[t].rows[r].floats, b[t].rows[r].floats);
            }
        }
    }
    // What draws from the generator next continues from the last cut's seed.
    CrtSrand(1456 + 5);
    CrtRand();
    CrtRand();
    const int afterLast = CrtRand();
    make(false);
    EXPECT_EQ(CrtRand(), afterLast);
}

TEST(ImageComp, HostGeometryThatCannotBeUsedGivesAPreset) {
    PhotoFiles files;
    const std::wstring picture = files.Png("l.png", 64, 48);
    const std::wstring thin = files.Png("thin.png", 10000, 1);
    const Rect whole{0, 0, 1, 1};
    const Rect part{0.2f, 0.2f, 0.7f, 0.7f};
    struct Case {
        const char* what;
        SourceSpec source;
    };
    std::vector<Case> cases = {
        {"one keyframe rectangle", Analysed(picture, 3, {part})},
        {"a second rectangle that is no number", Analysed(picture, 3, {part, {kNan, 0, 1, 1}})},
        {"an infinite rectangle", Analysed(picture, 3, {part, {0, 0, INFINITY, 1}})},
        {"an inverted rectangle", Analysed(picture, 3, {part, {0.7f, 0.2f, 0.2f, 0.7f}})},
        {"rectangles without area",
         Analysed(picture, 3, {{0.5f, 0.2f, 0.5f, 0.7f}, {0.2f, 0.4f, 0.7f, 0.4f}})},
        {"a rectangle wholly outside the picture", Analysed(picture, 3, {part, {1.2f, 0.2f, 1.7f, 0.7f}})},
        {"no region", Analysed(picture, 0, {})},
        {"a region without area", Analysed(picture, 0, {{0.3f, 0.3f, 0.3f, 0.6f}})},
        {"a region of a picture that cannot be read", Analysed(files.Path("gone.png"), 0, {part})},
        {"a region of a picture too thin for a window", Analysed(thin, 0, {{0.1f, 0.1f, 0.801f, 0.9f}})},
    };
    SourceSpec negative = Analysed(picture, 3, {whole, part});
    negative.reportedCount = -5;
    cases.push_back({"a count below zero", negative});
    SourceSpec huge = Analysed(picture, 3, {whole, part});
    huge.reportedCount = 2'000'000'000;
    cases.push_back({"a count beyond reason", huge});
    for (const Case& c : cases) {
        Production p;
        p.host.Add(c.source);
        p.Still(0, 4, 0);
        p.Compose();
        ASSERT_EQ(p.effects.size(), 1u) << c.what;
        EXPECT_EQ(KindOf(p.Effect(0)), Motion::Landscape) << c.what;
        EXPECT_TRUE(TablesFinite(p.Effect(0))) << c.what;
        EXPECT_TRUE(Rendered(p.Effect(0)).AllFinite()) << c.what;
    }
}

TEST(ImageComp, DegenerateCutsKeepEveryKeyframeFinite) {
    PhotoFiles files;
    const SourceSpec source =
        Analysed(files.Png("l.png", 64, 48), 3, {{0, 0, 1, 1}, {0.4f, 0.4f, 0.6f, 0.6f}});
    const SourceSpec region = Analysed(files.Path("l.png"), 0, {{0.4f, 0.4f, 0.6f, 0.6f}});
    struct Case {
        const char* what;
        effects::SegmentList cuts;
        size_t still;
    };
    const Case cases[] = {
        {"a cut without length", {Cut(0, 2), Cut(2, 2), Cut(2, 4)}, 1},
        {"a single short clip", {Cut(0, 0.8f)}, 0},
        {"a clip its transitions cover whole", {Cut(0, 3.5f), Cut(1, 3), Cut(1, 5)}, 1},
        {"a reversed cut", {Cut(0, 2), Cut(3, 2), Cut(2, 4)}, 1},
    };
    for (const SourceSpec& s : {source, region}) {
        for (const Case& c : cases) {
            Production p;
            p.host.Add(s);
            p.cuts = c.cuts;
            for (size_t i = 0; i < c.cuts.size(); ++i) {
                CutSegment r(0.0f, 0.0f, 0);
                r.isStill = i == c.still;
                p.requests.push_back(r);
            }
            p.Compose();
            ASSERT_EQ(p.effects.size(), 1u) << c.what;
            const KLEffectParam& e = p.Effect(0);
            EXPECT_EQ(KindOf(e), Motion::Rects) << c.what;
            EXPECT_TRUE(TablesFinite(e)) << c.what;
            EXPECT_TRUE(Rendered(e).AllFinite()) << c.what;
            if (s.mode == 3) {
                // The transitions leave no time to re-time the motion over: it is used as given.
                EXPECT_EQ(e.GetTables()[0].rows[0].floats, (std::vector<float>{0.5f, 0.5f, 1.0f, 1.0f}))
                    << c.what;
            }
        }
    }
}

TEST(ImageComp, PhotosTheHostDoesNotKnow) {
    PhotoFiles files;
    for (const int media : {-1, 1, 1000}) {
        Production p;
        SourceSpec s = Analysed(files.Png("p.png", 30, 60), 3, {{0, 0, 1, 1}, {0.2f, 0.2f, 0.6f, 0.6f}});
        s.rotation = 90.0;
        p.host.Add(s);
        p.Still(0, 4, media);
        p.Compose();
        ASSERT_EQ(p.effects.size(), 1u) << media;
        // A landscape preset, without a picture file or rotation to show.
        EXPECT_EQ(KindOf(p.Effect(0)), Motion::Landscape) << media;
        const Rendered r(p.Effect(0));
        EXPECT_FALSE(r.Has(L"PictureFile")) << media;
        EXPECT_FALSE(r.Has(L"RotationDegrees")) << media;
    }
}

TEST(ImageComp, AFailingModeCallKeepsThePreviousPhotosMode) {
    PhotoFiles files;
    const std::wstring picture = files.Png("l.png", 64, 48);
    SourceSpec keyframes = Analysed(picture, 3, {{0, 0, 1, 1}, {0.2f, 0.2f, 0.6f, 0.6f}});
    SourceSpec failing = Analysed(picture, 3, {{0.1f, 0.1f, 0.9f, 0.9f}, {0.3f, 0.3f, 0.7f, 0.7f}});
    failing.rects[0] = {{0.6f, 0.1f, 0.8f, 0.3f}};
    failing.modeResult = E_FAIL;
    Production p;
    p.host.Add(keyframes);
    p.host.Add(failing);
    p.Still(0, 4, 1);  // before any mode: a region of interest
    p.Still(4, 8, 0);  // keyframes
    p.Still(8, 12, 1); // keyframes still in force
    p.Compose();
    ASSERT_EQ(p.effects.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(KindOf(p.Effect(k)), Motion::Rects) << k;
    }
    // The region planner zooms out to or in from the whole picture, never from the keyframes' window.
    const std::vector<float>& regionStart = p.Effect(0).GetTables()[0].rows[0].floats;
    EXPECT_NE(regionStart[2], 1.0f / 0.8f);
    const std::vector<float>& keyframeStart = p.Effect(2).GetTables()[0].rows[0].floats;
    EXPECT_NEAR(keyframeStart[2], 1.0f / 0.8f, 1e-5f);
}

TEST(ImageComp, WithoutSourcesOrPreferences) {
    PhotoFiles files;
    const std::wstring portrait = files.Png("p.png", 30, 60);
    const auto make = [&](bool sources, bool prefs, ULONG seed) {
        Production p;
        p.host.offerSources = sources;
        p.host.offerPrefs = prefs;
        p.host.seed = seed;
        p.host.Add(Analysed(portrait, 3, {{0, 0, 1, 1}, {0.2f, 0.2f, 0.6f, 0.6f}}));
        p.Still(0, 4, 0);
        p.Still(4, 8, 0);
        p.Still(8, 12, 0);
        p.Compose();
        return p;
    };
    // Without the source collection nothing is known of the photos: landscape presets, still showing
    // the item's file.
    const Production noSources = make(false, true, 5);
    ASSERT_EQ(noSources.effects.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(KindOf(noSources.Effect(k)), Motion::Landscape) << k;
        EXPECT_EQ(Rendered(noSources.Effect(k)).Text(L"PictureFile"), portrait) << k;
    }
    // Without preferences the seed is 0.
    const Production noPrefs = make(false, false, 5);
    const Production zero = make(false, true, 0);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(noPrefs.Effect(k).GetTables()[0].rows[0].floats,
                  zero.Effect(k).GetTables()[0].rows[0].floats);
    }
    EXPECT_NE(zero.Effect(0).GetTables()[0].rows[0].floats,
              noSources.Effect(0).GetTables()[0].rows[0].floats);
}

} // namespace
