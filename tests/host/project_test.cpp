#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "host/project.h"
#include "tests/common/child_process.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string kExample =
    (fs::path(ZT_TEST_DATA_DIR).parent_path().parent_path() / "examples/holiday/project.json").string();

// The smallest project the loader accepts with every kind of item.
json MinimalProject() {
    return json::parse(R"({
      "items": [
        {"type": "video", "file": "a.mp4", "duration": 10,
         "slices": [{"start": 0, "end": 10, "descriptor": [0.1, 0.2, 0.6, 0.4, 0.5]}]},
        {"type": "photo", "file": "b.png"}
      ],
      "music": {"tracks": [{"file": "m.mp3", "duration": 30, "tempo": 120, "level": 0.5}]}
    })");
}

class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("zt_host_test_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string Write(const std::string& name, const std::string& text) const {
        std::string p = (path_ / name).string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

TEST(ProjectLoad, ExampleProjectLoadsWithItsAnalysis) {
    auto p = host::LoadProject(kExample);
    ASSERT_EQ(p->items.size(), 6u);
    EXPECT_EQ(p->PhotoCount(), 3);
    EXPECT_TRUE(p->items[0].IsVideo());
    EXPECT_FALSE(p->items[1].IsVideo());
    EXPECT_EQ(p->items[0].start, 1.0f);
    EXPECT_EQ(p->items[0].end, 23.0f);
    EXPECT_EQ(p->items[0].usable.size(), 2u);
    EXPECT_EQ(p->items[4].usable.size(), 1u); // defaults to the kept part
    ASSERT_TRUE(p->items[1].analysis.has_value());
    EXPECT_EQ(p->items[1].analysis->motionMode, 3);
    EXPECT_EQ(p->items[3].rotation, 90.0);
    ASSERT_EQ(p->music.size(), 1u);
    EXPECT_GE(p->MusicDuration(), 60.0f);
    EXPECT_FALSE(p->music[0].cutCandidates.empty());
    EXPECT_EQ(p->preferences.flags, 0x1203u);
    EXPECT_EQ(p->preferences.seed, 1456u);
    ASSERT_TRUE(p->preferences.requestedDuration.has_value());
    EXPECT_EQ(*p->preferences.requestedDuration, 60.0f);
    // Media names are handed out as absolute paths beside the project file.
    fs::path folder = fs::absolute(fs::path(kExample)).lexically_normal().parent_path();
    EXPECT_EQ(fs::path(p->items[1].path), folder / "beach.png");
    EXPECT_TRUE(fs::exists(p->items[1].path)); // photos carry pixels
    EXPECT_EQ(fs::path(p->music[0].path), folder / "music/summer_song.mp3");
}

TEST(ProjectLoad, DefaultsOfOptionalFields) {
    auto p = host::ParseProject(MinimalProject().dump(), "p.json", "/media");
    const host::VisualItem& v = p->items[0];
    EXPECT_EQ(v.start, 0.0f);
    EXPECT_EQ(v.end, 10.0f);
    ASSERT_EQ(v.usable.size(), 1u);
    EXPECT_EQ(v.usable[0].ctEnd, 10.0f);
    EXPECT_TRUE(v.hasSync);
    EXPECT_EQ(v.path, "/media/a.mp4");
    EXPECT_EQ(p->crossfade, 2.0f);
    EXPECT_EQ(p->preferences.shuffleLevel, -1.0);
    EXPECT_FALSE(p->preferences.requestedDuration.has_value());
    EXPECT_EQ(p->preferences.locale, 0x409u);
    EXPECT_EQ(p->videoFormat.width, 720u);
    EXPECT_EQ(p->audioFormat.sampleRate, 44100u);
    ASSERT_EQ(p->music[0].tempo.size(), 1u); // a single number is a constant curve
    EXPECT_EQ(p->music[0].tempo[0].value, 120.0f);
}

TEST(ProjectLoad, FlagsAsHexText) {
    json j = MinimalProject();
    j["preferences"] = {{"flags", "0x1203"}};
    EXPECT_EQ(host::ParseProject(j.dump(), "p.json", "")->preferences.flags, 0x1203u);
}

struct BadCase {
    const char* name;
    std::string pointer; // JSON pointer of the value to set, or to remove when value is null
    json value;
    std::string field;   // the field path the message must name
    std::string problem; // words the message must contain
};

TEST(ProjectLoad, EachBadFieldIsNamedWithWhatIsWrong) {
    const BadCase cases[] = {
        {"missing items", "/items", nullptr, "items", "missing"},
        {"items not a list", "/items", json("x"), "items", "expected an array, found a string"},
        {"item not an object", "/items/1", json(3), "items[1]", "expected an object"},
        {"unknown item type", "/items/1/type", json("audio"), "items[1].type", "\"video\" or \"photo\""},
        {"missing file", "/items/0/file", nullptr, "items[0].file", "missing"},
        {"empty file", "/items/0/file", json(""), "items[0].file", "must not be empty"},
        {"duration a string", "/items/0/duration", json("10"), "items[0].duration",
         "expected a number, found a string"},
        {"negative duration", "/items/0/duration", json(-1), "items[0].duration",
         "must be above 0 and at most 1000000 (found -1)"},
        {"zero duration", "/items/0/duration", json(0), "items[0].duration", "above 0"},
        {"end not after start", "/items/0/start", json(10), "items[0].end", "after start"},
        {"end beyond duration", "/items/0/end", json(11), "items[0].end", "between 0 and 10"},
        {"highlight reversed", "/items/0/highlights", json::parse("[[5, 4]]"), "items[0].highlights[0]",
         "before start"},
        {"highlight outside item", "/items/0/highlights", json::parse("[[5, 12]]"),
         "items[0].highlights[0][1]", "between 0 and 10"},
        {"shots out of order", "/items/0/shots", json::parse("[3, 2]"), "items[0].shots[1]", "ascending"},
        {"no slices", "/items/0/slices", json::array(), "items[0].slices", "at least one"},
        {"short descriptor", "/items/0/slices/0/descriptor", json::parse("[0.1, 0.2]"),
         "items[0].slices[0].descriptor", "expected 5 components"},
        {"descriptor out of range", "/items/0/slices/0/descriptor/2", json(1.5),
         "items[0].slices[0].descriptor[2]", "between 0 and 1"},
        {"signature too wide", "/items/0/slices/0/signature", json::parse("[70000]"),
         "items[0].slices[0].signature[0]", "between 0 and 65535"},
        {"signature not integer", "/items/0/slices/0/signature", json::parse("[1.5]"),
         "items[0].slices[0].signature[0]", "expected an integer"},
        {"has_sync a number", "/items/0/has_sync", json(1), "items[0].has_sync", "true or false"},
        {"misspelt field", "/items/0/highlight", json::array(), "items[0].highlight", "unknown field"},
        {"video field on a photo", "/items/1/duration", json(3), "items[1].duration", "unknown field"},
        {"empty rectangle", "/items/1/analysis",
         json::parse(R"({"motion_mode": 0, "region_rects": [[0.5,0,0.5,1]]})"),
         "items[1].analysis.region_rects[0]", "empty"},
        {"analysis without mode", "/items/1/analysis", json::object(), "items[1].analysis.motion_mode",
         "missing"},
        {"missing music", "/music", nullptr, "music", "missing"},
        {"missing tracks", "/music/tracks", nullptr, "music.tracks", "missing"},
        {"track shorter than crossfade", "/music/tracks/0/duration", json(1.5), "music.tracks[0].duration",
         "longer than the crossfade"},
        {"zero tempo", "/music/tracks/0/tempo", json(0), "music.tracks[0].tempo", "between 1 and 1000"},
        {"missing level", "/music/tracks/0/level", nullptr, "music.tracks[0].level", "missing"},
        {"level above 1", "/music/tracks/0/level", json::parse("[[0, 0.5], [3, 1.2]]"),
         "music.tracks[0].level[1][1]", "between 0 and 1"},
        {"candidate after the end", "/music/tracks/0/cut_candidates", json::parse("[[31, 1]]"),
         "music.tracks[0].cut_candidates[0][0]", "between 0 and 30"},
        {"candidates out of order", "/music/tracks/0/cut_candidates", json::parse("[[2, 1], [1, 1]]"),
         "music.tracks[0].cut_candidates[1][0]", "ascending"},
        {"point not a pair", "/music/tracks/0/events", json::parse("[[2]]"), "music.tracks[0].events[0]",
         "[time, value]"},
        {"peaks reversed", "/music/tracks/0/peaks", json::parse("[100, -100]"), "music.tracks[0].peaks",
         "below"},
        {"peak too large", "/music/tracks/0/peaks", json::parse("[-40000, 100]"), "music.tracks[0].peaks[0]",
         "between -32768 and 32767"},
        {"shuffle out of range", "/preferences", json::parse(R"({"shuffle_level": 1.5})"),
         "preferences.shuffle_level", "-1 for no level"},
        {"negative seed", "/preferences", json::parse(R"({"seed": -4})"), "preferences.seed",
         "between 0 and"},
        {"bad hex flags", "/preferences", json::parse(R"({"flags": "12"})"), "preferences.flags",
         "hexadecimal"},
        {"zero requested length", "/preferences", json::parse(R"({"requested_duration": 0})"),
         "preferences.requested_duration", "above 0"},
        // Times are kept in single precision: a number too small for it is 0, and the message says so.
        {"duration kept as 0", "/items/0/duration", json(1e-300), "items[0].duration",
         "must be above 0 and at most 1000000 (found 1e-300, kept as 0 in single precision)"},
        {"requested length kept as 0", "/preferences", json{{"requested_duration", 1e-300}},
         "preferences.requested_duration",
         "must be above 0 and at most 1000000 (found 1e-300, kept as 0 in single precision)"},
        {"track kept as 0", "/music",
         json::parse(R"({"crossfade": 0, "tracks": [{"file": "m.mp3", "duration": 1e-300, "tempo": 120,
                        "level": 0.5}]})"),
         "music.tracks[0].duration",
         "must be longer than the crossfade of 0 s and at most 1000000 (found 1e-300, kept as 0 in single "
         "precision)"},
        {"video longer than 10^6 s", "/items/0/duration", json(1000001), "items[0].duration",
         "must be above 0 and at most 1000000 (found 1000001)"},
        {"track longer than 10^6 s", "/music/tracks/0/duration", json(2e6), "music.tracks[0].duration",
         "must be longer than the crossfade of 2 s and at most 1000000 (found 2e+06)"},
        {"requested length beyond 10^6 s", "/preferences", json{{"requested_duration", 1e7}},
         "preferences.requested_duration", "must be above 0 and at most 1000000 (found 1e+07)"},
        {"frame too wide", "/output", json::parse(R"({"video": {"width": 4000}})"), "output.video.width",
         "between 16 and 1000"},
        {"top level unknown", "/extra", json(1), "extra", "unknown field"},
        {"NUL in a file name", "/items/0/file", json(std::string("a\0b.mp4", 7)), "items[0].file",
         "must not hold a NUL character"},
        {"NUL in a track's name", "/music/tracks/0/file", json(std::string("m\0.mp3", 6)),
         "music.tracks[0].file", "must not hold a NUL character"},
        {"file name longer than a path", "/items/1/file", json(std::string(4097, 'b')), "items[1].file",
         "longer than 4096 bytes"},
        {"NUL in the title", "/texts", json{{"title", std::string("Our\0summer", 10)}}, "texts.title",
         "must not hold a NUL character"},
        {"endless credits", "/texts", json{{"credits", std::string(65537, 'c')}}, "texts.credits",
         "longer than 65536 bytes"},
        // What the file says is shown harmless: control characters by their code, a long text cut short.
        {"control characters in a field name", "/items/0/\x1b[2J", json(1), "items[0].<U+001B>[2J",
         "unknown field"},
        {"long field name", "/" + std::string(1000, 'k'), json(1), std::string(64, 'k') + "...",
         "unknown field"},
        {"control characters in a type", "/items/1/type", json("\x1b]0;x\x07"), "items[1].type",
         "found \"<U+001B>]0;x<U+0007>\""},
    };
    for (const BadCase& c : cases) {
        json j = MinimalProject();
        json::json_pointer ptr(c.pointer);
        if (c.value.is_null()) {
            j[ptr.parent_pointer()].erase(ptr.back());
        } else {
            j[ptr] = c.value;
        }
        try {
            host::ParseProject(j.dump(), "holiday.json", "/media");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const host::ProjectError& e) {
            std::string msg = e.what();
            EXPECT_EQ(msg.rfind("holiday.json: ", 0), 0u) << c.name << ": " << msg;
            EXPECT_NE(msg.find(": " + c.field + ": "), std::string::npos) << c.name << ": " << msg;
            EXPECT_NE(msg.find(c.problem), std::string::npos) << c.name << ": " << msg;
        }
    }
}

