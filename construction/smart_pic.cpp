/*
 * Chooses k of n photos when there are fewer slots than photos. Select reads a 40x30 thumbnail of
 * every photo and keeps per-photo coherent and incoherent colour histograms, a brightness score
 * and a contrast score in member vectors. It adds a large bonus for photos the host has given a
 * keyframe motion. ChoosePicks then runs a dynamic programme over those vectors, so Select must
 * fill them first. Per-thread counters record how many photos were read and how many distances
 * were computed.
 */
#include "construction/smart_pic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "construction/construction_progress.h"
#include "platform/com/com_ptr.h"
#include "platform/imaging/picture.h"

namespace {

// 40 x 30 = 1200 pixels; brightness, contrast and the histograms are all taken over this count.
constexpr int kPixels = SmartPic::kThumbWidth * SmartPic::kThumbHeight;

// Each thread has its own counters; Totals returns a copy of the calling thread's counts.
thread_local SmartPic::Statistics t_totals;

// The progress value the photo stage reports: the media stage's own, which the placement then raises.
constexpr int kPhotoStageProgress = 10;

struct Rgb {
    int r, g, b;
};

// The pixel is packed as ARGB; alpha is dropped.
Rgb ColourAt(const imaging::Picture& picture, int x, int y) {
    const uint32_t argb = picture.GetPixel(x, y);
    return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
            static_cast<int>(argb & 0xFF)};
}

// The top two bits of each channel give 4 x 4 x 4 = 64 bins; for example, (200, 100, 30) gives
// 3*16 + 1*4 + 0 = 52.
int Bin(const Rgb& c) {
    return (c.r >> 6) * 16 + (c.g >> 6) * 4 + (c.b >> 6);
}

// Whether the host planned a keyframe-rectangle motion for the item.
bool HasKeyframeMotion(IZTSourceCollection* sources, int32_t index) {
    // Any failure along the way, or a missing interface, counts as no keyframe motion, so that
    // photo gets no bonus.
    ComPtr<IZTMediaSource> source;
    if (FAILED(sources->GetSource(ZT_SOURCE_TYPE_VIDEO | ZT_SOURCE_TYPE_IMAGE, index,
                                  source.ReleaseAndGetAddressOf())) ||
        !source) {
        return false;
    }
    ComPtr<IZTPictureAnalysis> analysis;
    if (FAILED(source->QueryInterface(IidOf<IZTPictureAnalysis>(), analysis.ReleaseAndGetVoidAddress())) ||
        !analysis) {
        return false;
    }
    LONG mode = -1;
    return SUCCEEDED(analysis->GetMotionMode(&mode)) && mode == ZT_MOTION_MODE_KEYFRAMES;
}

} // namespace

void SmartPic::CoherenceHistograms(const imaging::Picture& thumbnail, Histogram& coherent,
                                   Histogram& incoherent) {
    coherent.fill(0);
    incoherent.fill(0);
    // Bins are worked out once for every pixel first, because each pixel is then compared with up
    // to eight neighbours.
    int bins[kThumbHeight][kThumbWidth];
    for (int y = 0; y < kThumbHeight; ++y) {
        for (int x = 0; x < kThumbWidth; ++x) {
            bins[y][x] = Bin(ColourAt(thumbnail, x, y));
        }
    }
    for (int y = 0; y < kThumbHeight; ++y) {
        for (int x = 0; x < kThumbWidth; ++x) {
            const int c = bins[y][x];
            // Coherent: all eight neighbours share the bin, so a border pixel never is.
            int same = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx != 0 || dy != 0) && nx >= 0 && ny >= 0 && nx < kThumbWidth && ny < kThumbHeight &&
                        bins[ny][nx] == c) {
                        ++same;
                    }
                }
            }
            // The two histograms of one thumbnail always add up to kPixels between them.
            ++(same > 7 ? coherent : incoherent)[c];
        }
    }
}

