// What the program may ask of every copy of this code in its process (each style module carries one):
// to know of every temporary file made, so that a signal that ends the process removes it first; to wait
// for a lock another program holds in a way the user can follow and end; and to refuse a change once the
// user cancelled. There is one set of hooks for the whole process: that of the program that exports
// ZtProcessHooks (the zelto tool does), else each copy's own, whose hooks do nothing but wait.
#pragma once

namespace platform {

struct ProcessHooks {
    // A temporary file is about to be made: until temporaryMade, a signal that ends the process must
    // wait, so that no file is made that nobody would remove.
    void (*makingTemporary)();
    // The temporary file name in the folder whose descriptor is given was made (made) or not; the answer
    // is handed to temporaryGone once the file is renamed into place or removed, and the folder's
    // descriptor stays open until then.
    int (*temporaryMade)(int folder, const char* name, bool made);
    void (*temporaryGone)(int token);

    // Another program holds the lock this process needs to change lockPath's file: waits about ms
    // milliseconds, having waited waitedMs so far. False gives the wait up (the user cancelled).
    bool (*waitForLock)(const char* lockPath, int ms, int waitedMs);

    // A change is about to be put in place (a file renamed over the one it replaces): false when the user
    // cancelled first, and the change must not be made. Every beginChange that answers true is followed
    // by endChange once the change is in place or failed.
    bool (*beginChange)();
    void (*endChange)();

    // Something of the file replaced could not be kept, and the change went on without it ("its extended
    // attribute user.x cannot be kept (...)"): for the user to hear once the change is done. Called with
    // the change's lock held: it must not wait.
    void (*notKept)(const char* file, const char* what);
};

// The process's hooks, every one set: the program's when it exports ZtProcessHooks, else this copy's
// own. A program sets its own before it loads any module.
ProcessHooks& TheProcessHooks();

} // namespace platform

// This copy's own hooks, which a program lends to every module by exporting the symbol.
extern "C" __attribute__((visibility("default"))) platform::ProcessHooks* ZtProcessHooks();
