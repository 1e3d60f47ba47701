#pragma once

#include <benchmark/benchmark.h>

// GL helpers of the benchmarks. Run them under xvfb-run -a: the context needs a display.
namespace qel::video::bench {

// Holds the context current for one benchmark; without a context the
// benchmark is skipped with an error.
class BenchContext {
public:
    explicit BenchContext(benchmark::State& state);
    ~BenchContext();
    BenchContext(const BenchContext&) = delete;
    BenchContext& operator=(const BenchContext&) = delete;

    bool ok() const { return held_; }

private:
    bool held_ = false;
};

// Keeps one context reference for the whole program, so that benchmarks do not
// tear the window down and make it again. Call once from main.
void holdProgramContext();

// The whole main() of a drawing benchmark program: holds the program's context,
// then runs the benchmarks the command line selects.
//   int main(int argc, char** argv) { return qel::video::bench::runBenchmarks(argc, argv); }
int runBenchmarks(int argc, char** argv);

// Reports the iterations per second as "fps".
inline void reportFps(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Registers "CopyPass/<w>x<h>": one texture drawn unchanged through the copy
// program into a w x h framebuffer, finished each iteration. An effect's
// benchmark registers it at its own sizes to report its cost beside a plain pass:
//   const bool kCopy = qel::video::bench::registerCopyPass(1280, 720);
bool registerCopyPass(int w, int h);

}  // namespace qel::video::bench
