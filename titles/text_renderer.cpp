// Rendering a title or credits: the composed parameters become a small production of its own (a
// background, the text effect with its animations, foreground animations and a sound clip, all lasting
// the text's length T), rendered into a new timeline object for the host.
#include <cmath>
#include <string>

#include "effects/effect_clsids.h"
#include "effects/effect_helpers.h"
#include "effects/xml_effect_specs.h"
#include "support/registry_settings.h"
#include "support/text_helpers.h"
#include "timeline/composition.h"
#include "titles/text_animation.h"
#include "titles/text_base.h"

namespace {

// Places a copy of the parameters as an effect from 0 to T on the track.
void PlaceEffect(const KLEffectParam& param, float T, destl::Track& track) {
    destl::VideoEffect effect;
    effect.SetStart(0.0f);
    effect.SetStop(T);
    effect.SetParam(param);
    track.AddEffect(effect);
}

} // namespace

BSTR EscapeTextString(BSTR text) {
    BStr owned;
    owned.Attach(text); // freed on every path
    std::wstring escaped = owned.Str();
    EscapeText(escaped);
    return SysAllocStringLen(escaped.data(), static_cast<UINT>(escaped.size()));
}

HRESULT TextBase::RenderText(IAMTimeline** ppTimeline, LONG bPreview) {
    return GuardedCall([&] {
        preview_ = bPreview;
        // A new model, keeping its default formats; only the stored frame rate is read again.
        timeline_ = std::make_shared<destl::TimeLine>();
        TextParams p;
        ComposeTextParams(&p);
        const float T = p.durations.ctIntroDuration;
        if (p.text.Length() == 0) {
            return S_FALSE;
        }
        if (!(T >= 0.0f) || std::isinf(T)) {
            // A background or foreground whose length could not be measured: nothing can be placed.
            return E_FAIL;
        }

        destl::Composition composition;
        destl::Track track;
        foregroundEffects_.clear();
        AddBackground(p, track);
        AddTextEffect(p, track);
        if (p.foregroundZim.Length() != 0) {
            AddZimEffect(T, p.foregroundZim, track);
        }
        AddForegroundEffects(p, track);
        composition.AddTrack(track);
        timeline_->AddVideoComposition(composition);
        AddSoundEffect(p);
        timeline_->Finalize();

        if (ppTimeline == nullptr) {
            return E_POINTER; // the model stays, unrendered
        }
        // Whatever *ppTimeline held is overwritten, not released.
        *ppTimeline = nullptr;
        const HRESULT hr = timeline_->Render(ppTimeline, bPreview != 0);
        if (*ppTimeline == nullptr) {
            return FAILED(hr) ? hr : E_FAIL; // no timeline object to hand out
        }
        return S_OK; // a timeline exists, even if part of it could not be rendered
    });
}

void TextBase::AddBackground(const TextParams& p, destl::Track& track) {
    const float T = p.durations.ctIntroDuration;
    switch (p.backgroundType) {
    case ZT_TEXT_BG_COLOR:
        AddColorBackground(T, p.backgroundColor, track);
        break;
    case ZT_TEXT_BG_IMAGE:
        AddImageBackground(T, p.backgroundImage, track, p.backgroundColor);
        break;
    case ZT_TEXT_BG_VIDEO:
        AddVideoBackground(T, p.backgroundVideo, track);
        break;
    case ZT_TEXT_BG_ZIM:
        AddZimBackground(T, p.backgroundZim, track, p.backgroundColor);
        break;
    case ZT_TEXT_BG_FX:
        AddFxBackground(p, track);
        break;
    default:
        break; // no background
    }
}

void TextBase::AddColorBackground(float T, ULONG argb, destl::Track& track) {
    destl::SrcClip clip(L"Color", 0.0f, T, 0.0f, T);
    clip.SetKind(destl::CLIP_COLOR);
    clip.SetColor(static_cast<int32_t>(argb));
    track.AddClip(clip);
}

void TextBase::AddImageBackground(float T, const BStr& image, destl::Track& track, ULONG argb) {
    AddColorBackground(T, argb, track);
    if (image.Length() == 0) {
        return;
    }
    const std::wstring path = ResolveMediaPath(image.Get());
    if (!FileExists(path)) {
        return; // a missing picture leaves the colour
    }
    KLEffectParam picture(CLSID_PictureEffect, 0, false, false);
    picture.SetString("PictureFile", path.c_str());
    picture.SetString("ResizeMode", L"zoomfill");
    PlaceEffect(picture, T, track);
}

void TextBase::AddVideoBackground(float T, const BStr& video, destl::Track& track) {
    std::wstring path = video.Length() == 0 ? std::wstring() : ResolveMediaPath(video.Get());
    // For 25-frame output a 25-frame source takes the place of a 30-frame one.
    const float rate = videoFormat_.frameRate;
    if (preview_ == 0 && rate >= 24.0f && rate <= 26.0f) {
        std::wstring candidate = path;
        ReplaceAll(candidate, L"_30", L"_25");
        if (FileExists(candidate)) {
            path = candidate;
        }
    }
    if (path.empty() || !FileExists(path)) {
        AddColorBackground(T, 0, track);
        return;
    }
    destl::SrcClip clip(L"", 0.0f, T, 0.0f, T);
    clip.SetMediaName(SysAllocStringLen(path.data(), static_cast<UINT>(path.size())));
    clip.SetKind(destl::CLIP_VIDEO);
    track.AddClip(clip);
}

