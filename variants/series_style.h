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

    // The series' preference for footage joins the pace's preset with the media selection.
    void ApplyPreset() override { PaceStyle::ApplyPreset(); }

private:
    void SetTables(const Configuration& configuration) {
        this->SetLocaleTables(configuration.names, configuration.descriptions);
    }
};

} // namespace style
