// The style modules as a host meets them: registration into a private registry, objects created by
// class identifier through InprocServer32, their interfaces, the module's lock count and the details a
// style reports.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "api/style_interfaces.h"
#include "api/text_interfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/category_manager.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/registrar.h"
#include "platform/registry/registry.h"
#include "platform/win32/resources.h"
#include "support/guid_text.h"
#include "tests/platform/registry/temp_registry.h"
#include "variants/configuration.h"
#include "variants/style_server.h"

namespace {

std::string ModulePath(const Configuration& c) {
    return std::string(ZT_STYLES_DIR) + "/" + c.internalName + ".so";
}

// A class's registry path is CLSID, a backslash, and the identifier in GuidToRegistryString's
// form.
std::string ClassKey(REFCLSID clsid) {
    return "CLSID\\" + GuidToRegistryString(clsid);
}

// Reads the default value of a key under HKEY_CLASSES_ROOT. On any failed read it returns the
// marker <missing>, so a missing key shows up distinctly in a failure message.
std::string ReadDefault(const std::string& key) {
    std::string text;
    return RegReadString(HKEY_CLASSES_ROOT, key, nullptr, &text) == ERROR_SUCCESS ? text : "<missing>";
}

bool Contains(const std::vector<CLSID>& list, REFCLSID clsid) {
    return std::find(list.begin(), list.end(), clsid) != list.end();
}

// Each test gets its own temporary registry, with the K73003 module already registered into it.
// reg_ exists before SetUp runs, so the registration lands in the temporary registry and lives for
// the whole test.
class StyleModule : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = FindConfiguration("K73003_Orvo3_MSlow");
        ASSERT_NE(config_, nullptr);
        path_ = ModulePath(*config_);
        // Registration goes through the module's exported DllRegisterServer, called by name, as a
        // host would call it.
        ASSERT_EQ(CallModuleEntry(path_.c_str(), "DllRegisterServer"), S_OK);
    }

    TempRegistry reg_;
    const Configuration* config_ = nullptr;
    std::string path_;
};

TEST_F(StyleModule, RegistrationWritesTheClassesAndProgIds) {
    const std::string style = ClassKey(config_->styleClsid);
    const std::string text = ClassKey(config_->textClsid);
    const std::string libid = GuidToRegistryString(config_->libid);
    // Each class has a versioned .1 ProgID and a version-independent one whose CurVer names the .1
    // form. Both class keys point back to the module path through InprocServer32, and the type
    // library's linux key points to the same path.
    const struct {
        std::string key;
        std::string value;
    } expected[] = {
        {"K73003_Orvo3_MSlow.Orvo3_MSlow.1", "Orvo3_MSlow Class"},
        {"K73003_Orvo3_MSlow.Orvo3_MSlow.1\\CLSID", GuidToRegistryString(config_->styleClsid)},
        {"K73003_Orvo3_MSlow.Orvo3_MSlow", "Orvo3_MSlow Class"},
        {"K73003_Orvo3_MSlow.Orvo3_MSlow\\CLSID", GuidToRegistryString(config_->styleClsid)},
        {"K73003_Orvo3_MSlow.Orvo3_MSlow\\CurVer", "K73003_Orvo3_MSlow.Orvo3_MSlow.1"},
        {style, "Orvo3_MSlow Class"},
        {style + "\\ProgID", "K73003_Orvo3_MSlow.Orvo3_MSlow.1"},
        {style + "\\VersionIndependentProgID", "K73003_Orvo3_MSlow.Orvo3_MSlow"},
        {style + "\\InprocServer32", path_},
        {style + "\\TypeLib", libid},
        {style + "\\Implemented Categories", path_},
        {"K73003_Orvo3_MSlow.Orvo3_MSlowText.1", "Orvo3_MSlowText Class"},
        {"K73003_Orvo3_MSlow.Orvo3_MSlowText\\CurVer", "K73003_Orvo3_MSlow.Orvo3_MSlowText.1"},
        {text, "Orvo3_MSlowText Class"},
        {text + "\\ProgID", "K73003_Orvo3_MSlow.Orvo3_MSlowText.1"},
        {text + "\\InprocServer32", path_},
        {"TypeLib\\" + libid + "\\1.0", "K73003_Orvo3_MSlow 1.0 Type Library"},
        {"TypeLib\\" + libid + "\\1.0\\0\\linux", path_},
        {"Interface\\" + GuidToRegistryString(IID_IZTStyle) + "\\TypeLib", libid},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(ReadDefault(e.key), e.value) << e.key;
    }
    // Both classes must have a Programmable subkey; only its existence is checked.
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, style + "\\Programmable"));
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, text + "\\Programmable"));
    // No ThreadingModel value is written under InprocServer32, so this read must fail.
    std::string threading;
    EXPECT_NE(RegReadString(HKEY_CLASSES_ROOT, style + "\\InprocServer32", "ThreadingModel", &threading),
              ERROR_SUCCESS);
    // Interfaces outside the type library are not registered with it.
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "Interface\\" + GuidToRegistryString(IID_IZTMakeStat)));
    // Only interfaces described in the type library get an Interface entry, so IZTMakeStat and
    // IZTText2 have none even though the objects answer them.
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "Interface\\" + GuidToRegistryString(IID_IZTText2)));
}

