/*
 * Derives the style's identity from a module path and manages the progress sink that a timer
 * thread reads. The default constructor finds the path of the module holding ModuleAnchor and
 * delegates to the path constructor. The sink is swapped and read only under ProgressLock. Fire
 * and Release are called after the lock is left, so a sink's callback never runs while the lock is
 * held.
 */
#include "engine/style_base.h"

#include <stdexcept>
#include <vector>

#include "construction/construction_progress.h"
#include "platform/com/com_ptr.h"
#include "platform/win32/module_path.h"
#include "support/module_names.h"

namespace {

// An address inside this module, so the identity is the module's that holds the engine.
void ModuleAnchor() {}

} // namespace

StyleBase::StyleBase() : StyleBase(GetModuleFileNameOf(reinterpret_cast<const void*>(&ModuleAnchor))) {}

StyleBase::StyleBase(const std::string& modulePath) {
    if (modulePath.empty()) {
        throw std::runtime_error("the style's module path is unknown");
    }
    const ModuleNames names = ModuleNamesOf(modulePath);
    moduleDir_ = names.folder;
    dataFolder_ = names.dataFolder;
    internalName_ = BStr(std::wstring_view(names.name));
    titleTextName_ = BStr(std::wstring_view(names.textObjectName));
    // The credits use the same text object name as the title.
    creditsTextName_ = titleTextName_;
}

StyleBase::~StyleBase() {
    model_.reset();
    // Clearing the sink through ReplaceSink releases the stored reference under the same lock the
    // timer thread takes.
    ReplaceSink(nullptr);
    videoData_.Reset();
    musicData_.Reset();
}

void StyleBase::SetLocaleTables(const LocaleText* name, const LocaleText* description) {
    localizedName_.SetTable(name);
    localizedDescription_.SetTable(description);
}

void StyleBase::ReplaceSink(IZTStyleEvent* sink) {
    // AddRef comes before the old sink's Release, so passing the sink that is already stored never
    // drops it to zero references.
    if (sink != nullptr) {
        sink->AddRef();
    }
    IZTStyleEvent* old = nullptr;
    {
        ProgressLock lock;
        old = sink_;
        sink_ = sink;
    }
    if (old != nullptr) {
        old->Release();
    }
}

void StyleBase::FireEvent(LONG progress, LONG total) {
    ComPtr<IZTStyleEvent> sink;
    {
        ProgressLock lock;
        // A ComPtr copy is taken under the lock so the sink can be called once the lock is left.
        sink = sink_;
    }
    if (sink) {
        sink->Fire(progress, total);
    }
}

void StyleBase::ProgressTimerProc(UINT, UINT, uintptr_t user, uintptr_t, uintptr_t) {
    // user carries the StyleBase the timer was started for; a null one does nothing.
    auto* style = reinterpret_cast<StyleBase*>(user);
    if (style == nullptr) {
        return;
    }
    ComPtr<IZTStyleEvent> sink;
    LONG progress = 0;
    LONG total = 0;
    {
        // The sink, progress and total are read under one lock, so the pair sent belongs together.
        ProgressLock lock;
        if (style->sink_ == nullptr) {
            return;
        }
        sink = style->sink_;
        progress = lock->progress;
        total = lock->total;
    }
    sink->Fire(progress, total);
}
