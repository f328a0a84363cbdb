// Registration of a module's type library, laid out as the system does it:
//   HKCR\TypeLib\{libid}\<major>.<minor>           = help string
//                         ...\<lcid>\linux          = module path
//                         ...\FLAGS                 = "0"
//                         ...\HELPDIR               = the module's folder
//   HKCR\Interface\{iid}                           = interface name
//                  ...\ProxyStubClsid, ProxyStubClsid32 = the automation marshaller
//                  ...\TypeLib                     = {libid}, value "Version" = "<major>.<minor>"
// Versions and the LCID are written in hex, as the system writes them.
#pragma once

#include <string>
#include <vector>

#include "platform/com/guid.h"

struct TypeLibInterface {
    IID iid;
    std::string name;
};

struct TypeLibCoclass {
    CLSID clsid;
    std::string name;
};

// What a module's type library describes. The coclasses are part of the description; their
// registration belongs to the registry scripts.
struct TypeLibInfo {
    GUID libid{};
    WORD majorVersion = 1;
    WORD minorVersion = 0;
    LCID lcid = 0;
    std::string name;       // "K73003_ORVO3_MSLOWLib"
    std::string helpString; // "K73003_Orvo3_MSlow 1.0 Type Library"
    std::string modulePath;
    std::vector<TypeLibInterface> interfaces;
    std::vector<TypeLibCoclass> coclasses;
};

HRESULT RegisterTypeLibrary(const TypeLibInfo& info);
// Removes that version of the library and the interfaces registered with it, and the library's key once
// no version is left. Nothing registered is not an error.
HRESULT UnRegisterTypeLibrary(REFGUID libid, WORD majorVersion, WORD minorVersion);
