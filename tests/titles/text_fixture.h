// A text object over a private data folder, and readers of what it rendered.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/des/des_objects.h"
#include "platform/des/media_type.h"
#include "tests/effects/zim_file_writer.h"
#include "tests/timeline/des_probe.h"
#include "titles/text_base.h"

namespace titles_test {

// A text object as if its module were <dir>/<module>.so; its data folder is <dir>/<module>/. The model
// and the kept records are open to the tests.
class TestText : public ComObjectRoot, public TextBase {
public:
    explicit TestText(const std::string& modulePath) : TextBase(modulePath) {}

    destl::TimeLine* Model() const { return timeline_.get(); }
    const TextParams& UserParams() const { return userParams_; }
    TextParams& TitleParams() { return titleParams_; }
    TextParams& CreditsParams() { return creditsParams_; }
    const std::wstring& DataFolder() const { return dataFolder_; }
    const XmlNode& TextNode() const { return textNode_; }
    const XmlNode& BackgroundNode() const { return backgroundNode_; }
    const XmlNode& ForegroundNode() const { return foregroundNode_; }
    const std::vector<std::shared_ptr<KLEffectParam>>& ForegroundEffects() const {
        return foregroundEffects_;
    }
};

inline std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// A private folder holding a module's data folder; the text object is made on demand.
class DataFolder {
public:
    explicit DataFolder(const std::string& module = "K79002_TitleTest") : module_(module) {
        std::string pattern = (std::filesystem::temp_directory_path() / "titles-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
        }
        dir_ = pattern;
        std::filesystem::create_directories(Folder());
    }
    ~DataFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    std::string ModulePath() const { return dir_ + "/" + module_ + ".so"; }
    std::string Folder() const { return dir_ + "/" + module_ + "/"; }
    std::string File(const std::string& name) const { return Folder() + name; }
    // Writes <module>_Title.xml or <module>_Credits.xml.
    void WriteStyle(const std::string& kind, const std::string& xml) const {
        Write(module_ + "_" + kind + ".xml", xml);
    }
    void Write(const std::string& name, const std::string& content) const {
        std::ofstream(File(name), std::ios::binary | std::ios::trunc) << content;
    }
    ComPtr<ComObject<TestText>> NewText() const { return MakeComObject<TestText>(ModulePath()); }

private:
    std::string module_;
    std::string dir_;
};

// A text-style document around the given elements.
inline std::string Style(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<textstyle>" + inner + "</textstyle>\n";
}

// A Zim animation whose root track runs from begin to end seconds.
inline void WriteZim(const std::string& path, double begin, double end) {
    zim_test::WriteFile(path, zim_test::File({zim_test::Block(1, zim_test::Track(begin, end))}));
}

// The nodes of a rendered text: the video track with its source and effects, and the audio group.
struct Rendered {
    ComPtr<IAMTimeline> timeline;
    DesNode* videoTrack = nullptr;
    DesNode* audioGroup = nullptr;

    const DesNode* Source() const {
        return videoTrack != nullptr && !videoTrack->sources.empty() ? videoTrack->sources[0].Get() : nullptr;
    }
    size_t EffectCount() const { return videoTrack != nullptr ? videoTrack->effects.size() : 0; }
    const DesNode* Effect(size_t i) const {
        return i < EffectCount() ? videoTrack->effects[i].Get() : nullptr;
    }
    // The first effect of that class, or null.
    const DesNode* EffectOf(const CLSID& clsid) const {
        for (size_t i = 0; i < EffectCount(); ++i) {
            if (Effect(i)->hasSubObject && Effect(i)->subObject == clsid) {
                return Effect(i);
            }
        }
        return nullptr;
    }
};

inline Rendered Inspect(IAMTimeline* raw) {
    Rendered r;
    r.timeline = raw;
    DesTimeline* t = AsDesTimeline(raw);
    if (t == nullptr) {
        return r;
    }
    for (const ComPtr<DesNode>& group : t->groups) {
        AM_MEDIA_TYPE mt{};
        group->GetMediaType(&mt);
        const bool video = mt.majortype == MEDIATYPE_Video;
        FreeMediaType(mt);
        if (!video) {
            r.audioGroup = group.Get();
        } else if (!group->layers.empty() && !group->layers[0]->layers.empty()) {
            r.videoTrack = group->layers[0]->layers[0].Get();
        }
    }
    return r;
}

// The values of a recorded property, or none (also for no node).
inline const DesProperty* Property(const DesNode* node, const wchar_t* name) {
    return node != nullptr ? destl_test::FindProperty(*node, name) : nullptr;
}

// Every recorded property of that name, in call order.
inline std::vector<const DesProperty*> PropertiesNamed(const DesNode* node, const wchar_t* name) {
    std::vector<const DesProperty*> found;
    if (node != nullptr && node->Properties() != nullptr) {
        for (const DesProperty& p : *node->Properties()) {
            if (p.name == name) {
                found.push_back(&p);
            }
        }
    }
    return found;
}

// A property's first value as a number or a string.
inline double NumberOf(const DesProperty* p) {
    if (p == nullptr || p->values.empty()) {
        ADD_FAILURE() << "no such property";
        return 0;
    }
    return destl_test::Number(p->values[0].v);
}

inline std::wstring StringOf(const DesProperty* p, size_t i = 0) {
    if (p == nullptr || i >= p->values.size() || p->values[i].v.vt != VT_BSTR) {
        ADD_FAILURE() << "no such string value";
        return {};
    }
    const BSTR b = p->values[i].v.bstrVal;
    return std::wstring(b != nullptr ? b : L"", SysStringLen(b));
}

} // namespace titles_test
