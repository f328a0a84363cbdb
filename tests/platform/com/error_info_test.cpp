// COM's error information: a description left for the calling thread, taken once.
#include "platform/com/error_info.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/com/com_ptr.h"

namespace {

TEST(ErrorInfo, TheCallersThreadTakesTheDescriptionOnce) {
    // Clears any description left on this thread by earlier tests, so the first GetErrorInfo finds
    // none.
    SetErrorInfo(0, nullptr);
    // Pre-set to a non-null value to prove that S_FALSE also writes null.
    IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);

    // ReportError returns the HRESULT it was given, so it can be the value of a return statement.
    EXPECT_EQ(ReportError(E_OUTOFMEMORY, L"not enough free space in /tmp/x: 3 MB needed"), E_OUTOFMEMORY);
    // Another thread has a slot of its own.
    std::wstring elsewhere = L"stale";
    // A fresh thread has nothing to take, and the description stays with the thread that reported
    // it.
    std::thread([&] { elsewhere = TakeErrorDescription(); }).join();
    EXPECT_EQ(elsewhere, L"");
    EXPECT_EQ(TakeErrorDescription(), L"not enough free space in /tmp/x: 3 MB needed");
    EXPECT_EQ(TakeErrorDescription(), L"") << "taken once";

    // A newer description replaces the older; clearing leaves none.
    ReportError(E_FAIL, L"first");
    ReportError(E_FAIL, L"second");
    EXPECT_EQ(TakeErrorDescription(), L"second");
    ReportError(E_FAIL, L"cleared");
    // Passing null discards a pending description without anyone taking it.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(TakeErrorDescription(), L"");
}

TEST(ErrorInfo, TheObjectKeepsWhatItWasGiven) {
    ComPtr<ICreateErrorInfo> created;
    ASSERT_EQ(CreateErrorInfo(created.ReleaseAndGetAddressOf()), S_OK);
    const GUID iid = MakeGuid("{6F1C2A10-3B7D-4C55-9E21-0A4B5C6D7E80}");
    wchar_t source[] = L"K73003_Orvo3_MSlow.Orvo3_MSlow";
    wchar_t description[] = L"d\u00e9j\u00e0";
    created->SetGUID(iid);
    created->SetSource(source);
    created->SetDescription(description);
    created->SetHelpContext(7);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(created.As(&info), S_OK);
    GUID guid{};
    // One BStr receives each getter's result in turn through Out().
    BStr text;
    DWORD context = 0;
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, iid);
    EXPECT_EQ(info->GetSource(text.Out()), S_OK);
    EXPECT_EQ(text.Str(), source);
    EXPECT_EQ(info->GetDescription(text.Out()), S_OK);
    EXPECT_EQ(text.Str(), description);
    EXPECT_EQ(info->GetHelpFile(text.Out()), S_OK);
    // A help file that was never set comes back as a null BSTR with S_OK, not as an error.
    EXPECT_TRUE(text.IsNull());
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 7u);
    EXPECT_EQ(info->GetDescription(nullptr), E_POINTER);
}

} // namespace
