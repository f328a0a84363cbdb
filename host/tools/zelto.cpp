// zelto: the host stand-in on the command line. Lists the installed styles, registers style modules,
// and makes a production from a project file with a chosen style, as a host application would: the
// style is found through the registry and created with CoCreateInstance, never linked in.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/style_interfaces.h"
#include "host/app_info.h"
#include "host/project.h"
#include "host/style_event_sink.h"
#include "host/text_object.h"
#include "host/tools/output_names.h"
#include "platform/com/bstr.h"
#include "platform/com/category_manager.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"
#include "platform/des/des.h"
#include "platform/des/timeline_xml.h"
#include "platform/registry/registry.h"
#include "platform/win32/code_page.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/replace_file.h"
#include "platform/win32/unique_fd.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitCancelled = 130;

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), needed, nullptr, nullptr);
    }
    return text;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
    }
    return wide;
}

std::string ClsidText(REFCLSID clsid) {
    LPOLESTR raw = nullptr;
    if (FAILED(StringFromCLSID(clsid, &raw)) || raw == nullptr) {
        return {};
    }
    std::string s = Utf8(raw);
    CoTaskMemFree(raw);
    return s;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return kExitFailure;
}

// A failed call, with why the registry cannot be read; after a failed change (change), why it refuses
// changes, which names the lock file too.
int FailHr(HRESULT hr, const std::string& what = {}, bool change = false) {
    std::string message = HResultText(hr);
    if (!what.empty()) {
        message = what + ": " + message;
    }
    const std::string problem = change ? RegistryChangeProblem() : RegistryProblem();
    if (!problem.empty()) {
        message += "\n" + problem;
    }
    return Fail(message);
}

// A failed call with what happened in words, the call's result last: "error: <what> (E_OUTOFMEMORY)".
int FailWith(const std::string& what, HRESULT hr) {
    return Fail(what + " (" + HResultName(hr) + ")");
}

// The class named by a CLSID in braces or by a ProgID registered under HKEY_CLASSES_ROOT.
bool FindStyleClass(const std::string& name, CLSID* clsid) {
    if (!name.empty() && name.front() == '{') {
        return SUCCEEDED(CLSIDFromString(Wide(name).c_str(), clsid));
    }
    std::string text;
    if (RegReadString(HKEY_CLASSES_ROOT, name + "\\CLSID", nullptr, &text) != ERROR_SUCCESS) {
        return false;
    }
    return SUCCEEDED(CLSIDFromString(Wide(text).c_str(), clsid));
}

// --- styles ---

// A file a style names, marked when it is not there: the sample pictures and movies are not shipped.
std::string Installed(const std::string& path) {
    struct stat st {};
    return path.empty() || ::stat(path.c_str(), &st) == 0 ? path : path + " (not installed)";
}

int ListStyles(std::optional<ULONG> locale) {
    const std::string problem = RegistryProblem();
    if (!problem.empty()) {
        return Fail(problem);
    }
    // Listed by style number; a class that cannot be asked comes after the styles, in registry order.
    struct Entry {
        bool numbered;
        UINT number;
        std::string text;
    };
    std::vector<Entry> entries;
    for (const CLSID& clsid : ListClassesOfCategory(CATID_ZeltoStyles)) {
        const std::string id = ClsidText(clsid);
        ComPtr<IZTStyle> style;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTStyle>(),
                                      style.ReleaseAndGetVoidAddress());
        if (hr == E_NOINTERFACE) {
            continue; // another class of a style module, such as its text class
        }
        if (FAILED(hr)) {
            entries.push_back({false, 0, id + "\n  cannot be loaded: " + HResultName(hr) + "\n"});
            continue;
        }
        if (locale) {
            style->SetLocale(*locale);
        }
        UINT number = 0;
        BStr internal, name, description, icon, sample;
        hr = style->GetStyleDetails(&number, internal.Out(), name.Out(), description.Out(), icon.Out(),
                                    sample.Out());
        if (FAILED(hr)) {
            entries.push_back({false, 0, id + "\n  no details: " + HResultName(hr) + "\n"});
            continue;
        }
        std::string progId;
        RegReadString(HKEY_CLASSES_ROOT, "CLSID\\" + id + "\\VersionIndependentProgID", nullptr, &progId);
        std::string text = std::to_string(number) + "  " + Utf8(name.Str()) + "\n";
        text += "  " + Utf8(description.Str()) + "\n";
        text += "  internal name: " + Utf8(internal.Str()) + "\n";
        text += "  class:         " + id + (progId.empty() ? "" : "  ") + progId + "\n";
        text += "  icon:          " + Installed(Utf8(icon.Str())) + "\n";
        text += "  sample:        " + Installed(Utf8(sample.Str())) + "\n";
        entries.push_back({true, number, text});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.numbered != b.numbered ? a.numbered : a.numbered && a.number < b.number;
    });
    for (const Entry& e : entries) {
        std::fputs(e.text.c_str(), stdout);
    }
    if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.numbered; })) {
        std::printf("No styles are installed (registry: %s).\n", RegistryFilePath().c_str());
    }
    return 0;
}

