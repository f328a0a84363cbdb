/*
 * Registers and unregisters a style module from its configuration row and resource block. Both
 * entry points first read the two registry scripts and the line-based type-library description,
 * returning E_UNEXPECTED before the registry is touched if any is missing or malformed. Their
 * steps then run inside AsOneChange, which passes or fails a registry transaction on the steps'
 * HRESULT. Registration runs the style script, the text script and the type library, stopping at
 * the first failure, then lists both classes in the style category.
 */
#include "variants/style_server.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "api/style_interfaces.h"
#include "platform/com/category_manager.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/registrar.h"
#include "platform/registry/registry.h"
#include "platform/win32/resources.h"

namespace {

// Scripts and type library of one module, read from its resources.
struct ServerResources {
    std::string_view styleScript;
    std::string_view textScript;
    TypeLibInfo typeLib;
    std::map<std::string, std::string> vars; // what the scripts' %NAME% stand for
};

HRESULT ReadServerResources(const Configuration& configuration, std::string_view resources,
                            const std::string& modulePath, ServerResources* out) {
    std::string_view typeLibText;
    // The style script is always number kStyleScriptId, the text script's number comes from the
    // row, and the type library is TYPELIB 1; the chain stops at the first piece not found.
    if (!FindResource(resources, "REGISTRY", kStyleScriptId, &out->styleScript) ||
        !FindResource(resources, "REGISTRY", configuration.textScriptId, &out->textScript) ||
        !FindResource(resources, "TYPELIB", 1, &typeLibText) ||
        !ReadTypeLibDescription(typeLibText, &out->typeLib)) {
        return E_UNEXPECTED;
    }
    out->typeLib.modulePath = modulePath;
    // This is the only script variable, so both scripts and the type library get the same module
    // path.
    out->vars = {{"MODULE", modulePath}};
    return S_OK;
}

// Splits at the first space only: "coclass Name id" gives "coclass" and "Name id"; with no space
// the whole line is the word and the rest is empty.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view line) {
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return {line, {}};
    }
    return {line.substr(0, blank), line.substr(blank + 1)};
}

} // namespace

bool ReadTypeLibDescription(std::string_view text, TypeLibInfo* info) {
    TypeLibInfo result;
    bool haveLibrary = false, haveUuid = false;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // When find returns npos, substr takes the rest, so the last line needs no newline.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        // A line of spaces is not empty: its first word is empty, so it fails as an unknown
        // keyword.
        if (line.empty()) {
            continue;
        }
        auto [keyword, rest] = SplitWord(line);
        if (keyword == "library") {
            result.name = std::string(rest);
            // A repeated library line overwrites the name, and an empty one clears haveLibrary
            // again.
            haveLibrary = !rest.empty();
        } else if (keyword == "uuid") {
            haveUuid = GuidFromRegistryString(rest, &result.libid);
        } else if (keyword == "version") {
            unsigned major = 0, minor = 0;
            char dot = 0;
            std::string v(rest);
            // "1.0" scans as 1, '.', 0, while "1" scans only one field and fails; text after the
            // minor number is not checked. Each part must fit a WORD.
            if (std::sscanf(v.c_str(), "%u%c%u", &major, &dot, &minor) != 3 || dot != '.' || major > 0xFFFF ||
                minor > 0xFFFF) {
                return false;
            }
            result.majorVersion = static_cast<WORD>(major);
            result.minorVersion = static_cast<WORD>(minor);
        } else if (keyword == "helpstring") {
            result.helpString = std::string(rest);
        } else if (keyword == "interface" || keyword == "coclass" || keyword == "importlib") {
            auto [name, id] = SplitWord(rest);
            GUID guid;
            if (name.empty() || !GuidFromRegistryString(id, &guid)) {
                return false;
            }
            if (keyword == "interface") {
                result.interfaces.push_back({guid, std::string(name)});
            } else if (keyword == "coclass") {
                result.coclasses.push_back({guid, std::string(name)});
            }
        } else {
            return false;
        }
    }
    // Version and helpstring may be absent; info is written only on success, so a failed parse
    // leaves it as it was.
    if (!haveLibrary || !haveUuid) {
        return false;
    }
    *info = std::move(result);
    return true;
}

HRESULT RegisterClassInCategory(REFCLSID clsid) {
    ComPtr<ICatRegister> manager;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC, IID_ICatRegister,
                                  manager.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) {
        return hr;
    }
    CATEGORYINFO info{};
    info.catid = CATID_ZeltoStyles;
    info.lcid = 0x409;
    const wchar_t description[] = L"Zelto Styles";
    std::copy(std::begin(description), std::end(description), info.szDescription);
    // The category's own registration result is not checked; only listing the class decides the
    // answer.
    manager->RegisterCategories(1, &info);
    CATID catid = CATID_ZeltoStyles;
    return manager->RegisterClassImplCategories(clsid, 1, &catid);
}

namespace {

// Makes the steps of a registration one change of the registry: other programs see all of it or none,
// and when a step fails nothing is written at all.
HRESULT AsOneChange(const std::function<HRESULT()>& steps) {
    // hr carries the steps' own result out, while the transaction only learns pass or fail.
    HRESULT hr = S_OK;
    const LSTATUS status = RegTransact([&] {
        hr = steps();
        // Any failure drops the whole change; hr says which.
        return SUCCEEDED(hr) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    });
    // When a step failed, its HRESULT wins over the transaction's status, so the caller sees which
    // step failed.
    if (FAILED(hr)) {
        return hr;
    }
    // If the steps passed but the transaction still reported an error, that status becomes the
    // answer.
    return status == ERROR_SUCCESS ? hr : HRESULT_FROM_WIN32(static_cast<uint32_t>(status));
}

} // namespace

HRESULT RegisterStyleServer(const Configuration& configuration, std::string_view resources,
                            const std::string& modulePath) {
    ServerResources server;
    HRESULT hr = ReadServerResources(configuration, resources, modulePath, &server);
    if (FAILED(hr)) {
        return hr;
    }
    return AsOneChange([&] {
        HRESULT result = RegistrarRun(server.styleScript, server.vars, true);
        if (SUCCEEDED(result)) {
            result = RegistrarRun(server.textScript, server.vars, true);
        }
        if (SUCCEEDED(result)) {
            result = RegisterTypeLibrary(server.typeLib);
        }
        // The scripts replace each class key whole (ForceRemove), so the category entries are written
        // after them; written before, the style category would be lost from both classes.
        RegisterClassInCategory(configuration.styleClsid);
        RegisterClassInCategory(configuration.textClsid);
        return result;
    });
}

HRESULT UnregisterStyleServer(const Configuration& configuration, std::string_view resources,
                              const std::string& modulePath) {
    ServerResources server;
    HRESULT hr = ReadServerResources(configuration, resources, modulePath, &server);
    if (FAILED(hr)) {
        return hr;
    }
    return AsOneChange([&] {
        // Runs in the same order as registration, stopping at the first failure, with no category
        // step.
        HRESULT result = RegistrarRun(server.styleScript, server.vars, false);
        if (SUCCEEDED(result)) {
            result = RegistrarRun(server.textScript, server.vars, false);
        }
        if (SUCCEEDED(result)) {
            // The type library is removed by the libid and version read from the description.
            result = UnRegisterTypeLibrary(server.typeLib.libid, server.typeLib.majorVersion,
                                           server.typeLib.minorVersion);
        }
        return result;
    });
}