TEST(ProjectLoad, TopLevelThatIsNoObject) {
    try {
        host::ParseProject("[1, 2]", "p.json", "");
        FAIL();
    } catch (const host::ProjectError& e) {
        EXPECT_STREQ(e.what(), "p.json: top level: expected an object, found an array");
    }
}

TEST(ProjectLoad, FilesThatCannotBeUsed) {
    TempDir dir;
    struct Case {
        std::string path;
        const char* problem;
    };
    const Case cases[] = {
        {(dir.Path() / "missing.json").string(), "cannot be read"},
        {dir.Path().string(), "cannot be read"},
        {dir.Write("syntax.json", "{\n  \"items\": [1,\n}"), "not valid JSON at line 3"},
        {dir.Write("empty.json", ""), "not valid JSON"},
        {dir.Write("number.json", "1e999"), "not valid JSON"},
        // The parser's words, not the bytes it last read (which may be anything).
        {dir.Write("nan.json", "{\"items\": [NaN]}"),
         "not valid JSON at line 1, column 12: syntax error while parsing value - invalid literal"},
        {dir.Write("trailing.json", "{\"items\": []} \xff\x1b[2J"),
         "not valid JSON at line 1, column 15: syntax error while parsing value - invalid literal; expected "
         "end of input"},
    };
    for (const Case& c : cases) {
        try {
            host::LoadProject(c.path);
            ADD_FAILURE() << c.path << ": accepted";
        } catch (const host::ProjectError& e) {
            std::string msg = e.what();
            EXPECT_EQ(msg.rfind(c.path + ": ", 0), 0u) << msg;
            EXPECT_NE(msg.find(c.problem), std::string::npos) << msg;
            EXPECT_EQ(msg.find("last read"), std::string::npos) << msg;
        }
    }
}