// --- register / unregister ---

int CallModules(const std::vector<std::string>& modules, const char* entry) {
    int result = 0;
    for (const std::string& module : modules) {
        std::error_code ec;
        const std::string path = std::filesystem::absolute(module, ec).string();
        // Loading opens the file blocking: a pipe or a device named as a module is refused first.
        platform::OpenProblem problem;
        if (ec || !platform::UniqueFd(platform::OpenRegularFile(path, &problem))) {
            result = Fail(module + ": " + (ec ? "no such file" : problem.reason));
            continue;
        }
        HRESULT hr = CallModuleEntry(path.c_str(), entry);
        if (FAILED(hr)) {
            result = FailHr(hr, module, true);
        } else {
            std::printf("%s: %s\n", path.c_str(), HResultName(hr));
        }
    }
    return result;
}

// --- make ---

// Ctrl-C (SIGINT), SIGTERM and SIGHUP cancel a make. The handler only notes the first one and wakes the
// watcher with a byte down a pipe; the watcher passes the cancel on to the style at once, from a thread
// of its own (never from the handler), and ends any wait for an output (WaitFor). A second signal ends
// the process at once, by that signal, once the handler has removed the temporary files made so far;
// while one is being made and while the files are renamed into place it waits until that is done, so no
// temporary file stays and a set of files is all old or all new. Once the renames have begun a first
// signal is too late: they finish and the command ends as it would have. The handlers are installed for
// the whole command and stay when the watch ends.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_signals{0}; // how many have come
// The signal that cancelled the make (> 0), none yet (0), or kCommitting once the renames have begun.
constexpr int kCommitting = -1;
std::atomic<int> g_cancel{0};
std::atomic<int> g_wakeFd{-1};
// While set, a second signal is held: g_heldSignal, until ReleaseHeldSignal.
std::atomic<bool> g_holding{false};
std::atomic<int> g_heldSignal{0};

// The temporary files to remove when a signal ends the process, one for each output: a slot is filled,
// then published, and never changed afterwards, so the handler may read it at any moment.
struct TemporaryFile {
    int folder = -1;
    char name[NAME_MAX + 1] = {};
    std::atomic<bool> live{false};
};
constexpr size_t kMaxOutputs = 3;
TemporaryFile g_temporaries[kMaxOutputs];

