/*
 * Checks the platform's basic COM pieces: GUID text parsing and printing, BSTR allocation and
 * length, VARIANT copying and clearing, ComPtr reference counting and HRESULT naming. Each test
 * frees what it allocates, so the tests do not depend on one another.
 */
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"

namespace {

constexpr GUID kSample = MakeGuid("{28122E12-6C9A-46DF-BE10-940E21A12237}");

TEST(Guid, RegistryTextRoundTripsInUpperCase) {
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
    EXPECT_STREQ(text, L"{28122E12-6C9A-46DF-BE10-940E21A12237}");
    GUID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, kSample);
    // StringFromCLSID allocates its text with the COM task allocator, so it must be freed with
    // CoTaskMemFree.
    CoTaskMemFree(text);
}

TEST(Guid, ParsesEitherLetterCaseAndRejectsMalformedText) {
    struct Case {
        const wchar_t* text;
        HRESULT hr;
    };
    // The rejected rows lack braces, hold a non-hex digit, or move a dash, and the empty string is
    // rejected too.
    const Case cases[] = {
        {L"{28122e12-6c9a-46df-be10-940e21a12237}", S_OK},
        {L"{28122E12-6C9A-46df-BE10-940E21a12237}", S_OK},
        {L"28122E12-6C9A-46DF-BE10-940E21A12237", CO_E_CLASSSTRING},
        {L"{28122E12-6C9A-46DF-BE10-940E21A1223G}", CO_E_CLASSSTRING},
        {L"{28122E12-6C9A-46DF-BE10940E21A122371}", CO_E_CLASSSTRING},
        {L"", CO_E_CLASSSTRING},
    };
    for (const Case& c : cases) {
        // Pre-set to kSample so the check below proves that a failed parse writes GUID_NULL rather
        // than leaving the output as it was.
        GUID g = kSample;
        EXPECT_EQ(CLSIDFromString(c.text, &g), c.hr) << c.text;
        EXPECT_EQ(g, c.hr == S_OK ? kSample : GUID_NULL) << c.text;
    }
}

TEST(Bstr, NullAndEmptyStayDistinct) {
    BSTR empty = SysAllocString(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    // A null BSTR has length 0 like an empty one, but SysAllocString(nullptr) gives null, not an
    // empty string.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(empty);
    SysFreeString(nullptr);

    // SysAllocStringLen copies exactly the given count, so the embedded NUL is kept and counted: 3
    // characters, 3 × sizeof(OLECHAR) bytes.
    BSTR withNul = SysAllocStringLen(L"a\0b", 3);
    EXPECT_EQ(SysStringLen(withNul), 3u);
    EXPECT_EQ(SysStringByteLen(withNul), 3 * sizeof(OLECHAR));
    SysFreeString(withNul);
}

TEST(Variant, CopyDuplicatesTheStringAndClearFreesIt) {
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(L"Duration");
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // VariantCopy allocates a separate BSTR for b, which is why clearing a below leaves b's text
    // intact.
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_STREQ(b.bstrVal, L"Duration");
    VariantClear(&a);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_STREQ(b.bstrVal, L"Duration");
    VariantClear(&b);
}

struct Counted : IUnknown {
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // Release never deletes because obj lives on the stack; the tests only observe the count.
    ULONG Release() override { return --refs; }
};

TEST(ComPtr, HoldsExactlyOneReference) {
    Counted obj;
    {
        ComPtr<IUnknown> p(&obj);
        EXPECT_EQ(obj.refs, 2u);
        ComPtr<IUnknown> q = p;
        EXPECT_EQ(obj.refs, 3u);
        ComPtr<IUnknown> r = std::move(q);
        // A move hands q's reference to r without AddRef, so the count stays at 3.
        EXPECT_EQ(obj.refs, 3u);
        IUnknown* out = nullptr;
        p.CopyTo(&out);
        EXPECT_EQ(obj.refs, 4u);
        out->Release();
    }
    // Leaving the scope releases p and r, bringing the count back to its starting 1.
    EXPECT_EQ(obj.refs, 1u);
}

TEST(HResult, NamesKnownValuesAndPrintsOthers) {
    EXPECT_STREQ(HResultName(E_OUTOFMEMORY), "E_OUTOFMEMORY");
    EXPECT_STREQ(HResultName(S_FALSE), "S_FALSE");
    // A value with no known name is printed as 0x followed by eight hex digits.
    EXPECT_STREQ(HResultName(MakeHResult(0x80001234u)), "0x80001234");
}

} // namespace