// A document past the bounds of a project is given up as soon as it passes them: neither its depth nor
// its size can make the loader recurse, allocate without end or take long.
TEST(ProjectLoad, DocumentsPastTheBoundsAreRefusedWhileRead) {
    TempDir dir;
    const std::string deep(200000, '[');
    std::string manyValues = "{\"items\": [";
    for (int i = 0; i < (4 << 20); ++i) {
        manyValues += "0,";
    }
    manyValues += "0], \"music\": {\"tracks\": []}}";
    // Sparse: the size is refused before a byte is read.
    const std::string huge = dir.Write("huge.json", "");
    std::filesystem::resize_file(huge, (64 << 20) + 1);
    struct Case {
        std::string path;
        std::string problem;
    } const cases[] = {
        {dir.Write("deep.json", deep), "not a project: nested deeper than 64 levels"},
        {dir.Write("deep_closed.json", deep + std::string(deep.size(), ']')),
         "not a project: nested deeper than 64 levels"},
        {dir.Write("many.json", manyValues), "not a project: more than 4194304 values"},
        {huge, "cannot be read: larger than 67108864 bytes"},
    };
    for (const Case& c : cases) {
        try {
            host::LoadProject(c.path);
            ADD_FAILURE() << c.path << ": accepted";
        } catch (const host::ProjectError& e) {
            EXPECT_EQ(std::string(e.what()), c.path + ": " + c.problem);
        }
    }
    // Nesting as deep as a project's, and deeper within the bound, is read.
    json j = MinimalProject();
    json nested = 1;
    for (int i = 0; i < 60; ++i) {
        nested = json::array({nested});
    }
    j["items"][0]["exclusions"] = nested;
    try {
        host::ParseProject(j.dump(), "p.json", "");
        ADD_FAILURE() << "accepted";
    } catch (const host::ProjectError& e) {
        EXPECT_NE(std::string(e.what()).find("items[0].exclusions"), std::string::npos) << e.what();
    }
}

