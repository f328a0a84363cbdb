/*
 * Keeps component categories in the registry under HKEY_CLASSES_ROOT. Each ICatRegister method
 * wraps a free helper in GuardedCall. The helper checks its array pointer, then runs all of its
 * key edits as one RegTransact call through AsOneChange, stopping at the first registry error and
 * returning it as an HRESULT. Category descriptions are stored as UTF-8 values named by locale,
 * and class membership as keys named by catid below the class's list key. ListClassesOfCategory
 * reads the same layout back, and RegisterComClasses puts the manager into the built-in class
 * table.
 */
#include "platform/com/category_manager.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/com/hresult.h"
#include "platform/com/object_root.h"
#include "platform/registry/registry.h"
#include "platform/win32/code_page.h"

namespace {

std::string ClassKey(REFCLSID clsid) {
    return "CLSID\\" + GuidToRegistryString(clsid);
}

std::string CategoryKey(REFGUID catid) {
    return "Component Categories\\" + GuidToRegistryString(catid);
}

// Measures first with a null buffer and then converts into a string of exactly that size; a failed
// measure gives n of 0 or less and an empty string rather than a negative size.
std::string Utf8(const OLECHAR* text, size_t length) {
    if (length == 0) {
        return {};
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    }
    return out;
}

// ERROR_SUCCESS maps to S_OK, so a fully applied change reports success.
HRESULT FromStatus(LSTATUS st) {
    return HRESULT_FROM_WIN32(static_cast<uint32_t>(st));
}

// Each call of the manager is one change of the registry: other programs see all of it or none.
template <class Steps> HRESULT AsOneChange(Steps&& steps) {
    // The steps return an LSTATUS; the first failing step ends its loop, and the status
    // RegTransact returns becomes the HRESULT.
    return FromStatus(RegTransact(steps));
}

// Adds each catid below clsid's list key ("Implemented Categories" or "Required Categories").
HRESULT AddClassCategories(REFCLSID clsid, const char* list, ULONG count, const CATID* catids) {
    // A zero count accepts a null array and makes an empty change.
    if (count > 0 && catids == nullptr) {
        return E_POINTER;
    }
    return AsOneChange([&] {
        for (ULONG i = 0; i < count; ++i) {
            // For list "Implemented Categories" this builds CLSID\{clsid}\Implemented
            // Categories\{catid}, one key for each catid.
            std::string key = ClassKey(clsid) + "\\" + list + "\\" + GuidToRegistryString(catids[i]);
            if (LSTATUS st = RegEnsureKey(HKEY_CLASSES_ROOT, key); st != ERROR_SUCCESS) {
                return st;
            }
        }
        return ERROR_SUCCESS;
    });
}

// Removes each catid from clsid's list key, and the list key when nothing is left in it.
HRESULT RemoveClassCategories(REFCLSID clsid, const char* list, ULONG count, const CATID* catids) {
    if (count > 0 && catids == nullptr) {
        return E_POINTER;
    }
    // Built once outside the steps because both the deletes and the emptiness check below use it.
    std::string listKey = ClassKey(clsid) + "\\" + list;
    return AsOneChange([&] {
        for (ULONG i = 0; i < count; ++i) {
            LSTATUS st =
                RegDeleteTreeA(HKEY_CLASSES_ROOT, (listKey + "\\" + GuidToRegistryString(catids[i])).c_str());
            // A catid that was never registered counts as removed, so removing the same catid
            // twice still succeeds.
            if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) {
                return st;
            }
        }
        // The list key goes only after every catid is handled, so a list that still names other
        // categories stays.
        if (RegKeyIsEmpty(HKEY_CLASSES_ROOT, listKey)) {
            RegDeleteKeyA(HKEY_CLASSES_ROOT, listKey.c_str());
        }
        return ERROR_SUCCESS;
    });
}

HRESULT AddCategories(ULONG count, const CATEGORYINFO* categories) {
    if (count > 0 && categories == nullptr) {
        return E_POINTER;
    }
    return AsOneChange([&] {
        for (ULONG i = 0; i < count; ++i) {
            const CATEGORYINFO& info = categories[i];
            char lcid[16];
            // The value name is the lcid in lower-case hex without leading zeros, e.g. 0x409
            // becomes "409".
            std::snprintf(lcid, sizeof lcid, "%x", info.lcid);
            // A description may fill all 128 characters with no terminator; wcsnlen stops at the
            // array's end, so the read stays inside the struct.
            size_t length = wcsnlen(info.szDescription, std::size(info.szDescription));
            LSTATUS st = RegWriteString(HKEY_CLASSES_ROOT, CategoryKey(info.catid), lcid,
                                        Utf8(info.szDescription, length));
            if (st != ERROR_SUCCESS) {
                return st;
            }
        }
        return ERROR_SUCCESS;
    });
}

HRESULT RemoveCategories(ULONG count, const CATID* catids) {
    if (count > 0 && catids == nullptr) {
        return E_POINTER;
    }
    return AsOneChange([&] {
        for (ULONG i = 0; i < count; ++i) {
            // Deletes the category's whole key, every locale's description with it; an unknown
            // catid is not an error.
            LSTATUS st = RegDeleteTreeA(HKEY_CLASSES_ROOT, CategoryKey(catids[i]).c_str());
            if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) {
                return st;
            }
        }
        return ERROR_SUCCESS;
    });
}

// Nothing is thrown across the interface.
class CategoryManager : public ComObjectRoot, public ICatRegister {
public:
    using Interfaces = InterfaceList<ICatRegister>;

    HRESULT RegisterCategories(ULONG count, CATEGORYINFO* categories) override {
        return GuardedCall([&] { return AddCategories(count, categories); });
    }
    HRESULT UnRegisterCategories(ULONG count, CATID* catids) override {
        return GuardedCall([&] { return RemoveCategories(count, catids); });
    }
    HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
        // Implemented and required categories share one helper; only the list key name passed
        // differs.
        return GuardedCall(
            [&] { return AddClassCategories(clsid, "Implemented Categories", count, catids); });
    }
    HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
        return GuardedCall(
            [&] { return RemoveClassCategories(clsid, "Implemented Categories", count, catids); });
    }
    HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
        return GuardedCall([&] { return AddClassCategories(clsid, "Required Categories", count, catids); });
    }
    HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
        return GuardedCall(
            [&] { return RemoveClassCategories(clsid, "Required Categories", count, catids); });
    }
};

} // namespace

std::vector<CLSID> ListClassesOfCategory(REFGUID catid) {
    std::vector<CLSID> classes;
    // Built once for the loop; each class key is tested for this exact tail.
    const std::string tail = "\\Implemented Categories\\" + GuidToRegistryString(catid);
    for (const std::string& name : RegSubKeyNames(HKEY_CLASSES_ROOT, "CLSID")) {
        CLSID clsid;
        // Subkeys of CLSID whose names do not parse as GUIDs are skipped rather than failing the
        // listing.
        if (GuidFromRegistryString(name, &clsid) &&
            RegKeyExists(HKEY_CLASSES_ROOT, "CLSID\\" + name + tail)) {
            classes.push_back(clsid);
        }
    }
    return classes;
}

// The platform's own COM classes join the built-in table here.
void RegisterComClasses() {
    // EnsureBuiltInClasses makes this call once, before the first lookup of any built-in class.
    RegisterBuiltInClass(CLSID_StdComponentCategoriesMgr, &CreateComInstance<CategoryManager>);
}