// Removes the temporary files and ends the process by sig's default action. Async-signal-safe: from a
// handler, the signal (blocked there) ends the process as the handler returns.
void EndBySignal(int sig) {
    for (TemporaryFile& temporary : g_temporaries) {
        if (temporary.live.load()) {
            ::unlinkat(temporary.folder, temporary.name, 0);
        }
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    ::raise(sig);
}

extern "C" void OnCancelSignal(int sig) {
    const int savedErrno = errno;
    if (g_signals.fetch_add(1) == 0) {
        int none = 0;
        // Once the renames have begun it is too late to cancel.
        if (g_cancel.compare_exchange_strong(none, sig)) {
            const int fd = g_wakeFd.load();
            if (fd >= 0) {
                const char byte = 'i';
                [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
            }
        }
    } else {
        g_heldSignal.store(sig);
        if (!g_holding.load()) {
            EndBySignal(sig);
        }
    }
    errno = savedErrno;
}

// A second signal waits from HoldSignals to ReleaseHeldSignal, which then ends the process by it.
void HoldSignals() {
    g_holding.store(true);
}
void ReleaseHeldSignal() {
    g_holding.store(false);
    if (const int sig = g_heldSignal.exchange(0); sig != 0) {
        EndBySignal(sig);
    }
}

// Called with signals held, right after the temporary file of output i was made.
void RegisterTemporary(size_t i, const std::string& path) {
    const std::string name = platform::LastNameOf(path);
    if (i >= kMaxOutputs || g_temporaries[i].folder >= 0 || name.size() > NAME_MAX) {
        return;
    }
    TemporaryFile& temporary = g_temporaries[i];
    temporary.folder = ::open(platform::FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::memcpy(temporary.name, name.c_str(), name.size() + 1);
    temporary.live.store(temporary.folder >= 0);
}

// Output i's temporary file is gone: renamed into place or removed.
void ForgetTemporary(size_t i) {
    if (i < kMaxOutputs) {
        g_temporaries[i].live.store(false);
    }
}

class CancelWatch {
public:
    CancelWatch() {
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
            g_wakeFd.store(pipe_[1]);
        } else {
            pipe_[0] = pipe_[1] = -1;
        }
        if (::pipe2(cancelled_, O_CLOEXEC | O_NONBLOCK) != 0) {
            cancelled_[0] = cancelled_[1] = -1;
        }
        struct sigaction action {};
        action.sa_handler = OnCancelSignal;
        sigemptyset(&action.sa_mask);
        for (const int sig : kCancelSignals) {
            sigaddset(&action.sa_mask, sig);
        }
        // Calls that block go on after the handler: a rename under way is not cut short.
        action.sa_flags = SA_RESTART;
        for (const int sig : kCancelSignals) {
            ::sigaction(sig, &action, nullptr);
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~CancelWatch() {
        stop_.store(true);
        Wake();
        thread_.join();
        g_wakeFd.store(-1);
        for (int fd : {pipe_[0], pipe_[1], cancelled_[0], cancelled_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    // The style to pass a cancel request on to, held until the watch ends; a signal that came before
    // reaches it now.
    void Forward(const ComPtr<IZTStyle>& style) {
        std::lock_guard<std::mutex> lock(mutex_);
        style_ = style;
        if (announced_ && style_) {
            style_->CancelConstruction();
        }
    }
    // True once a signal cancelled the make.
    bool Cancelled() const { return g_cancel.load() > 0; }

    // Ends the command as cancelled: says that it is cancelling (first, whichever thread is quicker),
    // then that it was cancelled; the status is 128 + the signal's number.
    int Exit(HRESULT hr = S_OK) {
        const int sig = g_cancel.load();
        if (sig > 0) {
            PassOn();
        }
        std::fprintf(stderr, hr == S_FALSE ? "error: cancelled (S_FALSE)\n" : "error: cancelled\n");
        return sig > 0 ? 128 + sig : kExitCancelled;
    }

    // Marks the start of the renames, after which a first signal is too late: false when a signal came
    // first.
    bool BeginCommit() const {
        int none = 0;
        return g_cancel.compare_exchange_strong(none, kCommitting);
    }

    enum class Wait { Ready, Cancelled, TimedOut };
    // Waits until fd is ready for events, or at most timeoutMs (-1: no limit; fd < 0: waits only for the
    // time), unless a cancel comes first. A signal restarts the calls that block, and it may reach any
    // thread: a blocking call that must end at a cancel waits here first instead.
    Wait WaitFor(int fd, short events, int timeoutMs) const {
        for (;;) {
            if (Cancelled()) {
                return Wait::Cancelled;
            }
            pollfd fds[2] = {{cancelled_[0], POLLIN, 0}, {fd, events, 0}};
            // Without its pipe the cancel is looked for every tenth of a second.
            const int step = cancelled_[0] >= 0 ? timeoutMs : timeoutMs < 0 ? 100 : std::min(timeoutMs, 100);
            const int n = ::poll(fds, 2, step);
            if ((n < 0 && errno != EINTR) || (n > 0 && fds[1].revents != 0)) {
                return Wait::Ready; // on a failure the call that follows says what is wrong
            }
            if (n == 0 && timeoutMs >= 0) {
                return Cancelled() ? Wait::Cancelled : Wait::TimedOut;
            }
        }
    }

private:
    void Wake() {
        const char byte = 's';
        if (pipe_[1] >= 0) {
            [[maybe_unused]] const ssize_t ignored = ::write(pipe_[1], &byte, 1);
        }
    }
    void Run() {
        while (!stop_.load()) {
            pollfd wake{pipe_[0], POLLIN, 0};
            // Without a pipe the watcher looks every tenth of a second instead.
            if (::poll(&wake, pipe_[0] >= 0 ? 1 : 0, pipe_[0] >= 0 ? -1 : 100) > 0) {
                char bytes[64];
                while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
                }
            }
            if (Cancelled()) {
                PassOn();
            }
        }
    }
    void PassOn() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (announced_) {
            return;
        }
        announced_ = true;
        std::fputs("\ncancelling... (Ctrl-C again to stop at once)\n", stderr);
        if (cancelled_[1] >= 0) {
            const char byte = 'c';
            [[maybe_unused]] const ssize_t ignored = ::write(cancelled_[1], &byte, 1);
        }
        if (style_) {
            style_->CancelConstruction();
        }
    }

    int pipe_[2] = {-1, -1};
    // Readable once the cancel is passed on, and for good: what waits for an output also waits on it.
    int cancelled_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    ComPtr<IZTStyle> style_;
    bool announced_ = false;
    std::thread thread_;
};

// Draws the style's progress events as a bar on the terminal.
class ProgressBar {
public:
    void Show(LONG progress, LONG total) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Whatever the style reports, the bar shows 0 to 100 %.
        const int64_t share = total > 0 ? int64_t{progress} * 100 / total : 0;
        const int percent = static_cast<int>(std::clamp<int64_t>(share, 0, 100));
        const int width = 40;
        const int filled = percent * width / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_,
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(width - filled), ' ').c_str(), percent);
        std::fflush(stderr);
        shown_ = true;
    }
    void Start(const char* label) {
        std::lock_guard<std::mutex> lock(mutex_);
        label_ = label;
    }
    void End() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_) {
            std::fputc('\n', stderr);
        }
        shown_ = false;
    }

private:
    std::mutex mutex_;
    const char* label_ = "";
    bool shown_ = false;
};

struct MakeOptions {
    std::string project;
    std::string style;
    bool preview = false;
    std::string output;
    std::optional<ULONG> locale;
    // --title / --credits: an empty text asks for the project's text, else the style's default.
    std::optional<std::string> title;
    std::optional<std::string> credits;
};

// The user-preference bit that asks for the requested length (docs/project-format.md).
constexpr uint32_t kFlagRequestedLength = 0x2;

