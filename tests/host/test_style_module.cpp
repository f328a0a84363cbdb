// A style module for the command-line host's tests, built like a plug-in: a style class over the shared
// engine and a text class for its titles and credits (whose style files lie in the module's data folder),
// its object map, the exports and registration through a registry script. Its stages do what the
// engine's do, except that the environment can make one of them fail, or press Ctrl-C at a chosen moment
// (ZT_TEST_STYLE_INTERRUPT): "initialize" (before any construction), "cuts" (during the construction,
// then waiting for the host's cancel request), "format" (after the construction, before the rendering),
// "twice" (two presses during the construction) or "exit" (as the host ends); or while the host saves:
// "writing" (as the first output file is flushed), "renames" (as the second output file is renamed into
// place), "writing-twice" and "renames-twice" (two signals there, each once the host has handled the one
// before); or while its registration replaces the registry file, from the moment the module is loaded:
// "registry-writing" (as the new file is flushed), "registry-rename" (as it is renamed into place),
// "registry-writing-twice" and "registry-rename-twice". ZT_TEST_STYLE_SIGNAL gives the signal's number
// instead of SIGINT's. ZT_TEST_STYLE_ODD_PROGRESS sends progress reports out of every range.
// ZT_TEST_STYLE_FAIL_RENAME=N makes the host's Nth rename of its save fail as a mount point in the way
// makes it fail (EBUSY).
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "construction/construction_progress.h"
#include "engine/generic_style.h"
#include "platform/com/module_exports.h"
#include "titles/text_base.h"

namespace {

constexpr CLSID CLSID_TestStyle = MakeGuid("{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}");
constexpr CLSID CLSID_TestStyleText = MakeGuid("{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79002}");

const LocaleText kNames[] = {{0x0407, "Test: Mittel"}, {0x0409, "Test: Medium"}, {0, nullptr}};
const LocaleText kDescriptions[] = {{0x0409, "A style for testing the host."}, {0, nullptr}};

// True when ZT_TEST_STYLE_INTERRUPT asks for Ctrl-C at this moment.
bool InterruptAt(const char* moment) {
    const char* value = std::getenv("ZT_TEST_STYLE_INTERRUPT");
    return value != nullptr && std::string(value) == moment;
}

// The signal the user sends: SIGINT (Ctrl-C) unless ZT_TEST_STYLE_SIGNAL names another.
int SignalToSend() {
    const char* value = std::getenv("ZT_TEST_STYLE_SIGNAL");
    return value != nullptr ? std::atoi(value) : SIGINT;
}

void Interrupt() {
    std::raise(SignalToSend());
}

// The host's save seen from inside its process: a filter makes the calls that flush a file (fsync) and
// rename one wait for this module's watcher, which sends the signal to the calling thread at the chosen
// call and lets the call go on once the host's handler has run (the signal cuts the waiting call short;
// the call starts again after the handler, and the watcher sees it again). Where the system refuses the
// filter it says so on standard error, and the save goes on unwatched.
class SaveWatch {
public:
    // Sends the signals at the first flush, or at the rename numbered renameNumber; with failWith, that
    // call fails with that error instead.
    static void Start(bool atRename, int signals, int renameNumber, int failWith = 0) {
#if defined(__x86_64__)
        constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
        const std::vector<uint32_t> renames = {__NR_rename, __NR_renameat, __NR_renameat2};
#elif defined(__aarch64__)
        constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
        const std::vector<uint32_t> renames = {__NR_renameat, __NR_renameat2};
#else
        std::fputs("test style: the save cannot be watched: unknown architecture\n", stderr);
        return;
#endif
        std::vector<uint32_t> watched = renames;
        watched.push_back(__NR_fsync);
        std::vector<sock_filter> code = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        };
        for (size_t i = 0; i < watched.size(); ++i) {
            code.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, watched[i], static_cast<uint8_t>(watched.size() - i), 0));
        }
        code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
        const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
        const int fd = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
                           ? -1
                           : static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                                        SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
        if (fd < 0) {
            std::fprintf(stderr, "test style: the save cannot be watched: %s\n", std::strerror(errno));
            return;
        }
        std::thread([=] { Watch(fd, atRename, signals, renameNumber, failWith, renames); }).detach();
    }

private:
    static bool Receive(int fd, seccomp_notif* call) {
        for (;;) {
            std::memset(call, 0, sizeof *call);
            if (::ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, call) == 0) {
                return true;
            }
            if (errno != EINTR && errno != ENOENT) {
                return false;
            }
        }
    }
    static void GoOn(int fd, const seccomp_notif& call) {
        seccomp_notif_resp answer{};
        answer.id = call.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
    static void Watch(int fd, bool atRename, int signals, int renameNumber, int failWith,
                      const std::vector<uint32_t>& renames) {
        int seen = 0;
        seccomp_notif call{};
        while (Receive(fd, &call)) {
            const bool rename = std::find(renames.begin(), renames.end(),
                                          static_cast<uint32_t>(call.data.nr)) != renames.end();
            if (rename == atRename && ++seen == (atRename ? renameNumber : 1) && failWith != 0) {
                seccomp_notif_resp answer{};
                answer.id = call.id;
                answer.error = -failWith;
                ::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &answer);
                continue;
            }
            if (rename == atRename && seen == (atRename ? renameNumber : 1)) {
                const int nr = call.data.nr;
                const pid_t thread = static_cast<pid_t>(call.pid);
                for (int i = 0; i < signals; ++i) {
                    ::syscall(SYS_tgkill, ::getpid(), thread, SignalToSend());
                    // The same call again, once the handler has run; other calls go on meanwhile.
                    while (Receive(fd, &call) &&
                           !(static_cast<pid_t>(call.pid) == thread && call.data.nr == nr)) {
                        GoOn(fd, call);
                    }
                }
            }
            GoOn(fd, call);
        }
    }
};

