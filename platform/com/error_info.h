// COM's error information: an object that fails a call may leave a description of what went wrong for
// the thread that called it (SetErrorInfo), which that caller takes after the failure (GetErrorInfo).
// A host clears the slot before a call and reads it only when the call failed.
//
// The slot is one per thread for the whole process, however many modules carry a copy of this code: a
// program that exports ZtErrorInfoSlot (the zelto tool does) lends its slot to every module it loads;
// without it each copy keeps its own.
#pragma once

#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* guid) = 0;                // slot 3
    virtual HRESULT GetSource(BSTR* source) = 0;            // slot 4
    virtual HRESULT GetDescription(BSTR* description) = 0;  // slot 5
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;        // slot 6
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0; // slot 7
};
ZT_DEFINE_IID(IErrorInfo, "1CF2B120-547D-101B-8E65-08002B2BD119");

struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID guid) = 0;                // slot 3
    virtual HRESULT SetSource(LPOLESTR source) = 0;           // slot 4
    virtual HRESULT SetDescription(LPOLESTR description) = 0; // slot 5
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;       // slot 6
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;    // slot 7
};
ZT_DEFINE_IID(ICreateErrorInfo, "22F03340-547D-101B-8E65-08002B2BD119");

// A new, empty error object (it answers IErrorInfo too).
HRESULT CreateErrorInfo(ICreateErrorInfo** created);
// Puts info (which may be null) in the calling thread's slot, releasing what was there.
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Takes the calling thread's error object and empties the slot: S_OK with it, or S_FALSE and null.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);

// Leaves description as the calling thread's error information and answers hr, for a method that fails:
//     return ReportError(E_OUTOFMEMORY, L"not enough free space ...");
HRESULT ReportError(HRESULT hr, std::wstring_view description);
// The description of the calling thread's error information, taken from the slot; empty when none.
std::wstring TakeErrorDescription();