// The length the production is made to: the one asked for, within the style's limits, when the
// preferences ask for it; else the style's default.
float ProductionLength(const host::Project& project, float minLength, float maxLength, float defaultLength) {
    const host::Preferences& prefs = project.preferences;
    if ((prefs.flags & kFlagRequestedLength) == 0 || !prefs.requestedDuration) {
        return defaultLength;
    }
    const float requested = *prefs.requestedDuration;
    return requested < minLength ? minLength : requested > maxLength ? maxLength : requested;
}

std::string ErrnoText() {
    return std::strerror(errno);
}

// One timeline to save: the production's (kind null), or the title's or the credits' beside it.
struct Output {
    const char* kind;
    std::string xml;
};

// Writes all of text into fd (standard output, a pipe, a terminal, a device) as fast as it takes it,
// waiting in the watch, so that a cancel ends a wait for a full pipe whose reader does not read. A
// descriptor that may block gets at most PIPE_BUF bytes a time, which a pipe ready for writing takes at
// once. "" when all is written, else why not; *cancelled when a cancel came first.
std::string WriteInto(int fd, std::string_view text, const CancelWatch& watch, bool* cancelled) {
    *cancelled = false;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    const bool mayBlock =
        flags >= 0 && (flags & O_NONBLOCK) == 0 && !(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode));
    while (!text.empty()) {
        if (watch.WaitFor(fd, POLLOUT, -1) == CancelWatch::Wait::Cancelled) {
            *cancelled = true;
            return {};
        }
        const ssize_t n =
            ::write(fd, text.data(), mayBlock ? std::min<size_t>(text.size(), PIPE_BUF) : text.size());
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return ErrnoText();
        }
        if (n == 0) {
            return std::strerror(ENOSPC);
        }
        text.remove_prefix(n > 0 ? static_cast<size_t>(n) : 0);
    }
    return {};
}

// A pipe without a reader is tried again this often, and after this many tries the wait is said.
constexpr int kReaderRetryMs = 100;
constexpr int kReaderTriesBeforeSaying = 10;

// Opens what is not a regular file (a pipe, a terminal, a device) to write into it, without blocking: a
// pipe without a reader is tried again until one comes, or a cancel. What is opened must be what was
// looked up: a file put in its place meanwhile is closed untouched (opening neither creates nor
// truncates). -1 with *problem set on failure, or with *cancelled set.
int OpenInto(const std::string& name, const platform::WriteTarget& target, const CancelWatch& watch,
             bool* cancelled, std::string* problem) {
    *cancelled = false;
    const bool pipe = S_ISFIFO(target.status.st_mode);
    for (int tries = 1;; ++tries) {
        const int fd = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat opened {};
            if (::fstat(fd, &opened) != 0 || opened.st_dev != target.status.st_dev ||
                opened.st_ino != target.status.st_ino) {
                ::close(fd);
                *problem = pipe ? "it was replaced by another file while waiting for a reader"
                                : "it was replaced by another file while it was being opened";
                return -1;
            }
            return fd;
        }
        if (errno != EINTR && !(pipe && errno == ENXIO)) {
            *problem = ErrnoText();
            return -1;
        }
        if (pipe && tries == kReaderTriesBeforeSaying) {
            std::fprintf(stderr, "waiting for a reader of %s (Ctrl-C stops)\n", name.c_str());
        }
        if (watch.WaitFor(-1, 0, kReaderRetryMs) == CancelWatch::Wait::Cancelled) {
            *cancelled = true;
            return -1;
        }
    }
}

// A title or credits timeline lies beside the production's: "holiday.xml" gives "holiday.title.xml".
std::string TextOutputPath(const std::string& output, const char* kind) {
    std::string base = output;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".xml") == 0) {
        base.resize(base.size() - 4);
    }
    return base + "." + kind + ".xml";
}

// Why a file cannot be written, for a message.
std::string WriteProblem(const platform::OpenProblem& problem) {
    // Creating a file in a folder that does not exist.
    return problem.error == ENOENT ? "no such folder" : problem.reason;
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
        text += (i == from ? "" : i + 1 == to ? " and " : ", ") + names[i];
    }
    return text;
}

// Whether two targets are one file: the same file, or the same name in the same folder when neither
// exists yet.
bool SameTarget(const platform::WriteTarget& a, const platform::WriteTarget& b) {
    if (a.exists || b.exists) {
        return a.exists && b.exists && a.status.st_dev == b.status.st_dev &&
               a.status.st_ino == b.status.st_ino;
    }
    struct stat folderA {
    }, folderB{};
    return platform::LastNameOf(a.path) == platform::LastNameOf(b.path) &&
           ::stat(platform::FolderOf(a.path).c_str(), &folderA) == 0 &&
           ::stat(platform::FolderOf(b.path).c_str(), &folderB) == 0 && folderA.st_dev == folderB.st_dev &&
           folderA.st_ino == folderB.st_ino;
}

// The tool's descriptor n, for a message.
std::string DescriptorName(int n) {
    return n == 0   ? "standard input"
           : n == 1 ? "standard output"
           : n == 2 ? "standard error"
                    : "descriptor " + std::to_string(n);
}