TEST_F(StyleModule, BothClassesAreInTheStyleCategoryAndTheTextClassInItsOwn) {
    const std::vector<CLSID> styles = ListClassesOfCategory(CATID_ZeltoStyles);
    EXPECT_TRUE(Contains(styles, config_->styleClsid));
    EXPECT_TRUE(Contains(styles, config_->textClsid));
    const std::vector<CLSID> texts = ListClassesOfCategory(CATID_ZeltoTextObjects);
    EXPECT_EQ(texts, std::vector<CLSID>{config_->textClsid});
    // The category key has no default value; its description is stored under the value named 409
    // instead.
    EXPECT_EQ(ReadDefault("Component Categories\\" + GuidToRegistryString(CATID_ZeltoStyles)), "<missing>");
    std::string description;
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT,
                            "Component Categories\\" + GuidToRegistryString(CATID_ZeltoStyles), "409",
                            &description),
              ERROR_SUCCESS);
    EXPECT_EQ(description, "Zelto Styles");

    // Registering again changes nothing.
    ASSERT_EQ(CallModuleEntry(path_.c_str(), "DllRegisterServer"), S_OK);
    // Still two classes after the second registration, so registering again adds no duplicate
    // category entries.
    EXPECT_EQ(ListClassesOfCategory(CATID_ZeltoStyles).size(), 2u);
}

TEST_F(StyleModule, UnregistrationRemovesTheClassesAndKeepsTheCategory) {
    // Unregistration must remove the class keys, all four ProgIDs, the type library and the
    // interface entry, while leaving the shared CLSID key and the category's description.
    ASSERT_EQ(CallModuleEntry(path_.c_str(), "DllUnregisterServer"), S_OK);
    for (const std::string& key :
         {ClassKey(config_->styleClsid), ClassKey(config_->textClsid),
          std::string("K73003_Orvo3_MSlow.Orvo3_MSlow"), std::string("K73003_Orvo3_MSlow.Orvo3_MSlow.1"),
          std::string("K73003_Orvo3_MSlow.Orvo3_MSlowText"),
          std::string("K73003_Orvo3_MSlow.Orvo3_MSlowText.1"),
          "TypeLib\\" + GuidToRegistryString(config_->libid),
          "Interface\\" + GuidToRegistryString(IID_IZTStyle)}) {
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, key)) << key;
    }
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_TRUE(ListClassesOfCategory(CATID_ZeltoStyles).empty());
    EXPECT_TRUE(ListClassesOfCategory(CATID_ZeltoTextObjects).empty());
    std::string description;
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT,
                            "Component Categories\\" + GuidToRegistryString(CATID_ZeltoStyles), "409",
                            &description),
              ERROR_SUCCESS);
    void* p = nullptr;
    // With the class keys gone, CoCreateInstance can no longer find the module and fails with
    // REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstance(config_->styleClsid, nullptr, CLSCTX_ALL, IID_IZTStyle, &p),
              REGDB_E_CLASSNOTREG);
}

