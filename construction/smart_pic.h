// The choice of photos when the production has fewer photo slots than the user has photos: every photo
// is scored from a small thumbnail (brightness, contrast, colour coherence), photos the host has planned
// a keyframe motion for are strongly preferred, and a dynamic programme picks k of them in their order,
// rewarding quality, visual difference between consecutive picks and spread over the list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "api/host_interfaces.h"

namespace imaging {
class Picture;
}

// One photo offered to the choice: its file and its host item index.
struct PhotoRecord {
    std::string fileName;
    int32_t index = -1;
};

class SmartPic {
public:
    // The thumbnail every score looks at.
    static constexpr int kThumbWidth = 40;
    static constexpr int kThumbHeight = 30;
    static constexpr int kBins = 64;
    using Histogram = std::array<int32_t, kBins>;
    // The preference for a photo with a keyframe-rectangle motion.
    static constexpr float kMotionBonus = 10000.0f;

    SmartPic() = default;
    virtual ~SmartPic() = default;

    // out receives k host item indices of photos, in the photos' order. k <= 0 chooses nothing; k at
    // least the number of photos chooses them all. appInfo may be null (no photo gets the bonus).
    // Reports progress and answers a cancel request (CancelException) photo by photo.
    void Select(std::vector<int32_t>& out, int k, const std::vector<PhotoRecord>& photos,
                IZTAppInfo* appInfo);

    // What the choices made on this thread have cost so far: photo files read, histogram distances
    // worked out.
    struct Statistics {
        uint64_t photosRead = 0;
        uint64_t distances = 0;
    };
    static Statistics Totals();

    // The scores of one thumbnail (kThumbWidth x kThumbHeight; an empty picture reads as opaque black).
    static void CoherenceHistograms(const imaging::Picture& thumbnail, Histogram& coherent,
                                    Histogram& incoherent);
    static float Brightness(const imaging::Picture& thumbnail);
    static float Contrast(const imaging::Picture& thumbnail);

private:
    float Quality(int j) const;
    int32_t Distance(int j, int m) const;
    std::vector<int> ChoosePicks(int n, int k) const;

    std::vector<Histogram> coherent_;
    std::vector<Histogram> incoherent_;
    std::vector<float> brightness_;
    std::vector<float> contrast_;
    std::vector<float> bonus_;
};
