// Registration of a style module from its configuration and its resources: the two registry scripts,
// the type library and the style category.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/type_library.h"
#include "variants/configuration.h"

// Runs both registry scripts with %MODULE% = modulePath, registers the type library described by
// resource TYPELIB 1, then lists both classes in the style category, as one change of the registry:
// when a script or the type library fails nothing is written. The category's result is not reported: the
// answer is the scripts' and the type library's.
HRESULT RegisterStyleServer(const Configuration& configuration, std::string_view resources,
                            const std::string& modulePath);
// Undoes the scripts and the type library, all or nothing; the category's description stays registered.
HRESULT UnregisterStyleServer(const Configuration& configuration, std::string_view resources,
                              const std::string& modulePath);

// Registers the style category ("Zelto Styles") and lists clsid in it, through the system's category
// manager.
HRESULT RegisterClassInCategory(REFCLSID clsid);

// Reads a type-library description: "library", "uuid", "version", "helpstring", "interface" and
// "coclass" lines ("importlib" lines name interfaces described elsewhere). false when malformed.
bool ReadTypeLibDescription(std::string_view text, TypeLibInfo* info);
