/*
 * Tests the machinery that turns a plain class into a COM object. MakeComObject wraps Twin in
 * ComObject<Twin>, whose QueryInterface answers only the interfaces in Twin::Interfaces, and an
 * object map entry built with ClassObjectOf<Twin> yields a class factory through
 * GetClassObjectFromMap. g_alive counts live Twin instances and ModuleLockCount counts module
 * locks. The fixture records the lock count before each test, and TearDown checks that every
 * object and lock taken was given back.
 */
#include "platform/com/object_root.h"

#include <gtest/gtest.h>

struct IFirst : IUnknown {
    virtual LONG First() = 0;
};
ZT_DEFINE_IID(IFirst, "0C5D0B71-62C1-4E0F-8C53-6E5A3A0B1F01");
struct ISecond : IUnknown {
    virtual LONG Second() = 0;
};
ZT_DEFINE_IID(ISecond, "0C5D0B71-62C1-4E0F-8C53-6E5A3A0B1F02");
// It has an IID but is left out of Twin's interface list, so queries for it must fail.
struct INotAnswered : IUnknown {};
ZT_DEFINE_IID(INotAnswered, "0C5D0B71-62C1-4E0F-8C53-6E5A3A0B1F03");

namespace {

int g_alive = 0;

// Twin derives from both interfaces, but only what Interfaces lists is answered by QueryInterface.
class Twin : public ComObjectRoot, public IFirst, public ISecond {
public:
    using Interfaces = InterfaceList<IFirst, ISecond>;
    Twin() { ++g_alive; }
    ~Twin() { --g_alive; }
    LONG First() override { return 1; }
    LONG Second() override { return 2; }
};

constexpr CLSID kTwinClass = MakeGuid("0C5D0B71-62C1-4E0F-8C53-6E5A3A0B1F10");
// Maps kTwinClass to Twin's class-object maker, so any other CLSID looked up in this map finds
// nothing.
const ObjectMapEntry kMap[] = {{&kTwinClass, &ClassObjectOf<Twin>}};

// Returns the IUnknown of p's object and releases it at once, so the caller gets no reference.
// Comparing two results shows whether two interface pointers belong to one object.
IUnknown* IdentityOf(IUnknown* p) {
    IUnknown* u = nullptr;
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u)), S_OK);
    u->Release();
    return u;
}

class ObjectRoot : public ::testing::Test {
protected:
    void SetUp() override { baseLocks_ = ModuleLockCount(); }
    void TearDown() override {
        EXPECT_EQ(g_alive, 0);
        EXPECT_EQ(ModuleLockCount(), baseLocks_);
    }
    LONG baseLocks_ = 0;
};

TEST_F(ObjectRoot, CreationTakesTheFirstReferenceAndTheLastReleaseDestroys) {
    ComPtr<ComObject<Twin>> twin = MakeComObject<Twin>();
    EXPECT_EQ(g_alive, 1);
    // A live object holds one module lock, which is given back when the object is destroyed.
    EXPECT_EQ(ModuleLockCount(), baseLocks_ + 1);
    EXPECT_EQ(twin->AddRef(), 2u) << "the count started at 0 and creation took one reference";
    EXPECT_EQ(twin->Release(), 1u);
    twin.Reset();
    EXPECT_EQ(g_alive, 0);
    EXPECT_EQ(ModuleLockCount(), baseLocks_);
}

TEST_F(ObjectRoot, QueryInterfaceAnswersTheListedInterfacesOfOneObject) {
    ComPtr<ComObject<Twin>> twin = MakeComObject<Twin>();
    ComPtr<IFirst> first;
    ComPtr<ISecond> second;
    ASSERT_EQ(twin.As(&first), S_OK);
    ASSERT_EQ(first.As(&second), S_OK);
    EXPECT_EQ(second->Second(), 2);
    EXPECT_EQ(IdentityOf(first.Get()), IdentityOf(second.Get()));

    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(twin->QueryInterface(IID_INotAnswered, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(twin->QueryInterface(IID_IFirst, nullptr), E_POINTER);
    EXPECT_EQ(twin->AddRef(), 4u) << "twin, first and second hold one reference each";
    twin->Release();
}

TEST_F(ObjectRoot, ClassFactoryCreatesRefusesAggregationAndLocksTheServer) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(GetClassObjectFromMap(kMap, kTwinClass, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(ModuleLockCount(), baseLocks_ + 1) << "a held class object keeps the module";

    ComPtr<ISecond> second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISecond, second.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(second->Second(), 2);
    EXPECT_EQ(g_alive, 1);
    second.Reset();

    // A separate Twin acts as the would-be outer object; Detach leaves it holding the one
    // reference that is released below.
    ComObject<Twin>* outer = MakeComObject<Twin>().Detach();
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(static_cast<IFirst*>(outer), IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    outer->Release();
    p = reinterpret_cast<void*>(1);
    // A new object is made for this request and destroyed once it answers no interface, as g_alive
    // then shows.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_INotAnswered, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g_alive, 0) << "an object that answered nothing is gone";

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(ModuleLockCount(), baseLocks_ + 1) << "LockServer keeps the module";
    ComPtr<IClassFactory> again;
    ASSERT_EQ(GetClassObjectFromMap(kMap, kTwinClass, IID_IClassFactory, again.ReleaseAndGetVoidAddress()),
              S_OK);
    // A second class object undoes the lock taken through the first, because the lock counts on
    // the module, not on the class object.
    EXPECT_EQ(again->LockServer(FALSE), S_OK);
    again.Reset();
    EXPECT_EQ(ModuleLockCount(), baseLocks_);

    void* none = reinterpret_cast<void*>(1);
    // IID_IFirst stands in for a CLSID that is absent from the map.
    EXPECT_EQ(GetClassObjectFromMap(kMap, IID_IFirst, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
}

} // namespace
