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

int FailHr(HRESULT hr, const std::string& what = {}) {
    std::string message = HResultText(hr);
    if (!what.empty()) {
        message = what + ": " + message;
    }
    const std::string problem = RegistryProblem();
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
        text += "  icon:          " + Utf8(icon.Str()) + "\n";
        text += "  sample:        " + Utf8(sample.Str()) + "\n";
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
            result = FailHr(hr, module);
        } else {
            std::printf("%s: %s\n", path.c_str(), HResultName(hr));
        }
    }
    return result;
}

// --- make ---

// Ctrl-C during a make: the handler only notes it and wakes the watcher with a byte down a pipe; the
// watcher passes it on to the style at once, from a thread of its own (never from the handler), and
// ends any wait for an output (WaitFor). The handler is installed for the whole command and reset by its
// first signal, so a second Ctrl-C ends the process at once. It stays when the watch ends: a Ctrl-C once
// the output is complete is too late to cancel anything, and the command ends as it would have.
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_wakeFd{-1};

extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
    const int fd = g_wakeFd.load();
    if (fd >= 0) {
        const char byte = 'i';
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
}

class CancelWatch {
public:
    CancelWatch() {
        g_interrupted.store(false);
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
            g_wakeFd.store(pipe_[1]);
        } else {
            pipe_[0] = pipe_[1] = -1;
        }
        if (::pipe2(cancelled_, O_CLOEXEC | O_NONBLOCK) != 0) {
            cancelled_[0] = cancelled_[1] = -1;
        }
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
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

    // The style to pass a cancel request on to, held until the watch ends; a Ctrl-C that came before
    // reaches it now.
    void Forward(const ComPtr<IZTStyle>& style) {
        std::lock_guard<std::mutex> lock(mutex_);
        style_ = style;
        if (announced_ && style_) {
            style_->CancelConstruction();
        }
    }
    // True once Ctrl-C was pressed.
    bool Cancelled() const { return g_interrupted.load(); }

