// The effect catalogue and the reader of effect-spec elements: the looks of titles and credits are
// data, elements of the style's text-style files that this class turns into host effects. It knows a
// catalogue of named prototypes that an element may name instead of a class identifier, and named
// integer constants (colours and the multi-effect's looks) that parameter values may use.
//
// The files come from a data folder anyone can replace, so every element is read defensively: stacks
// nest only so deep, a "path" value never leads out of the data folder, and nothing is ever dereferenced
// that an element failed to yield.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "effects/sound_fx.h"
#include "support/xml_node.h"
#include "timeline/kl_effect_param.h"

class XMLEffectSpecs {
public:
    // Names compare case-sensitively, character by character. Several names may share one prototype;
    // prototypes are never handed out, only copies of them.
    using Catalogue = std::map<std::wstring, std::shared_ptr<const KLEffectParam>>;
    using Constants = std::map<std::string, int32_t>;

    // A stack nested deeper than this (the outermost counting 1) yields no effect.
    static constexpr int kMaxStackDepth = 32;

    // folder: the style's data folder, ending with the path separator. Builds the catalogue ("Charcoal"
    // only when its filter can be created here) and the constants.
    explicit XMLEffectSpecs(const std::wstring& folder);
    ~XMLEffectSpecs();
    XMLEffectSpecs(const XMLEffectSpecs&) = delete;
    XMLEffectSpecs& operator=(const XMLEffectSpecs&) = delete;

    // The effect one effect element describes: "effect", "transition", a catalogue name or "stack".
    // Empty for "blank", a comment, an unknown name, and whatever else yields no effect.
    std::shared_ptr<KLEffectParam> ParseEffect(const XmlNode& element) const;
    // Reads the parameters among the element's child nodes (or the nodes its handle has selected) into
    // effect. Every child node counts: a comment becomes the parameter "#comment".
    void ParseParams(const XmlNode& element, KLEffectParam* effect) const;
    // The effect a stack element describes: its first child is the base effect unless base is given;
    // later children are child effects of the base, or its sounds ("soundfx"). Empty when there is no
    // base to attach them to.
    std::shared_ptr<KLEffectParam> ParseStack(const XmlNode& element,
                                              std::shared_ptr<KLEffectParam> base) const;
    // The sound cues of a "soundfx" element; empty for a unit other than "secs", "SMPTE" or "smpte".
    std::shared_ptr<SoundFX> ParseSoundFX(const XmlNode& element) const;
    // A new copy of the named prototype; empty when the name is not in the catalogue.
    std::shared_ptr<KLEffectParam> CloneCatalogueEntry(const wchar_t* name) const;

    const Catalogue& GetCatalogue() const { return catalogue; }
    const Constants& GetConstants() const { return constants; }
    const std::wstring& GetFolder() const { return folder; }

private:
    std::shared_ptr<KLEffectParam> ParseEffectAt(const XmlNode& element, int depth) const;
    std::shared_ptr<KLEffectParam> ParseStackAt(const XmlNode& element, std::shared_ptr<KLEffectParam> base,
                                                int depth) const;
    void ParseParam(const XmlNode& node, KLEffectParam& effect) const;
    // folder followed by name, or "" when name would lead out of the folder or name the folder itself.
    std::wstring PathInFolder(const std::wstring& name) const;

    Catalogue catalogue;
    Constants constants;
    std::wstring folder;
};

// "long", "double" or "text": what a parameter's value text looks like when no type is given.
const wchar_t* SniffValueType(const char* text);
