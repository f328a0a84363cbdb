// The test's side of a pause of the fault library (tests/common/fail_calls.cpp, CALL@PREFIX=pause): the
// two pipes a stopped call says it stopped into and waits on, made under a name of the test's, and the
// hand-shake itself: wait until the program stops, act, let it go. Nothing is timed: the test waits for
// the call to say so, or for the program to end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

class CallPause {
public:
    // The pipes pipes.paused and pipes.go, held open both ways by the test for as long as it lives, so
    // that neither side waits for the other to open them.
    explicit CallPause(const std::string& pipes) : pipes_(pipes) {
        if (::mkfifo((pipes + ".paused").c_str(), 0600) == 0 &&
            ::mkfifo((pipes + ".go").c_str(), 0600) == 0) {
            paused_ = ::open((pipes + ".paused").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            go_ = ::open((pipes + ".go").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        }
    }
    ~CallPause() {
        for (const int fd : {paused_, go_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        ::unlink((pipes_ + ".paused").c_str());
        ::unlink((pipes_ + ".go").c_str());
    }
    CallPause(const CallPause&) = delete;
    CallPause& operator=(const CallPause&) = delete;

    bool Made() const { return paused_ >= 0 && go_ >= 0; }
    // The variable that names the pipes to the library.
    std::string Variable() const { return "ZT_FAIL_CALLS_PAUSE='" + pipes_ + "'"; }

    // Waits until a call stops, reading the program's output (output, appended to *text) meanwhile so that
    // it never waits on a full pipe: the line the call said ("openat /x/.y.tmp"), or "" when the program
    // ended first (or, at worst, after kWaitSeconds).
    std::string Reached(int output, std::string* text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
        for (;;) {
            if (const size_t end = said_.find('\n'); end != std::string::npos) {
                const std::string line = said_.substr(0, end);
                said_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready[2] = {{paused_, POLLIN, 0}, {output, POLLIN, 0}};
            if (left.count() <= 0) {
                return {};
            }
            if (::poll(ready, 2, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[4096];
            if ((ready[0].revents & POLLIN) != 0) {
                const ssize_t n = ::read(paused_, buffer, sizeof buffer);
                said_.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
            } else if (ready[1].revents != 0) {
                const ssize_t n = ::read(output, buffer, sizeof buffer);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                    return {}; // the program ended without stopping
                }
                text->append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
            }
        }
    }

    // Lets the stopped call go on.
    bool Go() { return ::write(go_, "g", 1) == 1; }

private:
    // Far beyond the time a program takes to reach a call, and beyond the library's own bound.
    static constexpr int kWaitSeconds = 120;
    std::string pipes_;
    int paused_ = -1;
    int go_ = -1;
    std::string said_; // what the stopped calls said and Reached has not returned yet
};