TEST_F(StyleModule, ObjectsAreCreatedByClassIdentifierAndAnswerTheirInterfaces) {
    // With no object alive, the module reports that it can be unloaded.
    ASSERT_EQ(CallModuleEntry(path_.c_str(), "DllCanUnloadNow"), S_OK);
    ComPtr<IZTStyle> style;
    // CoCreateInstance finds the module through the InprocServer32 path written by SetUp's
    // registration.
    ASSERT_EQ(CoCreateInstance(config_->styleClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZTStyle,
                               style.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IZTMakeStat> stat;
    EXPECT_EQ(style->QueryInterface(IID_IZTMakeStat, stat.ReleaseAndGetVoidAddress()), S_OK);
    ComPtr<IUnknown> unknown1, unknown2;
    EXPECT_EQ(style->QueryInterface(IID_IUnknown, unknown1.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(stat->QueryInterface(IID_IUnknown, unknown2.ReleaseAndGetVoidAddress()), S_OK);
    // COM identity: querying IUnknown from either interface must give the same pointer.
    EXPECT_EQ(unknown1.Get(), unknown2.Get()) << "one object behind both interfaces";
    // p is preset to a non-null value, so the check after the refusal shows that a failed
    // QueryInterface clears the out pointer; the same p is reused for the text object.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(style->QueryInterface(IID_IZTText, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    ComPtr<IZTText> text;
    ASSERT_EQ(CoCreateInstance(config_->textClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZTText,
                               text.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IZTText2> text2;
    EXPECT_EQ(text->QueryInterface(IID_IZTText2, text2.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(text->QueryInterface(IID_IZTStyle, &p), E_NOINTERFACE);
    EXPECT_EQ(text2->ConstructText(), S_OK);
    ULONG locale = 0;
    EXPECT_EQ(text2->GetLocale(&locale), S_OK);

    // Any live reference keeps the module loaded. Releasing the four style-side pointers still
    // leaves S_FALSE while the text object's two are held, and only after those does it report
    // S_OK.
    EXPECT_EQ(CallModuleEntry(path_.c_str(), "DllCanUnloadNow"), S_FALSE);
    style.Reset();
    stat.Reset();
    unknown1.Reset();
    unknown2.Reset();
    EXPECT_EQ(CallModuleEntry(path_.c_str(), "DllCanUnloadNow"), S_FALSE) << "the text object lives";
    text.Reset();
    text2.Reset();
    EXPECT_EQ(CallModuleEntry(path_.c_str(), "DllCanUnloadNow"), S_OK);

    // Another module's class is not served by this one.
    ComPtr<IClassFactory> factory;
    const Configuration* other = FindConfiguration("K71001_Orvo1_VSlow");
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    // RTLD_NOLOAD returns the handle of the module CoCreateInstance already loaded without loading
    // it again; a null handle would mean the module is not in the process.
    void* handle = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto get = reinterpret_cast<GetClassObject>(dlsym(handle, "DllGetClassObject"));
    ASSERT_NE(get, nullptr);
    // Another configuration's class identifier is refused with CLASS_E_CLASSNOTAVAILABLE, and a
    // null out pointer is refused with E_POINTER even for this module's own class.
    EXPECT_EQ(get(other->styleClsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(get(config_->styleClsid, IID_IClassFactory, nullptr), E_POINTER);
    // dlclose drops the extra reference that dlopen took.
    dlclose(handle);
}

// One row's expectations for a module in a given locale: the style id and the name and description
// it reports there.
struct DetailsCase {
    const char* module;
    UINT styleId;
    ULONG locale;
    const wchar_t* name;
    const wchar_t* description;
};

TEST(StyleModules, StyleDetailsOfSeveralConfigurations) {
    TempRegistry reg;
    const DetailsCase cases[] = {
        {"K73006_Orvo3_VFast", 73006, 0x409, L"Orvo3:  Very Fast",
         L"Modern, music-driven, very fast.  Emphasizes static shots."},
        {"K73006_Orvo3_VFast", 73006, 0x407, L"Orvo3: Sehr schnell",
         L"Modern, von der Musik gesteuert, sehr schnell.  Betont ruhige Einstellungen."},
        {"K71001_Orvo1_VSlow", 71001, 0x409, L"Orvo1: Very Slow", L"Modern, music-driven, very slow."},
        {"K71001_Orvo1_VSlow", 71001, 0x419, L"Орво1: Очень медленно",
         L"Современный, в ритме музыки, очень медленный."},
        {"K74004_Orvo4_MFast", 74004, 0x411, L"オルボ4：やや速い",
         L"モダンで音楽に合わせた、やや速いテンポ。  パン、ズーム、アクションショットを重視します。"},
        // A locale without a row answers English.
        {"K72002_Orvo2_Slow", 72002, 0x415, L"Orvo2: Slow",
         L"Modern, music-driven, slow.  Emphasizes people."},
    };
    // Every row creates a fresh object. One module may appear in several rows, so its registration
    // is repeated and must succeed again each time.
    for (const DetailsCase& k : cases) {
        SCOPED_TRACE(std::string(k.module) + " locale " + std::to_string(k.locale));
        const Configuration* c = FindConfiguration(k.module);
        ASSERT_NE(c, nullptr);
        const std::string path = ModulePath(*c);
        ASSERT_EQ(CallModuleEntry(path.c_str(), "DllRegisterServer"), S_OK);
        ComPtr<IZTStyle> style;
        ASSERT_EQ(CoCreateInstance(c->styleClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZTStyle,
                                   style.ReleaseAndGetVoidAddress()),
                  S_OK);
        // The locale chosen here decides which name and description GetStyleDetails returns; per
        // the last row, a locale without its own text falls back to English.
        ASSERT_EQ(style->SetLocale(k.locale), S_OK);
        UINT id = 0;
        BStr internalName, name, description, icon, sample;
        ASSERT_EQ(style->GetStyleDetails(&id, internalName.Out(), name.Out(), description.Out(), icon.Out(),
                                         sample.Out()),
                  S_OK);
        // Widens the narrow directory and module name char by char, so they can be compared with
        // the BSTR results.
        const std::wstring dir(ZT_STYLES_DIR, ZT_STYLES_DIR + std::strlen(ZT_STYLES_DIR));
        const std::wstring module(k.module, k.module + std::strlen(k.module));
        EXPECT_EQ(id, k.styleId);
        EXPECT_EQ(internalName.Str(), module);
        EXPECT_EQ(name.Str(), k.name);
        EXPECT_EQ(description.Str(), k.description);
        // Icon and sample live in a folder named after the module, inside the styles directory, as
        // <name>.bmp and <name>.wmv.
        EXPECT_EQ(icon.Str(), dir + L"/" + module + L"/" + module + L".bmp");
        EXPECT_EQ(sample.Str(), dir + L"/" + module + L"/" + module + L".wmv");
        BStr title, credits;
        ASSERT_EQ(style->GetDefaultText(title.Out(), credits.Out()), S_OK);
        // The default title is T, followed by the internal name without its first character,
        // followed by Text; for example, K73006_Orvo3_VFast gives T73006_Orvo3_VFastText.
        EXPECT_EQ(title.Str(), L"T" + module.substr(1) + L"Text");
        // Sets the locale back to 0x409 before the next row; the result is not checked.
        style->SetLocale(0x409);
    }
}

TEST(StyleModules, AllTwentyFourRegisterExportOnlyTheirEntryPointsAndHaveDataFolders) {
    TempRegistry reg;
    std::set<std::string> exported;
    for (const Configuration& c : kConfigurations) {
        SCOPED_TRACE(c.internalName);
        const std::string path = ModulePath(c);
        ASSERT_EQ(CallModuleEntry(path.c_str(), "DllRegisterServer"), S_OK);
        // InprocServer32 must hold exactly the path DllRegisterServer was called through.
        EXPECT_EQ(ReadDefault(ClassKey(c.styleClsid) + "\\InprocServer32"), path);
        struct stat st {};
        // Each module needs a data folder named after its internal name, beside the .so file.
        EXPECT_EQ(::stat((std::string(ZT_STYLES_DIR) + "/" + c.internalName).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));

        // Lists the module's defined dynamic symbols through an nm pipe; the unique_ptr's deleter
        // closes the pipe with pclose when the iteration ends.
        std::unique_ptr<FILE, int (*)(FILE*)> nm(::popen(("nm -D --defined-only " + path).c_str(), "r"),
                                                 ::pclose);
        ASSERT_NE(nm, nullptr);
        char line[512];
        while (std::fgets(line, sizeof line, nm.get()) != nullptr) {
            std::string symbol(line);
            // Keeps the text after the last space, which is the symbol name, then drops the
            // trailing newline. Symbols from all 24 modules go into one set, so a stray export
            // from any single module makes the set unequal.
            symbol = symbol.substr(symbol.rfind(' ') + 1);
            symbol.pop_back();
            exported.insert(symbol);
        }
    }
    EXPECT_EQ(exported, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                               "DllUnregisterServer"}));
    // Two classes per module in the styles category gives 48 across the 24 modules, and one text
    // class each gives 24 text objects.
    EXPECT_EQ(ListClassesOfCategory(CATID_ZeltoStyles).size(), 48u);
    EXPECT_EQ(ListClassesOfCategory(CATID_ZeltoTextObjects).size(), 24u);

    for (const Configuration& c : kConfigurations) {
        ASSERT_EQ(CallModuleEntry(ModulePath(c).c_str(), "DllUnregisterServer"), S_OK) << c.internalName;
    }
    EXPECT_TRUE(ListClassesOfCategory(CATID_ZeltoStyles).empty());
    // Once every module is unregistered, no TypeLib subkeys remain, so each module removed exactly
    // what it wrote.
    EXPECT_TRUE(RegSubKeyNames(HKEY_CLASSES_ROOT, "TypeLib").empty());
}

} // namespace

namespace {

// Why the category is written after the scripts: each script replaces its class key whole.
TEST(StyleServer, CategoryWrittenBeforeTheScriptsIsLostWithTheClassKey) {
    TempRegistry reg;
    const Configuration* c = FindConfiguration("K73003_Orvo3_MSlow");
    ASSERT_NE(c, nullptr);
    std::string block;
    ASSERT_TRUE(ReadModuleResourceBlock(ModulePath(*c), &block));
    std::string_view textScript;
    ASSERT_TRUE(FindResource(block, "REGISTRY", c->textScriptId, &textScript));

    // The text class enters the category first, and only then does its text script run with MODULE
    // set to the module path. The check that follows shows the script's rewrite of the class key
    // took the category entry with it.
    ASSERT_EQ(RegisterClassInCategory(c->textClsid), S_OK);
    ASSERT_EQ(RegistrarRun(textScript, {{"MODULE", ModulePath(*c)}}, true), S_OK);
    EXPECT_FALSE(Contains(ListClassesOfCategory(CATID_ZeltoStyles), c->textClsid));

    // RegisterStyleServer writes the category after running both scripts, so both classes end up
    // in it.
    ASSERT_EQ(RegisterStyleServer(*c, block, ModulePath(*c)), S_OK);
    EXPECT_TRUE(Contains(ListClassesOfCategory(CATID_ZeltoStyles), c->textClsid));
    EXPECT_TRUE(Contains(ListClassesOfCategory(CATID_ZeltoStyles), c->styleClsid));
}

} // namespace

namespace {

// A module's registration is one change: when its text script turns out malformed after its style
// script has been applied, nothing of either is in the registry.
TEST(StyleServer, RegistrationThatFailsPartWayWritesNothing) {
    TempRegistry reg;
    const Configuration* c = FindConfiguration("K73003_Orvo3_MSlow");
    ASSERT_NE(c, nullptr);
    std::string block;
    ASSERT_TRUE(ReadModuleResourceBlock(ModulePath(*c), &block));
    std::vector<ModuleResource> resources;
    ASSERT_TRUE(ParseResourceBlock(block, &resources));
    // Rebuilds a block in the ZTRSRC format, copying every resource except the text script, which
    // gets a script with an empty key name. Each byte count is recomputed, so the block still
    // parses and only the script itself is malformed.
    std::string damaged = "ZTRSRC 1\n";
    for (const ModuleResource& r : resources) {
        const bool textScript = r.type == "REGISTRY" && r.id == c->textScriptId;
        const std::string data =
            textScript ? "HKCR\n{\n    ForceRemove '' = s 'no name'\n}\n" : std::string(r.data);
        damaged +=
            r.type + " " + std::to_string(r.id) + " " + std::to_string(data.size()) + "\n" + data + "\n";
    }
    // The failure comes after the style script has run, yet no CLSID subkey and no category entry
    // may remain.
    EXPECT_TRUE(FAILED(RegisterStyleServer(*c, damaged, ModulePath(*c))));
    EXPECT_TRUE(RegSubKeyNames(HKEY_CLASSES_ROOT, "CLSID").empty());
    EXPECT_TRUE(ListClassesOfCategory(CATID_ZeltoStyles).empty());

    // The module's own block registers as before.
    ASSERT_EQ(RegisterStyleServer(*c, block, ModulePath(*c)), S_OK);
    EXPECT_TRUE(Contains(ListClassesOfCategory(CATID_ZeltoStyles), c->styleClsid));
}

} // namespace
