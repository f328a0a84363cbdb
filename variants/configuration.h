// The configurations of the style modules: series, pace and identity of each. The rows come from
// variants/configurations.tsv and the texts from variants/texts/ (generated into this library at build
// time); every module carries the table and uses its own row.
#pragma once

#include <string_view>

#include "platform/com/guid.h"
#include "support/localized_text.h"

enum class Pace { VSlow = 1, Slow, MSlow, MFast, Fast, VFast };

struct Configuration {
    int series; // 1 to 4
    Pace pace;
    const char* internalName; // the module's file name: "K73003_Orvo3_MSlow"
    const char* styleClass;   // "Orvo3_MSlow"
    const char* textClass;    // "Orvo3_MSlowText"
    CLSID styleClsid;
    CLSID textClsid;
    GUID libid;
    UINT textScriptId;              // resource number of the text class's registry script
    const LocaleText* names;        // 17 rows and the end row
    const LocaleText* descriptions; // likewise
};

inline constexpr size_t kConfigurationCount = 24;
extern const Configuration kConfigurations[kConfigurationCount];

// The row of that internal name, or null.
const Configuration* FindConfiguration(std::string_view internalName);

// The resource number of the style class's registry script.
inline constexpr UINT kStyleScriptId = 101;
