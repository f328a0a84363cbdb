/*
 * Generates a benchmark project folder from a seed. WriteProject splits the requested video
 * minutes into clip lengths, interleaves clips and photos into one item list, adds music tracks
 * until the requested minutes are covered, and writes project.json. Every random choice comes from
 * one Random passed by reference in a fixed call order, so adding, removing or moving a single
 * draw changes every item after it. Photos are really painted and compressed to JPEG under
 * photos/. Clips and tracks exist only as JSON analysis data; their named files are never written.
 * Stored values are rounded to thousandths and times to 1/256 s.
 */
#include "bench/project_generator.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <nlohmann/json.hpp>

namespace bench {

namespace {

using nlohmann::json;

// splitmix64: the same numbers on every machine and library, unlike the standard distributions.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        // Each call advances the state by a fixed odd increment, then mixes it with two
        // xor-shift-multiply rounds and a final xor-shift. This way consecutive states give
        // unrelated outputs.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    // Gives a value in [lo, hi). For example, Uniform(20, 360) with Unit() = 0.5 gives 190.
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    // Both ends are included. Int(0, 5) takes Next() % 6 and gives 0 to 5.
    int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }
    // True with probability p: always for p >= 1, never for p <= 0.
    bool Chance(double p) { return Unit() < p; }

private:
    uint64_t state_;
};

// Values are written rounded to thousandths, as an analysis would give them.
double Round3(double v) {
    // For example, 0.12345 → 123.45 → 123 → 0.123.
    return std::round(v * 1000.0) / 1000.0;
}

// Times are written in 1/256 s: a float holds them exactly, so a time read as a float compares with the
// same time read as a double the way the numbers in the file do.
double RoundTime(double v) {
    // For example, 2.3 → 588.8 → 589 → 2.30078125.
    return std::round(v * 256.0) / 256.0;
}

double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// --- Photos ---

struct Rgb {
    // Channels use a 0–255 scale but are not clamped until the end of PaintPhoto. Noise and mixing
    // may push them outside that range.
    double r, g, b;
};

