// The COM class of a configuration's style object: the object root over the configuration's pace,
// with the configuration's name and description.
#pragma once

#include <string>

#include "platform/com/object_root.h"
#include "variants/configuration.h"

namespace style {

template <int Series, class PaceStyle> class SeriesStyle : public ComObjectRoot, public PaceStyle {
public:
    static_assert(Series >= 1 && Series <= 4);

protected:
    // The style of the module holding this code.
    explicit SeriesStyle(const Configuration& configuration) { SetTables(configuration); }
    // The style as if it were the module at modulePath (tests).
    SeriesStyle(const Configuration& configuration, const std::string& modulePath) : PaceStyle(modulePath) {
        SetTables(configuration);
    }

    // The series' preference for footage joins the pace's preset with the media selection: series 2
    // wants people (the first random value from [0.8, 1]), series 3 static shots (B 0), series 4 pans,
    // zooms and action (B 1); series 1 has no preference.
    void ApplyPreset() override {
        PaceStyle::ApplyPreset();
        if constexpr (Series == 2) {
            static const float ranges[] = {0.8f, -1.0f, 1.0f, -1.0f};
            this->Media().SetRandomRanges(ranges, 4);
        } else if constexpr (Series == 3) {
            static const float staticShots[] = {0.0f};
            this->Media().SetPatternB(staticShots, 1);
        } else if constexpr (Series == 4) {
            static const float action[] = {1.0f};
            this->Media().SetPatternB(action, 1);
        }
    }

private:
    void SetTables(const Configuration& configuration) {
        this->SetLocaleTables(configuration.names, configuration.descriptions);
    }
};

} // namespace style
