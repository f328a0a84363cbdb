// The host and the style address each other's methods by slot number. These tests pin every slot
// that a style or a host calls, and call a few through the raw table as a foreign binary would.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "api/analysis.h"
#include "api/host_interfaces.h"
#include "api/style_interfaces.h"
#include "api/text_interfaces.h"

namespace {

// Interfaces carry no virtual destructor: one would take two slots and shift every method after it.
template <class... T> constexpr bool NoVirtualDestructor = (!std::has_virtual_destructor_v<T> && ...);
// Every interface pinned below and every one a recording stub derives from is listed here, so
// giving any of them a virtual destructor stops the build rather than failing at run time.
static_assert(NoVirtualDestructor<IZTAppInfo, IZTUserPrefs, IZTSourceCollection, IZTMediaSource,
                                  IZTMediaSourceRotation, IZTPictureAnalysis, IZTMediaData, IZTStyleEvent,
                                  IVideoData, IMusicData, ISlice, ITimedData, IAudioInfo,
                                  IZTInterfaceObjectFactory, IZTStyle, IZTMakeStat, IZTText, IZTText2>);
// Records crossed by value keep their Windows layout.
static_assert(sizeof(_ZT_TEXT_DURATION) == 9 * 4);
// Compile-time checks, so a changed field or padding breaks the build before any record crosses
// between binaries.
static_assert(sizeof(_ZT_TIME_RANGE) == 8);
// SlotOf copies a member pointer into uintptr_t words, so a pointer must fill exactly one word.
static_assert(sizeof(uintptr_t) == sizeof(void*));

// The slot a pointer to a virtual member names, read from its Itanium ABI form (1 + byte offset).
template <class M> size_t SlotOf(M member) {
    // An Itanium member pointer is two words: the function word, then the adjustment added to
    // this; an ABI with another form stops the build here.
    static_assert(sizeof(M) == 2 * sizeof(uintptr_t));
    uintptr_t raw[2];
    // The copy is done with memcpy because a pointer to member cannot be cast to integers.
    std::memcpy(raw, &member, sizeof raw);
    // With 8-byte pointers, slot 6 is stored as 1 + 6 * 8 = 49; 49 % 8 is 1, and (49 - 1) / 8
    // gives 6 back.
    EXPECT_EQ(raw[0] % sizeof(void*), 1u) << "not a virtual member";
    // A nonzero adjustment means the member is reached through a base at another offset, so its
    // slot would count in that base's table and not in this one.
    EXPECT_EQ(raw[1], 0u) << "this-adjusting member";
    return (raw[0] - 1) / sizeof(void*);
}

// #member puts the member's text in the failure message, so a failed check names the method that
// moved.
#define EXPECT_SLOT(member, slot) EXPECT_EQ(SlotOf(&member), size_t{slot}) << #member

// The COM methods QueryInterface, AddRef and Release take slots 0 to 2 here, so each interface's
// own methods start at 3 or later.
TEST(SlotOrder, HostComInterfaces) {
    EXPECT_SLOT(IZTAppInfo::QueryInterface, 0);
    EXPECT_SLOT(IZTAppInfo::Release, 2);
    EXPECT_SLOT(IZTAppInfo::GetRefMusicDuration, 6);
    EXPECT_SLOT(IZTAppInfo::GetRefVideoDuration, 7);
    EXPECT_SLOT(IZTAppInfo::GetMediaData, 8);
    EXPECT_SLOT(IZTUserPrefs::GetRequestedDuration, 6);
    EXPECT_SLOT(IZTUserPrefs::GetShuffleLevel, 10);
    EXPECT_SLOT(IZTUserPrefs::GetRandomSeed, 12);
    EXPECT_SLOT(IZTUserPrefs::GetUserPrefFlags, 17);
    EXPECT_SLOT(IZTSourceCollection::GetSourceCount, 3);
    EXPECT_SLOT(IZTSourceCollection::GetSource, 4);
    EXPECT_SLOT(IZTMediaSource::GetType, 4);
    EXPECT_SLOT(IZTMediaSource::GetName, 8);
    EXPECT_SLOT(IZTMediaSource::GetCountExclusions, 18);
    EXPECT_SLOT(IZTMediaSource::GetHasSync, 26);
    EXPECT_SLOT(IZTMediaSourceRotation::GetRotation, 33);
    EXPECT_SLOT(IZTPictureAnalysis::GetRectCount, 38);
    EXPECT_SLOT(IZTPictureAnalysis::GetRect, 39);
    EXPECT_SLOT(IZTPictureAnalysis::GetMotionMode, 42);
    EXPECT_SLOT(IZTMediaData::GetVideoDPHandle, 10);
    EXPECT_SLOT(IZTMediaData::GetMusicDPHandle, 11);
    EXPECT_SLOT(IZTMediaData::GetInterfaceObjectFactory, 12);
    EXPECT_SLOT(IZTStyleEvent::Fire, 3);
}

// These objects do not start with QueryInterface: Release is in slot 1, with the slot before it
// filled as RecordingSeries fills Reserved0.
TEST(SlotOrder, AnalysisObjects) {
    EXPECT_SLOT(IVideoData::Release, 1);
    EXPECT_SLOT(IVideoData::SelectItem, 3);
    EXPECT_SLOT(IVideoData::GetItemCount, 5);
    EXPECT_SLOT(IVideoData::GetPhotoCount, 7);
    EXPECT_SLOT(IVideoData::GetFileNameLength, 8);
    EXPECT_SLOT(IVideoData::GetFileName, 9);
    EXPECT_SLOT(IVideoData::GetSliceCount, 12);
    EXPECT_SLOT(IVideoData::GetSlices, 13);
    EXPECT_SLOT(IVideoData::GetShotBoundaryCount, 14);
    EXPECT_SLOT(IVideoData::GetShotBoundaries, 15);
    EXPECT_SLOT(IVideoData::GetTotalVideoDuration, 16);
    EXPECT_SLOT(IVideoData::GetItemKind, 19);
    EXPECT_SLOT(IVideoData::IsVideo, 20);
    EXPECT_SLOT(IVideoData::GetHighlightCount, 21);
    EXPECT_SLOT(IVideoData::GetHighlights, 22);
    EXPECT_SLOT(IVideoData::GetUsableRangeCount, 23);
    EXPECT_SLOT(IVideoData::GetUsableRanges, 24);
    EXPECT_SLOT(IVideoData::GetItemStart, 25);
    EXPECT_SLOT(IVideoData::GetItemEnd, 26);
    EXPECT_SLOT(IVideoData::PrepareForConstruction, 28);

    EXPECT_SLOT(IMusicData::Release, 1);
    EXPECT_SLOT(IMusicData::GetDuration, 4);
    EXPECT_SLOT(IMusicData::FitToLength, 6);
    EXPECT_SLOT(IMusicData::SelectTrack, 8);
    EXPECT_SLOT(IMusicData::GetTrackCount, 10);
    EXPECT_SLOT(IMusicData::GetTrackValue, 11);
    EXPECT_SLOT(IMusicData::GetTrackFileNameLength, 12);
    EXPECT_SLOT(IMusicData::GetTrackFileName, 13);
    EXPECT_SLOT(IMusicData::GetTempoCurve, 16);
    EXPECT_SLOT(IMusicData::GetCutCandidates, 18);
    EXPECT_SLOT(IMusicData::GetEvents, 20);
    EXPECT_SLOT(IMusicData::GetLevelCurve, 26);
    EXPECT_SLOT(IMusicData::GetAudioInfo, 28);
    EXPECT_SLOT(IMusicData::GetPeaks, 29);
    EXPECT_SLOT(IMusicData::ApplyPrefDefault, 32);
    EXPECT_SLOT(IMusicData::ApplyPref10, 33);
    EXPECT_SLOT(IMusicData::ApplyPref20, 34);
    EXPECT_SLOT(IMusicData::ApplyPref100, 35);
    EXPECT_SLOT(IMusicData::SetLengthWithoutMusic, 36);

    EXPECT_SLOT(ISlice::Release, 1);
    EXPECT_SLOT(ISlice::GetStart, 3);
    EXPECT_SLOT(ISlice::GetEnd, 5);
    EXPECT_SLOT(ISlice::GetShortListCount, 9);
    EXPECT_SLOT(ISlice::GetShortList, 10);
    EXPECT_SLOT(ISlice::GetComponentValueCount, 11);
    EXPECT_SLOT(ISlice::GetDescriptorCount, 12);
    EXPECT_SLOT(ISlice::GetComponentValues, 13);
    EXPECT_SLOT(ISlice::GetDescriptor, 14);
    EXPECT_SLOT(ISlice::SetValueA, 18);
    EXPECT_SLOT(ISlice::SetValueB, 19);
    EXPECT_SLOT(ISlice::SetValueC, 20);
    EXPECT_SLOT(ISlice::SetRandomPair, 21);

    EXPECT_SLOT(ITimedData::Release, 1);
    EXPECT_SLOT(ITimedData::ValueAt, 4);
    EXPECT_SLOT(ITimedData::GetPoint, 5);
    EXPECT_SLOT(ITimedData::GetCount, 6);
    EXPECT_SLOT(ITimedData::GetTimes, 7);
    EXPECT_SLOT(ITimedData::GetValues, 8);

    EXPECT_SLOT(IAudioInfo::Release, 1);
    EXPECT_SLOT(IAudioInfo::GetRange1, 3);
    EXPECT_SLOT(IAudioInfo::GetRange6, 8);

    EXPECT_SLOT(IZTInterfaceObjectFactory::Release, 1);
    // The four Create methods sit in consecutive slots 4 to 7, so swapping any two of them fails
    // here.
    EXPECT_SLOT(IZTInterfaceObjectFactory::CreateVideoData, 4);
    EXPECT_SLOT(IZTInterfaceObjectFactory::CreateMusicData, 5);
    EXPECT_SLOT(IZTInterfaceObjectFactory::CreateSlice, 6);
    EXPECT_SLOT(IZTInterfaceObjectFactory::CreateTimedData, 7);
}

TEST(SlotOrder, StyleAndTextInterfaces) {
    // All of IZTStyle's slots from 3 to 21 are pinned without a gap, so adding, removing or
    // reordering any method in that range fails one of these checks.
    EXPECT_SLOT(IZTStyle::Initialize, 3);
    EXPECT_SLOT(IZTStyle::UpdateStyleData, 4);
    EXPECT_SLOT(IZTStyle::GetDurations, 5);
    EXPECT_SLOT(IZTStyle::ConstructZelto, 6);
    EXPECT_SLOT(IZTStyle::SetTimelineFormat, 7);
    EXPECT_SLOT(IZTStyle::ProcessZeltoTimeLine, 8);
    EXPECT_SLOT(IZTStyle::GetPostMakeStatus, 9);
    EXPECT_SLOT(IZTStyle::SetLocale, 10);
    EXPECT_SLOT(IZTStyle::GetLocale, 11);
    EXPECT_SLOT(IZTStyle::GetLocaleList, 12);
    EXPECT_SLOT(IZTStyle::GetStyleDetails, 13);
    EXPECT_SLOT(IZTStyle::GetDefaultText, 14);
    EXPECT_SLOT(IZTStyle::GetCapabilities, 15);
    EXPECT_SLOT(IZTStyle::GetCapabilityParam, 16);
    EXPECT_SLOT(IZTStyle::GetDataDllVersion, 17);
    EXPECT_SLOT(IZTStyle::GetShuffle, 18);
    EXPECT_SLOT(IZTStyle::Advise, 19);
    EXPECT_SLOT(IZTStyle::UnAdvise, 20);
    EXPECT_SLOT(IZTStyle::CancelConstruction, 21);
    EXPECT_SLOT(IZTMakeStat::GetMakeStat, 3);

    EXPECT_SLOT(IZTText::SetTextDurations, 3);
    EXPECT_SLOT(IZTText::GetString, 6);
    EXPECT_SLOT(IZTText::SetParamType, 15);
    EXPECT_SLOT(IZTText::GetDuration, 17);
    EXPECT_SLOT(IZTText::RenderText, 20);
    // IZTText2's locale methods take slots 21 to 23, right after slot 20, the last IZTText slot
    // checked.
    EXPECT_SLOT(IZTText2::SetLocale, 21);
    EXPECT_SLOT(IZTText2::GetLocale, 22);
    EXPECT_SLOT(IZTText2::GetLocaleList, 23);
}

// A small series that records the calls it gets.
struct RecordingSeries final : ITimedData {
    // The counters record which override a raw table call reached.
    int released = 0;
    float askedAt = 0;
    // An override does not move a slot: each method keeps the position ITimedData gives it, so
    // ValueAt stays at 4 and GetCount at 6, as pinned above.
    void Reserved0() override {}
    void Release() override { ++released; }
    void Reserved2() override {}
    void Reserved3() override {}
    float ValueAt(float time) override {
        askedAt = time;
        // 42.5 is exact in a float, so EXPECT_EQ can compare the returned value exactly.
        return 42.5f;
    }
    HRESULT GetPoint(int32_t, float*, float*) override { return E_NOTIMPL; }
    // A distinctive count, so the raw call to slot 6 is seen to reach GetCount and not some other
    // method.
    int32_t GetCount() override { return 7; }
    HRESULT GetTimes(float*, int32_t) override { return E_NOTIMPL; }
    HRESULT GetValues(float*, int32_t) override { return E_NOTIMPL; }
};

struct RecordingSink final : IZTStyleEvent {
    LONG first = -1, second = -1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Fixed counts, because the sink lives on the stack and nothing frees it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Fire(LONG a, LONG b) override {
        first = a;
        second = b;
        return S_OK;
    }
};

// Calls the function in a slot of an object's table, as code compiled elsewhere would.
template <class R, class... A> R CallSlot(void* object, size_t slot, A... args) {
    // In the Itanium ABI a polymorphic object's first word points to its table, and each entry is
    // a plain function address.
    void** table = *static_cast<void***>(object);
    // The object is passed as an explicit first argument, where the ABI passes this. The arguments
    // keep their deduced types, so 3.25f goes as a float.
    return reinterpret_cast<R (*)(void*, A...)>(table[slot])(object, args...);
}

TEST(SlotOrder, RawTableCallsReachTheNamedMethods) {
    RecordingSeries series;
    ITimedData* base = &series;
    // Slot 1 is Release, so released goes from 0 to 1.
    CallSlot<void>(base, 1);
    EXPECT_EQ(series.released, 1);
    EXPECT_EQ(CallSlot<float>(base, 4, 3.25f), 42.5f);
    EXPECT_EQ(series.askedAt, 3.25f);
    EXPECT_EQ(CallSlot<int32_t>(base, 6), 7);

    RecordingSink sink;
    IZTStyleEvent* event = &sink;
    // The LONG{} wrappers make A deduce LONG, matching Fire's parameters, rather than int.
    EXPECT_EQ(CallSlot<HRESULT>(event, 3, LONG{81}, LONG{100}), S_OK);
    EXPECT_EQ(sink.first, 81);
    EXPECT_EQ(sink.second, 100);
}

TEST(Identifiers, InterfaceAndCategoryIdsAreDistinct) {
    const GUID ids[] = {IID_IZTAppInfo,
                        IID_IZTUserPrefs,
                        IID_IZTSourceCollection,
                        IID_IZTMediaSource,
                        IID_IZTMediaSourceRotation,
                        IID_IZTPictureAnalysis,
                        IID_IZTMediaData,
                        IID_IZTStyleEvent,
                        IID_IZTStyle,
                        IID_IZTMakeStat,
                        IID_IZTText,
                        IID_IZTText2,
                        CATID_ZeltoStyles,
                        CATID_ZeltoTextObjects};
    // Each pair is compared once with i < j, so the 14 ids give 14 * 13 / 2 = 91 comparisons.
    for (size_t i = 0; i < std::size(ids); ++i) {
        for (size_t j = i + 1; j < std::size(ids); ++j) {
            // The indices are printed so that a failure names the colliding pair.
            EXPECT_NE(ids[i], ids[j]) << i << " " << j;
        }
    }
    // One check uses the bare spelling and the other the braced one, so MakeGuid is expected to
    // read both forms.
    EXPECT_EQ(IidOf<IZTStyle>(), MakeGuid("28122E12-6C9A-46DF-BE10-940E21A12237"));
    EXPECT_EQ(CATID_ZeltoTextObjects, MakeGuid("{FD8ABB6D-B549-4A66-94A9-3C360CD70490}"));
}

} // namespace