Rgb RandomColour(Random& rnd) {
    return {rnd.Uniform(0, 255), rnd.Uniform(0, 255), rnd.Uniform(0, 255)};
}

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    // t = 0 gives a and t = 1 gives b; t outside [0, 1] extrapolates.
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A picture of one of several kinds of content (gradients, landscapes, shapes, stripes, noise), exposed
// anywhere from dark to washed out.
std::vector<unsigned char> PaintPhoto(Random& rnd, int width, int height) {
    // Row-major: pixel (x, y) sits at y * width + x.
    std::vector<Rgb> pixels(static_cast<size_t>(width) * height);
    auto at = [&](int x, int y) -> Rgb& { return pixels[static_cast<size_t>(y) * width + x]; };
    // Values 1–4 pick the cases below and 5 falls to the noise default, so each of the six kinds
    // is equally likely.
    const int kind = rnd.Int(0, 5);
    // All three colours are drawn whatever the kind, so every picture starts with the same number
    // of draws.
    const Rgb a = RandomColour(rnd), b = RandomColour(rnd), c = RandomColour(rnd);
    switch (kind) {
    case 0: { // diagonal gradient
        const double angle = rnd.Uniform(0, 6.2832);
        const double dx = std::cos(angle), dy = std::sin(angle);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The projection onto the direction is at most √2 in size. Dividing by 1.4143
                // keeps t just inside (0, 1).
                const double t =
                    0.5 + 0.5 * (dx * (2.0 * x / width - 1) + dy * (2.0 * y / height - 1)) / 1.4143;
                at(x, y) = Mix(a, b, t);
            }
        }
        break;
    }
    case 1: { // sky, ground and a sun
        // Puts the horizon between a quarter and three quarters of the height.
        const int horizon = rnd.Int(height / 4, 3 * height / 4);
        const double sx = rnd.Uniform(0, width), sy = rnd.Uniform(0, horizon),
                     sr = rnd.Uniform(4, width / 6.0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The sky blends from a at the top to c at the horizon. The ground starts at b and
                // moves less than 30 % toward a, since the divisor exceeds y - horizon.
                Rgb p = y < horizon ? Mix(a, c, static_cast<double>(y) / horizon)
                                    : Mix(b, a, 0.3 * (y - horizon) / (height - horizon + 1));
                // The sun is drawn over sky and ground alike, so a large sun near the horizon
                // crosses it.
                if ((x - sx) * (x - sx) + (y - sy) * (y - sy) < sr * sr) {
                    p = {250, 240, 200};
                }
                at(x, y) = p;
            }
        }
        break;
    }
    case 2: { // rectangles
        std::fill(pixels.begin(), pixels.end(), a);
        for (int n = rnd.Int(5, 30); n > 0; --n) {
            const int x0 = rnd.Int(0, width - 1), y0 = rnd.Int(0, height - 1);
            // std::min clips each rectangle at the right and bottom edges. The shortest side is 90
            // px, so width / 2 always exceeds the lower bound 4.
            const int x1 = std::min(width, x0 + rnd.Int(4, width / 2)),
                      y1 = std::min(height, y0 + rnd.Int(4, height / 2));
            const Rgb colour = RandomColour(rnd);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    at(x, y) = colour;
                }
            }
        }
        break;
    }
    case 3: { // discs
        std::fill(pixels.begin(), pixels.end(), b);
        for (int n = rnd.Int(3, 15); n > 0; --n) {
            const double cx = rnd.Uniform(0, width), cy = rnd.Uniform(0, height),
                         r = rnd.Uniform(3, height / 3.0);
            const Rgb colour = Mix(a, c, rnd.Unit());
            // The loops cover only the disc's bounding box, clipped to the picture.
            for (int y = std::max(0, static_cast<int>(cy - r));
                 y < std::min(height, static_cast<int>(cy + r) + 1); ++y) {
                for (int x = std::max(0, static_cast<int>(cx - r));
                     x < std::min(width, static_cast<int>(cx + r) + 1); ++x) {
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) {
                        at(x, y) = colour;
                    }
                }
            }
        }
        break;
    }
    case 4: { // stripes
        const int period = rnd.Int(3, 40);
        const bool vertical = rnd.Chance(0.5);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // With period 10 and vertical stripes, columns 0–9 get b and columns 10–19 get a.
                at(x, y) = ((vertical ? x : y) / period) % 2 ? a : b;
            }
        }
        break;
    }
    default: { // coloured noise over a flat colour
        // Each channel gets its own offset, so this kind is colour noise around a.
        const double amount = rnd.Uniform(5, 120);
        for (Rgb& p : pixels) {
            p = {a.r + rnd.Uniform(-amount, amount), a.g + rnd.Uniform(-amount, amount),
                 a.b + rnd.Uniform(-amount, amount)};
        }
        break;
    }
    }
    // Exposure and a little sensor noise.
    const double gain = rnd.Uniform(0.25, 1.3);
    const double offset = rnd.Uniform(-20, 40);
    const double noise = rnd.Uniform(0, 12);
    std::vector<unsigned char> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // One noise value per pixel is shared by all three channels, so it changes brightness
        // rather than colour.
        const double n = rnd.Uniform(-noise, noise);
        const double channels[3] = {pixels[i].r, pixels[i].g, pixels[i].b};
        for (int k = 0; k < 3; ++k) {
            rgb[i * 3 + k] =
                static_cast<unsigned char>(std::clamp(channels[k] * gain + offset + n, 0.0, 255.0));
        }
    }
    return rgb;
}

// Keeps the libjpeg state beside the jump buffer so the error handler can reach it through
// client_data. jpeg_mem_dest fills buffer and size, and the caller releases buffer with free.
struct JpegWriter {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// libjpeg reports errors by jumping back here; nothing in this function has a destructor.
bool CompressJpeg(JpegWriter* w, const unsigned char* rgb, int width, int height) {
    // setjmp returns 0 on the way in. It returns nonzero when error_exit jumps back, and then the
    // function reports failure.
    if (setjmp(w->jump)) {
        return false;
    }
    jpeg_mem_dest(&w->info, &w->buffer, &w->size);
    w->info.image_width = static_cast<JDIMENSION>(width);
    w->info.image_height = static_cast<JDIMENSION>(height);
    w->info.input_components = 3;
    w->info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&w->info);
    // Quality 85; TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&w->info, 85, TRUE);
    jpeg_start_compress(&w->info, TRUE);
    while (w->info.next_scanline < w->info.image_height) {
        // Each row is width * 3 bytes. The const_cast is only needed because JSAMPROW is not a
        // const pointer.
        JSAMPROW row =
            const_cast<unsigned char*>(rgb + static_cast<size_t>(w->info.next_scanline) * width * 3);
        jpeg_write_scanlines(&w->info, &row, 1);
    }
    jpeg_finish_compress(&w->info);
    return true;
}

