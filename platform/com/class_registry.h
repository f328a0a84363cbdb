// Creating objects by class identifier: the platform's own in-process classes from a built-in
// table, every other class through the registry's InprocServer32 module.
#pragma once

#include "platform/com/unknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

// Makes a new object of a built-in class and answers riid on it (one reference for the caller).
using BuiltInCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

// Serves clsid in-process from now on; a second registration of the same class replaces the first.
void RegisterBuiltInClass(REFCLSID clsid, BuiltInCreator create);
// Takes a class out of the built-in table (tests use it to show a class that is not there).
void UnregisterBuiltInClass(REFCLSID clsid);

// A built-in class first; otherwise, for in-process servers, the module named by the default value of
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loaded once and kept, asked through its exported
// DllGetClassObject. REGDB_E_CLASSNOTREG when no such key, CO_E_DLLNOTFOUND when the module does not
// load, CO_E_ERRORINDLL when it exports no DllGetClassObject.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
// The class object of clsid, found the same way; serverInfo must be null.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid, void** ppv);

// Loads the module at path (it stays loaded) and calls its exported DllRegisterServer,
// DllUnregisterServer or DllCanUnloadNow; E_INVALIDARG for any other entry name.
HRESULT CallModuleEntry(const char* path, const char* entry);

// Each part of the platform that serves built-in classes adds them here; called once, on first use.
void RegisterDesClasses();
void RegisterComClasses();
void RegisterMediaDetClasses();
