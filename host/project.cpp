#include "host/project.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/win32/regular_file.h"

namespace host {
namespace {

using nlohmann::json;

// Bounds of a project file, far beyond the analysis of the longest holiday (a project of 180 minutes of
// footage and 1000 photos is 2 MB of 120,000 values nested 7 levels deep): a larger file is not a
// project, and reading one must not cost gigabytes. The document is checked against them while it is
// read, before it is used.
constexpr uint64_t kMaxProjectBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxValues = uint64_t{4} << 20;
constexpr int kMaxNesting = 64;
// The longest name a file can have here, and the longest title or credits text.
constexpr size_t kMaxFileNameBytes = 4096;
constexpr size_t kMaxTextBytes = 65536;
// The longest video, track or production (11.6 days): every time of a project lies within one of them,
// but a photo's exclusions, which are only counted.
constexpr double kMaxSeconds = 1e6;

const char* TypeName(const json& j) {
    switch (j.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::string:
        return "a string";
    case json::value_t::array:
        return "an array";
    case json::value_t::object:
        return "an object";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "an integer";
    case json::value_t::number_float:
        return "a number";
    default:
        return "an unsupported value";
    }
}

std::string Num(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// A number of the file as it was written (the shortest text that reads back as it): -1.0000001, not -1.
std::string Written(double v) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, v);
    return error == std::errc() ? std::string(text, end) : Num(v);
}

// A number as single precision keeps it, in the shortest text that reads back as it: the number the checks
// compare (six digits would show a limit of 1234.5678 as 1234.57, above numbers it refuses). Limits are
// written in full (1000000, not 1e+06).
std::string Kept(float f) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, f);
    return error == std::errc() ? std::string(text, end) : Num(f);
}
std::string Limit(double limit) {
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, static_cast<float>(limit), std::chars_format::fixed);
    return error == std::errc() ? std::string(text, end) : Num(limit);
}

// "(found 2)" for a number of the file kept as the float f, saying what it was kept as when that
// differs in the message: 1e-300 is above 0, but a time kept in single precision holds it as 0.
std::string Found(double v, float f) {
    const std::string written = Written(v);
    const std::string kept = Kept(f);
    return "(found " + written + (kept == written ? "" : ", kept as " + kept + " in single precision") + ")";
}

// Where single precision runs out: halfway between the largest float and 2^128. A number below it rounds
// to a float, the largest one included (3.4028235e+38 as written is a double above the largest float,
// 3.4028234663852886e+38, and is kept as it); one at it or above rounds to infinity (at the halfway
// point rounding to even goes up).
constexpr double kFloatEdge = 0x1.ffffffp+127;
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<float>::max() == 0x1.fffffep+127f);

// Whether a number can be kept in single precision at all.
bool FitsAFloat(double v) {
    return std::fabs(v) < kFloatEdge;
}

// A number that fits, as single precision keeps it: rounded to the nearest float, so one between the
// largest float and the edge is the largest float (said outright, not left to a conversion out of range).
float AsFloat(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(v, -kMax, kMax));
}

// What a number kept as a float in [lo, hi] must be, when `found` is not. A range with no upper limit of
// its own ends at the largest float, which no user chose: it is said in words, not as 3.40282e+38.
std::string FloatRange(double lo, double hi, double found) {
    if (hi < std::numeric_limits<float>::max()) {
        return "must be between " + Limit(lo) + " and " + Limit(hi);
    }
    if (found < lo) {
        return "must be " + Limit(lo) + " or more";
    }
    return "must be at most " + Kept(std::numeric_limits<float>::max()) +
           ", the largest number single precision holds";
}

// A text from the file for a message: control characters shown as <U+XXXX> (a terminal would obey
// them), and a long text cut to its start.
std::string Shown(const std::string& text) {
    constexpr size_t kShownBytes = 64;
    std::string out;
    size_t i = 0;
    for (; i < text.size() && i < kShownBytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            char code[12];
            std::snprintf(code, sizeof code, "<U+%04X>", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (i < text.size()) {
        // Not in the middle of a character.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) {
            out.pop_back();
        }
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) {
            out.pop_back();
        }
        out += "...";
    }
    return out;
}