void WriteJpeg(const std::filesystem::path& path, const std::vector<unsigned char>& rgb, int width,
               int height) {
    JpegWriter w;
    // The struct is zeroed before the error manager is wired in, so no field starts undefined.
    std::memset(&w.info, 0, sizeof w.info);
    w.info.err = jpeg_std_error(&w.errors);
    w.info.client_data = &w;
    // A capture-free lambda converts to the function pointer libjpeg expects. It replaces the
    // default handler, which ends the process, with a jump back into CompressJpeg.
    w.errors.error_exit = [](j_common_ptr common) {
        std::longjmp(static_cast<JpegWriter*>(common->client_data)->jump, 1);
    };
    // Creation comes after info.err is set, because creation can already report errors through it.
    jpeg_create_compress(&w.info);
    const bool ok = CompressJpeg(&w, rgb.data(), width, height);
    // Destroyed on both paths before the output buffer is freed.
    jpeg_destroy_compress(&w.info);
    std::vector<unsigned char> bytes;
    if (ok) {
        // The bytes are copied out so that all libjpeg memory is released before the file is
        // opened.
        bytes.assign(w.buffer, w.buffer + w.size);
    }
    std::free(w.buffer);
    if (!ok) {
        throw std::runtime_error(path.string() + ": the picture cannot be compressed");
    }
    // The photos folder must already exist; WriteProject creates it first.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Catches both a failed open and a failed write.
    if (!out) {
        throw std::runtime_error(path.string() + ": cannot be written");
    }
}

// l and t lie in [0, 0.5), while r and b start at least 0.2 beyond them. For example, l = 0.4 puts
// r in [0.6, 1).
json Rect(Random& rnd) {
    const double l = Round3(rnd.Uniform(0, 0.5)), t = Round3(rnd.Uniform(0, 0.5));
    const double r = Round3(rnd.Uniform(l + 0.2, 1.0)), b = Round3(rnd.Uniform(t + 0.2, 1.0));
    return json::array({l, t, r, b});
}

json Photo(Random& rnd, const std::filesystem::path& folder, int number) {
    char name[32];
    // For example, "photos/p0007.jpg". The relative name is both stored in the JSON and joined to
    // the folder for writing.
    std::snprintf(name, sizeof name, "photos/p%04d.jpg", number);
    const bool portrait = rnd.Chance(0.25);
    const int longSide = rnd.Int(120, 400);
    // Keeps a 4:3 shape: a long side of 400 gives 300, and portrait swaps the two.
    const int shortSide = longSide * 3 / 4;
    const int width = portrait ? shortSide : longSide, height = portrait ? longSide : shortSide;
    // Painting happens before the rotation and analysis draws. Changing the painter therefore
    // shifts every later field.
    WriteJpeg(folder / name, PaintPhoto(rnd, width, height), width, height);

    json photo = {{"type", "photo"}, {"file", name}};
    if (rnd.Chance(0.2)) {
        photo["rotation"] = rnd.Chance(0.5) ? 90 : -90;
    }
    // A single draw decides the analysis. Below 0.1 (10 %) gives motion mode 3 with two keyframe
    // rects. Below 0.3 (20 %) gives mode 0 with one region rect. The remaining 70 % get no
    // analysis.
    const double analysis = rnd.Unit();
    if (analysis < 0.1) {
        photo["analysis"] = {{"motion_mode", 3}, {"keyframe_rects", json::array({Rect(rnd), Rect(rnd)})}};
    } else if (analysis < 0.3) {
        photo["analysis"] = {{"motion_mode", 0}, {"region_rects", json::array({Rect(rnd)})}};
    }
    return photo;
}

// --- Videos ---