// Where the outputs go, found before anything is written.
struct OutputPlan {
    int descriptor = -1; // one of the tool's own descriptors, written into as it is
    std::vector<std::string> names;
    std::vector<platform::WriteTarget> targets;
};

// Finds where the outputs named after name go (kinds: null for the production, then "title",
// "credits"), and refuses what may not be written: a folder; a pipe or a device among files side by
// side (renaming over a device would remove it); two outputs that are one file; a file the run reads;
// and, with the title or the credits, one of the tool's own descriptors, which they cannot lie beside.
// 0, or the status of the failure, which is said.
int PlanOutputs(const std::string& name, const std::vector<const char*>& kinds,
                const std::vector<host::ReadFile>& reads, OutputPlan* plan) {
    *plan = OutputPlan();
    // A name that leads to one of the tool's open descriptors (/dev/stdout) is written into it, at its
    // place, as standard output is, never replaced by name: the shell that opened it meant it so.
    if (const int own = host::OwnDescriptorOf(name); own >= 0) {
        // What the tool was given has no close-on-exec flag; what it opened itself (its cancel pipes)
        // has, and is no output.
        if (const int flags = ::fcntl(own, F_GETFD); flags < 0 || (flags & FD_CLOEXEC) != 0) {
            return Fail(name + ": cannot be written: it leads to a descriptor the tool opened itself");
        }
        struct stat st {};
        if (kinds.size() > 1 && ::fstat(own, &st) == 0 && S_ISREG(st.st_mode)) {
            return Fail(name + ": cannot be written: it leads to the tool's " + DescriptorName(own) +
                        ", not to a file the title and the credits can be saved beside");
        }
        if (kinds.size() > 1) {
            return Fail(name + ": cannot be written: it is not a regular file");
        }
        plan->descriptor = own;
        return 0;
    }
    struct stat given {};
    const bool givenIsLink = ::lstat(name.c_str(), &given) == 0 && S_ISLNK(given.st_mode);
    for (const char* kind : kinds) {
        // The title and the credits lie beside the file the production goes to, never beside a link.
        const std::string path =
            kind == nullptr ? name : TextOutputPath(givenIsLink ? plan->targets.front().path : name, kind);
        platform::WriteTarget target;
        platform::OpenProblem problem;
        if (!platform::ResolveWriteTarget(path, &target, &problem)) {
            return Fail(path + ": cannot be written: " + problem.reason);
        }
        if (target.exists && S_ISDIR(target.status.st_mode)) {
            return Fail(path + ": cannot be written: it is a folder");
        }
        if (target.exists && !target.IsRegular() && kinds.size() > 1) {
            return Fail(path + ": cannot be written: it is not a regular file");
        }
        for (size_t i = 0; i < plan->targets.size(); ++i) {
            if (SameTarget(plan->targets[i], target)) {
                return Fail(path + ": cannot be written: it is the same file as " + plan->names[i]);
            }
        }
        if (target.IsRegular()) {
            if (const host::ReadFile* read = host::FindReadFile(target.status, reads)) {
                return Fail(path + ": cannot be written: it is " + read->what + ", which this run reads");
            }
        }
        plan->names.push_back(path);
        plan->targets.push_back(std::move(target));
    }
    return 0;
}

std::vector<const char*> KindsOf(const std::vector<Output>& outputs) {
    std::vector<const char*> kinds;
    for (const Output& out : outputs) {
        kinds.push_back(out.kind);
    }
    return kinds;
}

