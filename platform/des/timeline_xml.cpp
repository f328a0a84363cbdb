#include "platform/des/timeline_xml.h"

#include <charconv>
#include <cstdlib>

#include "platform/des/des_objects.h"

namespace {

void AppendUtf8(std::string& out, wchar_t c) {
    auto u = static_cast<uint32_t>(c);
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
        u = 0xFFFD;
    }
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

// Attribute text: markup characters and every control character become references, so the text comes
// back exactly when the file is read.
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
        default:
            if (static_cast<uint32_t>(c) < 0x20 || c == 0x7F) {
                out += "&#" + std::to_string(static_cast<uint32_t>(c)) + ";";
            } else {
                AppendUtf8(out, c);
            }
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

std::string ValueText(const VARIANT& v) {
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
        return Escape(std::wstring_view(v.bstrVal != nullptr ? v.bstrVal : L"", SysStringLen(v.bstrVal)));
    default:
        return "";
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
            return "node";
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
            const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
            Attr("samplingrate", std::to_string(wf->nSamplesPerSec));
            Attr("channels", std::to_string(wf->nChannels));
            Attr("bits", std::to_string(wf->wBitsPerSample));
        }
    }

    void Node(const DesNode& n, int depth) {
        Indent(depth);
        out_ += "<";
        out_ += ElementName(n.type);
        if (n.type == TIMELINE_MAJOR_TYPE_GROUP) {
            GroupAttributes(n);
        } else {
            Attr("start", Seconds(n.start));
            Attr("stop", Seconds(n.stop));
            LONG priority = n.Priority();
            if (priority >= 0) {
                Attr("priority", std::to_string(priority));
            }
        }
        if (n.type == TIMELINE_MAJOR_TYPE_SOURCE) {
            if (!n.mediaName.IsNull()) {
                Attr("src", Escape(n.mediaName.Str()));
            }
            if (n.hasMediaTimes) {
                Attr("mstart", Seconds(n.mediaStart));
                Attr("mstop", Seconds(n.mediaStop));
            }
            if (n.stretchMode != RESIZEF_STRETCH) {
                Attr("stretchmode", std::to_string(n.stretchMode));
            }
        }
        if (n.hasSubObject) {
            Attr("clsid", GuidText(n.subObject));
        }
        if (n.userId != 0) {
            Attr("userid", std::to_string(n.userId));
        }
        if (n.swapInputs) {
            Attr("swapinputs", "1");
        }
        const auto* props = n.Properties();
        const bool hasChildren = (props != nullptr && !props->empty()) || !n.layers.empty() ||
                                 !n.sources.empty() || !n.effects.empty() || !n.transitions.empty();
        if (!hasChildren) {
            out_ += "/>\n";
            return;
        }
        out_ += ">\n";
        if (props != nullptr) {
            for (const auto& p : *props) {
                Param(p, depth + 1);
            }
        }
        for (const auto* list : {&n.layers, &n.sources, &n.effects, &n.transitions}) {
            for (const auto& child : *list) {
                Node(*child, depth + 1);
            }
        }
        Indent(depth);
        out_ += std::string("</") + ElementName(n.type) + ">\n";
    }

    // The first value at time 0 as a jump is the parameter's own value; every other value is a child.
    void Param(const DesProperty& p, int depth) {
        Indent(depth);
        out_ += "<param";
        Attr("name", Escape(p.name));
        size_t first = 0;
        if (!p.values.empty() && p.values[0].rt == 0 && p.values[0].dwInterp == DEXTERF_JUMP) {
            Attr("value", ValueText(p.values[0].v));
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
            Attr("value", ValueText(v.v));
            out_ += "/>\n";
        }
        Indent(depth);
        out_ += "</param>\n";
    }

    std::string& out_;
};

} // namespace

HRESULT SaveTimelineXml(IAMTimeline* timeline, std::string* xml) {
    if (timeline == nullptr || xml == nullptr) {
        return E_POINTER;
    }
    const DesTimeline* t = AsDesTimeline(timeline);
    if (t == nullptr) {
        return E_INVALIDARG;
    }
    std::string out;
    Writer(out).Timeline(*t);
    *xml = std::move(out);
    return S_OK;
}