json Video(Random& rnd, int number, double duration) {
    // At most min(2, duration / 10) is trimmed from each end. A 10 s clip loses up to 1 s; a clip
    // of 20 s or more loses up to 2 s.
    const double start = RoundTime(rnd.Uniform(0, std::min(2.0, duration / 10)));
    const double end = RoundTime(duration - rnd.Uniform(0, std::min(2.0, duration / 10)));
    json shots = json::array(), highlights = json::array(), usable = json::array();
    // The first shot is at least 2 s after start, and shots stop a second before end.
    for (double t = start + rnd.Uniform(2, 12); t < end - 1; t += rnd.Uniform(2, 12)) {
        shots.push_back(RoundTime(t));
    }
    // Highlight starts stay below end - 7, so even a 6 s highlight ends more than a second before
    // end.
    for (double t = start + rnd.Uniform(5, 60); t < end - 7; t += rnd.Uniform(20, 90)) {
        const double h0 = RoundTime(t);
        highlights.push_back(json::array({h0, RoundTime(h0 + rnd.Uniform(1, 6))}));
    }
    // Usable stretches with a shaky bit left out now and then.
    double u = start;
    // Clips last at least 5 s, so start < end and at least one usable stretch is always pushed.
    // This keeps usable.back() valid.
    while (u < end) {
        double stretchEnd = u + rnd.Uniform(15, 120);
        // A stretch that would end within 4 s of end is stretched to end, so no short tail
        // remains. For example, end = 100, u = 80 and a draw of 20 gives 100 > 96, so the stretch
        // ends at 100.
        if (stretchEnd > end - 4) {
            stretchEnd = end;
        }
        usable.push_back(json::array({RoundTime(u), RoundTime(stretchEnd)}));
        // Leaves a gap of 0.5–3 s before the next stretch.
        u = stretchEnd + rnd.Uniform(0.5, 3);
    }
    if (usable.back()[1].get<double>() > end) {
        usable.back()[1] = end;
    }

    // One slice every two seconds; the descriptor wanders, and so does the picture quality.
    json slices = json::array();
    // Each component starts at a random value and then walks by up to ±0.15 per slice, clamped to
    // [0, 1].
    double d[5];
    for (double& v : d) {
        v = rnd.Unit();
    }
    // Slices start at 0, not at the trimmed start, and the last one ends at the exact duration.
    // For example, a 5 s clip gives [0, 2], [2, 4] and [4, 5].
    for (double t = 0; t < duration; t += 2) {
        for (int k = 0; k < 5; ++k) {
            d[k] = Clamp01(d[k] + rnd.Uniform(-0.15, 0.15));
        }
        json descriptor = json::array();
        for (double v : d) {
            descriptor.push_back(Round3(v));
        }
        json signature = json::array();
        for (int k = 0; k < 8; ++k) {
            // Eight 16-bit values, drawn independently for each slice.
            signature.push_back(rnd.Int(0, 65535));
        }
        slices.push_back({{"start", RoundTime(t)},
                          {"end", t + 2 < duration ? RoundTime(t + 2) : duration},
                          {"descriptor", descriptor},
                          {"signature", signature}});
    }
    char name[32];
    std::snprintf(name, sizeof name, "clips/v%04d.mp4", number);
    return {{"type", "video"},
            {"file", name},
            {"duration", duration},
            {"start", start},
            {"end", end},
            {"shots", shots},
            {"highlights", highlights},
            {"usable", usable},
            {"slices", slices},
            {"has_sync", rnd.Chance(0.8)}};
}

// --- Music ---

json Track(Random& rnd, int number, double duration) {
    json tempo = json::array(), level = json::array(), candidates = json::array(), events = json::array();
    // The tempo holds for stretches of 20 to 60 s; beats follow it.
    std::vector<std::pair<double, double>> tempos;
    // The first entry already carries one drift step. Each step moves the tempo by up to ±12 bpm,
    // clamped to 60–170.
    double bpm = rnd.Uniform(70, 150);
    for (double t = 0;; t += rnd.Uniform(20, 60)) {
        if (t >= duration) {
            // The last entry closes the curve at the duration with the tempo in force. This
            // guarantees at least two entries, which the beat walk below relies on.
            tempos.emplace_back(duration, bpm);
            break;
        }
        bpm = std::clamp(bpm + rnd.Uniform(-12, 12), 60.0, 170.0);
        tempos.emplace_back(RoundTime(t), Round3(bpm));
    }
    for (const auto& [t, v] : tempos) {
        tempo.push_back(json::array({t, v}));
    }
    double value = rnd.Unit();
    // A level point every 2–8 s, and one more at the duration.
    for (double t = 0; t < duration; t += rnd.Uniform(2, 8)) {
        value = Clamp01(value + rnd.Uniform(-0.25, 0.25));
        // Quiet passages drop to silence now and then.
        level.push_back(json::array({RoundTime(t), rnd.Chance(0.03) ? 0.0 : Round3(value)}));
    }
    level.push_back(json::array({duration, Round3(value)}));
    size_t segment = 0;
    int beat = 0;
    for (double t = rnd.Uniform(0.1, 0.6); t < duration; ++beat) {
        // t only rises, so segment only moves forward and the scan is linear overall.
        while (segment + 1 < tempos.size() && tempos[segment + 1].first <= t) {
            ++segment;
        }
        // For example, 120 bpm gives a beat every 0.5 s.
        const double period = 60.0 / tempos[segment].second;
        // Beats 0, 4, 8 … get 1.0; beats 2, 6 … get 0.7; odd beats get 0.4.
        const double strength = beat % 4 == 0 ? 1.0 : (beat % 2 == 0 ? 0.7 : 0.4);
        candidates.push_back(json::array({RoundTime(t), strength}));
        // Events fall only on even beats, with a 60 % chance each and a strength of 0.3–1.0.
        if (beat % 2 == 0 && rnd.Chance(0.6)) {
            events.push_back(json::array({RoundTime(t), Round3(rnd.Uniform(0.3, 1.0))}));
        }
        t += period;
    }
    char name[32];
    std::snprintf(name, sizeof name, "music/t%02d.mp3", number);
    return {{"file", name},
            {"duration", duration},
            {"tempo", tempo},
            {"level", level},
            {"cut_candidates", candidates},
            {"events", events},
            {"peaks", json::array({-rnd.Int(20000, 32000), rnd.Int(20000, 32000)})}};
}

} // namespace