// Walks the document keeping the path of the value at hand, so every complaint names its field.
class Reader {
public:
    explicit Reader(std::string fileName) : file_(std::move(fileName)) {}

    [[noreturn]] void Fail(const std::string& path, const std::string& what) const {
        throw ProjectError(file_ + ": " + (path.empty() ? std::string("top level") : path) + ": " + what);
    }

    // For faults of the file as a whole (syntax), which have no field to name.
    [[noreturn]] void FailWhole(const std::string& what) const { throw ProjectError(file_ + ": " + what); }

    static std::string Member(const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    }
    static std::string Element(const std::string& path, size_t i) {
        return path + "[" + std::to_string(i) + "]";
    }

    void ExpectObject(const json& j, const std::string& path) const {
        if (!j.is_object()) {
            Fail(path, std::string("expected an object, found ") + TypeName(j));
        }
    }
    void ExpectArray(const json& j, const std::string& path) const {
        if (!j.is_array()) {
            Fail(path, std::string("expected an array, found ") + TypeName(j));
        }
    }
    // Refuses fields the format does not know, so a misspelt name is not silently ignored.
    void OnlyKeys(const json& obj, const std::string& path, std::initializer_list<const char*> keys) const {
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            bool known = false;
            for (const char* k : keys) {
                known = known || it.key() == k;
            }
            if (!known) {
                Fail(Member(path, Shown(it.key())), "unknown field");
            }
        }
    }
    const json* Find(const json& obj, const char* key) const {
        auto it = obj.find(key);
        return it == obj.end() ? nullptr : &*it;
    }
    const json& Require(const json& obj, const std::string& path, const char* key) const {
        const json* v = Find(obj, key);
        if (v == nullptr) {
            Fail(Member(path, key), "missing");
        }
        return *v;
    }

    double Number(const json& j, const std::string& path) const {
        if (!j.is_number()) {
            Fail(path, std::string("expected a number, found ") + TypeName(j));
        }
        double v = j.get<double>();
        if (!std::isfinite(v)) {
            Fail(path, "the number is out of range");
        }
        return v;
    }
    // A number in [lo, hi].
    double Number(const json& j, const std::string& path, double lo, double hi) const {
        double v = Number(j, path);
        if (v < lo || v > hi) {
            Fail(path,
                 "must be between " + Written(lo) + " and " + Written(hi) + " (found " + Written(v) + ")");
        }
        return v;
    }
    // A number kept as a float, in [lo, hi]. It is compared as it is kept, with the limits as floats:
    // a limit that is itself a kept time (a video's end) then equals a number written with the same
    // decimals, and what the style receives lies within the limits.
    float Float(const json& j, const std::string& path, double lo, double hi) const {
        const double v = Number(j, path);
        const bool representable = FitsAFloat(v);
        const float f = representable ? AsFloat(v) : 0.0f;
        if (!representable || f < static_cast<float>(lo) || f > static_cast<float>(hi)) {
            Fail(path, FloatRange(lo, hi, v) + " (found " + Written(v) + ")");
        }
        return f;
    }
    // A length kept as a float: above `above` (nothing, or the crossfade a track must outlast), at most
    // hi. mustBe says the lower limit ("must be above 0"), for the message.
    float Length(const json& j, const std::string& path, float above, const std::string& mustBe,
                 double hi) const {
        const double v = Number(j, path);
        const bool representable = FitsAFloat(v);
        const float f = representable ? AsFloat(v) : 0.0f;
        if (!representable || f <= above || f > static_cast<float>(hi)) {
            Fail(path, mustBe + " and at most " + Limit(hi) + " " +
                           (representable ? Found(v, f) : "(found " + Written(v) + ")"));
        }
        return f;
    }
    int64_t Integer(const json& j, const std::string& path, int64_t lo, int64_t hi) const {
        if (!j.is_number_integer()) {
            Fail(path, std::string("expected an integer, found ") + TypeName(j));
        }
        auto outOfRange = [&](const std::string& found) {
            Fail(path, "must be between " + std::to_string(lo) + " and " + std::to_string(hi) + " (found " +
                           found + ")");
        };
        // A number above INT64_MAX is read as unsigned.
        if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(hi)) {
            outOfRange(std::to_string(j.get<uint64_t>()));
        }
        const int64_t v = j.get<int64_t>();
        if (v < lo || v > hi) {
            outOfRange(std::to_string(v));
        }
        return v;
    }
    std::string String(const json& j, const std::string& path) const {
        if (!j.is_string()) {
            Fail(path, std::string("expected a string, found ") + TypeName(j));
        }
        return j.get<std::string>();
    }
    // A file name or a text as it is kept: at most maxBytes bytes and no NUL, which would end it
    // early (a file name cannot hold one; a text would be cut short).
    std::string Text(const json& j, const std::string& path, size_t maxBytes) const {
        std::string s = String(j, path);
        if (s.size() > maxBytes) {
            Fail(path, "longer than " + std::to_string(maxBytes) + " bytes");
        }
        if (s.find('\0') != std::string::npos) {
            Fail(path, "must not hold a NUL character");
        }
        return s;
    }
    std::string FileName(const json& j, const std::string& path) const {
        std::string s = Text(j, path, kMaxFileNameBytes);
        if (s.empty()) {
            Fail(path, "must not be empty");
        }
        return s;
    }
    bool Bool(const json& j, const std::string& path) const {
        if (!j.is_boolean()) {
            Fail(path, std::string("expected true or false, found ") + TypeName(j));
        }
        return j.get<bool>();
    }

    // [start, end] with lo <= start <= end <= hi.
    _ZT_TIME_RANGE Range(const json& j, const std::string& path, float lo, float hi) const {
        ExpectArray(j, path);
        if (j.size() != 2) {
            Fail(path, "expected [start, end]");
        }
        float s = Float(j[0], Element(path, 0), lo, hi);
        float e = Float(j[1], Element(path, 1), lo, hi);
        if (e < s) {
            Fail(path, "end " + Kept(e) + " is before start " + Kept(s));
        }
        return {s, e};
    }
    std::vector<_ZT_TIME_RANGE> Ranges(const json& obj, const std::string& path, const char* key, float lo,
                                       float hi) const {
        std::vector<_ZT_TIME_RANGE> out;
        if (const json* v = Find(obj, key)) {
            std::string p = Member(path, key);
            ExpectArray(*v, p);
            for (size_t i = 0; i < v->size(); ++i) {
                out.push_back(Range((*v)[i], Element(p, i), lo, hi));
            }
        }
        return out;
    }
    // A list of [time, value] points with times in [0, duration] in ascending order; a single number
    // instead of the list is a constant.
    std::vector<CurvePoint> Points(const json& j, const std::string& path, float duration, double lo,
                                   double hi, bool constantAllowed) const {
        std::vector<CurvePoint> out;
        if (constantAllowed && j.is_number()) {
            out.push_back({0.0f, Float(j, path, lo, hi)});
            return out;
        }
        ExpectArray(j, path);
        for (size_t i = 0; i < j.size(); ++i) {
            std::string p = Element(path, i);
            ExpectArray(j[i], p);
            if (j[i].size() != 2) {
                Fail(p, "expected [time, value]");
            }
            CurvePoint pt{Float(j[i][0], Element(p, 0), 0.0, duration),
                          Float(j[i][1], Element(p, 1), lo, hi)};
            if (!out.empty() && pt.time < out.back().time) {
                Fail(Element(p, 0), "times must be in ascending order");
            }
            out.push_back(pt);
        }
        return out;
    }
    std::vector<float> Descriptor(const json& j, const std::string& path) const {
        ExpectArray(j, path);
        if (j.size() != kDescriptorSize) {
            Fail(path, "expected " + std::to_string(kDescriptorSize) + " components, found " +
                           std::to_string(j.size()));
        }
        std::vector<float> out;
        for (size_t i = 0; i < j.size(); ++i) {
            out.push_back(Float(j[i], Element(path, i), 0.0, 1.0));
        }
        return out;
    }
    PictureRect Rect(const json& j, const std::string& path) const {
        ExpectArray(j, path);
        if (j.size() != 4) {
            Fail(path, "expected [left, top, right, bottom]");
        }
        PictureRect r{Float(j[0], Element(path, 0), 0, 1), Float(j[1], Element(path, 1), 0, 1),
                      Float(j[2], Element(path, 2), 0, 1), Float(j[3], Element(path, 3), 0, 1)};
        if (r.right <= r.left || r.bottom <= r.top) {
            Fail(path, "the rectangle is empty (right must exceed left and bottom must exceed top)");
        }
        return r;
    }
    std::vector<PictureRect> Rects(const json& obj, const std::string& path, const char* key) const {
        std::vector<PictureRect> out;
        if (const json* v = Find(obj, key)) {
            std::string p = Member(path, key);
            ExpectArray(*v, p);
            for (size_t i = 0; i < v->size(); ++i) {
                out.push_back(Rect((*v)[i], Element(p, i)));
            }
        }
        return out;
    }

