// How the zelto tool says that a command failed, and what a change could not keep.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace host {

inline constexpr int kExitFailure = 1;

// Says "error: <message>" on standard error and answers the status of a failed command.
inline int Fail(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return kExitFailure;
}

// Says a warning: the command goes on.
inline void Warn(const std::string& message) {
    std::fprintf(stderr, "warning: %s\n", message.c_str());
}

// Warnings told while a change holds its lock, where nothing may be said (a stopped terminal would keep
// every other change waiting): kept until SayHeldWarnings.
struct HeldWarnings {
    std::mutex mutex;
    std::vector<std::string> texts;
};
inline HeldWarnings& TheHeldWarnings() {
    static HeldWarnings held;
    return held;
}

// The process hook for what a change in any module could not keep of the file it replaced.
inline void HoldWarning(const char* file, const char* what) {
    HeldWarnings& held = TheHeldWarnings();
    std::lock_guard<std::mutex> lock(held.mutex);
    held.texts.push_back(std::string(file) + ": " + what);
}

// Says the warnings held so far: "warning: <file>: <what>".
inline void SayHeldWarnings() {
    HeldWarnings& held = TheHeldWarnings();
    std::vector<std::string> texts;
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        texts.swap(held.texts);
    }
    for (const std::string& text : texts) {
        Warn(text);
    }
}

} // namespace host
