/*
 * Turns class identifiers into objects. A mutex-guarded map of built-in creators is filled once,
 * on the first lookup, by the three Register*Classes functions, and it is asked first. Only when
 * it has no entry and the caller allows in-process servers does the code read the InprocServer32
 * path from the registry, load that module once and call its DllGetClassObject. Loaded modules are
 * cached by path in a second mutex-guarded map and never unloaded. CoGetClassObject wraps a
 * built-in creator in a small factory, while CoCreateInstance calls the creator directly or asks
 * the module's factory; CallModuleEntry reuses the same module loading.
 */
#include "platform/com/class_registry.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/com/object_root.h"
#include "platform/registry/registry.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/unique_fd.h"

namespace {

// Shared by registration and lookups; the lock is held only for a single map operation.
struct Table {
    std::mutex lock;
    std::map<GUID, BuiltInCreator> classes;
};

Table& BuiltIns() {
    // A function-local static is built when first reached, so it exists for any caller regardless
    // of the order in which files initialize.
    static Table table;
    return table;
}

void EnsureBuiltInClasses() {
    static std::once_flag once;
    // Runs before the table lock is taken, because RegisterComClasses adds through
    // RegisterBuiltInClass, which takes that lock itself.
    std::call_once(once, [] {
        RegisterDesClasses();
        RegisterComClasses();
        RegisterMediaDetClasses();
    });
}

BuiltInCreator FindBuiltIn(REFCLSID clsid) {
    EnsureBuiltInClasses();
    Table& t = BuiltIns();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.classes.find(clsid);
    // The creator is returned by value so it runs after the lock is released.
    return it != t.classes.end() ? it->second : nullptr;
}

// Modules loaded for their classes stay loaded: objects and class objects they handed out may live
// anywhere in the process.
struct Modules {
    std::mutex lock;
    std::map<std::string, void*> loaded;
};

Modules& LoadedModules() {
    static Modules modules;
    return modules;
}

// Whether the file at path may be handed to the dynamic linker: a regular file (opened without blocking,
// so a pipe is never waited on) that, when it is a 64-bit ELF file, holds every byte its loadable parts
// name. The linker maps those parts without looking at the file's size, and a page past its end ends the
// process when first touched. Anything else is left for the linker to refuse.
bool WholeModuleFile(const std::string& path) {
    platform::UniqueFd fd(platform::OpenRegularFile(path));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0) {
        return false;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    Elf64_Ehdr header{};
    if (::pread(fd.Get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        return true;
    }
    // The checks subtract instead of adding so nothing wraps; with size 4096, e_phoff 4000 and
    // e_phnum 2, the table needs 112 bytes but only 96 remain, so the file is refused.
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phoff > size ||
        uint64_t{header.e_phnum} * sizeof(Elf64_Phdr) > size - header.e_phoff) {
        return false;
    }
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr part{};
        if (::pread(fd.Get(), &part, sizeof part, static_cast<off_t>(header.e_phoff + i * sizeof part)) !=
            static_cast<ssize_t>(sizeof part)) {
            return false;
        }
        // Only PT_LOAD parts are mapped, so only they are checked; p_offset is tested first so
        // size - p_offset cannot wrap.
        if (part.p_type == PT_LOAD && (part.p_offset > size || part.p_filesz > size - part.p_offset)) {
            return false;
        }
    }
    return true;
}

HRESULT LoadModule(const std::string& path, void** handle) {
    if (path.empty()) {
        return CO_E_DLLNOTFOUND; // dlopen("") would answer the program itself
    }
    Modules& m = LoadedModules();
    // Held across the check, the dlopen and the insert, so two threads asking for the same path
    // load and record it once.
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.loaded.find(path);
    if (it == m.loaded.end()) {
        if (!WholeModuleFile(path)) {
            return CO_E_DLLNOTFOUND;
        }
        // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here as
        // CO_E_DLLNOTFOUND; RTLD_LOCAL keeps the module's symbols out of later lookups by other
        // modules.
        void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            return CO_E_DLLNOTFOUND;
        }
        it = m.loaded.emplace(path, h).first;
    }
    *handle = it->second;
    return S_OK;
}

// Fn is a function type and the dlsym result is cast straight to it, so the export's real
// signature must match it.
template <class Fn> HRESULT FindEntry(const std::string& path, const char* entry, Fn** fn) {
    void* module = nullptr;
    if (HRESULT hr = LoadModule(path, &module); FAILED(hr)) {
        return hr;
    }
    void* symbol = ::dlsym(module, entry);
    if (symbol == nullptr) {
        return CO_E_ERRORINDLL;
    }
    *fn = reinterpret_cast<Fn*>(symbol);
    return S_OK;
}

