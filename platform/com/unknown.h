// The base COM interfaces. Interfaces are pure-virtual structs in slot order with no virtual
// destructor, so documented slot numbers stay true.
#pragma once

#include "platform/com/guid.h"

// Every interface derives from this struct, so these three methods fill slots 0 to 2 and a derived
// struct's first method is slot 3. Adding or reordering a virtual here shifts every later slot of
// every derived interface.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0; // slot 0
    virtual ULONG AddRef() = 0;                                   // slot 1
    virtual ULONG Release() = 0;                                  // slot 2
};
ZT_DEFINE_IID(IUnknown, "00000000-0000-0000-C000-000000000046");

// Declared only, since the interfaces here use them through pointers.
struct ITypeInfo;
struct VARIANT;

// rgvarg holds cArgs arguments, and rgdispidNamedArgs holds the cNamedArgs dispatch ids of those
// passed by name.
struct DISPPARAMS {
    VARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    HRESULT scode;
};

// Its four methods take slots 3 to 6, after IUnknown's three.
struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;                                        // slot 3
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;               // slot 4
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0; // 5
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excepInfo, UINT* argErr) = 0; // slot 6
};
ZT_DEFINE_IID(IDispatch, "00020400-0000-0000-C000-000000000046");

// Its two methods take slots 3 and 4, after IUnknown.
struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0; // slot 3
    virtual HRESULT LockServer(BOOL lock) = 0;                                    // slot 4
};
ZT_DEFINE_IID(IClassFactory, "00000001-0000-0000-C000-000000000046");