private:
    std::string file_;
};

std::string Resolve(const std::string& folder, const std::string& file) {
    if (!file.empty() && file.front() == '/') {
        return file;
    }
    return folder.empty() ? file : folder + "/" + file;
}

AnalysisSlice ReadSlice(const Reader& r, const json& j, const std::string& path, const VisualItem& item) {
    r.ExpectObject(j, path);
    r.OnlyKeys(j, path, {"start", "end", "descriptor", "signature", "samples"});
    AnalysisSlice s;
    s.start = r.Float(r.Require(j, path, "start"), Reader::Member(path, "start"), 0, item.duration);
    s.end = r.Float(r.Require(j, path, "end"), Reader::Member(path, "end"), 0, item.duration);
    if (s.end < s.start) {
        r.Fail(Reader::Member(path, "end"), "end " + Kept(s.end) + " is before start " + Kept(s.start));
    }
    s.descriptor = r.Descriptor(r.Require(j, path, "descriptor"), Reader::Member(path, "descriptor"));
    if (const json* v = r.Find(j, "signature")) {
        std::string p = Reader::Member(path, "signature");
        r.ExpectArray(*v, p);
        for (size_t i = 0; i < v->size(); ++i) {
            s.signature.push_back(static_cast<int16_t>(
                static_cast<uint16_t>(r.Integer((*v)[i], Reader::Element(p, i), 0, 65535))));
        }
    }
    if (const json* v = r.Find(j, "samples")) {
        std::string p = Reader::Member(path, "samples");
        r.ExpectArray(*v, p);
        for (size_t i = 0; i < v->size(); ++i) {
            s.samples.push_back(r.Descriptor((*v)[i], Reader::Element(p, i)));
        }
    }
    return s;
}

