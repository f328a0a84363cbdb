// zelto: the host stand-in on the command line. Lists the installed styles, registers style modules,
// and makes a production from a project file with a chosen style, as a host application would: the
// style is found through the registry and created with CoCreateInstance, never linked in.
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/style_interfaces.h"
#include "host/app_info.h"
#include "host/project.h"
#include "host/style_event_sink.h"
#include "platform/com/bstr.h"
#include "platform/com/category_manager.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/des/des.h"
#include "platform/des/timeline_xml.h"
#include "platform/registry/registry.h"
#include "platform/win32/code_page.h"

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
    int shown = 0;
    for (const CLSID& clsid : ListClassesOfCategory(CATID_ZeltoStyles)) {
        const std::string id = ClsidText(clsid);
        ComPtr<IZTStyle> style;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTStyle>(),
                                      style.ReleaseAndGetVoidAddress());
        if (hr == E_NOINTERFACE) {
            continue; // another class of a style module, such as its text class
        }
        if (FAILED(hr)) {
            std::printf("%s\n  cannot be loaded: %s\n", id.c_str(), HResultName(hr));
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
            std::printf("%s\n  no details: %s\n", id.c_str(), HResultName(hr));
            continue;
        }
        std::string progId;
        RegReadString(HKEY_CLASSES_ROOT, "CLSID\\" + id + "\\VersionIndependentProgID", nullptr, &progId);
        std::printf("%u  %s\n", number, Utf8(name.Str()).c_str());
        std::printf("  %s\n", Utf8(description.Str()).c_str());
        std::printf("  internal name: %s\n", Utf8(internal.Str()).c_str());
        std::printf("  class:         %s%s%s\n", id.c_str(), progId.empty() ? "" : "  ", progId.c_str());
        std::printf("  icon:          %s\n", Utf8(icon.Str()).c_str());
        std::printf("  sample:        %s\n", Utf8(sample.Str()).c_str());
        ++shown;
    }
    if (shown == 0) {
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
        if (ec || !std::filesystem::exists(path)) {
            result = Fail(module + ": no such file");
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

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
}

// Passes Ctrl-C on to the style as a cancel request, from a thread of its own (never from the signal
// handler), while a construction runs.
class CancelWatch {
public:
    explicit CancelWatch(IZTStyle* style) : style_(style) {
        g_interrupted.store(false);
        previous_ = std::signal(SIGINT, OnInterrupt);
        thread_ = std::thread([this] { Watch(); });
    }
    ~CancelWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        std::signal(SIGINT, previous_);
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        bool sent = false;
        while (!done_) {
            wake_.wait_for(lock, std::chrono::milliseconds(100));
            if (!sent && g_interrupted.load()) {
                std::fputs("\ncancelling...\n", stderr);
                style_->CancelConstruction();
                sent = true;
            }
        }
    }

    IZTStyle* style_;
    void (*previous_)(int) = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Draws the style's progress events as a bar on the terminal.
class ProgressBar {
public:
    void Show(LONG progress, LONG total) {
        std::lock_guard<std::mutex> lock(mutex_);
        const int percent = total > 0 ? static_cast<int>(progress * 100 / total) : 0;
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
};

int Make(const MakeOptions& options) {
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
    if (FAILED(hr)) {
        return FailHr(hr, options.style);
    }
    ComPtr<host::AppInfo> app = host::AppInfo::Create(project);
    ProgressBar bar;
    ComPtr<host::StyleEventSink> sink =
        host::StyleEventSink::Create([&bar](LONG progress, LONG total) { bar.Show(progress, total); });
    ULONG cookie = 0;
    style->SetLocale(options.locale.value_or(project->preferences.locale));
    if (FAILED(hr = style->Advise(sink.Get(), &cookie)) || FAILED(hr = style->Initialize()) ||
        FAILED(hr = style->UpdateStyleData(app.Get()))) {
        return FailHr(hr);
    }
    float minLength = 0, maxLength = 0, defaultLength = 0;
    style->GetDurations(&minLength, &maxLength, &defaultLength);
    std::fprintf(stderr, "length %.1f s (from %.1f to %.1f s)\n", defaultLength, minLength, maxLength);

    bar.Start("making   ");
    {
        CancelWatch watch(style.Get());
        hr = style->ConstructZelto(app.Get(), nullptr);
    }
    bar.End();
    if (hr == S_FALSE) {
        style->UnAdvise(cookie);
        std::fprintf(stderr, "error: cancelled (%s)\n", HResultName(hr));
        return kExitCancelled;
    }
    if (FAILED(hr)) {
        style->UnAdvise(cookie);
        return FailHr(hr);
    }
    style->SetTimelineFormat(project->videoFormat, project->audioFormat);
    IAMTimeline* raw = nullptr;
    LONG preview = options.preview ? 1 : 0;
    bar.Start("rendering");
    hr = style->ProcessZeltoTimeLine(app.Get(), &raw, &preview);
    bar.End();
    ComPtr<IAMTimeline> timeline;
    timeline.Attach(raw);
    style->UnAdvise(cookie);
    if (FAILED(hr)) {
        return FailHr(hr);
    }
    std::string xml;
    if (FAILED(hr = SaveTimelineXml(timeline.Get(), &xml))) {
        return FailHr(hr, "saving the timeline");
    }
    if (options.output.empty() || options.output == "-") {
        std::fwrite(xml.data(), 1, xml.size(), stdout);
        return 0;
    }
    std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
    out << xml;
    out.close();
    if (!out) {
        return Fail(options.output + ": cannot be written");
    }
    std::fprintf(stderr, "saved %s\n", options.output.c_str());
    return 0;
}

// An LCID written in decimal or as 0x... hexadecimal.
std::optional<ULONG> ParseLocale(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 0);
    if (used != text.size() || value > 0xFFFFFFFFul) {
        throw CLI::ValidationError("--locale", "not a locale number: " + text);
    }
    return static_cast<ULONG>(value);
}

} // namespace

int main(int argc, char** argv) {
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

    std::vector<std::string> toRegister, toUnregister;
    CLI::App* reg = app.add_subcommand("register", "Register style modules");
    reg->add_option("modules", toRegister, "Module files (.so)")->required();
    CLI::App* unreg = app.add_subcommand("unregister", "Unregister style modules");
    unreg->add_option("modules", toUnregister, "Module files (.so)")->required();

    try {
        app.parse(argc, argv);
        if (styles->parsed()) {
            return ListStyles(ParseLocale(stylesLocale));
        }
        if (makeCmd->parsed()) {
            make.locale = ParseLocale(makeLocale);
            return Make(make);
        }
        if (reg->parsed()) {
            return CallModules(toRegister, "DllRegisterServer");
        }
        return CallModules(toUnregister, "DllUnregisterServer");
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const std::invalid_argument&) {
        return Fail("--locale: not a locale number");
    } catch (const std::out_of_range&) {
        return Fail("--locale: not a locale number");
    }
}