float SmartPic::Brightness(const imaging::Picture& thumbnail) {
    int bright = 0;
    for (int y = 0; y < kThumbHeight; ++y) {
        for (int x = 0; x < kThumbWidth; ++x) {
            const Rgb c = ColourAt(thumbnail, x, y);
            const float luma = 0.3f * static_cast<float>(c.r) +
                               (0.59f * static_cast<float>(c.g) + 0.11f * static_cast<float>(c.b));
            // Luma is truncated to an integer before the comparison.
            if (static_cast<float>(static_cast<int>(luma)) > 114.75f) {
                ++bright;
            }
        }
    }
    const float share = static_cast<float>(bright) / static_cast<float>(kPixels);
    // The score saturates once a fifth of the pixels are bright; for example, 60 bright pixels of
    // 1200 give 0.05 * 5 = 0.25.
    return share >= 0.2f ? 1.0f : 5.0f * share;
}

float SmartPic::Contrast(const imaging::Picture& thumbnail) {
    int sums[3] = {0, 0, 0};
    for (int y = 0; y < kThumbHeight; ++y) {
        for (int x = 0; x < kThumbWidth; ++x) {
            const Rgb c = ColourAt(thumbnail, x, y);
            sums[0] += c.r, sums[1] += c.g, sums[2] += c.b;
        }
    }
    float means[3];
    for (int i = 0; i < 3; ++i) {
        // Per-channel means over the thumbnail; the deviation below is the truncated absolute
        // distance of each channel value from its mean.
        means[i] = static_cast<float>(sums[i]) * (1.0f / static_cast<float>(kPixels));
    }
    int deviation = 0;
    for (int y = 0; y < kThumbHeight; ++y) {
        for (int x = 0; x < kThumbWidth; ++x) {
            const Rgb c = ColourAt(thumbnail, x, y);
            const int channel[3] = {c.r, c.g, c.b};
            for (int i = 0; i < 3; ++i) {
                deviation += std::abs(static_cast<int>(static_cast<float>(channel[i]) - means[i]));
            }
        }
    }
    const float d = static_cast<float>(deviation) / static_cast<float>(3 * kPixels);
    // The mean deviation per channel value saturates at 35; for example, d = 17.5 gives 0.5.
    return d >= 35.0f ? 1.0f : d / 35.0f;
}

float SmartPic::Quality(int j) const {
    // A photo scores only as well as its weaker measure.
    return std::min(brightness_[j], contrast_[j]);
}

int32_t SmartPic::Distance(int j, int m) const {
    int32_t coherentSum = 0, incoherentSum = 0;
    for (int c = 0; c < kBins; ++c) {
        coherentSum += std::abs(coherent_[j][c] - coherent_[m][c]);
        incoherentSum += std::abs(incoherent_[j][c] - incoherent_[m][c]);
    }
    // Incoherent differences weigh three times as much as coherent ones.
    return coherentSum + 3 * incoherentSum;
}