VisualItem ReadItem(const Reader& r, const json& j, const std::string& path, const std::string& folder) {
    r.ExpectObject(j, path);
    VisualItem item;
    std::string type = r.String(r.Require(j, path, "type"), Reader::Member(path, "type"));
    if (type == "video") {
        item.type = VisualItem::Type::Video;
        r.OnlyKeys(j, path,
                   {"type", "file", "duration", "start", "end", "shots", "highlights", "usable", "slices",
                    "has_sync", "rotation", "exclusions"});
    } else if (type == "photo") {
        item.type = VisualItem::Type::Photo;
        r.OnlyKeys(j, path, {"type", "file", "rotation", "exclusions", "analysis"});
    } else {
        r.Fail(Reader::Member(path, "type"),
               "expected \"video\" or \"photo\", found \"" + Shown(type) + "\"");
    }
    item.file = r.FileName(r.Require(j, path, "file"), Reader::Member(path, "file"));
    item.path = Resolve(folder, item.file);
    if (const json* v = r.Find(j, "rotation")) {
        item.rotation = r.Number(*v, Reader::Member(path, "rotation"), -360.0, 360.0);
    }

    if (!item.IsVideo()) {
        item.exclusions = r.Ranges(j, path, "exclusions", 0, std::numeric_limits<float>::max());
        if (const json* a = r.Find(j, "analysis")) {
            std::string p = Reader::Member(path, "analysis");
            r.ExpectObject(*a, p);
            r.OnlyKeys(*a, p, {"motion_mode", "keyframe_rects", "region_rects"});
            PictureAnalysis pa;
            pa.motionMode = static_cast<int32_t>(r.Integer(
                r.Require(*a, p, "motion_mode"), Reader::Member(p, "motion_mode"), INT32_MIN, INT32_MAX));
            pa.keyframeRects = r.Rects(*a, p, "keyframe_rects");
            pa.regionRects = r.Rects(*a, p, "region_rects");
            item.analysis = pa;
        }
        return item;
    }

    item.duration = r.Length(r.Require(j, path, "duration"), Reader::Member(path, "duration"), 0,
                             "must be above 0", kMaxSeconds);
    item.start = 0;
    item.end = item.duration;
    if (const json* v = r.Find(j, "start")) {
        item.start = r.Float(*v, Reader::Member(path, "start"), 0, item.duration);
    }
    const json* end = r.Find(j, "end");
    if (end != nullptr) {
        item.end = r.Float(*end, Reader::Member(path, "end"), 0, item.duration);
    }
    if (item.end <= item.start) {
        r.Fail(Reader::Member(path, "end"),
               "must be after start " + Kept(item.start) +
                   (end != nullptr ? " " + Found(end->get<double>(), item.end)
                                   : " (none is given, so it is the duration, " + Kept(item.end) + ")"));
    }
    if (const json* v = r.Find(j, "shots")) {
        std::string p = Reader::Member(path, "shots");
        r.ExpectArray(*v, p);
        for (size_t i = 0; i < v->size(); ++i) {
            float t = r.Float((*v)[i], Reader::Element(p, i), item.start, item.end);
            if (!item.shots.empty() && t <= item.shots.back()) {
                r.Fail(Reader::Element(p, i), "shot boundaries must be in ascending order");
            }
            item.shots.push_back(t);
        }
    }
    item.highlights = r.Ranges(j, path, "highlights", item.start, item.end);
    item.usable = r.Ranges(j, path, "usable", item.start, item.end);
    if (r.Find(j, "usable") == nullptr) {
        item.usable.push_back({item.start, item.end});
    }
    item.exclusions = r.Ranges(j, path, "exclusions", 0, item.duration);
    std::string sp = Reader::Member(path, "slices");
    const json& slices = r.Require(j, path, "slices");
    r.ExpectArray(slices, sp);
    if (slices.empty()) {
        r.Fail(sp, "a video needs at least one analysis slice");
    }
    for (size_t i = 0; i < slices.size(); ++i) {
        item.slices.push_back(ReadSlice(r, slices[i], Reader::Element(sp, i), item));
    }
    item.hasSync = true;
    if (const json* v = r.Find(j, "has_sync")) {
        item.hasSync = r.Bool(*v, Reader::Member(path, "has_sync"));
    }
    return item;
}