class TestStyle : public ComObjectRoot, public style::GenericStyle {
public:
    TestStyle() { SetLocaleTables(kNames, kDescriptions); }

protected:
    void ApplyPreset() override {
        CutPoints().SetPattern({4.0f});
        if (InterruptAt("initialize")) {
            Interrupt();
        }
    }
    void SelectCutPoints(IZTAppInfo* a, MusicDataRef& m, VideoDataRef& v, style::SegmentList& c,
                         style::SegmentList& r) override {
        GenericStyle::SelectCutPoints(a, m, v, c, r);
        if (InterruptAt("cuts")) {
            // The user presses Ctrl-C; the host answers with a cancel request, seen at the next report.
            Interrupt();
            for (int i = 0; i < 500 && !CancelRequested(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (InterruptAt("twice")) {
            Interrupt();
            Interrupt();
        }
        if (std::getenv("ZT_TEST_STYLE_ODD_PROGRESS") != nullptr) {
            // Reports a host must draw whatever they say: past the total, below zero, no total.
            for (const auto& [progress, total] : {std::pair<LONG, LONG>{250, 100},
                                                  {-7, 100},
                                                  {INT32_MAX, 1},
                                                  {INT32_MIN, 3},
                                                  {5, 0},
                                                  {5, -1}}) {
                FireEvent(progress, total);
            }
        }
        if (std::getenv("ZT_TEST_STYLE_THROW") != nullptr) {
            throw std::runtime_error("stage failed");
        }
    }

public:
    HRESULT SetTimelineFormat(ZT_VIDEO_FORMAT video, ZT_AUDIO_FORMAT audio) override {
        if (InterruptAt("format")) {
            Interrupt();
        }
        // The save comes after the rendering, in this same thread.
        for (const auto& [moment, atRename, signals] : {std::tuple{"writing", false, 1},
                                                        {"writing-twice", false, 2},
                                                        {"renames", true, 1},
                                                        {"renames-twice", true, 2}}) {
            if (InterruptAt(moment)) {
                SaveWatch::Start(atRename, signals, 2);
            }
        }
        if (const char* rename = std::getenv("ZT_TEST_STYLE_FAIL_RENAME")) {
            SaveWatch::Start(true, 0, std::atoi(rename), EBUSY);
        }
        return GenericStyle::SetTimelineFormat(video, audio);
    }

private:
    static bool CancelRequested() {
        ProgressLock lock;
        return lock->cancelRequested;
    }
};

class TestStyleText : public ComObjectRoot, public TextBase {};

// The registration's replacement of the registry is watched from the moment the module is loaded.
struct WatchRegistration {
    WatchRegistration() {
        for (const auto& [moment, atRename, signals] : {std::tuple{"registry-writing", false, 1},
                                                        {"registry-writing-twice", false, 2},
                                                        {"registry-rename", true, 1},
                                                        {"registry-rename-twice", true, 2}}) {
            if (InterruptAt(moment)) {
                SaveWatch::Start(atRename, signals, 1);
            }
        }
    }
} g_watchRegistration;

// "exit": the user presses Ctrl-C as the host ends, once its output is complete (the module's objects
// are destroyed as the process ends).
struct PressAtExit {
    ~PressAtExit() {
        if (InterruptAt("exit")) {
            Interrupt();
        }
    }
} g_pressAtExit;

const ObjectMapEntry kObjectMap[] = {{&CLSID_TestStyle, &ClassObjectOf<TestStyle>},
                                     {&CLSID_TestStyleText, &ClassObjectOf<TestStyleText>}};

constexpr const char* kScript = R"(
HKCR
{
    K79001_TestStyle.TestStyle.1 = s 'TestStyle Class'
    {
        CLSID = s '{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}'
    }
    K79001_TestStyle.TestStyle = s 'TestStyle Class'
    {
        CLSID = s '{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}'
        CurVer = s 'K79001_TestStyle.TestStyle.1'
    }
    NoRemove CLSID
    {
        ForceRemove {0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001} = s 'TestStyle Class'
        {
            ProgID = s 'K79001_TestStyle.TestStyle.1'
            VersionIndependentProgID = s 'K79001_TestStyle.TestStyle'
            InprocServer32 = s '%MODULE%'
            'Implemented Categories' = s '%MODULE%'
            {
                {390f9e99-171d-4a3b-a185-a0e495ba86d0}
            }
        }
        ForceRemove {0E5C7A21-52B4-4B8E-9D7A-3C1F00A79002} = s 'TestStyleText Class'
        {
            InprocServer32 = s '%MODULE%'
            'Implemented Categories' = s '%MODULE%'
            {
                {fd8abb6d-b549-4a66-94a9-3c360cd70490}
            }
        }
    }
}
)";

} // namespace

ZT_MODULE_EXPORTS(kObjectMap, kScript)
