// zelto: the host stand-in on the command line. Lists the installed styles, registers style modules,
// and makes a production from a project file with a chosen style, as a host application would: the
// style is found through the registry and created with CoCreateInstance, never linked in.
#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/style_interfaces.h"
#include "host/app_info.h"
#include "host/project.h"
#include "host/style_event_sink.h"
#include "host/text_object.h"
#include "host/tools/cancel_watch.h"
#include "host/tools/messages.h"
#include "host/tools/read_files.h"
#include "host/tools/save_outputs.h"
#include "platform/com/bstr.h"
#include "platform/com/category_manager.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"
#include "platform/des/des.h"
#include "platform/des/timeline_xml.h"
#include "platform/registry/registry.h"
#include "platform/win32/code_page.h"
#include "platform/win32/process_hooks.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/unique_fd.h"

namespace {

using host::CancelWatch;
using host::Fail;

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

// What a failed call did with the registry, for what its message says of it.
enum class RegistryUse {
    Read,   // why the registry cannot be read
    Change, // why it refuses changes, which names the lock file too
};

// Why the registry file cannot be read, said as the registry's ("<path>: permission denied" alone does not
// say which file that is); "" when it can be read.
std::string RegistryReadProblem() {
    const std::string problem = RegistryProblem();
    return problem.empty() ? problem : "the registry file cannot be read: " + problem;
}

// A failed call, with what the registry's state has to do with it.
int FailHr(HRESULT hr, const std::string& what = {}, RegistryUse use = RegistryUse::Read) {
    std::string message = HResultText(hr);
    if (!what.empty()) {
        message = what + ": " + message;
    }
    std::string problem = RegistryReadProblem();
    // A change is refused first for where its name leads (run as root, through another user's link), then
    // for what keeps the file from being read, as the change itself looks at them.
    if (use == RegistryUse::Change) {
        const std::string change = RegistryChangeProblem();
        if (!change.empty() && (problem.empty() || change != RegistryProblem())) {
            problem = change;
        }
    }
    if (!problem.empty()) {
        message += "\n" + problem;
    } else if (use == RegistryUse::Change && (static_cast<uint32_t>(hr) >> 16) == 0x8007) {
        // A Win32 failure of the change (FACILITY_WIN32: a full disk, say) that the registry's state does
        // not explain.
        message += "\nthe registry file: " + RegistryFilePath();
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
    const std::string problem = RegistryReadProblem();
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
            // The module the registry names for it, which may have been removed or replaced since.
            std::string module;
            RegReadString(HKEY_CLASSES_ROOT, "CLSID\\" + id + "\\InprocServer32", nullptr, &module);
            entries.push_back({false, 0,
                               id + "\n  cannot be loaded: " + (module.empty() ? "" : module + ": ") +
                                   HResultName(hr) + "\n"});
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

// Runs entry of each module, in order. A cancel signal stops the command before the next module; one
// during a registration refuses its change unless the registry is already being replaced.
int CallModules(const std::vector<std::string>& modules, const char* entry) {
    CancelWatch watch;
    int result = 0;
    for (const std::string& module : modules) {
        watch.TakeLateSignal();
        if (watch.Cancelled()) {
            return watch.Exit();
        }
        std::error_code ec;
        const std::string path = std::filesystem::absolute(module, ec).string();
        // Loading opens the file blocking: a pipe or a device named as a module is refused first.
        platform::OpenProblem problem;
        if (ec || !platform::UniqueFd(platform::OpenRegularFile(path, &problem))) {
            result = Fail(module + ": " + (ec ? "no such file" : problem.reason));
            continue;
        }
        HRESULT hr = CallModuleEntry(path.c_str(), entry);
        host::SayHeldWarnings();
        if (FAILED(hr) && watch.Cancelled()) {
            return watch.Exit();
        }
        if (FAILED(hr)) {
            result = FailHr(hr, module, RegistryUse::Change);
        } else {
            std::printf("%s: %s\n", path.c_str(), HResultName(hr));
        }
    }
    return result;
}

// --- make ---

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

// The timelines a make saves: the production's, then the title's and the credits' when asked for.
host::OutputKinds OutputKindsOf(const MakeOptions& options) {
    host::OutputKinds kinds = {nullptr};
    if (options.title) {
        kinds.push_back("title");
    }
    if (options.credits) {
        kinds.push_back("credits");
    }
    return kinds;
}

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

// --- titles and credits ---

// Renders the title and the credits the options ask for with the style's own text object, with the
// production's locale, format and preview setting; each timeline joins *timelines, in the order of
// OutputKindsOf.
int MakeTexts(IZTStyle* style, REFCLSID clsid, const MakeOptions& options, const host::Project& project,
              std::vector<std::string>* timelines) {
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
        timelines->push_back(std::move(xml));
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
        return FailWith("the project has no music: a production is cut to music; add a track to music.tracks",
                        hr);
    }
    if (project.items.empty()) {
        return FailWith("the project has no videos or photos: a production shows them; add one", hr);
    }
    return FailHr(hr);
}

int Make(const MakeOptions& options) {
    // A cancel signal (Ctrl-C) is the user's cancel from the first moment of the command to the saved
    // output.
    CancelWatch watch;
    if ((options.title || options.credits) && host::NamesStandardOutput(options.output)) {
        return Fail(
            "--title and --credits need an output file (-o FILE): their timelines are saved beside the "
            "production's");
    }
    std::shared_ptr<const host::Project> project;
    try {
        project = host::LoadProject(options.project);
    } catch (const host::ProjectError& e) {
        return Fail(e.what());
    }
    const std::string problem = RegistryReadProblem();
    if (!problem.empty()) {
        return Fail(problem);
    }
    CLSID clsid{};
    if (!FindStyleClass(options.style, &clsid)) {
        return Fail("unknown style: " + options.style + " (zelto styles lists the installed ones)");
    }
    // No output may replace a file the run reads, and what an output cannot be is said before the
    // production is made (and checked again before it is saved).
    std::string module;
    RegReadString(HKEY_CLASSES_ROOT, "CLSID\\" + ClsidText(clsid) + "\\InprocServer32", nullptr, &module);
    const host::RunInputs inputs = host::FilesTheRunReads(options.project, *project, module);
    const host::OutputKinds kinds = OutputKindsOf(options);
    host::OutputPlan plan;
    if (const int status = host::PlanOutputs(options.output, kinds, inputs, &plan); status != 0) {
        return status;
    }
    for (const std::string& untold : plan.cannotTell) {
        host::Warn(untold);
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
    std::vector<std::string> timelines;
    timelines.push_back(std::move(xml));
    if (int status = MakeTexts(style.Get(), clsid, options, *project, &timelines); status != 0) {
        return status;
    }
    return host::SaveOutputs(options.output, kinds, timelines, inputs, watch);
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
    // Before anything is opened: nothing the tool opens may become standard input, output or error.
    host::HoldStandardDescriptors();
    // What a registration in a module could not keep of the registry file is said once it is done.
    platform::TheProcessHooks().notKept = &host::HoldWarning;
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
            status =
                Fail(host::StandardDescriptorClosed(STDOUT_FILENO)
                         ? std::string("standard output is closed")
                         : "standard output cannot be written: " + platform::SystemProblem(errno).reason);
        }
        // A command a signal cancelled ends by that signal, once all is cleaned up.
        host::EndByCancelSignal();
        return status;
    } catch (const host::NoThread& e) {
        // Before anything is written: a command that cannot watch for a cancel does not begin.
        return Fail("no thread can be started for the command: " + platform::SystemProblem(e.error).reason);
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
