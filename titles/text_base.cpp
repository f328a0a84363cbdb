/*
 * Keeps the state of a text object behind its interface methods. The constructor seeds four
 * TextParams records: generic, credits, title and user. Setters write only the user record, and
 * most getters read either the user record or the one EffectiveParams selects, chosen by one bit
 * of paramType_ per field. Every HRESULT method runs its body through GuardedCall. The constructor
 * also loads the default text tables, sets the locale from the process's code page, and derives
 * the module's names and data folder, from which the effect specs are built.
 */
#include "titles/text_base.h"

#include <stdexcept>

#include "effects/xml_effect_specs.h"
#include "platform/com/bstr.h"
#include "platform/win32/code_page.h"
#include "platform/win32/crt.h"
#include "platform/win32/module_path.h"
#include "support/module_names.h"
#include "titles/text_defaults.h"

namespace {

// An address inside this module, so the identity is the module's that holds the text object.
void TextModuleAnchor() {}

// The locale whose script the process's multibyte code page writes.
ULONG LocaleOfCodePage(UINT codePage) {
    // Four code pages have their own locale; every other code page falls to the default branch.
    switch (codePage) {
    case 932:
        return 0x411;
    case 936:
        return 0x804;
    case 949:
        return 0x412;
    case 950:
        return 0x404;
    default:
        return 0x409;
    }
}

// A copy of a string handed in by the host; null counts as empty.
BStr CopyOf(BSTR text) {
    // The copy takes the BSTR's stored length, so embedded nulls survive. An allocation failure is
    // raised as std::bad_alloc inside the caller's GuardedCall.
    BStr copy(std::wstring_view(text != nullptr ? text : L"", SysStringLen(text)));
    if (copy.IsNull()) {
        throw std::bad_alloc();
    }
    return copy;
}

// A new string for the caller (empty for a null one), E_OUTOFMEMORY when it cannot be made.
HRESULT CopyOut(const BStr& text, BSTR* out) {
    // On failure, *out is left untouched.
    BSTR copy = SysAllocStringLen(text.Get() != nullptr ? text.Get() : L"", text.Length());
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    *out = copy;
    return S_OK;
}

} // namespace

TextBase::TextBase() : TextBase(GetModuleFileNameOf(reinterpret_cast<const void*>(&TextModuleAnchor))) {}

TextBase::TextBase(const std::string& modulePath) {
    // An unknown path throws std::runtime_error instead of returning an HRESULT, since a
    // constructor returns none.
    if (modulePath.empty()) {
        throw std::runtime_error("the text object's module path is unknown");
    }
    // Every other value of the generic record is TextParams' own default.
    genericParams_.font = BStr(kGenericFont);
    // The copies are made after the generic font is set and before the credits record changes. So
    // the title and user records start as the generic one, while only credits gets its own font
    // and a 7 s intro.
    creditsParams_ = genericParams_;
    titleParams_ = creditsParams_;
    userParams_ = titleParams_;
    creditsParams_.font = BStr(kCreditsFont);
    creditsParams_.durations.ctIntroDuration = 7.0f;

    titleTexts_.SetTable(kDefaultTitleTexts);
    creditsTexts_.SetTable(kDefaultCreditsTexts);
    // Creating a text object resets the module's locale to the one of the process's code page.
    SetLocale(LocaleOfCodePage(_getmbcp()));

    const ModuleNames names = ModuleNamesOf(modulePath);
    dataFolder_ = names.dataFolder;
    moduleName_ = BStr(std::wstring_view(names.name));
    internalName_ = BStr(std::wstring_view(names.textObjectName));

    // The effect specs are read from dataFolder_, which must be set above first.
    effectSpecs_ = std::make_shared<XMLEffectSpecs>(dataFolder_);
}

TextBase::~TextBase() = default;

const TextParams& TextBase::EffectiveParams() const {
    // A title wins over the credits bit; with neither, the generic record is used.
    if (IsTitle()) {
        return titleParams_;
    }
    if ((paramType_ & ZT_TEXT_PARAM_CREDITS) != 0) {
        return creditsParams_;
    }
    return genericParams_;
}

const TextParams& TextBase::ParamsFor(ULONG userBit) const {
    // Each getter passes its own user bit. With only ZT_TEXT_PARAM_USER_COLOR set, GetColor reads
    // the user colour while GetString still reads the effective record's text.
    return (paramType_ & userBit) != 0 ? userParams_ : EffectiveParams();
}

HRESULT TextBase::SetTextDurations(_ZT_TEXT_DURATION durations) {
    return GuardedCall([&] {
        userParams_.durations = durations;
        return S_OK;
    });
}

HRESULT TextBase::GetInfo(BSTR* pInternalName, BSTR* pLocalName, BSTR* pDescription) {
    return GuardedCall([&] {
        // The localized name and the description have no table: both are empty. Either every asked
        // string is handed out or none.
        BStr name = internalName_.IsNull() ? BStr(L"") : internalName_;
        BStr local(L"");
        BStr description(L"");
        if (name.IsNull() || local.IsNull() || description.IsNull()) {
            return E_OUTOFMEMORY;
        }
        if (pInternalName != nullptr) {
            *pInternalName = name.Detach();
        }
        if (pLocalName != nullptr) {
            *pLocalName = local.Detach();
        }
        if (pDescription != nullptr) {
            *pDescription = description.Detach();
        }
        return S_OK;
    });
}

HRESULT TextBase::SetString(BSTR textString) {
    return GuardedCall([&] {
        // This setter, like the others, writes only userParams_; the value is read back only once
        // the matching param-type bit is set.
        userParams_.text = CopyOf(textString);
        return S_OK;
    });
}