// Saves the timelines where they were asked, all or nothing: on standard output (-o - or no -o) or one
// of the tool's own descriptors (/dev/stdout), written at its place; into a pipe, terminal or device
// named by -o, written as it is; or as files. A name is followed through its links to the file it leads
// to, and that file is replaced, so a link stays a link (a link to nothing is refused); the title and
// the credits lie beside that file, named after it. Each file is written under a temporary name beside
// it, and renamed over it only once all are complete and every check is done, so a reader never finds
// half a timeline and earlier files stay whole until then; a replaced file keeps its permission bits,
// and one the user may not write is refused before anything is written. A cancel before the renames
// saves nothing; waits for a pipe end at a cancel.
int SaveOutputs(const std::string& name, const std::vector<Output>& outputs,
                const std::vector<host::ReadFile>& reads, CancelWatch& watch) {
    if (watch.Cancelled()) {
        return watch.Exit();
    }
    bool cancelled = false;
    if (name.empty() || name == "-") {
        const std::string problem = WriteInto(STDOUT_FILENO, outputs.front().xml, watch, &cancelled);
        if (cancelled) {
            return watch.Exit();
        }
        if (!problem.empty()) {
            return Fail("the timeline cannot be written to standard output: " + problem);
        }
        return watch.Cancelled() ? watch.Exit() : 0;
    }
    OutputPlan plan;
    if (const int status = PlanOutputs(name, KindsOf(outputs), reads, &plan); status != 0) {
        return status;
    }
    const std::vector<std::string>& names = plan.names;
    const std::vector<platform::WriteTarget>& targets = plan.targets;
    if (plan.descriptor >= 0 || (targets.front().exists && !targets.front().IsRegular())) {
        std::string problem;
        platform::UniqueFd opened;
        if (plan.descriptor < 0) {
            opened.Reset(OpenInto(name, targets.front(), watch, &cancelled, &problem));
        }
        const int fd = plan.descriptor >= 0 ? plan.descriptor : opened.Get();
        if (!cancelled && fd >= 0) {
            problem = WriteInto(fd, outputs.front().xml, watch, &cancelled);
        }
        if (cancelled) {
            return watch.Exit();
        }
        if (problem.empty() && !opened.Close()) {
            problem = ErrnoText();
        }
        if (!problem.empty()) {
            return Fail(name + ": cannot be written: " + problem);
        }
        return watch.Cancelled() ? watch.Exit() : 0;
    }
    // A temporary file not renamed into place goes with its replacement, however this ends; a second
    // signal, which ends the process at once, removes it too.
    struct Forget {
        ~Forget() {
            for (size_t i = 0; i < kMaxOutputs; ++i) {
                ForgetTemporary(i);
            }
        }
    } forget;
    std::vector<platform::FileReplacement> replacements(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (watch.Cancelled()) {
            return watch.Exit();
        }
        platform::OpenProblem problem;
        HoldSignals();
        const bool begun = replacements[i].Begin(targets[i], 0666, &problem);
        if (begun) {
            RegisterTemporary(i, replacements[i].TemporaryPath());
        }
        ReleaseHeldSignal();
        if (!begun || !replacements[i].Write(outputs[i].xml, &problem)) {
            return Fail(names[i] + ": cannot be written: " + WriteProblem(problem));
        }
    }
    // The renames complete the output: a cancel before them saves nothing; once they have begun, every
    // signal waits until they are done, so the files are all old or all new.
    HoldSignals();
    if (!watch.BeginCommit()) {
        ReleaseHeldSignal();
        return watch.Exit();
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        platform::OpenProblem problem;
        if (!replacements[i].Commit(&problem)) {
            // Rare (a mount point in the way): every check was made before the first rename.
            const std::string saved =
                i == 0 ? "nothing was saved"
                       : "saved " + Listed(names, 0, i) + ", not " + Listed(names, i, names.size());
            Fail(names[i] + ": cannot be written: " + problem.reason + "; " + saved);
            ReleaseHeldSignal();
            return kExitFailure;
        }
        ForgetTemporary(i);
        std::fprintf(stderr, "saved %s\n", names[i].c_str());
    }
    ReleaseHeldSignal();
    return 0;
}

// --- titles and credits ---

// Renders the title and the credits the options ask for with the style's own text object, with the
// production's locale, format and preview setting; each timeline joins *outputs beside the production.
int MakeTexts(IZTStyle* style, REFCLSID clsid, const MakeOptions& options, const host::Project& project,
              std::vector<Output>* outputs) {
    const struct {
        const std::optional<std::string>& text;
        host::TextKind kind;
        const char* name;
    } asked[] = {{options.title, host::TextKind::Title, "title"},
                 {options.credits, host::TextKind::Credits, "credits"}};
    for (const auto& a : asked) {
        if (!a.text) {
            continue;
        }
        ComPtr<IZTText> text;
        HRESULT hr = host::CreateTextObject(style, clsid, a.kind, &text);
        if (FAILED(hr)) {
            return FailHr(hr, std::string("the style's ") + a.name + " object");
        }
        host::TextRequest request;
        request.kind = a.kind;
        // The command line's text, else the project's, else the style's default.
        const std::string& words =
            !a.text->empty() ? *a.text
                             : (a.kind == host::TextKind::Title ? project.titleText : project.creditsText);
        if (!words.empty()) {
            request.text = Wide(words);
        }
        request.locale = options.locale.value_or(project.preferences.locale);
        request.videoFormat = project.videoFormat;
        request.audioFormat = project.audioFormat;
        request.preview = options.preview;
        host::RenderedText rendered;
        hr = host::RenderTextObject(text.Get(), request, &rendered);
        if (hr == S_FALSE) {
            return Fail(std::string("the ") + a.name + " has no text to show");
        }
        if (FAILED(hr)) {
            return FailHr(hr, std::string("rendering the ") + a.name);
        }
        std::string xml, unwritable;
        if (FAILED(hr = SaveTimelineXml(rendered.timeline.Get(), &xml, &unwritable))) {
            if (!unwritable.empty()) {
                return FailWith(std::string("the ") + a.name + " cannot be saved: " + unwritable, hr);
            }
            return FailHr(hr, std::string("saving the ") + a.name);
        }
        // The text lasts its length, then dissolves into the production; its timeline holds both.
        if (rendered.length > rendered.duration + 0.05f) {
            std::fprintf(stderr, "%s %.1f s, then a %.1f s dissolve (%.1f s in all)\n", a.name,
                         rendered.duration, rendered.length - rendered.duration, rendered.length);
        } else {
            std::fprintf(stderr, "%s %.1f s\n", a.name, rendered.duration);
        }
        outputs->push_back({a.name, std::move(xml)});
    }
    return 0;
}

