// Classes served by modules found through the registry, and the calls a host tool makes on a module.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/com/category_manager.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/registry/registry.h"
#include "tests/common/child_process.h"
#include "tests/platform/com/sample_module.h"
#include "tests/platform/registry/temp_registry.h"

namespace {

// Path of the sample class's key under HKEY_CLASSES_ROOT, used to read, rewrite and delete its
// registration.
const std::string kSampleKey = "CLSID\\" + GuidToRegistryString(CLSID_Sample);

class ComModule : public ::testing::Test {
protected:
    // Each test starts from the module's own registration written into a fresh TempRegistry, so
    // the class key, its InprocServer32 path and its category entries are present.
    void SetUp() override { ASSERT_EQ(CallModuleEntry(ZT_SAMPLE_MODULE, "DllRegisterServer"), S_OK); }
    TempRegistry reg_;
};

TEST_F(ComModule, RegisteredClassIsCreatedFromItsModule) {
    std::string path;
    ASSERT_EQ(RegReadString(HKEY_CLASSES_ROOT, kSampleKey + "\\InprocServer32", nullptr, &path),
              ERROR_SUCCESS);
    // The registered server path is the same path the test loads the module from, and it is what
    // CoCreateInstance loads.
    EXPECT_EQ(path, ZT_SAMPLE_MODULE);

    ComPtr<ISample> sample;
    ASSERT_EQ(
        CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_ISample, sample.ReleaseAndGetVoidAddress()),
        S_OK);
    LONG answer = 0;
    EXPECT_EQ(sample->Answer(&answer), S_OK);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(CallModuleEntry(ZT_SAMPLE_MODULE, "DllCanUnloadNow"), S_FALSE)
        << "an object of the module lives";
    // Releasing the only object lets the module report that it can be unloaded.
    sample.Reset();
    EXPECT_EQ(CallModuleEntry(ZT_SAMPLE_MODULE, "DllCanUnloadNow"), S_OK);

    // Pre-set to a non-null value so the check below proves a failed creation writes null into the
    // output.
    void* p = reinterpret_cast<void*>(1);
    // The address of a local serves only as a non-null outer unknown, which asks for aggregation
    // that the sample class refuses.
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, reinterpret_cast<IUnknown*>(&answer), CLSCTX_INPROC_SERVER,
                               IID_ISample, &p),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    // Only an in-process server is registered, so asking for a local server alone finds no class.
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_LOCAL_SERVER, IID_ISample, &p),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ComModule, ClassObjectKeepsTheModuleWhileHeldOrLocked) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_Sample, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(CallModuleEntry(ZT_SAMPLE_MODULE, "DllCanUnloadNow"), S_FALSE);
    // The lock must keep the module loaded after the last reference to the class object is dropped
    // below.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    // Detach followed by Release drops the last reference while keeping the raw pointer for the
    // unlock that follows.
    IClassFactory* raw = factory.Detach();
    raw->Release();
    EXPECT_EQ(CallModuleEntry(ZT_SAMPLE_MODULE, "DllCanUnloadNow"), S_FALSE);
    raw->LockServer(FALSE); // the class object lives as long as its module
    // With neither a reference nor a lock left, the module may unload.
    EXPECT_EQ(CallModuleEntry(ZT_SAMPLE_MODULE, "DllCanUnloadNow"), S_OK);
}

TEST_F(ComModule, RegistrationListsTheClassInItsCategoryAndUnregistrationRemovesIt) {
    EXPECT_EQ(ListClassesOfCategory(CATID_SampleStyles), std::vector<CLSID>{CLSID_Sample});

    // Unregistration removes the class key but keeps the shared CLSID key, which the registration
    // marks NoRemove.
    ASSERT_EQ(CallModuleEntry(ZT_SAMPLE_MODULE, "DllUnregisterServer"), S_OK);
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, kSampleKey));
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, "CLSID")) << "NoRemove";
    EXPECT_TRUE(ListClassesOfCategory(CATID_SampleStyles).empty());
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_ISample, &p), REGDB_E_CLASSNOTREG);
}

