#include "platform/com/class_registry.h"

#include <map>
#include <mutex>

namespace {

struct Table {
    std::mutex lock;
    std::map<GUID, BuiltInCreator> classes;
};

Table& BuiltIns() {
    static Table table;
    return table;
}

void EnsureBuiltInClasses() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterDesClasses(); });
}

} // namespace

void RegisterBuiltInClass(REFCLSID clsid, BuiltInCreator create) {
    Table& t = BuiltIns();
    std::lock_guard<std::mutex> guard(t.lock);
    t.classes[clsid] = create;
}

void UnregisterBuiltInClass(REFCLSID clsid) {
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
    EnsureBuiltInClasses();
    BuiltInCreator create = nullptr;
    {
        Table& t = BuiltIns();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.classes.find(clsid);
        if (it != t.classes.end()) {
            create = it->second;
        }
    }
    if (create != nullptr && (context & CLSCTX_INPROC) != 0) {
        return create(outer, riid, ppv);
    }
    return REGDB_E_CLASSNOTREG;
}
