#include <atomic>

#include "platform/com/object_root.h"

namespace {
// Objects are single-threaded, but the host may create and release them on different threads of its
// own, so the module-wide count is atomic.
std::atomic<LONG> g_locks{0};
} // namespace

void ModuleLock() {
    ++g_locks;
}

void ModuleUnlock() {
    --g_locks;
}

LONG ModuleLockCount() {
    return g_locks.load();
}
