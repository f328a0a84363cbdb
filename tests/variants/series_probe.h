// A configuration's style class made in-process under a made-up module path, with its working objects
// open to the tests.
#pragma once

#include <string>

#include "variants/orvox_paces.h"
#include "variants/series_style.h"

template <int Series, class Pace> class Probe : public style::SeriesStyle<Series, Pace> {
public:
    explicit Probe(const char* internalName)
        : style::SeriesStyle<Series, Pace>(*FindConfiguration(internalName),
                                           std::string("/opt/styles/") + internalName + ".so") {}
    using style::GenericStyle::CutPoints;
    using style::GenericStyle::Media;
    using style::GenericStyle::Transitions;
};