    enum class Wait { Ready, Cancelled, TimedOut };
    // Waits until fd is ready for events, or at most timeoutMs (-1: no limit; fd < 0: waits only for the
    // time), unless Ctrl-C comes first. A signal restarts the calls that block, and it may reach any
    // thread: a blocking call that must end at Ctrl-C waits here first instead.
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
            if (g_interrupted.load()) {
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

int Cancelled(HRESULT hr = S_OK) {
    std::fprintf(stderr, hr == S_FALSE ? "error: cancelled (S_FALSE)\n" : "error: cancelled\n");
    return kExitCancelled;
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
// waiting in the watch, so that Ctrl-C ends a wait for a full pipe whose reader does not read. A
// descriptor that may block gets at most PIPE_BUF bytes a time, which a pipe ready for writing takes at
// once. "" when all is written, else why not; *cancelled when Ctrl-C came first.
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

// Opens what is not a regular file (a pipe, a terminal, a device) to write into it, without blocking: a
// pipe without a reader is tried again until one comes, or Ctrl-C. -1 with errno set on failure, or
// with *cancelled set.
int OpenInto(const platform::WriteTarget& target, const CancelWatch& watch, bool* cancelled) {
    *cancelled = false;
    const bool pipe = S_ISFIFO(target.status.st_mode);
    for (;;) {
        const int fd = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || (errno != EINTR && !(pipe && errno == ENXIO))) {
            return fd;
        }
        if (watch.WaitFor(-1, 0, 100) == CancelWatch::Wait::Cancelled) {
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

// Saves the timelines where they were asked, all or nothing: on standard output (-o - or no -o); into a
// pipe, terminal or device named by -o (/dev/stdout of a pipe), written as it is; or as files. A name
// is followed through its links to the file it leads to, and that file is replaced, so a link stays a
// link (a link to nothing is refused); the title and the credits lie beside that file, named after it,
// never beside a link that may lie in a system folder (/dev/stdout). Each file is written under a
// temporary name beside it, and renamed over it only once all are complete, so a reader never finds
// half a timeline and earlier files stay whole until then; a replaced file keeps its permission bits,
// and one the user may not write is refused before anything is written. A cancel asked before the
// renames saves nothing; waits for a pipe end at Ctrl-C.
int SaveOutputs(const std::string& name, const std::vector<Output>& outputs, const CancelWatch& watch) {
    if (watch.Cancelled()) {
        return Cancelled();
    }
    bool cancelled = false;
    if (name.empty() || name == "-") {
        const std::string problem = WriteInto(STDOUT_FILENO, outputs.front().xml, watch, &cancelled);
        if (cancelled) {
            return Cancelled();
        }
        if (!problem.empty()) {
            return Fail("the timeline cannot be written to standard output: " + problem);
        }
        return watch.Cancelled() ? Cancelled() : 0;
    }
    // Where each file goes, before anything is written: a folder is refused, and so is a pipe or a
    // device among files side by side (renaming over a device would remove it); a timeline saved alone
    // goes into one as it is.
    std::vector<std::string> names;
    std::vector<platform::WriteTarget> targets;
    struct stat given {};
    const bool givenIsLink = ::lstat(name.c_str(), &given) == 0 && S_ISLNK(given.st_mode);
    for (const Output& out : outputs) {
        const std::string path =
            out.kind == nullptr ? name : TextOutputPath(givenIsLink ? targets.front().path : name, out.kind);
        platform::WriteTarget target;
        platform::OpenProblem problem;
        if (!platform::ResolveWriteTarget(path, &target, &problem)) {
            return Fail(path + ": cannot be written: " + problem.reason);
        }
        if (target.exists && S_ISDIR(target.status.st_mode)) {
            return Fail(path + ": cannot be written: it is a folder");
        }
        if (target.exists && !target.IsRegular() && outputs.size() > 1) {
            return Fail(path + ": cannot be written: it is not a regular file");
        }
        names.push_back(path);
        targets.push_back(std::move(target));
    }
    if (targets.front().exists && !targets.front().IsRegular()) {
        platform::UniqueFd fd(OpenInto(targets.front(), watch, &cancelled));
        std::string problem;
        if (!cancelled) {
            problem = !fd ? ErrnoText() : WriteInto(fd.Get(), outputs.front().xml, watch, &cancelled);
        }
        if (cancelled) {
            return Cancelled();
        }
        if (problem.empty() && !fd.Close()) {
            problem = ErrnoText();
        }
        if (!problem.empty()) {
            return Fail(name + ": cannot be written: " + problem);
        }
        return watch.Cancelled() ? Cancelled() : 0;
    }
    // A temporary file not renamed into place goes with its replacement, however this ends.
    std::vector<platform::FileReplacement> replacements(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        platform::OpenProblem problem;
        if (!replacements[i].Begin(targets[i], 0666, &problem) ||
            !replacements[i].Write(outputs[i].xml, &problem)) {
            return Fail(names[i] + ": cannot be written: " + WriteProblem(problem));
        }
    }
    // The renames complete the output: a cancel seen before them saves nothing, one after is too late.
    if (watch.Cancelled()) {
        return Cancelled();
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        platform::OpenProblem problem;
        if (!replacements[i].Commit(&problem)) {
            return Fail(names[i] + ": cannot be written: " + problem.reason);
        }
        std::fprintf(stderr, "saved %s\n", names[i].c_str());
    }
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
        std::fprintf(stderr, "%s %.1f s\n", a.name, rendered.duration);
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

int Make(const MakeOptions& options) {
    // Ctrl-C is the user's cancel from the first moment of the command to the saved output.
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
        return Cancelled();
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
        return Cancelled();
    }

    bar.Start("making   ");
    SetErrorInfo(0, nullptr);
    hr = style->ConstructZelto(app.Get(), nullptr);
    bar.End();
    if (hr == S_FALSE || watch.Cancelled()) {
        return Cancelled(hr);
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
        return Cancelled();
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
    return SaveOutputs(options.output, outputs, watch);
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
        return app.exit(e);
    }
}
