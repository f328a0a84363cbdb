#include "platform/des/timeline_xml.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/des/des_objects.h"

namespace {

// The characters XML 1.0 can hold: tab, line feed, carriage return, and U+0020 .. U+10FFFF without
// the surrogates, U+FFFE and U+FFFF.
bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendUtf8(std::string& out, uint32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

std::string CodePoint(uint32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", c);
    return buffer;
}

// A text for a message: as it is, with each character XML cannot hold shown as <U+XXXX>.
std::string Printable(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text) {
        const auto u = static_cast<uint32_t>(c);
        if (IsXmlChar(u) && u >= 0x20) {
            AppendUtf8(out, u);
        } else {
            out += "<" + CodePoint(u) + ">";
        }
    }
    return out;
}

// The first character of the text XML cannot hold, or 0 when there is none.
uint32_t FirstUnwritable(std::wstring_view text) {
    for (wchar_t c : text) {
        if (!IsXmlChar(static_cast<uint32_t>(c))) {
            return static_cast<uint32_t>(c);
        }
    }
    return 0;
}

// Attribute text: the markup characters, and tab, line feed and carriage return (which a reader would
// otherwise turn into spaces), become references, so a reader gets the text back exactly. The caller
// has made sure that every character is one XML can hold.
std::string Escape(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&':
            out += "&amp;";
            break;
        case L'<':
            out += "&lt;";
            break;
        case L'>':
            out += "&gt;";
            break;
        case L'"':
            out += "&quot;";
            break;
        case L'\'':
            out += "&apos;";
            break;
        case L'\t':
            out += "&#9;";
            break;
        case L'\n':
            out += "&#10;";
            break;
        case L'\r':
            out += "&#13;";
            break;
        default:
            AppendUtf8(out, static_cast<uint32_t>(c));
        }
    }
    return out;
}

// Reference time as seconds with seven decimals, exactly.
std::string Seconds(REFERENCE_TIME rt) {
    std::string out = rt < 0 ? "-" : "";
    uint64_t units = rt < 0 ? 0 - static_cast<uint64_t>(rt) : static_cast<uint64_t>(rt);
    std::string frac = std::to_string(units % 10000000);
    out += std::to_string(units / 10000000) + "." + std::string(7 - frac.size(), '0') + frac;
    return out;
}

std::string Fixed(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, 7);
    return std::string(buf, r.ptr);
}

template <class T> std::string Shortest(T value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, r.ptr);
}

// XTL names the stretch modes by keyword.
const char* StretchModeName(int mode) {
    switch (mode) {
    case RESIZEF_CROP:
        return "crop";
    case RESIZEF_PRESERVEASPECTRATIO:
        return "preserveaspectratio";
    case RESIZEF_PRESERVEASPECTRATIO_NOLETTERBOX:
        return "preserveaspectrationoletterbox";
    default:
        return "stretch";
    }
}

std::string GuidText(const GUID& g) {
    wchar_t buffer[40];
    StringFromGUID2(g, buffer, 40);
    return Escape(buffer);
}

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void Timeline(const DesTimeline& t) {
        out_ += "<timeline framerate=\"" + Fixed(t.defaultFps) + "\"";
        if (t.groups.empty()) {
            out_ += "/>\n";
            return;
        }
        out_ += ">\n";
        for (const auto& g : t.groups) {
            Node(*g, 1);
        }
        out_ += "</timeline>\n";
    }

    // The first text that could not be written, for a message; empty when all could.
    const std::string& Problem() const { return problem_; }

