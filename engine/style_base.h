// The style object's host-facing half: the IZTStyle interface and what the style knows about itself
// (its module's identity, its lengths, its host references, its progress sink).
#pragma once

#include <memory>
#include <string>

#include "api/style_interfaces.h"
#include "construction/host_data_refs.h"
#include "platform/com/bstr.h"
#include "support/localized_text.h"
#include "timeline/time_line.h"

class StyleBase : public IZTStyle {
public:
    StyleBase(const StyleBase&) = delete;
    StyleBase& operator=(const StyleBase&) = delete;
    virtual ~StyleBase();

    // The configuration's localized name and description.
    void SetLocaleTables(const LocaleText* name, const LocaleText* description);
    // Where the style's data files lie: module folder + internal name + "/".
    const std::wstring& GetDataFolder() const { return dataFolder_; }

    // The progress timer's callback: sends the stored progress to the sink of the style at user.
    static void ProgressTimerProc(UINT id, UINT msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);

protected:
    // The identity of the module that holds this code.
    StyleBase();
    // The identity of the module at modulePath (tests name a module of their choice). Throws
    // std::runtime_error for an empty path.
    explicit StyleBase(const std::string& modulePath);

    // Replaces the sink, holding one reference to the new one (null clears it).
    void ReplaceSink(IZTStyleEvent* sink);
    // Sends Fire(progress, total) to the sink, if any, outside the progress lock.
    void FireEvent(LONG progress, LONG total);

    LONG dataVersion_ = 1;
    ULONG capabilities_ = ZT_STYLE_CAPABILITIES_ALL;
    BStr titleTextName_;
    BStr creditsTextName_;
    BStr internalName_;
    double defaultShuffle_ = 0.0;
    LocalizedText localizedName_;
    LocalizedText localizedDescription_;
    float defaultLength_ = 0;
    float minLength_ = 0;
    float maxLength_ = 0;
    ULONG seed_ = 0;
    std::unique_ptr<destl::TimeLine> model_;
    // Cached without a reference of its own: the host keeps it alive.
    IZTAppInfo* appInfo_ = nullptr;
    MusicDataRef musicData_;
    VideoDataRef videoData_;
    ULONG userPrefFlags_ = 0;
    LONG makeStatus_ = 0;
    std::wstring dataFolder_;
    // The module's folder as the system reports it, for the icon and sample paths.
    std::string moduleDir_;

private:
    // One reference; read by the timer thread, so changed only under the progress lock.
    IZTStyleEvent* sink_ = nullptr;
};
