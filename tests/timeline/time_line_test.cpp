/*
 * Checks how TimeLine turns a video and audio format into DirectShow media types, and how Render
 * builds a DES timeline from the compositions it holds. The format tests read the media types
 * straight from the video and audio groups. The render tests inspect the produced timeline through
 * the des_probe views (AsDesTimeline, DesNode) or compare its saved XML with golden files.
 * SetFormat may be called again on the same TimeLine and rebuilds the formats, and Render may run
 * many times, each call producing a new timeline object.
 */
#include <gtest/gtest.h>

#include "../common/golden.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "des_probe.h"
#include "platform/des/timeline_xml.h"
#include "timeline/time_line.h"
#include "timeline/trans_param.h"

using namespace destl;
using namespace destl_test;

namespace {

// Pixel depth is fixed at 16 here. The default compression and ASF profile (7 and 0) are a pair
// for which GetKeyFrame reports -1, as the key-frame table below shows.
ZT_VIDEO_FORMAT Video(uint32_t width, uint32_t height, float fps, int32_t compression = 7,
                      uint32_t asfProfile = 0, int32_t keyFrame = 0) {
    ZT_VIDEO_FORMAT v{};
    v.frameRate = fps;
    v.width = width;
    v.height = height;
    v.pixelDepth = 16;
    v.compression = compression;
    v.asfProfile = asfProfile;
    v.keyFrame = keyFrame;
    return v;
}

// Only the rate varies between tests; with these two fixed fields the PCM format checked below is
// still stereo at 16 bits.
ZT_AUDIO_FORMAT Audio(uint32_t rate) {
    return ZT_AUDIO_FORMAT{rate, 1, 8};
}

// Dereferences the video format block unchecked, so it is used only after SetFormat has built it;
// a new timeline's block is null.
const VIDEOINFOHEADER& Vih(const TimeLine& tl) {
    return *VideoInfoOf(tl.GetVideoGroup().GetMediaType());
}

// A timeline that has never had SetFormat starts in preview with no key frame (-1). Its groups
// carry a major type but neither a subtype nor a format block.
TEST(TimeLineFormat, ANewTimelineHasOnlyMajorTypes) {
    TimeLine tl;
    EXPECT_TRUE(tl.GetPreview());
    EXPECT_EQ(tl.GetKeyFrame(), -1);
    EXPECT_EQ(tl.GetVideoGroup().GetMediaType().majortype, MEDIATYPE_Video);
    EXPECT_EQ(tl.GetVideoGroup().GetMediaType().pbFormat, nullptr);
    EXPECT_EQ(tl.GetVideoGroup().GetMediaType().subtype, GUID_NULL);
    EXPECT_EQ(tl.GetAudioGroup().GetMediaType().majortype, MEDIATYPE_Audio);
    EXPECT_TRUE(tl.IsVideoEmpty());
    EXPECT_TRUE(tl.IsAudioEmpty());
}

TEST(TimeLineFormat, KeyFrameOnlyForAsfProfilesThreeToFive) {
    struct Case {
        int32_t compression;
        uint32_t profile;
        int32_t expected;
    } cases[] = {{8, 4, 1}, {8, 3, 1}, {8, 5, 1}, {8, 2, -1}, {8, 6, -1}, {7, 4, -1}};
    // The format's key frame (1 here) is kept only for compression 8 with ASF profile 3, 4 or 5.
    // Profile 2 or 6, or compression 7 with profile 4, gives -1.
    for (const Case& c : cases) {
        TimeLine tl;
        tl.SetFormat(Video(320, 240, 25, c.compression, c.profile, 1), Audio(48000));
        EXPECT_EQ(tl.GetKeyFrame(), c.expected) << c.compression << "/" << c.profile;
    }
}

// Per-frame time is 10,000,000 / fps in 100 ns units: 25 fps gives 400000 and 29.97 gives 333667,
// and a rate of 0 or below gives 0. The image size is width × height × 3 bytes, e.g. 720 × 576 × 3
// = 1244160. A 1920 × 1080 frame at 12 fps comes out as 1000 × 1000, and a width of 0x10000 + 320
// comes out as 320.
TEST(TimeLineFormat, FrameSizeRateAndImage) {
    struct Case {
        uint32_t width, height;
        float fps;
        LONG w, h;
        REFERENCE_TIME perFrame;
        DWORD imageSize;
    } cases[] = {
        {320, 240, 25.0f, 320, 240, 400000, 230400},
        {720, 576, 25.0f, 720, 576, 400000, 1244160},
        {720, 480, 29.97f, 720, 480, 333667, 1036800},
        {1920, 1080, 12.0f, 1000, 1000, 833333, 3000000},
        {320, 240, 0.0f, 320, 240, 0, 230400},
        {320, 240, -5.0f, 320, 240, 0, 230400},
        {0x10000 + 320, 240, 25.0f, 320, 240, 400000, 230400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        TimeLine tl;
        tl.SetFormat(Video(c.width, c.height, c.fps), Audio(44100));
        const AM_MEDIA_TYPE& mt = tl.GetVideoGroup().GetMediaType();
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB24);
        EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
        // 88 is sizeof(VIDEOINFOHEADER), and lSampleSize equals biSizeImage, so one sample is one
        // uncompressed 24-bit frame.
        EXPECT_EQ(mt.cbFormat, 88u);
        const VIDEOINFOHEADER& vih = Vih(tl);
        EXPECT_EQ(vih.bmiHeader.biWidth, c.w);
        EXPECT_EQ(vih.bmiHeader.biHeight, c.h);
        EXPECT_EQ(vih.rcSource.right, c.w);
        EXPECT_EQ(vih.rcTarget.bottom, c.h);
        EXPECT_EQ(vih.AvgTimePerFrame, c.perFrame);
        EXPECT_EQ(vih.bmiHeader.biSizeImage, c.imageSize);
        EXPECT_EQ(mt.lSampleSize, c.imageSize);
        // The bit rate is the same 46080000 in every row, whatever the frame size or rate.
        EXPECT_EQ(vih.dwBitRate, 46080000u);
        EXPECT_EQ(vih.bmiHeader.biBitCount, 24);
        EXPECT_EQ(vih.bmiHeader.biSize, 40u);
        EXPECT_EQ(vih.bmiHeader.biPlanes, 1);
    }
}

// Builds a VideoGroup directly, calling BuildMediaType after SetBitDepth to produce the type.
// Depths 8, 24 and 32 get their own RGB subtype. 16 and any other depth, such as 12, fall back to
// RGB555, while biBitCount still holds the depth asked for.
TEST(TimeLineFormat, SubtypeFollowsBitDepth) {
    struct Case {
        int16_t depth;
        GUID subtype;
    } cases[] = {{8, MEDIASUBTYPE_RGB8},
                 {24, MEDIASUBTYPE_RGB24},
                 {32, MEDIASUBTYPE_ARGB32},
                 {16, MEDIASUBTYPE_RGB555},
                 {12, MEDIASUBTYPE_RGB555}};
    for (const Case& c : cases) {
        VideoGroup g;
        g.SetBitDepth(c.depth);
        g.BuildMediaType();
        EXPECT_EQ(g.GetMediaType().subtype, c.subtype) << c.depth;
        EXPECT_EQ(VideoInfoOf(g.GetMediaType())->bmiHeader.biBitCount, c.depth);
    }
}

TEST(TimeLineFormat, AudioIsPcmUnlessCompression22) {
    TimeLine tl;
    tl.SetFormat(Video(320, 240, 25), Audio(48000));
    const AM_MEDIA_TYPE& mt = tl.GetAudioGroup().GetMediaType();
    // 18 is sizeof(WAVEFORMATEX). The format is stereo 16-bit PCM at the given rate: block align
    // is 2 channels × 2 bytes = 4, which is also lSampleSize, and 48000 × 4 = 192000 bytes per
    // second.
    ASSERT_EQ(mt.cbFormat, 18u);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
    const auto& wf = *reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    EXPECT_EQ(wf.wFormatTag, 1);
    EXPECT_EQ(wf.nChannels, 2);
    EXPECT_EQ(wf.nSamplesPerSec, 48000u);
    EXPECT_EQ(wf.nBlockAlign, 4);
    EXPECT_EQ(wf.nAvgBytesPerSec, 192000u);
    EXPECT_EQ(wf.wBitsPerSample, 16);
    EXPECT_EQ(wf.cbSize, 0);
    EXPECT_EQ(mt.lSampleSize, 4u);

    // Compression 22 leaves the audio type with only its major type and no format block. The
    // group's sample rate stays at 48000 from the previous call instead of taking 22050, while the
    // video format is still rebuilt to 720 wide.
    tl.SetFormat(Video(720, 576, 25, 22), Audio(22050));
    EXPECT_EQ(tl.GetAudioGroup().GetMediaType().majortype, MEDIATYPE_Audio);
    EXPECT_EQ(tl.GetAudioGroup().GetMediaType().pbFormat, nullptr);
    EXPECT_EQ(tl.GetAudioGroup().GetSampleRate(), 48000);
    EXPECT_EQ(Vih(tl).bmiHeader.biWidth, 720);

    // 0xFFFFFFFF × 4 does not fit in 32 bits, and the byte rate stops at 0xFFFFFFFF instead of
    // wrapping.
    tl.SetFormat(Video(720, 576, 25), Audio(0xFFFFFFFFu)); // a rate no one has: no overflow
    EXPECT_EQ(
        reinterpret_cast<const WAVEFORMATEX*>(tl.GetAudioGroup().GetMediaType().pbFormat)->nAvgBytesPerSec,
        0xFFFFFFFFu);
}

// ---- rendering ----

Composition VideoComposition() {
    // One track holds clips a and b, ordered by sort key, with b carrying user id 7. A second
    // video track holds only a fade effect from 3 to 4.
    Composition comp;
    Track& clips = comp.AddTrackOfType(TRACK_VIDEO);
    SrcClip a(L"a.avi", 0, 4, 0, 4);
    a.SetSortKey(0);
    a.SetKind(CLIP_VIDEO);
    SrcClip b(L"b.avi", 10, 12, 3, 8); // slowed
    b.SetSortKey(1);
    b.SetKind(CLIP_VIDEO);
    b.SetUserId(7);
    clips.AddClip(a);
    clips.AddClip(b);
    Track& transitions = comp.AddTrackOfType(TRACK_VIDEO);
    VideoEffect fade;
    fade.SetStart(3);
    fade.SetStop(4);
    fade.SetParam(TransParam(TRANS_FADE));
    transitions.AddEffect(fade);
    return comp;
}

Composition MusicComposition() {
    // The composition's user id 5 reappears on its composite node, as the audio-only test checks.
    // The clip name contains &, < and >, which the saved XML must escape.
    Composition comp;
    comp.SetUserId(5);
    Track& music = comp.AddTrackOfType(TRACK_MUSIC);
    SrcClip m(L"song & <dance>.mp3", 0, 30, 0, 30);
    m.SetKind(CLIP_MUSIC);
    m.SetSortKey(0);
    m.SetFadeInEnd(2);
    m.SetFadeOutStart(27);
    m.SetFadeOutEnd(30);
    music.AddClip(m);
    return comp;
}

std::string Xml(IAMTimeline* timeline) {
    std::string xml;
    // EXPECT rather than ASSERT, because gtest's ASSERT needs a void function; on failure the
    // string is still returned as SaveTimelineXml left it.
    EXPECT_EQ(SaveTimelineXml(timeline, &xml), S_OK);
    return xml;
}

TEST(TimeLineRender, EmptyModelMakesATimelineWithoutGroups) {
    TimeLine tl;
    IAMTimeline* raw = nullptr;
    // A model with no compositions still renders, producing a timeline with no groups.
    ASSERT_EQ(tl.Render(&raw, false), S_OK);
    ComPtr<IAMTimeline> timeline;
    // Attach takes over the reference Render returned, so it is released when the test ends.
    timeline.Attach(raw);
    EXPECT_TRUE(AsDesTimeline(raw)->groups.empty());
    // Render records its preview flag in the model: a new timeline starts in preview, and a
    // non-preview render turns it off.
    EXPECT_FALSE(tl.GetPreview());
    // A null output pointer is refused with E_POINTER.
    EXPECT_EQ(tl.Render(nullptr, false), E_POINTER);
}

TEST(TimeLineRender, WholeProductionMatchesTheSavedTimeline) {
    TimeLine tl;
    tl.SetFormat(Video(720, 576, 25), Audio(48000));
    tl.AddVideoComposition(VideoComposition());
    tl.AddAudioComposition(MusicComposition());
    tl.Finalize();
    ComPtr<IAMTimeline> output;
    ASSERT_EQ(tl.Render(output.ReleaseAndGetAddressOf(), false), S_OK);
    const std::string xml = Xml(output.Get());
    EXPECT_EQ(xml, Golden("timeline/production_output.xml", xml));
    // A second render gives an independent, equal timeline.
    ComPtr<IAMTimeline> again;
    ASSERT_EQ(tl.Render(again.ReleaseAndGetAddressOf(), false), S_OK);
    // Each render creates a separate timeline object, yet both save to the same XML.
    EXPECT_NE(again.Get(), output.Get());
    EXPECT_EQ(Xml(again.Get()), Xml(output.Get()));

    ComPtr<IAMTimeline> preview;
    // The preview render is compared with its own golden file, since preview changes the output;
    // the next test shows it lowers the rate to 12 fps.
    ASSERT_EQ(tl.Render(preview.ReleaseAndGetAddressOf(), true), S_OK);
    const std::string previewXml = Xml(preview.Get());
    EXPECT_EQ(previewXml, Golden("timeline/production_preview.xml", previewXml));
}

TEST(TimeLineRender, PreviewRateStaysInTheModelUntilTheNextFormat) {
    TimeLine tl;
    tl.SetFormat(Video(720, 576, 25), Audio(48000));
    tl.AddVideoComposition(VideoComposition());
    tl.AddAudioComposition(MusicComposition());
    ComPtr<IAMTimeline> t;
    // A preview render rewrites the model's video rate to 12 fps, and the frame time with it:
    // 10,000,000 / 12 = 833333.
    tl.Render(t.ReleaseAndGetAddressOf(), true);
    EXPECT_EQ(tl.GetVideoGroup().GetFps(), 12.0);
    EXPECT_EQ(Vih(tl).AvgTimePerFrame, 833333);
    // The following non-preview render keeps the lowered 12 fps on the timeline default and on
    // both groups. Only the group's previewMode and bufferingSet flags are off.
    tl.Render(t.ReleaseAndGetAddressOf(), false);
    DesTimeline& after = *AsDesTimeline(t.Get());
    EXPECT_EQ(after.defaultFps, 12.0);
    EXPECT_EQ(after.groups[0]->outputFps, 12.0);
    EXPECT_EQ(after.groups[1]->outputFps, 12.0);
    EXPECT_FALSE(after.groups[0]->previewMode);
    EXPECT_FALSE(after.groups[0]->bufferingSet);
    // Only a new SetFormat brings the rate back to 25 fps.
    tl.SetFormat(Video(720, 576, 25), Audio(48000));
    tl.Render(t.ReleaseAndGetAddressOf(), false);
    EXPECT_EQ(AsDesTimeline(t.Get())->groups[1]->outputFps, 25.0);
}

TEST(TimeLineRender, EmptyTracksAndCompositionsGetNoNode) {
    TimeLine tl;
    Composition full = VideoComposition();
    // The full composition gains an extra empty third track, and an empty composition is added
    // ahead of it.
    full.AddTrackOfType(TRACK_VIDEO);
    tl.AddVideoComposition(Composition());
    tl.AddVideoComposition(full);
    ComPtr<IAMTimeline> t;
    ASSERT_EQ(tl.Render(t.ReleaseAndGetAddressOf(), false), S_OK);
    const DesNode& group = *AsDesTimeline(t.Get())->groups.at(0);
    // The empty composition leaves no composite and the empty track no layer. The group holds one
    // composite containing the two filled tracks.
    ASSERT_EQ(group.layers.size(), 1u);
    EXPECT_EQ(group.layers[0]->layers.size(), 2u);
}

TEST(TimeLineRender, AudioOnlyModelHasTheAudioGroupFirstAtTheVideoRate) {
    TimeLine tl;
    tl.SetFormat(Video(320, 240, 30), Audio(44100));
    tl.AddVideoComposition(Composition()); // empty: no group
    tl.AddAudioComposition(MusicComposition());
    ComPtr<IAMTimeline> t;
    ASSERT_EQ(tl.Render(t.ReleaseAndGetAddressOf(), false), S_OK);
    DesTimeline& d = *AsDesTimeline(t.Get());
    // The empty video composition produces no group, so the audio group is the only one, at index
    // 0.
    ASSERT_EQ(d.groups.size(), 1u);
    EXPECT_EQ(d.groups[0]->mediaType.majortype, MEDIATYPE_Audio);
    // The audio group still takes its output rate, 30, from the video format.
    EXPECT_EQ(d.groups[0]->outputFps, 30.0);
    EXPECT_EQ(d.defaultFps, 15.0); // the audio group leaves the default alone
    const DesNode& composite = *d.groups[0]->layers.at(0);
    EXPECT_EQ(composite.userId, 5);
}

// Records the context that reaches the parameters.
class ContextProbe : public EffectParam {
public:
    std::unique_ptr<EffectParam> Clone() const override { return std::make_unique<ContextProbe>(*this); }
    // Keeps a copy of the whole context the render passes in, then succeeds so rendering goes on.
    HRESULT Apply(IAMTimeline*, IAMTimelineObj*, IAMTimelineObj*, const RenderContext* context) override {
        seen = *context;
        return S_OK;
    }
    using EffectParam::Apply;
    // Static so the test can read the record whichever copy of the probe the effect ends up
    // applying. It keeps its value across tests.
    static inline RenderContext seen{};
};

TEST(TimeLineRender, ContextCarriesKeyFrameOnlyOutsidePreview) {
    TimeLine tl;
    // Compression 8 with ASF profile 4 and a key frame of 1, a combination the key-frame table
    // shows is kept.
    tl.SetFormat(Video(320, 240, 25, 8, 4, 1), Audio(44100));
    Composition comp;
    VideoEffect e;
    e.SetParam(ContextProbe());
    comp.AddEffect(e);
    tl.AddVideoComposition(comp);
    ComPtr<IAMTimeline> t;
    tl.Render(t.ReleaseAndGetAddressOf(), false);
    // Outside preview the context carries the model's key frame; a preview render switches it to
    // -1.
    EXPECT_EQ(ContextProbe::seen.preview, 0);
    EXPECT_EQ(ContextProbe::seen.keyFrame, 1);
    tl.Render(t.ReleaseAndGetAddressOf(), true);
    EXPECT_EQ(ContextProbe::seen.preview, 1);
    EXPECT_EQ(ContextProbe::seen.keyFrame, -1);
    // A composition with only effects still gets its composite, holding no tracks.
    const DesNode& composite = *AsDesTimeline(t.Get())->groups[0]->layers.at(0);
    EXPECT_TRUE(composite.layers.empty());
    EXPECT_EQ(composite.effects.size(), 1u);
    // With no user id set on the composition, the composite node's id is 0.
    EXPECT_EQ(composite.userId, 0);
}

TEST(TimeLineRender, ModelIsReadNotChangedByRendering) {
    TimeLine tl;
    Composition comp;
    Track& music = comp.AddTrackOfType(TRACK_MUSIC);
    // The later clip is added first, so any sorting by sort key or start during rendering would
    // show up on read-back.
    SrcClip late(L"b.wav", 0, 5, 20, 25);
    late.SetSortKey(1);
    SrcClip early(L"a.wav", 0, 5, 3, 8);
    early.SetSortKey(0);
    music.AddClip(late);
    music.AddClip(early);
    tl.AddAudioComposition(comp);
    ComPtr<IAMTimeline> t;
    tl.Render(t.ReleaseAndGetAddressOf(), false);
    Composition back;
    // Compositions, tracks and clips are read back by 1-based index and return false when there is
    // none. Index 2 is past the single audio composition, and there are no video compositions at
    // all.
    ASSERT_TRUE(tl.GetAudioComposition(back, 1));
    Track track;
    back.GetTrack(track, 1);
    SrcClip first;
    track.GetClip(first, 1);
    EXPECT_EQ(first.GetStart(), 20.0f); // still in the order given
    EXPECT_FALSE(tl.GetAudioComposition(back, 2));
    EXPECT_FALSE(tl.GetVideoComposition(back, 0));
}

TEST(TimeLineRender, FailingTimelineClassIsReported) {
    // With the timeline class unregistered, Render passes the creation failure through as
    // REGDB_E_CLASSNOTREG.
    UnregisterBuiltInClass(CLSID_AMTimeline);
    TimeLine tl;
    IAMTimeline* raw = nullptr;
    EXPECT_EQ(tl.Render(&raw, false), REGDB_E_CLASSNOTREG);
    // Registers the classes again so later tests in this program can create timelines. The check
    // above uses EXPECT, so this line runs even when it fails.
    RegisterDesClasses();
}

} // namespace
