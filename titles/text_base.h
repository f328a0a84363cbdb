// The text object of a style: the title or the closing credits of a production. The host says which of
// the two it is and may override the text, the font, the colours and the background; the look comes from
// the style's text-style files, and RenderText delivers a short timeline of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/text_interfaces.h"
#include "platform/com/object_root.h"
#include "support/localized_text.h"
#include "support/xml_node.h"
#include "timeline/kl_effect_param.h"
#include "timeline/time_line.h"
#include "timeline/track.h"
#include "titles/text_params.h"

class XMLEffectSpecs;

class TextBase : public IZTText2 {
public:
    using Interfaces = InterfaceList<IZTText, IZTText2>;

    TextBase(const TextBase&) = delete;
    TextBase& operator=(const TextBase&) = delete;
    virtual ~TextBase();

    // IZTText. No exception leaves these methods: an allocation failure answers E_OUTOFMEMORY, anything
    // else E_UNEXPECTED.
    HRESULT SetTextDurations(_ZT_TEXT_DURATION durations) override;
    HRESULT GetInfo(BSTR* pInternalName, BSTR* pLocalName, BSTR* pDescription) override;
    HRESULT SetString(BSTR textString) override;
    HRESULT GetString(BSTR* pTextString) override;
    HRESULT SetFont(BSTR textFont) override;
    HRESULT GetFont(BSTR* pTextFont) override;
    HRESULT SetColor(ULONG color) override;
    HRESULT GetColor(ULONG* pColor) override;
    HRESULT SetBkColor(ULONG bkColor) override;
    HRESULT GetBkColor(ULONG* pBkColor) override;
    HRESULT SetImage(BSTR imageFileName) override;
    HRESULT SetVideo(BSTR videoFileName) override;
    HRESULT SetParamType(ULONG dwType) override;
    HRESULT GetParamType(ULONG* pdwType) override;
    HRESULT GetDuration(float* pTextDur) override;
    HRESULT ConstructText() override;
    HRESULT SetTimelineFormat(ZT_VIDEO_FORMAT videoFormat, ZT_AUDIO_FORMAT audioFormat) override;
    HRESULT RenderText(IAMTimeline** ppTimeline, LONG bPreview) override;
    // IZTText2
    HRESULT SetLocale(ULONG locale) override;
    HRESULT GetLocale(ULONG* pLocale) override;
    HRESULT GetLocaleList(ULONG* pLocales, UINT* pCount) override;

    // The data folder.

    // dataFolder followed by name (dataFolder alone for null).
    std::wstring GetDataPath(const wchar_t* name) const;
    bool FileExists(const std::wstring& path) const;
    // 0 when the path exists, -1 otherwise (also for a name the process code page cannot hold).
    int FileAccess(const wchar_t* path, int mode) const;
    // A picture or video name as the rendering opens it: an absolute name as it is, any other name in the
    // data folder.
    std::wstring ResolveMediaPath(const wchar_t* name) const;

    // The text-style files.

    // Reads the style file name (in the data folder) into record. False, changing nothing, when the file
    // does not exist; true otherwise, also when it cannot be parsed.
    bool LoadTextStyle(const wchar_t* name, TextParams& record);
    // The parameters of the next rendering: the style file's, overridden by the host's. E_POINTER for null.
    HRESULT ComposeTextParams(TextParams* out);
    // The reading steps, each given the selected element (possibly empty).
    void ReadDurations(const XmlNode& element, TextParams& record);
    void ReadAudioClip(const XmlNode& element, TextParams& record);
    void ReadBackground(const XmlNode& element, TextParams& record);
    void ReadColorBackground(const XmlNode& element, TextParams& record);
    void ReadVideoBackground(const XmlNode& element, TextParams& record);
    void ReadImageBackground(const XmlNode& element, TextParams& record);
    void ReadZimBackground(const XmlNode& element, TextParams& record);
    void ReadForeground(const XmlNode& element, TextParams& record);
    void ReadTextElement(const XmlNode& element, TextParams& record);
    void ReadTextColor(const XmlNode& element, TextParams& record);
    void ReadFont(const XmlNode& element, TextParams& record);
    void ReadLayout(const XmlNode& element, TextParams& record);
    void ReadAnimations(const XmlNode& element, TextParams& record);
    void ReadShadow(const XmlNode& element, TextParams& record);
    void ReadShadowGeometry(const XmlNode& element, TextParams& record);
    void ReadAlignment(const XmlNode& element, TextParams& record);
    // 0x00RRGGBB from the element's "red", "green" and "blue" (255 each when absent, held to 0..255).
    static ULONG ReadRgb(const XmlNode& element);
    // The length in seconds of the first video stream of a file; -1 when it cannot be measured.
    float GetStreamLength(const wchar_t* name);
    // The duration of a Zim file of the data folder; -1 when it cannot be read.
    float GetZimDuration(const wchar_t* name);

    // The rendering's steps, each adding to track (or to the held timeline for the sound).
    void AddBackground(const TextParams& p, destl::Track& track);
    void AddColorBackground(float T, ULONG argb, destl::Track& track);
    void AddImageBackground(float T, const BStr& image, destl::Track& track, ULONG argb);
    void AddVideoBackground(float T, const BStr& video, destl::Track& track);
    void AddZimBackground(float T, const BStr& zim, destl::Track& track, ULONG argb);
    void AddZimEffect(float T, const BStr& zim, destl::Track& track);
    void AddFxBackground(const TextParams& p, destl::Track& track);
    void AddTextEffect(const TextParams& p, destl::Track& track);
    void AddForegroundEffects(const TextParams& p, destl::Track& track);
    void AddSoundEffect(const TextParams& p);

protected:
    // The text object of the module holding this code.
    TextBase();
    // The text object as if it were in the module at modulePath (tests). Throws std::runtime_error for
    // an empty path.
    explicit TextBase(const std::string& modulePath);

    // The record the getters read: the title's, else the credits', else the generic one.
    const TextParams& EffectiveParams() const;
    // The host's record when paramType_ has userBit, else the effective one: where a getter reads.
    const TextParams& ParamsFor(ULONG userBit) const;
    bool IsTitle() const { return (paramType_ & ZT_TEXT_PARAM_TITLE) != 0; }

    BStr internalName_;
    BStr moduleName_;
    ULONG locale_ = 1033;
    LocalizedText localizedName_;
    LocalizedText description_;
    LocalizedText titleTexts_;
    LocalizedText creditsTexts_;
    TextParams userParams_;
    TextParams genericParams_;
    TextParams titleParams_;
    TextParams creditsParams_;
    ULONG paramType_ = ZT_TEXT_PARAM_USER_STRING;
    std::shared_ptr<destl::TimeLine> timeline_;
    std::vector<std::shared_ptr<KLEffectParam>> foregroundEffects_;
    std::shared_ptr<XMLEffectSpecs> effectSpecs_;
    XmlNode textNode_;
    XmlNode foregroundNode_;
    XmlNode backgroundNode_;
    std::wstring dataFolder_;
    ZT_VIDEO_FORMAT videoFormat_{};
    ZT_AUDIO_FORMAT audioFormat_{};
    LONG preview_ = 0;
};

// Takes over text (freeing it) and answers a new string holding its escaped form for the host's text
// effect; every "TextString" value goes through it.
BSTR EscapeTextString(BSTR text);
