// Fuzz target: one effect-spec XML file read every way the titles read one, and the effects it yields
// rendered onto a timeline with their sounds laid out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/xml_effect_specs.h"
#include "fuzz/fuzz_folder.h"
#include "platform/com/class_registry.h"
#include "platform/des/des_objects.h"
#include "support/xml_document.h"
#include "timeline/group.h"
#include "timeline/insert_timeline_effect.h"
#include "timeline/render_context.h"

namespace {

// Each byte becomes one wide character, which is right only for ASCII.
std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Places the effect on a fresh 720 x 576 timeline from 2 s to 6 s, as a title's rendering does.
void Render(KLEffectParam& effect) {
    ComPtr<IAMTimeline> timeline;
    // Failing to create the timeline skips rendering of this effect.
    if (FAILED(CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                                timeline.ReleaseAndGetVoidAddress()))) {
        return;
    }
    ComPtr<IAMTimelineObj> groupObj;
    timeline->CreateEmptyNode(groupObj.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_GROUP);
    ComPtr<IAMTimelineGroup> group;
    groupObj.As(&group);
    destl::VideoGroup format;
    format.SetWidth(720);
    format.SetHeight(576);
    format.SetFps(25.0);
    // The media type is built before it is read and given to the group.
    format.BuildMediaType();
    AM_MEDIA_TYPE mediaType = format.GetMediaType();
    group->SetMediaType(&mediaType);
    timeline->AddGroup(groupObj.Get());
    ComPtr<IAMTimelineObj> trackObj;
    timeline->CreateEmptyNode(trackObj.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_TRACK);
    ComPtr<IAMTimelineComp> composite;
    groupObj.As(&composite);
    composite->VTrackInsBefore(trackObj.Get(), -1);
    ComPtr<IAMTimelineObj> node;
    // The effect node spans 2 s to 6 s on the new track. The effect is applied only when a node
    // was made.
    InsertTimelineEffect(timeline.Get(), trackObj.Get(), 2.0, 6.0, GUID_NULL, node.ReleaseAndGetAddressOf());
    if (node) {
        const destl::RenderContext context{0, -1};
        effect.Apply(timeline.Get(), trackObj.Get(), node.Get(), &context);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The folder and the spec reader are built once and shared by every input.
    static const std::wstring folder = Wide(fuzz::ScratchFolder());
    static const XMLEffectSpecs specs(folder);

    // A text without a declaration gets one, so that the parser sees it rather than the descrambler.
    std::string text(data != nullptr ? reinterpret_cast<const char*>(data) : "", size);
    // rfind with position 0 tests only for the prefix.
    if (text.rfind("<?xml", 0) != 0) {
        text = "<?xml version=\"1.0\"?>" + text;
    }
    // An input that cannot be written is skipped.
    if (!fuzz::WriteScratchFile("spec.xml", reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        return 0;
    }
    XmlDocument document(folder + L"spec.xml", L"/*");
    XmlNode root = document.root;
    if (!root.IsValid()) {
        return 0;
    }

    // Each reader's result is collected; null results are skipped when rendering.
    std::vector<std::shared_ptr<KLEffectParam>> effects;
    effects.push_back(specs.ParseEffect(root));
    effects.push_back(specs.ParseStack(root, nullptr));
    // The params parsed from the root feed ParseStack as its base effect.
    auto base = std::make_shared<KLEffectParam>(GUID_NULL, 0);
    specs.ParseParams(root, base.get());
    effects.push_back(specs.ParseStack(root, base));
    specs.ParseSoundFX(root);
    const int count = root.Count();
    // At most 64 children are parsed, bounding the work per input.
    for (int i = 0; i < count && i < 64; ++i) {
        effects.push_back(specs.ParseEffect(root.Item(i)));
        specs.ParseSoundFX(root.Item(i));
    }
    // The selection works on a copy, so root keeps its own node.
    XmlNode selection = root;
    selection.SelectNodes(L"param");
    auto textEffect = std::make_shared<KLEffectParam>(GUID_NULL, 0);
    specs.ParseParams(selection, textEffect.get());
    effects.push_back(textEffect);

    for (const std::shared_ptr<KLEffectParam>& effect : effects) {
        if (effect) {
            Render(*effect);
            std::vector<destl::SrcClip> clips;
            // The sounds are scheduled for 10 s to 20 s with a limit of 60 s.
            effect->ScheduleSound(clips, 10.0f, 20.0f, 60.0f);
        }
    }
    return 0;
}