TEST_F(ComModule, BrokenRegistrationsGiveTheirErrors) {
    const struct {
        const char* what;
        const char* module; // null: no InprocServer32 key at all
        HRESULT hr;
    } cases[] = {
        {"no key", nullptr, REGDB_E_CLASSNOTREG},
        {"missing file", "/nonexistent/zelto/none.so", CO_E_DLLNOTFOUND},
        {"empty path", "", CO_E_DLLNOTFOUND},
        {"not a shared library", ZT_TEST_DATA_DIR, CO_E_DLLNOTFOUND},
        {"no DllGetClassObject", ZT_EMPTY_MODULE, CO_E_ERRORINDLL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no class key, so an InprocServer32 value from an earlier case
        // cannot carry over.
        RegDeleteTreeA(HKEY_CLASSES_ROOT, kSampleKey.c_str());
        ASSERT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, kSampleKey));
        if (c.module != nullptr) {
            ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, kSampleKey + "\\InprocServer32", nullptr, c.module),
                      ERROR_SUCCESS);
        }
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_ISample, &p), c.hr);
        EXPECT_EQ(p, nullptr);
    }
    // Once reg_ has been given the content "damaged\n", the class lookup fails with a read error
    // rather than with class-not-registered.
    reg_.Write("damaged\n");
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_ISample, &p), REGDB_E_READREGDB);
}

// A module file named by the registry comes from outside: a pipe, a device or a file cut short in the
// place of a module is one that cannot be loaded, said at once (a pipe would be waited on for ever, and
// the missing pages of a cut file would end the process when first touched).
TEST_F(ComModule, ModulesThatAreNoWholeFileAreNotLoaded) {
    // The real module is read whole so that the cut and header-only files below are prefixes of
    // it.
    std::ifstream in(ZT_SAMPLE_MODULE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 4096u);
    const std::string pipe = reg_.Dir() + "/pipe.so";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string cut = reg_.Dir() + "/cut.so";
    // Cut inside its first loadable part, where the dynamic linker finds what it reads first.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 8192);
    const std::string header = reg_.Dir() + "/header.so";
    // A very short prefix: it starts like the module but ends long before any loadable part.
    std::ofstream(header, std::ios::binary) << bytes.substr(0, 64);
    // Each candidate is tried in a child process, so a hang or a crash while loading cannot take
    // down the test run.
    for (const std::string& module : {pipe, std::string("/dev/zero"), cut, header}) {
        SCOPED_TRACE(module);
        ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, kSampleKey + "\\InprocServer32", nullptr, module),
                  ERROR_SUCCESS);
        const int result = RunInChild(
            [&] {
                void* p = nullptr;
                // Any result other than CO_E_DLLNOTFOUND means the loader got past the file, which
                // counts as a failure here.
                const bool created =
                    CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_ISample, &p) != CO_E_DLLNOTFOUND;
                // The direct module call is checked as well, because a host tool loads a module by
                // path rather than through the class lookup.
                const bool called = CallModuleEntry(module.c_str(), "DllRegisterServer") != CO_E_DLLNOTFOUND;
                return created || called ? 1 : 0;
            },
            20);
        // The message reads 142 as the wait being cut off, any other value above 128 as a crash,
        // and 1 as the file having loaded.
        EXPECT_EQ(result, 0) << (result == 142 ? "waited on" : result > 128 ? "crashed" : "loaded");
    }
}

TEST(ModuleEntry, ErrorsOfTheModuleCalls) {
    TempRegistry reg;
    // Covers each failure of the module call: no file, an exported name that is no module entry
    // point, a missing entry point and a null name.
    EXPECT_EQ(CallModuleEntry("/nonexistent/zelto/none.so", "DllRegisterServer"), CO_E_DLLNOTFOUND);
    EXPECT_EQ(CallModuleEntry(ZT_EMPTY_MODULE, "DllRegisterServer"), CO_E_ERRORINDLL);
    EXPECT_EQ(CallModuleEntry(ZT_EMPTY_MODULE, "ZtEmptyModuleMarker"), E_INVALIDARG);
    EXPECT_EQ(CallModuleEntry(ZT_SAMPLE_MODULE, nullptr), E_POINTER);
}

} // namespace
