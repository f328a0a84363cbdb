// How the zelto tool says that a command failed.
#pragma once

#include <cstdio>
#include <string>

namespace host {

inline constexpr int kExitFailure = 1;

// Says "error: <message>" on standard error and answers the status of a failed command.
inline int Fail(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return kExitFailure;
}

} // namespace host