// What the style said went wrong, for a failed call: its error information, else what the host knows.
int FailedCall(HRESULT hr, const host::Project& project) {
    const std::wstring description = TakeErrorDescription();
    if (!description.empty()) {
        return FailWith(Utf8(description), hr);
    }
    if (project.music.empty()) {
        return FailWith("the project has no music: a production is cut to music; add a music item", hr);
    }
    if (project.items.empty()) {
        return FailWith("the project has no videos or photos: a production shows them; add one", hr);
    }
    return FailHr(hr);
}

// The files a make reads: the project, the media it names, the registry, the style's module and the
// files of its data folder.
std::vector<host::ReadFile> FilesTheRunReads(const std::string& projectFile, const host::Project& project,
                                             REFCLSID clsid) {
    std::vector<host::ReadFile> files;
    host::AddReadFile(projectFile, "the project file", &files);
    for (const host::VisualItem& item : project.items) {
        host::AddReadFile(item.path, item.IsVideo() ? "a video of the project" : "a photo of the project",
                          &files);
    }
    for (const host::MusicTrack& track : project.music) {
        host::AddReadFile(track.path, "a music file of the project", &files);
    }
    host::AddReadFile(RegistryFilePath(), "the registry file", &files);
    std::string module;
    if (RegReadString(HKEY_CLASSES_ROOT, "CLSID\\" + ClsidText(clsid) + "\\InprocServer32", nullptr,
                      &module) == ERROR_SUCCESS) {
        host::AddReadFile(module, "the style's module", &files);
        host::AddFolderFiles(host::ModuleDataFolder(module), "a data file of the style", &files);
    }
    return files;
}

int Make(const MakeOptions& options) {
    // A cancel signal (Ctrl-C) is the user's cancel from the first moment of the command to the saved
    // output.
    CancelWatch watch;
    if ((options.title || options.credits) && (options.output.empty() || options.output == "-")) {
        return Fail("--title and --credits need --output: their timelines are saved beside the production's");
    }
    std::shared_ptr<const host::Project> project;
    try {
        project = host::LoadProject(options.project);
    } catch (const host::ProjectError& e) {
        return Fail(e.what());
    }
    const std::string problem = RegistryProblem();
    if (!problem.empty()) {
        return Fail(problem);
    }
    CLSID clsid{};
    if (!FindStyleClass(options.style, &clsid)) {
        return Fail("unknown style: " + options.style);
    }
    // No output may replace a file the run reads, and what an output cannot be is said before the
    // production is made (and checked again before it is saved).
    const std::vector<host::ReadFile> reads = FilesTheRunReads(options.project, *project, clsid);
    if (!options.output.empty() && options.output != "-") {
        std::vector<const char*> kinds = {nullptr};
        for (const auto& [asked, kind] :
             {std::pair{&options.title, "title"}, {&options.credits, "credits"}}) {
            if (*asked) {
                kinds.push_back(kind);
            }
        }
        OutputPlan plan;
        if (const int status = PlanOutputs(options.output, kinds, reads, &plan); status != 0) {
            return status;
        }
    }
    ComPtr<IZTStyle> style;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTStyle>(),
                                  style.ReleaseAndGetVoidAddress());
    if (hr == E_NOINTERFACE) {
        return FailWith(options.style + ": the class is no style", hr);
    }
    if (FAILED(hr)) {
        return FailHr(hr, options.style);
    }
    watch.Forward(style);
    if (watch.Cancelled()) {
        return watch.Exit();
    }
    ComPtr<host::AppInfo> app = host::AppInfo::Create(project);
    ProgressBar bar;
    ComPtr<host::StyleEventSink> sink =
        host::StyleEventSink::Create([&bar](LONG progress, LONG total) { bar.Show(progress, total); });
    ULONG cookie = 0;
    style->SetLocale(options.locale.value_or(project->preferences.locale));
    if (FAILED(hr = style->Advise(sink.Get(), &cookie))) {
        return FailHr(hr);
    }
    // The sink goes on every way out.
    struct Unadvise {
        IZTStyle* style;
        ULONG cookie;
        ~Unadvise() { style->UnAdvise(cookie); }
    } unadvise{style.Get(), cookie};
    SetErrorInfo(0, nullptr);
    if (FAILED(hr = style->Initialize()) || FAILED(hr = style->UpdateStyleData(app.Get()))) {
        return FailedCall(hr, *project);
    }
    float minLength = 0, maxLength = 0, defaultLength = 0;
    style->GetDurations(&minLength, &maxLength, &defaultLength);
    std::fprintf(stderr, "length %.1f s (from %.1f to %.1f s)\n",
                 ProductionLength(*project, minLength, maxLength, defaultLength), minLength, maxLength);
    if (watch.Cancelled()) {
        return watch.Exit();
    }

    bar.Start("making   ");
    SetErrorInfo(0, nullptr);
    hr = style->ConstructZelto(app.Get(), nullptr);
    bar.End();
    if (hr == S_FALSE || watch.Cancelled()) {
        return watch.Exit(hr);
    }
    if (FAILED(hr)) {
        return FailedCall(hr, *project);
    }
    style->SetTimelineFormat(project->videoFormat, project->audioFormat);
    IAMTimeline* raw = nullptr;
    LONG preview = options.preview ? 1 : 0;
    bar.Start("rendering");
    SetErrorInfo(0, nullptr);
    hr = style->ProcessZeltoTimeLine(app.Get(), &raw, &preview);
    bar.End();
    ComPtr<IAMTimeline> timeline;
    timeline.Attach(raw);
    if (watch.Cancelled()) {
        return watch.Exit();
    }
    if (FAILED(hr)) {
        return FailedCall(hr, *project);
    }
    std::string xml, unwritable;
    if (FAILED(hr = SaveTimelineXml(timeline.Get(), &xml, &unwritable))) {
        if (!unwritable.empty()) {
            return FailWith("the timeline cannot be saved: " + unwritable, hr);
        }
        return FailHr(hr, "saving the timeline");
    }
    std::vector<Output> outputs;
    outputs.push_back({nullptr, std::move(xml)});
    if (int status = MakeTexts(style.Get(), clsid, options, *project, &outputs); status != 0) {
        return status;
    }
    return SaveOutputs(options.output, outputs, reads, watch);
}

