#include "host/text_object.h"

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/category_manager.h"
#include "platform/com/class_registry.h"
#include "platform/registry/registry.h"

namespace host {
namespace {

// The module that serves a class, as registered; "" when the registry does not say.
std::string ServerOf(REFCLSID clsid) {
    std::string path;
    if (RegReadString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToRegistryString(clsid) + "\\InprocServer32",
                      nullptr, &path) != ERROR_SUCCESS) {
        return {};
    }
    return path;
}

} // namespace

HRESULT CreateTextObject(IZTStyle* style, REFCLSID styleClsid, TextKind kind, ComPtr<IZTText>* text) {
    if (style == nullptr || text == nullptr) {
        return E_POINTER;
    }
    text->Reset();
    BStr titleName, creditsName;
    HRESULT hr = style->GetDefaultText(titleName.Out(), creditsName.Out());
    if (FAILED(hr)) {
        return hr;
    }
    const std::wstring wanted = (kind == TextKind::Title ? titleName : creditsName).Str();
    const std::string module = ServerOf(styleClsid);
    for (const CLSID& clsid : ListClassesOfCategory(CATID_ZeltoTextObjects)) {
        // Only the style's own module: another style's text object would show another look.
        if (!module.empty() && ServerOf(clsid) != module) {
            continue;
        }
        ComPtr<IZTText> candidate;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTText>(),
                                    candidate.ReleaseAndGetVoidAddress()))) {
            continue;
        }
        BStr name;
        if (SUCCEEDED(candidate->GetInfo(name.Out(), nullptr, nullptr)) && name.Str() == wanted) {
            *text = candidate;
            return S_OK;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RenderTextObject(IZTText* text, const TextRequest& request, RenderedText* out) {
    if (text == nullptr || out == nullptr) {
        return E_POINTER;
    }
    *out = RenderedText();
    // Creating the object set its module's locale from the system; the host's choice comes after.
    ComPtr<IZTText2> text2;
    if (SUCCEEDED(text->QueryInterface(IidOf<IZTText2>(), text2.ReleaseAndGetVoidAddress()))) {
        text2->SetLocale(request.locale);
    }
    ULONG type = request.kind == TextKind::Title ? ZT_TEXT_PARAM_TITLE : ZT_TEXT_PARAM_CREDITS;
    HRESULT hr = S_OK;
    if (request.text) {
        type |= ZT_TEXT_PARAM_USER_STRING;
        BStr words{std::wstring_view(*request.text)};
        if (FAILED(hr = text->SetString(words.Get()))) {
            return hr;
        }
    }
    if (FAILED(hr = text->SetParamType(type))) {
        return hr;
    }
    // Before its first rendering the object only keeps the format (its frame rate picks the video
    // background's variant); it answers E_POINTER, which is no failure here.
    text->SetTimelineFormat(request.videoFormat, request.audioFormat);
    IAMTimeline* raw = nullptr;
    hr = text->RenderText(&raw, request.preview ? 1 : 0);
    out->timeline.Attach(raw); // whatever was handed out is ours to release
    if (hr != S_OK) {
        out->timeline.Reset();
        return hr;
    }
    if (!out->timeline) {
        return E_FAIL;
    }
    // The length the file gave is known once the style file has been read by the rendering.
    if (FAILED(hr = text->GetDuration(&out->duration))) {
        out->timeline.Reset();
        return hr;
    }
    REFERENCE_TIME end = 0;
    out->length = SUCCEEDED(out->timeline->GetDuration(&end))
                      ? static_cast<float>(static_cast<double>(end) / 1e7)
                      : out->duration;
    return S_OK;
}

} // namespace host