HRESULT TextBase::GetString(BSTR* pTextString) {
    return GuardedCall([&] {
        if (pTextString == nullptr) {
            return E_POINTER;
        }
        return CopyOut(ParamsFor(ZT_TEXT_PARAM_USER_STRING).text, pTextString);
    });
}

HRESULT TextBase::SetFont(BSTR textFont) {
    return GuardedCall([&] {
        userParams_.font = CopyOf(textFont);
        return S_OK;
    });
}

HRESULT TextBase::GetFont(BSTR* pTextFont) {
    return GuardedCall([&] {
        if (pTextFont == nullptr) {
            return E_POINTER;
        }
        TextParams composed;
        // The font alone is read from the composed parameters instead of through a param-type bit.
        ComposeTextParams(&composed);
        return CopyOut(composed.font, pTextFont);
    });
}

HRESULT TextBase::SetColor(ULONG color) {
    return GuardedCall([&] {
        userParams_.textColor = color;
        return S_OK;
    });
}

HRESULT TextBase::GetColor(ULONG* pColor) {
    return GuardedCall([&] {
        if (pColor == nullptr) {
            return E_POINTER;
        }
        *pColor = ParamsFor(ZT_TEXT_PARAM_USER_COLOR).textColor;
        return S_OK;
    });
}

HRESULT TextBase::SetBkColor(ULONG bkColor) {
    return GuardedCall([&] {
        userParams_.backgroundColor = bkColor;
        return S_OK;
    });
}

HRESULT TextBase::GetBkColor(ULONG* pBkColor) {
    return GuardedCall([&] {
        if (pBkColor == nullptr) {
            return E_POINTER;
        }
        *pBkColor = ParamsFor(ZT_TEXT_PARAM_USER_BKCOLOR).backgroundColor;
        return S_OK;
    });
}

HRESULT TextBase::SetImage(BSTR imageFileName) {
    return GuardedCall([&] {
        userParams_.backgroundImage = CopyOf(imageFileName);
        return S_OK;
    });
}

HRESULT TextBase::SetVideo(BSTR videoFileName) {
    return GuardedCall([&] {
        userParams_.backgroundVideo = CopyOf(videoFileName);
        return S_OK;
    });
}

HRESULT TextBase::SetParamType(ULONG dwType) {
    return GuardedCall([&] {
        // Any bit outside ZT_TEXT_PARAM_ALL rejects the whole mask and leaves paramType_
        // unchanged.
        if ((dwType & ~ZT_TEXT_PARAM_ALL) != 0) {
            return E_INVALIDARG;
        }
        paramType_ = dwType;
        return S_OK;
    });
}

HRESULT TextBase::GetParamType(ULONG* pdwType) {
    return GuardedCall([&] {
        if (pdwType == nullptr) {
            return E_POINTER;
        }
        *pdwType = paramType_;
        return S_OK;
    });
}

HRESULT TextBase::GetDuration(float* pTextDur) {
    return GuardedCall([&] {
        if (pTextDur == nullptr) {
            return E_POINTER;
        }
        const _ZT_TEXT_DURATION& d = ParamsFor(ZT_TEXT_PARAM_USER_DURATIONS).durations;
        // The reported length excludes the dissolve: an intro of 8 s with a 1 s dissolve gives 7
        // s.
        const float total = d.ctIntroDuration;
        const float dissolve = d.ctIntroDissolveDuration;
        if (!(total >= 0.0f) || !(dissolve >= 0.0f)) {
            return E_FAIL; // a negative length, or one that could not be measured
        }
        *pTextDur = total - dissolve;
        return S_OK;
    });
}

HRESULT TextBase::ConstructText() {
    return GuardedCall([] { return S_OK; });
}

HRESULT TextBase::SetTimelineFormat(ZT_VIDEO_FORMAT videoFormat, ZT_AUDIO_FORMAT audioFormat) {
    return GuardedCall([&] {
        // The formats are stored even when no timeline is attached, in which case the call still
        // returns E_POINTER.
        videoFormat_ = videoFormat;
        audioFormat_ = audioFormat;
        if (!timeline_) {
            return E_POINTER;
        }
        timeline_->SetFormat(videoFormat, audioFormat);
        return S_OK;
    });
}

HRESULT TextBase::SetLocale(ULONG locale) {
    return GuardedCall([&] {
        locale_ = locale;
        // The value is kept in locale_ for GetLocale and also handed to SetCurrentLocale.
        SetCurrentLocale(locale);
        return S_OK;
    });
}

HRESULT TextBase::GetLocale(ULONG* pLocale) {
    return GuardedCall([&] {
        if (pLocale == nullptr) {
            return E_POINTER;
        }
        *pLocale = locale_;
        return S_OK;
    });
}

HRESULT TextBase::GetLocaleList(ULONG*, UINT*) {
    return GuardedCall([] { return E_NOTIMPL; });
}

std::wstring TextBase::GetDataPath(const wchar_t* name) const {
    // No separator is inserted between the folder and the name; a null name gives the folder
    // itself.
    return name != nullptr ? dataFolder_ + name : dataFolder_;
}

bool TextBase::FileExists(const std::wstring& path) const {
    return FileAccess(path.c_str(), 0) == 0;
}

int TextBase::FileAccess(const wchar_t* path, int) const {
    // The mode argument is ignored; the result is whatever CrtWAccess returns, which FileExists
    // compares with 0.
    return CrtWAccess(path);
}

std::wstring TextBase::ResolveMediaPath(const wchar_t* name) const {
    // Only a leading '/' counts as absolute here; any other name, including null, goes through
    // GetDataPath.
    if (name != nullptr && name[0] == L'/') {
        return name; // an absolute name is never joined to the data folder
    }
    return GetDataPath(name);
}
