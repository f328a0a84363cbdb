// Each configuration's style class fills its selectors with its pace's preset when initialised.
#include <gtest/gtest.h>

#include <string>

#include "series_probe.h"

namespace {

struct Filled {
    float firstBeats;
    float meanCutLength;
    size_t poolSize;
};

// Builds the configuration's style through Probe, which finds the configuration by internal name
// and gives it a module path under /opt/styles. It then initialises the style twice, so every
// value read afterwards is the state after a repeat. A pattern size of 16 is what one copy of a
// preset gives.
template <int Series, class Pace> Filled Initialized(const char* internalName) {
    auto style = MakeComObject<Probe<Series, Pace>>(internalName);
    EXPECT_EQ(style->Initialize(), S_OK);
    EXPECT_EQ(style->Initialize(), S_OK); // a second initialisation holds one copy of the preset
    EXPECT_EQ(style->CutPoints().PatternSize(), 16) << internalName;
    return {style->CutPoints().Pattern().front(), style->CutPoints().MeanCutLength(),
            style->Transitions().Pool().size()};
}

// The first beats and the pool size must match exactly, while the mean cut length may differ by up
// to 0.001 from the three-decimal expected value.
void Expect(const Filled& f, float firstBeats, float mean, size_t pool, const char* what) {
    EXPECT_EQ(f.firstBeats, firstBeats) << what;
    EXPECT_NEAR(f.meanCutLength, mean, 0.001f) << what;
    EXPECT_EQ(f.poolSize, pool) << what;
}

TEST(PaceClasses, EachPaceAppliesItsPreset) {
    // VSlow, Slow and MSlow all expect a mean of 10, the value the preset tests treat as the
    // maximum; only the first beats and the pool size tell these three apart.
    Expect(Initialized<1, style::OrvoX_VSlow>("K71001_Orvo1_VSlow"), 48, 10.0f, 4, "VSlow");
    Expect(Initialized<1, style::OrvoX_Slow>("K71002_Orvo1_Slow"), 22, 10.0f, 4, "Slow");
    Expect(Initialized<1, style::OrvoX_MSlow>("K71003_Orvo1_MSlow"), 12, 10.0f, 5, "MSlow");
    Expect(Initialized<1, style::OrvoX_MFast>("K71004_Orvo1_MFast"), 4, 4.381f, 6, "MFast");
    Expect(Initialized<1, style::OrvoX_Fast>("K71005_Orvo1_Fast"), 2, 2.020f, 5, "Fast");
    Expect(Initialized<1, style::OrvoX_VFast>("K71006_Orvo1_VFast"), 0.5f, 0.872f, 9, "VFast");
}

TEST(PaceClasses, APaceIsTheSameInEverySeries) {
    // Only the Series template argument changes here, and each series must give exactly the
    // series-1 MSlow values above.
    Expect(Initialized<2, style::OrvoX_MSlow>("K72003_Orvo2_MSlow"), 12, 10.0f, 5, "series 2");
    Expect(Initialized<3, style::OrvoX_MSlow>("K73003_Orvo3_MSlow"), 12, 10.0f, 5, "series 3");
    Expect(Initialized<4, style::OrvoX_MSlow>("K74003_Orvo4_MSlow"), 12, 10.0f, 5, "series 4");
}

} // namespace