void WriteProject(const std::string& folder, const ProjectSize& size, uint64_t seed) {
    // One generator serves the whole project, so one seed and size always reproduce the same
    // files.
    Random rnd(seed);
    const std::filesystem::path root(folder);
    // Creates the root as well. No clips or music folder is made, because nothing is written
    // there.
    std::filesystem::create_directories(root / "photos");

    // Clips of 20 s to 6 min until the footage is long enough; photos spread among them.
    std::vector<double> clipLengths;
    // With 5 minutes (300 s), a draw of 200 leaves 100. The next draw above 100 is cut to 100, and
    // the loop ends. A remainder under 5 s still becomes a 5 s clip, so the footage can run a
    // little long.
    for (double left = size.videoMinutes * 60; left > 0;) {
        const double length = RoundTime(std::min(left, rnd.Uniform(20, 360)));
        clipLengths.push_back(std::max(length, 5.0));
        left -= length;
    }
    json items = json::array();
    // Each slot receives exactly one item, so all clips and all photos are placed.
    const size_t slots = clipLengths.size() + static_cast<size_t>(size.photos);
    size_t clip = 0;
    int photo = 0;
    for (size_t i = 0; i < slots; ++i) {
        // Photos come in bunches, as they do from a day out.
        const bool photoNext = clip >= clipLengths.size() ||
                               (photo < size.photos && rnd.Chance(static_cast<double>(size.photos - photo) /
                                                                  static_cast<double>(slots - i)));
        if (photoNext) {
            items.push_back(Photo(rnd, root, photo++));
        } else {
            items.push_back(Video(rnd, static_cast<int>(clip), clipLengths[clip]));
            ++clip;
        }
    }

    // Tracks after the first overlap the previous one by this much, so each adds its length minus
    // the crossfade.
    constexpr double crossfade = 2.0;
    json tracks = json::array();
    double music = 0;
    // Stops once the music is within a second of the target. For 300 s: a first track of 200 gives
    // 200. The next draw of 250 would overshoot, so it becomes 300 - 200 + 2 = 102, bringing the
    // total to 300.
    for (int t = 0; music < size.musicMinutes * 60 - 1; ++t) {
        double length = RoundTime(rnd.Uniform(150, 300));
        const double overlap = t == 0 ? 0 : crossfade;
        if (music + length - overlap > size.musicMinutes * 60) {
            // The 12 s floor can push the total past the target. requested_duration is therefore
            // written from the music actually generated.
            length = RoundTime(std::max(size.musicMinutes * 60 - music + overlap, crossfade + 10));
        }
        tracks.push_back(Track(rnd, t, length));
        music += length - overlap;
    }

    // The seed is stored modulo 2^32.
    const json project = {{"items", items},
                          {"music", {{"crossfade", crossfade}, {"tracks", tracks}}},
                          {"preferences",
                           {{"flags", "0x1203"},
                            {"requested_duration", RoundTime(music)},
                            {"shuffle_level", 0.3},
                            {"seed", seed % 4294967296ull},
                            {"locale", 1033}}},
                          {"output",
                           {{"video", {{"width", 720}, {"height", 480}, {"frame_rate", 29.97}}},
                            {"audio", {{"sample_rate", 44100}, {"channels", 2}, {"sample_size", 16}}}}},
                          {"texts", {{"title", "A long journey"}, {"credits", "Filmed by all of us"}}}};
    std::ofstream out(root / "project.json", std::ios::trunc);
    // dump(1) indents each level by one space.
    out << project.dump(1) << '\n';
    if (!out) {
        throw std::runtime_error((root / "project.json").string() + ": cannot be written");
    }
}

} // namespace bench
