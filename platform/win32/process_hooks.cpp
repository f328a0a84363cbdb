/*
 * Chooses the process's single set of hooks: a ZtProcessHooks found anywhere in the process by
 * dlsym supplies it, else this copy's own set, whose hooks do nothing but sleep for the lock wait
 * and answer true.
 */
#include "platform/win32/process_hooks.h"

#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace platform {

namespace {

void NoTemporary() {}
int TemporaryMade(int, const char*, bool) {
    return -1;
}
void TemporaryGone(int) {}
bool Sleep(const char*, int ms, int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}
bool AlwaysChange() {
    return true;
}
void ChangeDone() {}
void NotKept(const char*, const char*) {}

using HooksFunction = ProcessHooks* (*)();

} // namespace

ProcessHooks& TheProcessHooks() {
    // The look-up happens once, on the first call; every later call returns the same set.
    static ProcessHooks* const hooks = [] {
        void* shared = ::dlsym(RTLD_DEFAULT, "ZtProcessHooks");
        return shared != nullptr ? reinterpret_cast<HooksFunction>(shared)() : ZtProcessHooks();
    }();
    return *hooks;
}

} // namespace platform

extern "C" platform::ProcessHooks* ZtProcessHooks() {
    static platform::ProcessHooks own{
        &platform::NoTemporary,  &platform::TemporaryMade, &platform::TemporaryGone, &platform::Sleep,
        &platform::AlwaysChange, &platform::ChangeDone,    &platform::NotKept};
    return &own;
}