MusicTrack ReadTrack(const Reader& r, const json& j, const std::string& path, const std::string& folder,
                     float crossfade) {
    r.ExpectObject(j, path);
    r.OnlyKeys(j, path,
               {"file", "duration", "tempo", "level", "cut_candidates", "events", "peaks", "exclusions"});
    MusicTrack t;
    t.file = r.FileName(r.Require(j, path, "file"), Reader::Member(path, "file"));
    t.path = Resolve(folder, t.file);
    t.duration = r.Length(r.Require(j, path, "duration"), Reader::Member(path, "duration"), crossfade,
                          "must be longer than the crossfade of " + Kept(crossfade) + " s", kMaxSeconds);
    t.tempo =
        r.Points(r.Require(j, path, "tempo"), Reader::Member(path, "tempo"), t.duration, 1.0, 1000.0, true);
    if (t.tempo.empty()) {
        r.Fail(Reader::Member(path, "tempo"), "needs at least one point");
    }
    t.level =
        r.Points(r.Require(j, path, "level"), Reader::Member(path, "level"), t.duration, 0.0, 1.0, true);
    if (t.level.empty()) {
        r.Fail(Reader::Member(path, "level"), "needs at least one point");
    }
    if (const json* v = r.Find(j, "cut_candidates")) {
        t.cutCandidates = r.Points(*v, Reader::Member(path, "cut_candidates"), t.duration, 0.0, 1.0, false);
    }
    if (const json* v = r.Find(j, "events")) {
        t.events = r.Points(*v, Reader::Member(path, "events"), t.duration, 0.0, 1.0, false);
    }
    if (const json* v = r.Find(j, "peaks")) {
        std::string p = Reader::Member(path, "peaks");
        r.ExpectArray(*v, p);
        if (v->size() != 2) {
            r.Fail(p, "expected [lowest, highest]");
        }
        t.peakLow = static_cast<int16_t>(r.Integer((*v)[0], Reader::Element(p, 0), -32768, 32767));
        t.peakHigh = static_cast<int16_t>(r.Integer((*v)[1], Reader::Element(p, 1), -32768, 32767));
        if (t.peakHigh < t.peakLow) {
            r.Fail(p, "the highest peak is below the lowest");
        }
    }
    t.exclusions = r.Ranges(j, path, "exclusions", 0, t.duration);
    return t;
}

