/*
 * Exercises the standard component categories manager against a temporary registry: per-locale
 * category descriptions, classes listed under the categories they implement, required categories,
 * and their removal. SetUp gets an ICatRegister through CoCreateInstance. Because reg_ is declared
 * before cats_, the manager pointer is released before the temporary registry goes away. Results
 * are read back both directly from HKEY_CLASSES_ROOT and through ListClassesOfCategory.
 */
#include "platform/com/category_manager.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/registrar.h"
#include "platform/registry/registry.h"
#include "tests/platform/registry/temp_registry.h"

namespace {

constexpr CATID kStyles = MakeGuid("390F9E99-171D-4A3B-A185-A0E495BA86D0");
constexpr CATID kTexts = MakeGuid("FD8ABB6D-B549-4a66-94A9-3C360CD70490");
constexpr CLSID kStyle = MakeGuid("11111111-0000-0000-0000-000000000001");
constexpr CLSID kText = MakeGuid("11111111-0000-0000-0000-000000000002");
constexpr CLSID kScripted = MakeGuid("11111111-0000-0000-0000-000000000003");

class Categories : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC, IID_ICatRegister,
                                   cats_.ReleaseAndGetVoidAddress()),
                  S_OK);
    }
    HRESULT RegisterStyles(const wchar_t* description) {
        // The description is stored under a value named by the locale in hex without a prefix, so
        // 0x409 is read back with Description("409").
        CATEGORYINFO info{kStyles, 0x409, {}};
        // Copying one short of the array leaves the zero-initialized last element, so even an
        // over-long description stays terminated.
        std::wcsncpy(info.szDescription, description, std::size(info.szDescription) - 1);
        return cats_->RegisterCategories(1, &info);
    }
    // Returns "<missing>" so that an absent value can be told apart from an empty description.
    static std::string Description(const char* lcid) {
        std::string text;
        return RegReadString(HKEY_CLASSES_ROOT, "Component Categories\\" + GuidToRegistryString(kStyles),
                             lcid, &text) == ERROR_SUCCESS
                   ? text
                   : "<missing>";
    }
    TempRegistry reg_;
    ComPtr<ICatRegister> cats_;
};

TEST_F(Categories, ClassesAreListedUnderTheirCategoryWhateverTheKeyCase) {
    ASSERT_EQ(RegisterStyles(L"Zelto Styles"), S_OK);
    EXPECT_EQ(Description("409"), "Zelto Styles");
    CATID styles = kStyles;
    ASSERT_EQ(cats_->RegisterClassImplCategories(kText, 1, &styles), S_OK);
    ASSERT_EQ(cats_->RegisterClassImplCategories(kStyle, 1, &styles), S_OK);
    // Registry scripts write the category in lower case.
    ASSERT_EQ(RegistrarRun("HKCR { NoRemove CLSID { {11111111-0000-0000-0000-000000000003} { "
                           "'Implemented Categories' { {390f9e99-171d-4a3b-a185-a0e495ba86d0} "
                           "{fd8abb6d-b549-4a66-94a9-3c360cd70490} } } } }",
                           {}, true),
              S_OK);
    // A CLSID subkey whose name is not a GUID still carries the category, and the listing must
    // skip it rather than fail.
    ASSERT_EQ(RegEnsureKey(HKEY_CLASSES_ROOT,
                           "CLSID\\not a guid\\Implemented Categories\\" + GuidToRegistryString(kStyles)),
              ERROR_SUCCESS);

    // The expected order is ascending CLSID order, not registration order, since kText was
    // registered before kStyle.
    EXPECT_EQ(ListClassesOfCategory(kStyles), (std::vector<CLSID>{kStyle, kText, kScripted}));
    EXPECT_EQ(ListClassesOfCategory(kTexts), std::vector<CLSID>{kScripted});
    EXPECT_TRUE(ListClassesOfCategory(MakeGuid("99999999-0000-0000-0000-000000000000")).empty());

    ASSERT_EQ(cats_->UnRegisterClassImplCategories(kText, 1, &styles), S_OK);
    EXPECT_EQ(ListClassesOfCategory(kStyles), (std::vector<CLSID>{kStyle, kScripted}));
    EXPECT_FALSE(
        RegKeyExists(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToRegistryString(kText) + "\\Implemented Categories"))
        << "an empty list key goes";
    EXPECT_EQ(Description("409"), "Zelto Styles") << "the category itself stays";
}

TEST_F(Categories, DescriptionsPerLanguageAndTheirRemoval) {
    ASSERT_EQ(RegisterStyles(L"Zelto Styles"), S_OK);
    // The non-ASCII character is read back as its UTF-8 bytes, which is why the expected string
    // below is spelled in bytes.
    CATEGORYINFO german{kStyles, 0x407, L"Zelto-Stile \u00e4"};
    ASSERT_EQ(cats_->RegisterCategories(1, &german), S_OK);
    EXPECT_EQ(Description("407"), "Zelto-Stile \xC3\xA4");
    EXPECT_EQ(Description("409"), "Zelto Styles");

    CATID styles = kStyles;
    // Unregistering the category removes its descriptions; the check reads back the 409 one.
    ASSERT_EQ(cats_->UnRegisterCategories(1, &styles), S_OK);
    EXPECT_EQ(Description("409"), "<missing>");
    EXPECT_EQ(cats_->UnRegisterCategories(1, &styles), S_OK) << "removing an absent category is no error";
    // A null array is refused with E_POINTER even though the count is 1.
    EXPECT_EQ(cats_->RegisterCategories(1, nullptr), E_POINTER);
}

TEST_F(Categories, RequiredCategoriesHaveTheirOwnList) {
    CATID texts = kTexts;
    ASSERT_EQ(cats_->RegisterClassReqCategories(kStyle, 1, &texts), S_OK);
    const std::string key = "CLSID\\" + GuidToRegistryString(kStyle) + "\\Required Categories";
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, key + "\\" + GuidToRegistryString(kTexts)));
    // Required categories form a separate list, so a class that requires kTexts is not listed as
    // implementing it.
    EXPECT_TRUE(ListClassesOfCategory(kTexts).empty());
    ASSERT_EQ(cats_->UnRegisterClassReqCategories(kStyle, 1, &texts), S_OK);
    // Removing the last required category deletes the whole Required Categories key, not only its
    // subkey.
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, key));
}

} // namespace
