// Component categories: the system's category manager (ICatRegister) and the lookup hosts use to find
// the classes of a category. Everything lives under HKEY_CLASSES_ROOT:
//   Component Categories\{catid}             value "<lcid in hex>" = description
//   CLSID\{clsid}\Implemented Categories\{catid}
//   CLSID\{clsid}\Required Categories\{catid}
#pragma once

#include <vector>

#include "platform/com/unknown.h"

struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    OLECHAR szDescription[128];
};

struct ICatRegister : IUnknown {
    virtual HRESULT RegisterCategories(ULONG count, CATEGORYINFO* categories) = 0;                 // slot 3
    virtual HRESULT UnRegisterCategories(ULONG count, CATID* catids) = 0;                          // slot 4
    virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;   // slot 5
    virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0; // slot 6
    virtual HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;    // slot 7
    virtual HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;  // slot 8
};
ZT_DEFINE_IID(ICatRegister, "0002E012-0000-0000-C000-000000000046");

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = MakeGuid("0002E005-0000-0000-C000-000000000046");

// The classes registered as implementing catid, in registry order. The category key below a class is
// matched whatever its letter case (registry scripts write it in lower case).
std::vector<CLSID> ListClassesOfCategory(REFGUID catid);