private:
    static const char* ElementName(TIMELINE_MAJOR_TYPE type) {
        switch (type) {
        case TIMELINE_MAJOR_TYPE_GROUP:
            return "group";
        case TIMELINE_MAJOR_TYPE_COMPOSITE:
            return "composite";
        case TIMELINE_MAJOR_TYPE_TRACK:
            return "track";
        case TIMELINE_MAJOR_TYPE_SOURCE:
            return "clip";
        case TIMELINE_MAJOR_TYPE_TRANSITION:
            return "transition";
        case TIMELINE_MAJOR_TYPE_EFFECT:
            return "effect";
        default:
            return nullptr;
        }
    }

    // The element for a message: a clip by its file (or its source class), an effect or a transition by
    // its class, each with its times.
    static std::string Describe(const DesNode& n) {
        std::string what = ElementName(n.type);
        if (n.type == TIMELINE_MAJOR_TYPE_SOURCE && !n.mediaName.IsNull()) {
            what += " \"" + Printable(n.mediaName.Str()) + "\"";
        } else if (n.hasSubObject) {
            what += " " + GuidText(n.subObject);
        }
        return what + " (" + Seconds(n.start) + " s to " + Seconds(n.stop) + " s)";
    }

    // The escaped text. A text holding a character XML cannot hold is noted: the first one is reported
    // and the file is not handed out.
    std::string Text(std::wstring_view text, const DesNode& owner, const std::string& what) {
        const uint32_t bad = FirstUnwritable(text);
        if (bad != 0 && problem_.empty()) {
            problem_ = Describe(owner) + ": " + what + " holds " + CodePoint(bad) +
                       ", which a timeline file cannot hold";
        }
        return Escape(text);
    }

    std::string ValueText(const VARIANT& v, const DesNode& owner, const std::wstring& name) {
        switch (v.vt) {
        case VT_I2:
            return std::to_string(v.iVal);
        case VT_I4:
            return std::to_string(v.lVal);
        case VT_UI4:
            return std::to_string(v.ulVal);
        case VT_I8:
            return std::to_string(v.llVal);
        case VT_R4:
            return Shortest(v.fltVal);
        case VT_R8:
            return Shortest(v.dblVal);
        case VT_BOOL:
            return v.boolVal ? "1" : "0";
        case VT_BSTR:
            return Text(std::wstring_view(v.bstrVal != nullptr ? v.bstrVal : L"", SysStringLen(v.bstrVal)),
                        owner, "the value of its parameter \"" + Printable(name) + "\"");
        default:
            return "";
        }
    }

    void Attr(const char* name, const std::string& value) {
        out_ += std::string(" ") + name + "=\"" + value + "\"";
    }

    void Indent(int depth) { out_.append(static_cast<size_t>(depth) * 2, ' '); }

    void GroupAttributes(const DesNode& n) {
        const AM_MEDIA_TYPE& mt = n.mediaType;
        if (mt.majortype == MEDIATYPE_Video) {
            Attr("type", "video");
        } else if (mt.majortype == MEDIATYPE_Audio) {
            Attr("type", "audio");
        }
        Attr("framerate", Fixed(n.outputFps));
        Attr("previewmode", n.previewMode ? "1" : "0");
        if (n.bufferingSet) {
            Attr("buffering", std::to_string(n.outputBuffering));
        }
        if (const VIDEOINFOHEADER* vih = VideoInfoOf(mt)) {
            Attr("width", std::to_string(vih->bmiHeader.biWidth));
            Attr("height", std::to_string(vih->bmiHeader.biHeight));
            Attr("bitdepth", std::to_string(vih->bmiHeader.biBitCount));
        } else if (mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat != nullptr &&
                   mt.cbFormat >= sizeof(WAVEFORMATEX)) {
            // XTL gives an audio group its sampling rate only.
            const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
            Attr("samplingrate", std::to_string(wf->nSamplesPerSec));
        }
    }

    // Only the attributes XTL defines for each element. Compositions and tracks have no times of their
    // own, and priorities are the order of the elements in the file: layers, then clips, effects and
    // transitions, each list in priority order.
    void Node(const DesNode& n, int depth) {
        const char* element = ElementName(n.type);
        if (element == nullptr) {
            return;
        }
        const bool timed = n.type == TIMELINE_MAJOR_TYPE_SOURCE || n.type == TIMELINE_MAJOR_TYPE_EFFECT ||
                           n.type == TIMELINE_MAJOR_TYPE_TRANSITION;
        Indent(depth);
        out_ += "<";
        out_ += element;
        if (n.type == TIMELINE_MAJOR_TYPE_GROUP) {
            GroupAttributes(n);
        }
        if (timed) {
            Attr("start", Seconds(n.start));
            Attr("stop", Seconds(n.stop));
        }
        if (n.type == TIMELINE_MAJOR_TYPE_SOURCE) {
            if (!n.mediaName.IsNull()) {
                Attr("src", Text(n.mediaName.Str(), n, "its file name"));
            }
            if (n.hasMediaTimes) {
                Attr("mstart", Seconds(n.mediaStart));
                Attr("mstop", Seconds(n.mediaStop));
            }
            if (n.stretchMode != RESIZEF_STRETCH) {
                Attr("stretchmode", StretchModeName(n.stretchMode));
            }
        }
        // Clips, effects and transitions are made by a class; only they carry one.
        if (n.hasSubObject && timed) {
            Attr("clsid", GuidText(n.subObject));
        }
        if (n.userId != 0) {
            Attr("userid", std::to_string(n.userId));
        }
        if (n.swapInputs && n.type == TIMELINE_MAJOR_TYPE_TRANSITION) {
            Attr("swapinputs", "1");
        }
        const auto* props = timed ? n.Properties() : nullptr;
        const bool hasChildren = (props != nullptr && !props->empty()) || !n.layers.empty() ||
                                 !n.sources.empty() || !n.effects.empty() || !n.transitions.empty();
        if (!hasChildren) {
            out_ += "/>\n";
            return;
        }
        out_ += ">\n";
        if (props != nullptr) {
            for (const auto& p : *props) {
                Param(p, n, depth + 1);
            }
        }
        for (const auto* list : {&n.layers, &n.sources, &n.effects, &n.transitions}) {
            for (const auto& child : *list) {
                Node(*child, depth + 1);
            }
        }
        Indent(depth);
        out_ += std::string("</") + element + ">\n";
    }

    // The first value at time 0 as a jump is the parameter's own value; every other value is a child.
    void Param(const DesProperty& p, const DesNode& owner, int depth) {
        Indent(depth);
        out_ += "<param";
        Attr("name", Text(p.name, owner, "the name of its parameter \"" + Printable(p.name) + "\""));
        size_t first = 0;
        if (!p.values.empty() && p.values[0].rt == 0 && p.values[0].dwInterp == DEXTERF_JUMP) {
            Attr("value", ValueText(p.values[0].v, owner, p.name));
            first = 1;
        }
        if (first == p.values.size()) {
            out_ += "/>\n";
            return;
        }
        out_ += ">\n";
        for (size_t i = first; i < p.values.size(); ++i) {
            const DesValue& v = p.values[i];
            Indent(depth + 1);
            out_ += v.dwInterp == DEXTERF_JUMP ? "<at" : "<linear";
            Attr("time", Seconds(v.rt));
            Attr("value", ValueText(v.v, owner, p.name));
            out_ += "/>\n";
        }
        Indent(depth);
        out_ += "</param>\n";
    }

    std::string& out_;
    std::string problem_;
};

} // namespace

HRESULT SaveTimelineXml(IAMTimeline* timeline, std::string* xml, std::string* problem) {
    if (problem != nullptr) {
        problem->clear();
    }
    if (timeline == nullptr || xml == nullptr) {
        return E_POINTER;
    }
    const DesTimeline* t = AsDesTimeline(timeline);
    if (t == nullptr) {
        return E_INVALIDARG;
    }
    std::string out;
    Writer writer(out);
    writer.Timeline(*t);
    if (!writer.Problem().empty()) {
        if (problem != nullptr) {
            *problem = writer.Problem();
        }
        return E_TEXT_NOT_WRITABLE;
    }
    *xml = std::move(out);
    return S_OK;
}
