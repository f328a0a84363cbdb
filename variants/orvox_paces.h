// The six paces of the styles. Each pace fills the style's selectors with its preset; the series
// coclass of a configuration derives from one of them.
#pragma once

#include "engine/generic_style.h"

namespace style {

class OrvoX_VSlow : public GenericStyle {
protected:
    using GenericStyle::GenericStyle;
    void ApplyPreset() override;
};

class OrvoX_Slow : public GenericStyle {
protected:
    using GenericStyle::GenericStyle;
    void ApplyPreset() override;
};

class OrvoX_MSlow : public GenericStyle {
protected:
    using GenericStyle::GenericStyle;
    void ApplyPreset() override;
};

class OrvoX_MFast : public GenericStyle {
protected:
    using GenericStyle::GenericStyle;
    void ApplyPreset() override;
};

class OrvoX_Fast : public GenericStyle {
protected:
    using GenericStyle::GenericStyle;
    void ApplyPreset() override;
};

class OrvoX_VFast : public GenericStyle {
protected:
    using GenericStyle::GenericStyle;
    void ApplyPreset() override;
};

} // namespace style