void ReadPreferences(const Reader& r, const json& j, const std::string& path, Preferences& prefs) {
    r.ExpectObject(j, path);
    r.OnlyKeys(j, path, {"flags", "requested_duration", "shuffle_level", "seed", "locale"});
    if (const json* v = r.Find(j, "flags")) {
        std::string p = Reader::Member(path, "flags");
        if (v->is_string()) {
            // Flags read better in hexadecimal: "0x1203".
            std::string s = v->get<std::string>();
            bool ok = s.size() > 2 && s.size() <= 10 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
            for (size_t i = 2; ok && i < s.size(); ++i) {
                ok = std::isxdigit(static_cast<unsigned char>(s[i])) != 0;
            }
            if (!ok) {
                r.Fail(p, "expected an integer or a hexadecimal text such as \"0x1203\", found \"" +
                              Shown(s) + "\"");
            }
            prefs.flags = static_cast<uint32_t>(std::stoul(s.substr(2), nullptr, 16));
        } else {
            prefs.flags = static_cast<uint32_t>(r.Integer(*v, p, 0, UINT32_MAX));
        }
    }
    if (const json* v = r.Find(j, "requested_duration")) {
        prefs.requestedDuration =
            r.Length(*v, Reader::Member(path, "requested_duration"), 0, "must be above 0", kMaxSeconds);
    }
    if (const json* v = r.Find(j, "shuffle_level")) {
        std::string p = Reader::Member(path, "shuffle_level");
        prefs.shuffleLevel = r.Number(*v, p);
        if (prefs.shuffleLevel != -1.0 && (prefs.shuffleLevel < 0.0 || prefs.shuffleLevel > 1.0)) {
            r.Fail(p,
                   "must be between 0 and 1, or -1 for no level (found " + Written(prefs.shuffleLevel) + ")");
        }
    }
    if (const json* v = r.Find(j, "seed")) {
        prefs.seed = static_cast<uint32_t>(r.Integer(*v, Reader::Member(path, "seed"), 0, UINT32_MAX));
    }
    if (const json* v = r.Find(j, "locale")) {
        prefs.locale = static_cast<uint32_t>(r.Integer(*v, Reader::Member(path, "locale"), 0, 0xFFFF));
    }
}

