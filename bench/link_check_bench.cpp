// Root's look-up of an output name: plain, through a symbolic link of another user, whose check asks the
// system as that user, and through such a link down a long way of that user's folders, each asked about. The
// link should cost a make little (a make takes milliseconds). Needs root, and the user nobody (65534) to own
// the link.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/link_owners.h"
#include "platform/win32/replace_file.h"

namespace {

constexpr uid_t kOther = 65534;

// How many folders of the other user's the long way passes through, down and back up.
constexpr int kLongWay = 300;

// A folder of the other user's holding their file, their link to it, and their link to it down through
// kLongWay folders of theirs and back up.
struct Place {
    std::string dir;
    Place() {
        char pattern[] = "/tmp/zt_link_bench_XXXXXX";
        dir = ::mkdtemp(pattern) != nullptr ? pattern : "";
        std::ofstream(dir + "/out.xml") << "old";
        [[maybe_unused]] int ignored = ::symlink("out.xml", (dir + "/link.xml").c_str());
        ignored = ::lchown((dir + "/link.xml").c_str(), kOther, kOther);
        std::string down;
        std::string back;
        for (int i = 0; i < kLongWay; ++i) {
            down += "d/";
            back += "../";
            ignored = ::mkdir((dir + "/" + down).c_str(), 0755);
            ignored = ::chown((dir + "/" + down).c_str(), kOther, kOther);
        }
        ignored = ::symlink((down + back + "out.xml").c_str(), (dir + "/long.xml").c_str());
        ignored = ::lchown((dir + "/long.xml").c_str(), kOther, kOther);
        ignored = ::chown((dir + "/out.xml").c_str(), kOther, kOther);
        ignored = ::chown(dir.c_str(), kOther, kOther);
        ignored = ::chmod(dir.c_str(), 0755);
    }
    ~Place() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void BM_LookUpOutput(benchmark::State& state) {
    if (::geteuid() != 0) {
        state.SkipWithError("needs root");
        return;
    }
    const Place place;
    const char* names[] = {"/out.xml", "/link.xml", "/long.xml"};
    const std::string name = place.dir + names[state.range(0)];
    for (auto _ : state) {
        platform::WriteTarget target;
        platform::OpenProblem problem;
        std::vector<platform::LinkFollowed> links;
        const bool found = platform::ResolveWriteTarget(name, &target, &problem);
        const platform::Verdict verdict =
            platform::CheckLinksOfOtherUsers(name, &target, nullptr, {}, &links);
        if (!found || verdict.IsHarm()) {
            state.SkipWithError(("refused: " + verdict.why.reason).c_str());
            return;
        }
        benchmark::DoNotOptimize(links.data());
    }
}
// 0: a plain name; 1: through the other user's link; 2: through their link down a long way and back.
BENCHMARK(BM_LookUpOutput)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
