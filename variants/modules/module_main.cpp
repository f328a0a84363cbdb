// The entry points of one style module. Compiled once per configuration with its row of the table:
// ZT_CONFIGURATION_INDEX, ZT_SERIES, ZT_PACE_CLASS, ZT_STYLE_CLASS and ZT_TEXT_CLASS.
#include <string>

#include "platform/com/object_root.h"
#include "platform/win32/module_path.h"
#include "titles/text_base.h"
#include "variants/configuration.h"
#include "variants/module_resources.h"
#include "variants/orvox_paces.h"
#include "variants/series_style.h"
#include "variants/style_server.h"

namespace {

const Configuration& ThisConfiguration() {
    return kConfigurations[ZT_CONFIGURATION_INDEX];
}

} // namespace

// The configuration's style object.
class ZT_STYLE_CLASS : public style::SeriesStyle<ZT_SERIES, ZT_PACE_CLASS> {
public:
    ZT_STYLE_CLASS() : SeriesStyle(ThisConfiguration()) {}
};

// The configuration's text object: its title and credits files lie in the module's data folder.
class ZT_TEXT_CLASS : public ComObjectRoot, public TextBase {};

namespace {

// What the module sets up when it is loaded and keeps until it is unloaded.
struct ModuleState {
    ModuleState()
        : configuration(ThisConfiguration()),
          path(GetModuleFileNameOf(reinterpret_cast<const void*>(&ThisConfiguration))) {}
    const Configuration& configuration;
    const std::string path;
    const ObjectMapEntry objectMap[2] = {
        {&configuration.styleClsid, &ClassObjectOf<ZT_STYLE_CLASS>},
        {&configuration.textClsid, &ClassObjectOf<ZT_TEXT_CLASS>},
    };
};

const ModuleState& Module() {
    static const ModuleState state;
    return state;
}

// Made when the module is loaded, before any entry point runs.
[[maybe_unused]] const ModuleState& kLoaded = Module();

} // namespace

ZT_EXPORT HRESULT DllCanUnloadNow() {
    return ModuleCanUnloadNow();
}

ZT_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return GetClassObjectFromMap(Module().objectMap, clsid, riid, ppv);
}

ZT_EXPORT HRESULT DllRegisterServer() {
    return RegisterStyleServer(Module().configuration, kModuleResources, Module().path);
}

ZT_EXPORT HRESULT DllUnregisterServer() {
    return UnregisterStyleServer(Module().configuration, kModuleResources, Module().path);
}
