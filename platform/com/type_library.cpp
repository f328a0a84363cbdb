/*
 * Writes and removes the HKEY_CLASSES_ROOT keys of a type library and of the interfaces it
 * describes. RegisterTypeLibrary first builds the full list of key and value writes, then performs
 * them in one RegTransact, stopping at the first failure. UnRegisterTypeLibrary runs
 * RemoveLibraryKeys in one transaction. That function finds interfaces by reading back their
 * TypeLib owner and Version, deletes them, then deletes the version key, and the library key if it
 * is left empty. Both paths format the version through VersionText, so the text written is the
 * text later compared.
 */
#include "platform/com/type_library.h"

#include <cstdio>

#include "platform/registry/registry.h"

namespace {

// The automation marshaller, registered for every interface a type library describes.
constexpr GUID kOleAutomationProxy = MakeGuid("00020424-0000-0000-C000-000000000046");

// Hex without padding: major 1, minor 10 gives "1.a".
std::string VersionText(WORD major, WORD minor) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x.%x", major, minor);
    return buf;
}

std::string LibraryKey(REFGUID libid) {
    return "TypeLib\\" + GuidToRegistryString(libid);
}

HRESULT FromStatus(LSTATUS st) {
    return HRESULT_FROM_WIN32(static_cast<uint32_t>(st));
}

// A text that does not parse gives false, so a malformed TypeLib value never matches.
bool SameGuidText(const std::string& text, REFGUID guid) {
    GUID g;
    return GuidFromRegistryString(text, &g) && g == guid;
}

// Removes the library's version key, the library key once empty, and the interface keys that name
// this library and version.
LSTATUS RemoveLibraryKeys(REFGUID libid, WORD majorVersion, WORD minorVersion) {
    const std::string version = VersionText(majorVersion, minorVersion);
    // Every interface key is scanned. A key is removed only when both its TypeLib owner and its
    // Version match, so interfaces of other libraries or other versions stay.
    for (const std::string& name : RegSubKeyNames(HKEY_CLASSES_ROOT, "Interface")) {
        std::string key = "Interface\\" + name;
        std::string owner, ownerVersion;
        if (RegReadString(HKEY_CLASSES_ROOT, key + "\\TypeLib", nullptr, &owner) == ERROR_SUCCESS &&
            RegReadString(HKEY_CLASSES_ROOT, key + "\\TypeLib", "Version", &ownerVersion) == ERROR_SUCCESS &&
            SameGuidText(owner, libid) && ownerVersion == version) {
            LSTATUS st = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
            if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) {
                return st;
            }
        }
    }
    const std::string libKey = LibraryKey(libid);
    LSTATUS st = RegDeleteTreeA(HKEY_CLASSES_ROOT, (libKey + "\\" + version).c_str());
    if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) {
        return st;
    }
    // The library key goes only when no other version remains under it.
    if (RegKeyIsEmpty(HKEY_CLASSES_ROOT, libKey)) {
        st = RegDeleteKeyA(HKEY_CLASSES_ROOT, libKey.c_str());
        if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) {
            return st;
        }
    }
    return ERROR_SUCCESS;
}

} // namespace

HRESULT RegisterTypeLibrary(const TypeLibInfo& info) {
    const std::string version = VersionText(info.majorVersion, info.minorVersion);
    const std::string versionKey = LibraryKey(info.libid) + "\\" + version;
    char lcid[16];
    // The LCID is written in hex: 0x409 gives 409.
    std::snprintf(lcid, sizeof lcid, "%x", info.lcid);
    // HELPDIR is the module's folder: /opt/m/x.so gives /opt/m, /x.so gives /, and a bare x.so
    // gives a dot.
    size_t slash = info.modulePath.rfind('/');
    std::string helpDir = slash == std::string::npos ? std::string(".") : info.modulePath.substr(0, slash);
    if (slash == 0) {
        helpDir = "/";
    }
    const std::string libidText = GuidToRegistryString(info.libid);
    const std::string proxy = GuidToRegistryString(kOleAutomationProxy);

    struct Write {
        std::string key;
        const char* valueName;
        std::string text;
    };
    std::vector<Write> writes = {
        {versionKey, nullptr, info.helpString},
        {versionKey + "\\" + lcid + "\\linux", nullptr, info.modulePath},
        {versionKey + "\\FLAGS", nullptr, "0"},
        {versionKey + "\\HELPDIR", nullptr, helpDir},
    };
    // Each interface gets five writes. Its TypeLib key holds the library id as the unnamed value
    // and the version as Version, the two values RemoveLibraryKeys compares.
    for (const TypeLibInterface& itf : info.interfaces) {
        std::string key = "Interface\\" + GuidToRegistryString(itf.iid);
        writes.push_back({key, nullptr, itf.name});
        writes.push_back({key + "\\ProxyStubClsid", nullptr, proxy});
        writes.push_back({key + "\\ProxyStubClsid32", nullptr, proxy});
        writes.push_back({key + "\\TypeLib", nullptr, libidText});
        writes.push_back({key + "\\TypeLib", "Version", version});
    }
    // One change, so that a registration and another program's unregistration never interleave.
    return FromStatus(RegTransact([&] {
        for (const Write& w : writes) {
            if (LSTATUS st = RegWriteString(HKEY_CLASSES_ROOT, w.key, w.valueName, w.text);
                st != ERROR_SUCCESS) {
                return st;
            }
        }
        return ERROR_SUCCESS;
    }));
}

HRESULT UnRegisterTypeLibrary(REFGUID libid, WORD majorVersion, WORD minorVersion) {
    // One change: the owner of each interface key is read and the key deleted with nobody writing between.
    return FromStatus(RegTransact([&] { return RemoveLibraryKeys(libid, majorVersion, minorVersion); }));
}
