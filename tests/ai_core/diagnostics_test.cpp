/*
 * Checks the diagnostic output of a Net: layer labels, the statistics of the cost timer, and the
 * dump files written during or after a run. DumpTest switches the process to an empty directory of
 * its own, because dumps go to the current directory. DumpNet builds a net of two layers with a
 * known shape, and each dump test sets the switches before prepare and run. The names, count or
 * sizes of the files found afterwards are then compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ai_core_test_support.h"
#include "core/net.h"
#include "core/scoped_cost_timer.h"

using ai_core_test::makeDesc;
using ai_core_test::ProbeEnv;
using ai_core_test::ProbeLayer;

namespace fs = std::filesystem;

namespace {

TEST(NetDiagnostics, LabelPartsFollowTheMask) {
    zai::Net net(new ProbeEnv);
    zai::TensorMap blobs, weights;
    ProbeLayer layer(makeDesc("conv1", "Conv", {"a", "b"}), &blobs, &weights);
    layer.tag = "k3s1";
    struct Case {
        uint64_t mask;
        const char* label;
    };
    // Bit 0 selects the name, bit 1 the type and bit 2 the tag. The separators belong to the part
    // that follows them, which is why mask 6 starts with a colon and mask 1 has none.
    const Case cases[] = {{7, "conv1:Conv_k3s1"}, {1, "conv1"}, {0, ""}, {6, ":Conv_k3s1"}, {3, "conv1:Conv"}};
    for (const Case& c : cases) {
        net.labelMask = c.mask;
        EXPECT_EQ(net.layerLabel(&layer), c.label) << c.mask;
    }
}

TEST(ScopedCostTimer, StatisticsAndNames) {
    zai::ScopedCostTimer timer("Net run", false, false);
    EXPECT_EQ(timer.startNs, 0);
    EXPECT_EQ(timer.count, 0);
    // With no samples the average is 0 instead of a division by zero.
    EXPECT_EQ(timer.averageMs(), 0.0f);
    for (float ms : {2.0f, 5.0f, 3.0f}) timer.recordMs(ms);
    EXPECT_EQ(timer.minMs, 2.0f);
    EXPECT_EQ(timer.maxMs, 5.0f);
    EXPECT_EQ(timer.totalMs, 10.0f);
    EXPECT_EQ(timer.count, 3);
    EXPECT_FLOAT_EQ(timer.averageMs(), 10.0f / 3.0f);

    // A restart cuts the name to 80 characters, and an empty name keeps the previous one. It does
    // not reset the statistics: the next record becomes sample 4 after the three above.
    timer.restart(std::string(100, 'x'));
    EXPECT_EQ(timer.name, std::string(80, 'x'));
    timer.restart("");
    EXPECT_EQ(timer.name, std::string(80, 'x'));
    EXPECT_GT(timer.startNs, 0);
    EXPECT_GE(timer.record(), 0.0f);
    EXPECT_EQ(timer.count, 4);
}

// Runs each test in a fresh working directory, where the dumps land.
class DumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // The build number and the test name keep runs of different builds and tests out of each
        // other's directory.
        dir_ = fs::temp_directory_path() / ("zai_dump_" + std::to_string(ZAI_BUILD) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted earlier run may have left, since the tests compare the complete
        // file list.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Leave the directory before deleting it, because some platforms refuse to remove the
        // current directory of a process.
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to make the comparison
        // stable.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path previous_, dir_;
};

// One blob name holds a colon and the other slashes, so both must be altered to become file names.
// The layers are added in execution order, the second reading what the first writes.
struct DumpNet {
    DumpNet() : net(new ProbeEnv) {
        net.blobs["in"].setShape(1, 2, 3, 4);
        zai::LayerDesc first = makeDesc("first", "Probe", {"in", "a:b"});
        zai::LayerDesc second = makeDesc("second", "Quantize", {"a:b", "/head/Concat_6_output_0"});
        net.layers.push_back(new ProbeLayer(first, &net.blobs, &net.weights));
        net.layers.push_back(new ProbeLayer(second, &net.blobs, &net.weights));
        net.addOutput("/head/Concat_6_output_0");
    }
    zai::Net net;
};

TEST_F(DumpTest, DumpAllWritesEveryExecutedLayerWithSafeNames) {
    DumpNet d;
    d.net.dumpAll = 1;
    d.net.env->noInstrumentation = 1;  // dumpAll ignores it
    ASSERT_TRUE(d.net.prepare(nullptr, nullptr));
    ASSERT_TRUE(d.net.run(0));
    // The name comes from the output blob, not from the layer, with ':' and '/' turned into '_'.
    // The leading slash of the second blob gives the double underscore.
    const std::string floats = "zelkaai_infer_a_b_nhwc_1_2_3_4_dtype_fp32_dump.bin";
    const std::string bytes = "zelkaai_infer__head_Concat_6_output_0_nhwc_1_2_3_4_dtype_u8_dump.bin";
    EXPECT_EQ(files(), (std::vector<std::string>{bytes, floats}));
    // The shape 1 x 2 x 3 x 4 has 24 elements: 96 bytes as fp32 and 24 bytes as u8.
    EXPECT_EQ(fs::file_size(dir_ / floats), 96u);
    EXPECT_EQ(fs::file_size(dir_ / bytes), 24u);
}

TEST_F(DumpTest, SelectedDumpsNeedANameAndInstrumentation) {
    struct Case {
        const char* name;
        std::vector<std::string> dumpNames;
        uint8_t noInstrumentation;
        size_t files;
    };
    const Case cases[] = {{"no names", {}, 0, 0}, {"named", {"first"}, 0, 1}, {"instrumentation off", {"first"}, 1, 0}};
    for (const Case& c : cases) {
        // The rows share one directory, so the files of the previous row must go before this one
        // is counted.
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
        DumpNet d;
        d.net.dumpEnabled = 1;
        d.net.dumpNames = c.dumpNames;
        d.net.env->noInstrumentation = c.noInstrumentation;
        ASSERT_TRUE(d.net.prepare(nullptr, nullptr));
        ASSERT_TRUE(d.net.run(0));
        EXPECT_EQ(files().size(), c.files) << c.name;
    }
}

TEST_F(DumpTest, FinalDumpOnlyWritesTheFirstNamedLayerAfterTheRun) {
    DumpNet d;
    d.net.dumpEnabled = 1;
    // The order here is the reverse of the layer order. Only the output of "second" is expected,
    // so the choice follows this list and not the position in the net.
    d.net.dumpNames = {"second", "first"};
    d.net.env->finalDumpOnly = 1;
    ASSERT_TRUE(d.net.prepare(nullptr, nullptr));
    ASSERT_TRUE(d.net.run(0));
    EXPECT_EQ(files(),
              std::vector<std::string>{"zelkaai_infer__head_Concat_6_output_0_nhwc_1_2_3_4_dtype_u8_dump.bin"});
}

TEST_F(DumpTest, AFileThatCannotBeCreatedIsReported) {
    DumpNet d;
    d.net.dumpAll = 1;
    ASSERT_TRUE(d.net.prepare(nullptr, nullptr));
    // A directory in the way of the file name.
    fs::create_directory(dir_ / "zelkaai_infer_a_b_nhwc_1_2_3_4_dtype_fp32_dump.bin");
    EXPECT_FALSE(d.net.dumpLayer(d.net.layers[0], "first"));
    // One failed dump must not stop a later one from succeeding. The net is prepared but not run,
    // as dumpLayer is called directly.
    EXPECT_TRUE(d.net.dumpLayer(d.net.layers[1], "second"));
}

}  // namespace
