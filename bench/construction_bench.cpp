// Whole constructions (ConstructZelto) of generated projects at four sizes, with the slowest and the
// fastest pace of series 3, as a host makes them. Besides the time, each run reports the placement's
// table: its cells (segments x starts), the predecessor candidates evaluated per cell and the size of
// the temporary table spilled to disk.
//   build/bench/construction_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include "bench/project_generator.h"
#include "construction/dp_engine.h"
#include "construction/smart_pic.h"
#include "host/app_info.h"
#include "host/project.h"
#include "platform/imaging/picture.h"
#include "variants/orvox_paces.h"
#include "variants/series_style.h"

namespace {

template <class Pace> class BenchStyle : public style::SeriesStyle<3, Pace> {
public:
    explicit BenchStyle(const char* internalName)
        : style::SeriesStyle<3, Pace>(*FindConfiguration(internalName),
                                      std::string("/opt/styles/") + internalName + ".so") {}
};

// The generated projects live in one private folder for the life of the process.
class ProjectFolder {
public:
    ProjectFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelto-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root_ = pattern;
    }
    ~ProjectFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // The project of one of the four sizes, written on first use with the size's own seed.
    std::shared_ptr<const host::Project> Project(int sizeIndex) {
        auto found = projects_.find(sizeIndex);
        if (found != projects_.end()) {
            return found->second;
        }
        const std::string folder = (root_ / ("size" + std::to_string(sizeIndex))).string();
        bench::WriteProject(folder, bench::kProjectSizes[sizeIndex], static_cast<uint64_t>(sizeIndex + 1));
        return projects_[sizeIndex] = host::LoadProject(folder + "/project.json");
    }

private:
    std::filesystem::path root_;
    std::map<int, std::shared_ptr<const host::Project>> projects_;
};

ProjectFolder& Projects() {
    static ProjectFolder folder;
    return folder;
}

template <class Pace> void RunConstruction(benchmark::State& state, const char* internalName) {
    const int sizeIndex = static_cast<int>(state.range(0));
    auto project = Projects().Project(sizeIndex);
    auto app = host::AppInfo::Create(project);
    auto style = MakeComObject<BenchStyle<Pace>>(internalName);
    if (FAILED(style->Initialize()) || FAILED(style->UpdateStyleData(app.Get()))) {
        state.SkipWithError("the style cannot be prepared");
        return;
    }
    float minLength = 0, maxLength = 0, defaultLength = 0;
    style->GetDurations(&minLength, &maxLength, &defaultLength);
    for (auto _ : state) {
        if (style->ConstructZelto(app.Get(), nullptr) != S_OK) {
            state.SkipWithError("the construction failed");
            return;
        }
    }
    const constr::DPEngine::Statistics stats = constr::DPEngine::LastStatistics();
    const bench::ProjectSize& size = bench::kProjectSizes[sizeIndex];
    state.SetLabel(std::to_string(static_cast<int>(size.videoMinutes)) + " min / " +
                   std::to_string(size.photos) + " photos / " +
                   std::to_string(static_cast<int>(size.musicMinutes)) + " min");
    state.counters["cells"] = static_cast<double>(stats.cells);
    state.counters["evals/cell"] =
        stats.cells == 0 ? 0.0 : static_cast<double>(stats.evaluations) / static_cast<double>(stats.cells);
    state.counters["table_MB"] = static_cast<double>(stats.tableBytes) / 1e6;
}

// The slowest and the fastest pace.
void BM_ConstructionVSlow(benchmark::State& state) {
    RunConstruction<style::OrvoX_VSlow>(state, "K73001_Orvo3_VSlow");
}
void BM_ConstructionVFast(benchmark::State& state) {
    RunConstruction<style::OrvoX_VFast>(state, "K73006_Orvo3_VFast");
}
BENCHMARK(BM_ConstructionVSlow)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstructionVFast)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

std::vector<PhotoRecord> PhotosOf(const host::Project& project) {
    std::vector<PhotoRecord> photos;
    for (size_t i = 0; i < project.items.size(); ++i) {
        if (!project.items[i].IsVideo()) {
            photos.push_back({project.items[i].path, static_cast<int32_t>(i)});
        }
    }
    return photos;
}

// The photo choice alone, picking a tenth of the photos (the slowest pace's share on the larger projects),
// and the part of it that reads the thumbnails.
void BM_PhotoChoice(benchmark::State& state) {
    const std::vector<PhotoRecord> photos = PhotosOf(*Projects().Project(static_cast<int>(state.range(0))));
    const int k = static_cast<int>(photos.size() / 10);
    std::vector<int32_t> chosen;
    for (auto _ : state) {
        SmartPic().Select(chosen, k, photos, nullptr);
    }
    state.counters["photos"] = static_cast<double>(photos.size());
    state.counters["picks"] = k;
}
void BM_PhotoThumbnails(benchmark::State& state) {
    const std::vector<PhotoRecord> photos = PhotosOf(*Projects().Project(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        for (const PhotoRecord& photo : photos) {
            imaging::Picture thumbnail;
            thumbnail.LoadThumbnail(photo.fileName, SmartPic::kThumbWidth, SmartPic::kThumbHeight);
            benchmark::DoNotOptimize(thumbnail);
        }
    }
    state.counters["photos"] = static_cast<double>(photos.size());
}
BENCHMARK(BM_PhotoChoice)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoThumbnails)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
