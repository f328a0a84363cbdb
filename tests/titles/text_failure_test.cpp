// No exception leaves the text object: every allocation of a rendering and of a composition is made to
// fail in turn, and each call answers an HRESULT, after which the object still renders.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/platform/registry/temp_registry.h"
#include "tests/titles/text_fixture.h"

namespace {

// The allocation, counted from 0 after arming, that fails; -1 when none does.
std::atomic<long> g_failingAllocation{-1};
std::atomic<bool> g_failed{false};

void* Allocate(std::size_t size) {
    if (g_failingAllocation.load() >= 0 && g_failingAllocation.fetch_sub(1) == 0) {
        g_failed = true;
        return nullptr;
    }
    return std::malloc(size != 0 ? size : 1);
}

} // namespace

// This test program's allocator can be told to fail; everything else allocates as usual.
void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using titles_test::DataFolder;

// Runs call with the n-th allocation failing, for n = 0, 1, ... until a run meets no failure.
template <class Call> int SweepAllocations(Call call) {
    for (long n = 0; n < 100000; ++n) {
        g_failed = false;
        g_failingAllocation = n;
        const HRESULT hr = call();
        g_failingAllocation = -1;
        if (!g_failed) {
            EXPECT_EQ(hr, S_OK);
            return static_cast<int>(n);
        }
        EXPECT_TRUE(hr == S_OK || FAILED(hr)) << "allocation " << n << ": " << HResultName(hr);
    }
    ADD_FAILURE() << "the sweep did not end";
    return -1;
}

TEST(TextObjectFailures, NoExceptionLeavesTheHostsCalls) {
    TempRegistry registry;
    DataFolder data;
    data.WriteStyle("Title", titles_test::Style(
                                 "<audioclip value=\"none.wav\"/><background type=\"image\" value=\"x.png\"/>"
                                 "<text><anim type=\"fadein\"/><anim type=\"typewriter\"/>"
                                 "<anim type=\"zoomin\"/><anim type=\"colorreverse\"/>"
                                 "<param name=\"Outline\" value=\"2\"/></text>"));
    data.Write("x.png", "picture");
    auto text = data.NewText();
    ASSERT_EQ(text->SetParamType(ZT_TEXT_PARAM_TITLE), S_OK);

    int allocations = SweepAllocations([&] {
        IAMTimeline* raw = nullptr;
        const HRESULT hr = text->RenderText(&raw, 0);
        if (raw != nullptr) {
            raw->Release();
        }
        return hr;
    });
    EXPECT_GT(allocations, 10) << "the sweep reached the rendering";
    allocations = SweepAllocations([&] {
        BStr font;
        return text->GetFont(font.Out());
    });
    EXPECT_GT(allocations, 3);
    SweepAllocations([&] {
        BStr name;
        return text->GetInfo(name.Out(), nullptr, nullptr);
    });

    IAMTimeline* raw = nullptr;
    EXPECT_EQ(text->RenderText(&raw, 0), S_OK);
    ASSERT_NE(raw, nullptr);
    raw->Release();
}

} // namespace