// A pipe or a device named as the project is refused at once, never read (in a child that an alarm
// ends, so a loader that blocks fails instead of hanging).
TEST(ProjectLoad, PipesAndDevicesAreNotRead) {
    TempDir dir;
    const std::string fifo = (dir.Path() / "project.json").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* problem;
    } cases[] = {{fifo, "cannot be read: is a pipe, not a regular file"},
                 {"/dev/zero", "cannot be read: is a device, not a regular file"}};
    for (const auto& c : cases) {
        const int result = RunInChild(
            [&] {
                try {
                    host::LoadProject(c.path);
                } catch (const host::ProjectError& e) {
                    return std::string(e.what()) == c.path + ": " + c.problem ? 0 : 2;
                }
                return 1;
            },
            20);
        EXPECT_EQ(result, 0) << c.path << (result == 142 ? ": blocked" : "");
    }
}

// Times are kept as floats; a time written with the same decimals as the limit it may reach (a video's
// end, a track's length) is within it, and every value reaches the style exactly as before.
TEST(ProjectLoad, TimesEqualToTheirLimitsAreAccepted) {
    const json accepted = json::parse(R"({
      "items": [
        {"type": "video", "file": "a.mp4", "duration": 173.831, "start": 12.7, "end": 173.831,
         "shots": [12.7, 99.1, 173.831], "usable": [[12.7, 173.831]], "highlights": [[170.2, 173.831]],
         "exclusions": [[0.3, 173.831]],
         "slices": [{"start": 0.1, "end": 173.831, "descriptor": [0.1, 0.2, 0.6, 0.4, 0.5]}]}
      ],
      "music": {"crossfade": 1.3,
                "tracks": [{"file": "m.mp3", "duration": 75.3, "tempo": [[0, 120], [75.3, 96.4]],
                            "level": [[75.3, 0.7]], "cut_candidates": [[75.3, 1]],
                            "exclusions": [[70.1, 75.3]]}]}
    })");
    std::shared_ptr<const host::Project> p;
    ASSERT_NO_THROW(p = host::ParseProject(accepted.dump(), "p.json", ""));
    const host::VisualItem& v = p->items[0];
    const float end = 173.831f;
    EXPECT_EQ(v.duration, end);
    EXPECT_EQ(v.end, end);
    EXPECT_EQ(v.start, 12.7f);
    EXPECT_EQ(v.shots.back(), end);
    EXPECT_EQ(v.usable[0].ctStart, 12.7f);
    EXPECT_EQ(v.usable[0].ctEnd, end);
    EXPECT_EQ(v.highlights[0].ctEnd, end);
    EXPECT_EQ(v.exclusions[0].ctEnd, end);
    EXPECT_EQ(v.slices[0].end, end);
    EXPECT_EQ(p->music[0].tempo[1].time, 75.3f);
    EXPECT_EQ(p->music[0].tempo[1].value, 96.4f);
    EXPECT_EQ(p->music[0].level[0].time, 75.3f);
    EXPECT_EQ(p->music[0].exclusions[0].ctEnd, 75.3f);

    // Past the limit is still refused, and the message shows the numbers as written.
    json late = accepted;
    late["items"][0]["usable"][0][1] = 173.832;
    try {
        host::ParseProject(late.dump(), "p.json", "");
        ADD_FAILURE() << "accepted";
    } catch (const host::ProjectError& e) {
        EXPECT_STREQ(e.what(),
                     "p.json: items[0].usable[0][1]: must be between 12.7 and 173.831 (found 173.832)");
    }
}