// Requires 1 <= k < n, which Select guarantees. Returns k ascending positions whose total of
// weighted quality, bonus, half histogram distance to the previous pick and square root of the gap
// to it is highest.
std::vector<int> SmartPic::ChoosePicks(int n, int k) const {
    // Pick i sits at a position j in [i, n - k + i]; score(i, j) is the best total of picks 0..i with
    // pick i at j.
    const int span = n - k + 1;
    std::vector<float> score(static_cast<size_t>(k) * span);
    std::vector<int> back(static_cast<size_t>(k) * span, 0);
    // Row i holds the span positions i .. n-k+i; for example, with n = 5 and k = 2, pick 0 covers
    // positions 0..3 and pick 1 covers 1..4.
    auto at = [&](int i, int j) { return static_cast<size_t>(i) * span + (j - i); };
    std::vector<float> quality(n);
    for (int j = 0; j < n; ++j) {
        // Quality contributes with weight 0.3.
        quality[j] = 0.3f * Quality(j);
    }
    for (int j = 0; j < span; ++j) {
        score[at(0, j)] = quality[j] + bonus_[j];
    }
    // The spread term of a predecessor d positions back.
    std::vector<float> spread(span + 1);
    for (int d = 1; d <= span; ++d) {
        spread[d] = std::sqrt(static_cast<float>(d));
    }
    // Position by position, so that the distances from j to its possible predecessors are worked out
    // once and serve every pick that can sit at j; a cell needs only cells of earlier positions.
    std::vector<float> halfDistance(n);
    for (int j = 1; j < n; ++j) {
        ThrowIfCancelled();
        // Pick i can sit at j only if i <= j and j <= n - k + i; for example, n = 5, k = 2, j = 4
        // allows only pick 1.
        const int firstPick = std::max(1, j - (n - k));
        const int lastPick = std::min(k - 1, j);
        if (firstPick > lastPick) {
            continue;
        }
        // Only entries firstPick-1 .. j-1 are valid for this j; the rest still hold values from
        // earlier positions.
        for (int m = firstPick - 1; m < j; ++m) {
            halfDistance[m] = 0.5f * static_cast<float>(Distance(j, m));
        }
        // Counts exactly the Distance calls of the loop above.
        t_totals.distances += static_cast<uint64_t>(j - firstPick + 1);
        for (int i = firstPick; i <= lastPick; ++i) {
            // The scores of pick i - 1, from position i - 1 on.
            const float* previous = &score[at(i - 1, i - 1)];
            // The nearest predecessor seeds the maximum; the loop then tries every later one up to
            // j-1.
            float best = previous[0] + halfDistance[i - 1] + spread[j - (i - 1)];
            int bestM = i - 1;
            for (int m = i; m <= j - 1; ++m) {
                const float value = previous[m - (i - 1)] + halfDistance[m] + spread[j - m];
                // Strict comparison: on ties the earliest predecessor is kept.
                if (value > best) {
                    best = value;
                    bestM = m;
                }
            }
            score[at(i, j)] = best + quality[j] + bonus_[j];
            back[at(i, j)] = bestM;
        }
    }
    std::vector<int> picks(k);
    int last = k - 1;
    for (int j = k; j < n; ++j) {
        // The last pick may sit anywhere from k-1 to n-1; on ties the earliest position wins.
        if (score[at(k - 1, j)] > score[at(k - 1, last)]) {
            last = j;
        }
    }
    picks[k - 1] = last;
    for (int i = k - 2; i >= 0; --i) {
        // Follow the back pointers from the last pick to recover each earlier position.
        picks[i] = back[at(i + 1, picks[i + 1])];
    }
    return picks;
}

SmartPic::Statistics SmartPic::Totals() {
    return t_totals;
}

void SmartPic::Select(std::vector<int32_t>& out, int k, const std::vector<PhotoRecord>& photos,
                      IZTAppInfo* appInfo) {
    out.clear();
    const int n = static_cast<int>(photos.size());
    if (k <= 0) {
        return;
    }
    // With enough slots no thumbnail is read and every photo is returned in order.
    if (k >= n) {
        for (const PhotoRecord& photo : photos) {
            out.push_back(photo.index);
        }
        return;
    }
    // All per-photo vectors are refilled here, so nothing carries over from an earlier call.
    coherent_.assign(n, Histogram{});
    incoherent_.assign(n, Histogram{});
    brightness_.assign(n, 0.0f);
    contrast_.assign(n, 0.0f);
    bonus_.assign(n, 0.0f);
    for (int i = 0; i < n; ++i) {
        // The same value is reported for every photo, once per photo.
        ReportProgress(kPhotoStageProgress, 100);
        // A photo that cannot be read is scored as an all-black thumbnail.
        ++t_totals.photosRead;
        imaging::Picture thumbnail;
        thumbnail.LoadThumbnail(photos[i].fileName, kThumbWidth, kThumbHeight);
        CoherenceHistograms(thumbnail, coherent_[i], incoherent_[i]);
        brightness_[i] = Brightness(thumbnail);
        contrast_[i] = Contrast(thumbnail);
    }
    ComPtr<IZTSourceCollection> sources;
    // Without an app info, or without a source collection behind it, every bonus stays 0.
    if (appInfo != nullptr &&
        SUCCEEDED(
            appInfo->QueryInterface(IidOf<IZTSourceCollection>(), sources.ReleaseAndGetVoidAddress())) &&
        sources) {
        for (int i = 0; i < n; ++i) {
            if (HasKeyframeMotion(sources.Get(), photos[i].index)) {
                // Looked up by the photo's host item index, not by its position in photos.
                bonus_[i] = kMotionBonus;
            }
        }
    }
    // Positions are mapped back to host item indices, in ascending position order.
    for (int position : ChoosePicks(n, k)) {
        out.push_back(photos[position].index);
    }
}
