#include <stdlib.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/engine_base.h"
#include "material/engine_material_parser.h"
#include "material_test_cipher.h"

namespace qel::video {
namespace {

namespace fs = std::filesystem;

constexpr int kAllNodes = kNodeBeauty | kNodeMakeup | kNodeFilter;

// A copy of one sample material in a fresh temporary directory, removed at exit.
class StagedSample {
public:
    explicit StagedSample(const std::string& name) {
        std::string pattern = (fs::temp_directory_path() / "zelka_material_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        path_ = pattern + "/" + name + "/";
        fs::copy(std::string(ZELKA_SOURCE_DIR) + "/samples/materials/" + name, path_, fs::copy_options::recursive);
    }
    ~StagedSample() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    const std::string& path() const { return path_; }

    // A parser with the sample's cipher settings, loaded and applied to `engine`.
    bool loadInto(EngineMaterialParser& parser, IEngineBase& engine) const {
        parser.setCipherSettings(test::testCipherSettings());
        return parser.loadEffectNodeAtPath(path_, kAllNodes, "") == 0 && parser.applyToEngine(&engine, kAllNodes) == 0;
    }

private:
    std::string root_;
    std::string path_;
};

// A fresh parser each time: the root and all three nodes are read, deciphered
// when enciphered, and written to the store.
void BM_LoadAndApplySample(benchmark::State& state, const char* name) {
    const StagedSample sample(name);
    IEngineBase engine;
    for (auto _ : state) {
        EngineMaterialParser parser;
        if (!sample.loadInto(parser, engine)) {
            state.SkipWithError("the sample material did not load");
            break;
        }
        benchmark::DoNotOptimize(parser.beautyConfig());
    }
}
BENCHMARK_CAPTURE(BM_LoadAndApplySample, plain, "portrait")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadAndApplySample, enciphered, "portrait_enciphered")->Unit(benchmark::kMicrosecond);

// Reading the store back and writing every file through a temporary and a rename.
void BM_SyncAndSaveSample(benchmark::State& state, const char* name) {
    const StagedSample sample(name);
    IEngineBase engine;
    EngineMaterialParser parser;
    if (!sample.loadInto(parser, engine)) {
        state.SkipWithError("the sample material did not load");
        return;
    }
    for (auto _ : state) {
        if (parser.syncFromEngine(&engine) != 0 || parser.saveEffectNodeConfigAtPath(sample.path(), kAllNodes) != 0) {
            state.SkipWithError("the sample material was not saved");
            break;
        }
    }
}
BENCHMARK_CAPTURE(BM_SyncAndSaveSample, plain, "portrait")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SyncAndSaveSample, enciphered, "portrait_enciphered")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qel::video

BENCHMARK_MAIN();
