// Each series hands its preference for footage to the media selection after its pace's preset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "series_probe.h"

namespace {

// The media selector's values after initialisation: its random ranges, its two patterns and the
// number of points on curve A. The defaulted == compares all four.
struct Preference {
    std::vector<float> ranges;
    std::vector<float> patternA;
    std::vector<float> patternB;
    int curvePoints;
    bool operator==(const Preference&) const = default;
};

// After two initialisations the values must equal a single preset. For example, series 2 must
// still hold four random-range values, not eight, so the second run replaces the selector rather
// than adding to it.
template <int Series, class Pace> Preference Initialized(const char* internalName) {
    auto style = MakeComObject<Probe<Series, Pace>>(internalName);
    EXPECT_EQ(style->Initialize(), S_OK);
    EXPECT_EQ(style->Initialize(), S_OK); // a second initialisation starts from a new selector
    const constr::MediaSelector& media = style->Media();
    return {media.RandomRanges(), media.PatternA(), media.PatternB(), media.CurveA().Count()};
}

// Series 1 leaves everything empty and series 2 sets four random-range values. Series 3 and 4
// differ only in their one-entry pattern B, 0 against 1, and no series sets pattern A or curve A.
TEST(SeriesPreference, EachSeriesSetsItsOwnWantedValues) {
    EXPECT_EQ((Initialized<1, style::OrvoX_MSlow>("K71003_Orvo1_MSlow")), (Preference{{}, {}, {}, 0}));
    EXPECT_EQ((Initialized<2, style::OrvoX_MSlow>("K72003_Orvo2_MSlow")),
              (Preference{{0.8f, -1.0f, 1.0f, -1.0f}, {}, {}, 0}));
    EXPECT_EQ((Initialized<3, style::OrvoX_MSlow>("K73003_Orvo3_MSlow")), (Preference{{}, {}, {0.0f}, 0}));
    EXPECT_EQ((Initialized<4, style::OrvoX_MSlow>("K74003_Orvo4_MSlow")), (Preference{{}, {}, {1.0f}, 0}));
}

// Other paces in each series give exactly the values of the MSlow rows above, so the series alone
// decides them.
TEST(SeriesPreference, ThePaceDoesNotChangeIt) {
    EXPECT_EQ((Initialized<1, style::OrvoX_VFast>("K71006_Orvo1_VFast")), (Preference{{}, {}, {}, 0}));
    EXPECT_EQ((Initialized<2, style::OrvoX_VSlow>("K72001_Orvo2_VSlow")),
              (Preference{{0.8f, -1.0f, 1.0f, -1.0f}, {}, {}, 0}));
    EXPECT_EQ((Initialized<3, style::OrvoX_Fast>("K73005_Orvo3_Fast")), (Preference{{}, {}, {0.0f}, 0}));
    EXPECT_EQ((Initialized<4, style::OrvoX_Fast>("K74005_Orvo4_Fast")), (Preference{{}, {}, {1.0f}, 0}));
}

} // namespace