// An LCID written in decimal or as 0x... hexadecimal.
std::optional<ULONG> ParseLocale(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 0);
    } catch (const std::logic_error&) { // no digits, or too many
        used = 0;
    }
    if (used == 0 || used != text.size() || value > 0xFFFFFFFFul) {
        throw CLI::ValidationError("--locale", "not a locale number: " + text);
    }
    return static_cast<ULONG>(value);
}

} // namespace

int main(int argc, char** argv) {
    // The host hands every file name to the styles as UTF-8, the encoding of the project file and of
    // file names here. The styles read such names in the process code page, which follows the C
    // library's character set: it is UTF-8 whatever the user's locale (as an application may declare
    // on Windows). Only the character set changes; numbers and messages stay as they are.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        std::setlocale(LC_CTYPE, "");
    }
    CLI::App app{"zelto: lists installed styles, registers style modules and makes productions"};
    app.require_subcommand(1);

    std::string stylesLocale;
    CLI::App* styles = app.add_subcommand("styles", "List the installed styles with their details");
    styles->add_option("--locale", stylesLocale, "Locale (LCID) of the names, e.g. 1031 or 0x407");

    MakeOptions make;
    std::string makeLocale;
    CLI::App* makeCmd = app.add_subcommand("make", "Make a production from a project file with a style");
    makeCmd->add_option("project", make.project, "The project file (JSON)")->required();
    makeCmd->add_option("--style,-s", make.style, "The style: its ProgID or its CLSID in braces")->required();
    makeCmd->add_flag("--preview", make.preview, "Render the preview version");
    makeCmd->add_option("--output,-o", make.output, "Where to save the timeline as XML (default: stdout)");
    makeCmd->add_option("--locale", makeLocale,
                        "Locale (LCID) of the style's texts (default: the project's)");
    std::string titleText, creditsText;
    CLI::Option* titleOption =
        makeCmd
            ->add_option("--title", titleText,
                         "Also make the title (without TEXT: the project's, else the style's default)")
            ->expected(0, 1);
    CLI::Option* creditsOption =
        makeCmd
            ->add_option("--credits", creditsText,
                         "Also make the credits (without TEXT: the project's, else the style's default)")
            ->expected(0, 1);

    std::vector<std::string> toRegister, toUnregister;
    CLI::App* reg = app.add_subcommand("register", "Register style modules");
    reg->add_option("modules", toRegister, "Module files (.so)")->required();
    CLI::App* unreg = app.add_subcommand("unregister", "Unregister style modules");
    unreg->add_option("modules", toUnregister, "Module files (.so)")->required();

    try {
        app.parse(argc, argv);
        int status = 0;
        if (styles->parsed()) {
            status = ListStyles(ParseLocale(stylesLocale));
        } else if (makeCmd->parsed()) {
            make.locale = ParseLocale(makeLocale);
            if (titleOption->count() > 0) {
                make.title = titleText;
            }
            if (creditsOption->count() > 0) {
                make.credits = creditsText;
            }
            status = Make(make);
        } else if (reg->parsed()) {
            status = CallModules(toRegister, "DllRegisterServer");
        } else {
            status = CallModules(toUnregister, "DllUnregisterServer");
        }
        // What was printed must have arrived (a full disk behind a redirection fails here).
        if (status == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
            return Fail(std::string("standard output cannot be written: ") + std::strerror(errno));
        }
        return status;
    } catch (const CLI::ParseError& e) {
        // A word where the command belongs is no command: say which, not only that one is missing.
        const std::vector<std::string> extra = app.remaining();
        if (e.get_exit_code() != 0 && app.get_subcommands().empty() && !extra.empty() &&
            !extra.front().empty() && extra.front()[0] != '-') {
            std::fprintf(stderr, "error: unknown command: %s\nRun with --help for more information.\n",
                         extra.front().c_str());
            return e.get_exit_code();
        }
        return app.exit(e);
    }
}