void ReadOutput(const Reader& r, const json& j, const std::string& path, Project& p) {
    r.ExpectObject(j, path);
    r.OnlyKeys(j, path, {"video", "audio"});
    if (const json* v = r.Find(j, "video")) {
        std::string vp = Reader::Member(path, "video");
        r.ExpectObject(*v, vp);
        r.OnlyKeys(*v, vp,
                   {"bit_rate", "frame_rate", "pixel_depth", "width", "height", "key_frame", "quality",
                    "asf_profile", "compression"});
        ZT_VIDEO_FORMAT& f = p.videoFormat;
        auto u32 = [&](const char* key, uint32_t& out, int64_t lo, int64_t hi) {
            if (const json* x = r.Find(*v, key)) {
                out = static_cast<uint32_t>(r.Integer(*x, Reader::Member(vp, key), lo, hi));
            }
        };
        auto i32 = [&](const char* key, int32_t& out) {
            if (const json* x = r.Find(*v, key)) {
                out = static_cast<int32_t>(r.Integer(*x, Reader::Member(vp, key), INT32_MIN, INT32_MAX));
            }
        };
        u32("bit_rate", f.bitRate, 0, UINT32_MAX);
        u32("pixel_depth", f.pixelDepth, 1, 64);
        u32("width", f.width, 16, 1000);
        u32("height", f.height, 16, 1000);
        u32("asf_profile", f.asfProfile, 0, UINT32_MAX);
        i32("key_frame", f.keyFrame);
        i32("compression", f.compression);
        if (const json* x = r.Find(*v, "frame_rate")) {
            f.frameRate = r.Float(*x, Reader::Member(vp, "frame_rate"), 1, 120);
        }
        if (const json* x = r.Find(*v, "quality")) {
            f.quality = r.Float(*x, Reader::Member(vp, "quality"), 0, 1);
        }
    }
    if (const json* a = r.Find(j, "audio")) {
        std::string ap = Reader::Member(path, "audio");
        r.ExpectObject(*a, ap);
        r.OnlyKeys(*a, ap, {"sample_rate", "channels", "sample_size"});
        ZT_AUDIO_FORMAT& f = p.audioFormat;
        if (const json* x = r.Find(*a, "sample_rate")) {
            f.sampleRate =
                static_cast<uint32_t>(r.Integer(*x, Reader::Member(ap, "sample_rate"), 8000, 192000));
        }
        if (const json* x = r.Find(*a, "channels")) {
            f.channel = static_cast<uint32_t>(r.Integer(*x, Reader::Member(ap, "channels"), 1, 8));
        }
        if (const json* x = r.Find(*a, "sample_size")) {
            f.sampleSize = static_cast<uint32_t>(r.Integer(*x, Reader::Member(ap, "sample_size"), 8, 32));
        }
    }
}

// "line L, column C" of a byte offset, for syntax errors.
std::string Where(const std::string& text, size_t byte) {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// What the parser found wrong, without its id, its position (given as line and column instead) and the
// bytes it last read (which may be anything).
std::string SyntaxError(const json::parse_error& e) {
    std::string what = e.what();
    const size_t start = what.find(": ");
    what = start == std::string::npos ? what : what.substr(start + 2);
    const size_t read = what.find("; last read: ");
    if (read != std::string::npos) {
        const size_t expected = what.rfind("; expected ");
        what = what.substr(0, read) +
               (expected != std::string::npos && expected > read ? what.substr(expected) : "");
    }
    return what;
}

} // namespace

int Project::PhotoCount() const {
    int n = 0;
    for (const VisualItem& i : items) {
        n += i.IsVideo() ? 0 : 1;
    }
    return n;
}

float Project::TotalVideoDuration() const {
    float total = 0;
    for (const VisualItem& i : items) {
        if (i.IsVideo()) {
            total += i.end - i.start;
        }
    }
    return total;
}

float Project::MusicDuration() const {
    float total = 0;
    for (size_t i = 0; i < music.size(); ++i) {
        total += music[i].duration - (i == 0 ? 0.0f : crossfade);
    }
    return total;
}

