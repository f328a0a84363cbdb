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

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);

// Each part of the platform that serves built-in classes adds them here; called once, on first use.
void RegisterDesClasses();