// A value out of its range is told with the range the loader accepts and with what was found, on either
// side of the range: a length that may not be 0 is not said to be "between 0 and ...", a range with no
// upper limit of its own does not name the largest float as its limit, and a limit is the number compared,
// not rounded to six digits (which would show 1234.56640625 as 1234.57, above the 1234.567 it refuses).
TEST(ProjectLoad, OutOfRangeMessagesSayTheRangeAndWhatWasFound) {
    const struct {
        std::vector<std::pair<std::string, json>> changes; // JSON pointer, value
        std::string message;                               // after "p.json: "
    } cases[] = {
        // Integers; one above INT64_MAX is read as unsigned.
        {{{"/preferences", json{{"seed", -4}}}},
         "preferences.seed: must be between 0 and 4294967295 (found -4)"},
        {{{"/preferences", json{{"seed", 4294967296u}}}},
         "preferences.seed: must be between 0 and 4294967295 (found 4294967296)"},
        {{{"/preferences", json{{"locale", 18446744073709551615u}}}},
         "preferences.locale: must be between 0 and 65535 (found 18446744073709551615)"},
        {{{"/output", json{{"video", {{"width", 15}}}}}},
         "output.video.width: must be between 16 and 1000 (found 15)"},
        {{{"/output", json{{"video", {{"width", 4000}}}}}},
         "output.video.width: must be between 16 and 1000 (found 4000)"},
        // Numbers: as written, and kept in single precision.
        {{{"/items/0/rotation", json(-400)}}, "items[0].rotation: must be between -360 and 360 (found -400)"},
        {{{"/items/0/rotation", json(400.5)}},
         "items[0].rotation: must be between -360 and 360 (found 400.5)"},
        {{{"/items/0/slices/0/descriptor/2", json(-0.5)}},
         "items[0].slices[0].descriptor[2]: must be between 0 and 1 (found -0.5)"},
        {{{"/items/0/slices/0/descriptor/2", json(1.5)}},
         "items[0].slices[0].descriptor[2]: must be between 0 and 1 (found 1.5)"},
        {{{"/items/0/duration", json(1234.56640625)}, {"/items/0/end", json(1234.567)}},
         "items[0].end: must be between 0 and 1234.5664 (found 1234.567)"},
        // Lengths: above 0 (or the crossfade), at most 10^6 s.
        {{{"/items/0/duration", json(0)}},
         "items[0].duration: must be above 0 and at most 1000000 (found 0)"},
        {{{"/items/0/duration", json(1e39)}},
         "items[0].duration: must be above 0 and at most 1000000 (found 1e+39)"},
        {{{"/preferences", json{{"requested_duration", 0}}}},
         "preferences.requested_duration: must be above 0 and at most 1000000 (found 0)"},
        {{{"/preferences", json{{"requested_duration", -1}}}},
         "preferences.requested_duration: must be above 0 and at most 1000000 (found -1)"},
        {{{"/preferences", json{{"requested_duration", 1000000.5}}}},
         "preferences.requested_duration: must be above 0 and at most 1000000 (found 1000000.5)"},
        {{{"/music/tracks/0/duration", json(-1)}},
         "music.tracks[0].duration: must be longer than the crossfade of 2 s and at most 1000000 (found -1)"},
        {{{"/music/crossfade", json(1.5)}, {"/music/tracks/0/duration", json(1.25)}},
         "music.tracks[0].duration: must be longer than the crossfade of 1.5 s and at most 1000000 (found "
         "1.25)"},
        // A photo's exclusions have no upper limit of their own.
        {{{"/items/1/exclusions", json::parse("[[-1, 2]]")}},
         "items[1].exclusions[0][0]: must be 0 or more (found -1)"},
        {{{"/items/1/exclusions", json::parse("[[1, 1e39]]")}},
         "items[1].exclusions[0][1]: must be at most 3.4028235e+38, the largest number single precision "
         "holds "
         "(found 1e+39)"},
        // Where single precision runs out, halfway between the largest float and 2^128: the halfway
        // point rounds to infinity, and so does everything above it, on either side of 0; the limit is
        // never shown as the number it refuses.
        {{{"/items/1/exclusions", json::parse("[[1, 3.4028235677973366e+38]]")}},
         "items[1].exclusions[0][1]: must be at most 3.4028235e+38, the largest number single precision "
         "holds (found 3.4028235677973366e+38)"},
        {{{"/items/1/exclusions", json::parse("[[1, 3.402823567797337e+38]]")}},
         "items[1].exclusions[0][1]: must be at most 3.4028235e+38, the largest number single precision "
         "holds (found 3.402823567797337e+38)"},
        {{{"/items/1/exclusions", json::parse("[[-3.4028235e+38, 1]]")}},
         "items[1].exclusions[0][0]: must be 0 or more (found -3.4028235e+38)"},
        {{{"/items/1/exclusions", json::parse("[[-3.4028235677973366e+38, 1]]")}},
         "items[1].exclusions[0][0]: must be 0 or more (found -3.4028235677973366e+38)"},
        // A length as large as a float holds is kept, and refused as too long, saying what it was kept as.
        {{{"/items/0/duration", json::parse("3.4028235e+38")}},
         "items[0].duration: must be above 0 and at most 1000000 (found 3.4028235e+38)"},
        {{{"/items/0/duration", json::parse("3.4028235677973362e+38")}},
         "items[0].duration: must be above 0 and at most 1000000 (found 3.4028235677973362e+38, kept as "
         "3.4028235e+38 in single precision)"},
        {{{"/items/0/duration", json::parse("-3.4028235677973362e+38")}},
         "items[0].duration: must be above 0 and at most 1000000 (found -3.4028235677973362e+38, kept as "
         "-3.4028235e+38 in single precision)"},
        {{{"/items/0/duration", json::parse("-3.4028235677973366e+38")}},
         "items[0].duration: must be above 0 and at most 1000000 (found -3.4028235677973366e+38)"},
        // The end of a video's kept part, given or not.
        {{{"/items/0/start", json(5)}, {"/items/0/end", json(5)}},
         "items[0].end: must be after start 5 (found 5)"},
        {{{"/items/0/start", json(10)}},
         "items[0].end: must be after start 10 (none is given, so it is the duration, 10)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        json j = MinimalProject();
        for (const auto& [pointer, value] : c.changes) {
            j[json::json_pointer(pointer)] = value;
        }
        try {
            host::ParseProject(j.dump(), "p.json", "");
            ADD_FAILURE() << "accepted";
        } catch (const host::ProjectError& e) {
            EXPECT_EQ(std::string(e.what()), "p.json: " + c.message);
        }
    }
}

// The longest video, track and requested length is 10^6 s, and is accepted.
TEST(ProjectLoad, LengthsUpToTenToTheSixSecondsAreAccepted) {
    json j = MinimalProject();
    j["items"][0]["duration"] = 1e6;
    j["items"][0]["slices"][0]["end"] = 1e6;
    j["music"]["tracks"][0]["duration"] = 1000000;
    j["preferences"] = {{"requested_duration", 1e6}};
    std::shared_ptr<const host::Project> p;
    ASSERT_NO_THROW(p = host::ParseProject(j.dump(), "p.json", ""));
    EXPECT_EQ(p->items[0].end, 1e6f);
    EXPECT_EQ(p->music[0].duration, 1e6f);
    EXPECT_EQ(*p->preferences.requestedDuration, 1e6f);
}

// A photo's exclusions go up to the largest float as the documents write it, 3.4028235e+38 (a double
// above the largest float, 3.4028234663852886e+38), and up to the last double below the halfway point to
// 2^128: each is kept as the largest float.
TEST(ProjectLoad, PhotoExclusionsUpToTheLargestFloatAreAccepted) {
    json j = MinimalProject();
    j["items"][1]["exclusions"] =
        json::parse("[[0, 3.4028235e+38], [3.4028234663852886e+38, 3.4028235677973362e+38]]");
    std::shared_ptr<const host::Project> p;
    ASSERT_NO_THROW(p = host::ParseProject(j.dump(), "p.json", ""));
    const auto& x = p->items[1].exclusions;
    ASSERT_EQ(x.size(), 2u);
    EXPECT_EQ(x[0].ctStart, 0.0f);
    EXPECT_EQ(x[0].ctEnd, std::numeric_limits<float>::max());
    EXPECT_EQ(x[1].ctStart, std::numeric_limits<float>::max());
    EXPECT_EQ(x[1].ctEnd, std::numeric_limits<float>::max());
}

// The shuffle level is a number in [0, 1], or exactly -1 when the user set none; no other number below 0
// is a level, and it is refused rather than taken for "none".
TEST(ProjectLoad, ShuffleLevelIsFromZeroToOneOrExactlyMinusOne) {
    const struct {
        json value;
        bool accepted;
    } cases[] = {
        {json(-1), true},    {json(-1.0), true},       {json(0), true},       {json(-0.0), true},
        {json(0.25), true},  {json(1), true},          {json(-0.5), false},   {json(-2), false},
        {json(-1.5), false}, {json(-0.001), false},    {json(-0.999), false}, {json(-1.0000001), false},
        {json(1.5), false},  {json(1.0000001), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        json j = MinimalProject();
        j["preferences"] = {{"shuffle_level", c.value}};
        try {
            const auto p = host::ParseProject(j.dump(), "p.json", "");
            EXPECT_TRUE(c.accepted);
            EXPECT_EQ(p->preferences.shuffleLevel, c.value.get<double>());
        } catch (const host::ProjectError& e) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(std::string(e.what()),
                      "p.json: preferences.shuffle_level: must be between 0 and 1, or -1 "
                      "for no level (found " +
                          c.value.dump() + ")");
        }
    }
}

TEST(ProjectLoad, RelativeNamesAreTakenFromTheProjectFolder) {
    TempDir dir;
    json j = MinimalProject();
    j["items"][1]["file"] = "/elsewhere/b.png";
    auto p = host::LoadProject(dir.Write("p.json", j.dump()));
    EXPECT_EQ(fs::path(p->items[0].path), fs::absolute(dir.Path()) / "a.mp4");
    EXPECT_EQ(p->items[1].path, "/elsewhere/b.png");
}

} // namespace