std::shared_ptr<const Project> ParseProject(const std::string& text, const std::string& fileName,
                                            const std::string& folder) {
    Reader r(fileName);
    json doc;
    // Counted and measured as it is read: a document past the bounds is given up at that point.
    struct TooLarge {
        std::string what;
    };
    uint64_t values = 0;
    const json::parser_callback_t bound = [&values](int depth, json::parse_event_t event, json&) {
        const bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && depth >= kMaxNesting) {
            throw TooLarge{"nested deeper than " + std::to_string(kMaxNesting) + " levels"};
        }
        if ((opens || event == json::parse_event_t::key || event == json::parse_event_t::value) &&
            ++values > kMaxValues) {
            throw TooLarge{"more than " + std::to_string(kMaxValues) + " values"};
        }
        return true;
    };
    try {
        doc = json::parse(text, bound);
    } catch (const TooLarge& e) {
        r.FailWhole("not a project: " + e.what);
    } catch (const json::parse_error& e) {
        r.FailWhole("not valid JSON at " + Where(text, e.byte > 0 ? e.byte - 1 : 0) + ": " + SyntaxError(e));
    } catch (const json::exception& e) {
        // Numbers too large for the parser; drop the library's id in brackets.
        std::string what = e.what();
        size_t cut = what.find("] ");
        r.FailWhole("not valid JSON: " + (cut == std::string::npos ? what : what.substr(cut + 2)));
    }

    auto p = std::make_shared<Project>();
    p->fileName = fileName;
    p->folder = folder;
    p->videoFormat = {0, 29.97f, 24, 720, 480, -1, 1.0f, 0, 0};
    p->audioFormat = {44100, 2, 16};

    r.ExpectObject(doc, "");
    r.OnlyKeys(doc, "", {"items", "music", "preferences", "output", "texts"});

    const json& items = r.Require(doc, "", "items");
    r.ExpectArray(items, "items");
    for (size_t i = 0; i < items.size(); ++i) {
        p->items.push_back(ReadItem(r, items[i], Reader::Element("items", i), folder));
    }

    const json& music = r.Require(doc, "", "music");
    r.ExpectObject(music, "music");
    r.OnlyKeys(music, "music", {"crossfade", "tracks"});
    if (const json* v = r.Find(music, "crossfade")) {
        p->crossfade = r.Float(*v, "music.crossfade", 0, 60);
    }
    const json& tracks = r.Require(music, "music", "tracks");
    r.ExpectArray(tracks, "music.tracks");
    for (size_t i = 0; i < tracks.size(); ++i) {
        p->music.push_back(ReadTrack(r, tracks[i], Reader::Element("music.tracks", i), folder, p->crossfade));
    }

    if (const json* v = r.Find(doc, "preferences")) {
        ReadPreferences(r, *v, "preferences", p->preferences);
    }
    if (const json* v = r.Find(doc, "output")) {
        ReadOutput(r, *v, "output", *p);
    }
    if (const json* v = r.Find(doc, "texts")) {
        r.ExpectObject(*v, "texts");
        r.OnlyKeys(*v, "texts", {"title", "credits"});
        if (const json* t = r.Find(*v, "title")) {
            p->titleText = r.Text(*t, "texts.title", kMaxTextBytes);
        }
        if (const json* t = r.Find(*v, "credits")) {
            p->creditsText = r.Text(*t, "texts.credits", kMaxTextBytes);
        }
    }
    return p;
}

std::shared_ptr<const Project> LoadProject(const std::string& path) {
    // Opened without blocking and read only when it is a regular file of a sensible size: a pipe, a
    // device or a folder named as the project is refused at once.
    std::string text;
    platform::OpenProblem problem;
    if (!platform::ReadRegularFile(path, kMaxProjectBytes, &text, &problem)) {
        throw ProjectError(path + ": cannot be read: " + problem.reason);
    }
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(path), ec).parent_path();
    return ParseProject(text, path, folder.lexically_normal().string());
}

} // namespace host