void TextBase::AddZimBackground(float T, const BStr& zim, destl::Track& track, ULONG argb) {
    AddColorBackground(T, argb, track);
    AddZimEffect(T, zim, track);
}

void TextBase::AddZimEffect(float T, const BStr& zim, destl::Track& track) {
    KLEffectParam effect(CLSID_ZimEffect, 0, true, true);
    effect.SetString("ZimFile", zim.Get() != nullptr ? zim.Get() : L"");
    effect.SetString("ZimPath", dataFolder_.c_str());
    PlaceEffect(effect, T, track);
}

void TextBase::AddFxBackground(const TextParams& p, destl::Track& track) {
    const float T = p.durations.ctIntroDuration;
    AddColorBackground(T, p.backgroundColor, track);
    if (backgroundNode_.IsValid()) {
        const std::shared_ptr<KLEffectParam> stack =
            effectSpecs_->ParseStack(backgroundNode_, std::shared_ptr<KLEffectParam>());
        if (stack) {
            PlaceEffect(*stack, T, track);
        }
        backgroundNode_ = XmlNode();
    }
}

void TextBase::AddTextEffect(const TextParams& p, destl::Track& track) {
    KLEffectParam effect(CLSID_TextEffect, 0, true, true);
    // Older text filters do not size the text themselves; only those that do are told not to.
    if (HasDispatchMember(CLSID_TextEffect, SysAllocString(L"AutoResize"))) {
        effect.SetLong("AutoResize", 0);
    }
    effect.SetLong("Normalised", 1);
    effect.SetString("FontSetting", p.font.Get() != nullptr ? p.font.Get() : L"");
    effect.SetLong("TextColor", static_cast<LONG>(p.textColor));
    BStr escaped;
    escaped.Attach(EscapeTextString(p.text.Copy()));
    effect.SetString("TextString", escaped.Get() != nullptr ? escaped.Get() : L"");
    effect.SetFloat("LayoutX0", p.layoutX0);
    effect.SetFloat("LayoutX1", p.layoutX1);
    effect.SetFloat("LayoutY0", p.layoutY0);
    effect.SetFloat("LayoutY1", p.layoutY1);
    effect.SetLong("HorizAlign", p.horizontalAlign);
    effect.SetLong("VertAlign", p.verticalAlign);
    effect.SetLong("ShadowType", p.shadowType);
    effect.SetFloat("HorizShadow", p.shadowDx);
    effect.SetFloat("VertShadow", p.shadowDy);
    effect.SetFloat("ShadowSize", p.shadowSize);
    AddTextAnimations(p, effect);
    if (textNode_.IsValid()) {
        effectSpecs_->ParseParams(textNode_, &effect);
        textNode_ = XmlNode();
    }
    PlaceEffect(effect, p.durations.ctIntroDuration, track);
}

void TextBase::AddForegroundEffects(const TextParams& p, destl::Track& track) {
    if (foregroundNode_.IsValid()) {
        // A Zim foreground without children yields nothing here: its animation is placed on its own.
        std::shared_ptr<KLEffectParam> stack =
            effectSpecs_->ParseStack(foregroundNode_, std::shared_ptr<KLEffectParam>());
        if (stack) {
            foregroundEffects_.push_back(std::move(stack));
        }
        foregroundNode_ = XmlNode();
    }
    for (const std::shared_ptr<KLEffectParam>& effect : foregroundEffects_) {
        PlaceEffect(*effect, p.durations.ctIntroDuration, track);
    }
}

void TextBase::AddSoundEffect(const TextParams& p) {
    {
        RegistrySettings settings;
        if (settings.IsFlagSet("SoundEffectsDisable")) {
            return;
        }
    }
    if (p.audioFile.empty()) {
        return;
    }
    const std::wstring path = GetDataPath(p.audioFile.c_str());
    if (!FileExists(path)) {
        return;
    }
    const float T = p.durations.ctIntroDuration;
    destl::SrcClip clip(L"", 0.0f, T, 0.0f, T);
    clip.SetMediaName(SysAllocStringLen(path.data(), static_cast<UINT>(path.size())));
    clip.SetKind(destl::CLIP_SOUND);
    clip.SetFadeInStart(0.0f);
    clip.SetFadeInEnd(p.audioFadeIn);
    clip.SetFadeOutStart(T - p.audioFadeOut);
    clip.SetFadeOutEnd(T);
    clip.SetGain(p.audioGain);
    destl::Composition composition;
    destl::Track& sounds = composition.AddTrackOfType(destl::TRACK_SOUND_FX);
    sounds.AddClip(clip);
    timeline_->AddAudioComposition(composition);
}
