// The four exports of an in-process server whose classes are in an object map and whose registration
// is a registry script with %MODULE% standing for the module's own path.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/object_root.h"
#include "platform/com/registrar.h"
#include "platform/win32/module_path.h"

// Runs the script for this module. Inline so that each module takes its own copy, whose address names
// the module.
inline HRESULT RunModuleRegistryScript(std::string_view script, bool doRegister) {
    std::string path = GetModuleFileNameOf(reinterpret_cast<const void*>(&RunModuleRegistryScript));
    return RegistrarRun(script, {{"MODULE", path}}, doRegister);
}

// Defines DllGetClassObject, DllCanUnloadNow, DllRegisterServer and DllUnregisterServer; script is an
// expression giving the registry script's text.
#define ZT_MODULE_EXPORTS(objectMap, script)                                                                 \
    ZT_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {                           \
        return GetClassObjectFromMap(objectMap, clsid, riid, ppv);                                           \
    }                                                                                                        \
    ZT_EXPORT HRESULT DllCanUnloadNow() {                                                                    \
        return ModuleCanUnloadNow();                                                                         \
    }                                                                                                        \
    ZT_EXPORT HRESULT DllRegisterServer() {                                                                  \
        return RunModuleRegistryScript(script, true);                                                        \
    }                                                                                                        \
    ZT_EXPORT HRESULT DllUnregisterServer() {                                                                \
        return RunModuleRegistryScript(script, false);                                                       \
    }