// The module path registered for clsid.
HRESULT InprocServerPath(REFCLSID clsid, std::string* path) {
    std::string key = "CLSID\\" + GuidToRegistryString(clsid) + "\\InprocServer32";
    // A null value name reads the key's default value.
    LSTATUS st = RegReadString(HKEY_CLASSES_ROOT, key, nullptr, path);
    if (st == ERROR_FILE_NOT_FOUND) {
        return REGDB_E_CLASSNOTREG;
    }
    // Any other read failure is reported as REGDB_E_READREGDB.
    return st == ERROR_SUCCESS ? S_OK : REGDB_E_READREGDB;
}

HRESULT RegisteredClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    std::string path;
    if (HRESULT hr = InprocServerPath(clsid, &path); FAILED(hr)) {
        return hr;
    }
    using GetClassObjectFn = HRESULT(REFCLSID, REFIID, void**);
    GetClassObjectFn* getClassObject = nullptr;
    if (HRESULT hr = FindEntry(path, "DllGetClassObject", &getClassObject); FAILED(hr)) {
        return hr;
    }
    return getClassObject(clsid, riid, ppv);
}

// Hands out a built-in class through the class-object protocol.
class BuiltInFactory : public ComObjectRoot, public IClassFactory {
public:
    using Interfaces = InterfaceList<IClassFactory>;
    explicit BuiltInFactory(BuiltInCreator create) : create_(create) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        // *ppv is cleared first, so a creator that fails without touching it still leaves null.
        return create_(outer, riid, ppv);
    }
    // Built-in classes live in the program rather than in a loaded module, so there is nothing to
    // keep loaded.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    BuiltInCreator create_;
};

} // namespace

void RegisterBuiltInClass(REFCLSID clsid, BuiltInCreator create) {
    Table& t = BuiltIns();
    std::lock_guard<std::mutex> guard(t.lock);
    // operator[] replaces an existing entry, which is what makes a second registration win.
    t.classes[clsid] = create;
}

void UnregisterBuiltInClass(REFCLSID clsid) {
    // Filling the table first keeps a later first lookup from adding back the class just removed.
    EnsureBuiltInClasses();
    Table& t = BuiltIns();
    std::lock_guard<std::mutex> guard(t.lock);
    t.classes.erase(clsid);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    BuiltInCreator create = FindBuiltIn(clsid);
    // A built-in clsid never falls back to the registry: with context CLSCTX_LOCAL_SERVER, 4 & 3
    // is 0 and the call reports REGDB_E_CLASSNOTREG.
    if (create != nullptr && (context & CLSCTX_INPROC) != 0) {
        return create(outer, riid, ppv);
    }
    if (create != nullptr || (context & CLSCTX_INPROC_SERVER) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    ComPtr<IClassFactory> factory;
    if (HRESULT hr = RegisteredClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddress());
        FAILED(hr)) {
        return hr;
    }
    // Covers a module that reports success but hands back no factory.
    if (!factory) {
        return CO_E_ERRORINDLL;
    }
    return factory->CreateInstance(outer, riid, ppv);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // Only local in-process creation is served, so any server information is refused.
    if (serverInfo != nullptr) {
        return E_INVALIDARG;
    }
    BuiltInCreator create = FindBuiltIn(clsid);
    if (create != nullptr && (context & CLSCTX_INPROC) != 0) {
        try {
            // Only an allocation failure is caught here and turned into E_OUTOFMEMORY.
            return MakeComObject<BuiltInFactory>(create)->QueryInterface(riid, ppv);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    if (create != nullptr || (context & CLSCTX_INPROC_SERVER) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    return RegisteredClassObject(clsid, riid, ppv);
}

HRESULT CallModuleEntry(const char* path, const char* entry) {
    if (path == nullptr || entry == nullptr) {
        return E_POINTER;
    }
    if (std::strcmp(entry, "DllRegisterServer") != 0 && std::strcmp(entry, "DllUnregisterServer") != 0 &&
        std::strcmp(entry, "DllCanUnloadNow") != 0) {
        // The allowed names are taken as exports that need no arguments, so the cast below to
        // HRESULT() matches them.
        return E_INVALIDARG; // only entries of this shape may be called blindly
    }
    using EntryFn = HRESULT();
    EntryFn* fn = nullptr;
    if (HRESULT hr = FindEntry(path, entry, &fn); FAILED(hr)) {
        return hr;
    }
    return fn();
}
