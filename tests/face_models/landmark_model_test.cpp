// The compiled-in landmark network: its tables, the net built from them, the
// borrowed weights, the head outputs and the stored PyTorch results.

#define ZAI_NS tervisk_release_1_2_0_a
// A macro reaches only the headers included after it, so both defines stay above the includes. The
// alias zai below names the same namespace as ZAI_NS, and the two have to change together.
#define ZAI_BUILD 2

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/cpu_info.h"
#include "core/data_type.h"
#include "core/element_convert.h"
#include "core/layer.h"
#include "core/layer_registry.h"
#include "core/net.h"
#include "core/net_builder.h"
#include "core/x86_run_env.h"
#include "landmark_model.h"
#include "model_tables.h"
#include "model_test_support.h"

namespace {

namespace zai = tervisk_release_1_2_0_a;
using namespace qel::face;
using face_test::CpuPath;

// A relative bound, about 0.00037: the test multiplies it by the expected value, so an output of
// 0.5 may be off by about 0.00018.
constexpr float kSigmoidEstimateError = 1.5f / 4096.0f;

// The order is n, h, w, c, channels last, which is why the network input reads 1, 96, 96, 3.
std::vector<uint32_t> dimsOf(const zai::Tensor& t) { return {t.n, t.h, t.w, t.c}; }

TEST(LandmarkModelTables, RowsFollowTheArchitecture) {
    const zai::ModelRecords model = faceLandmarkRecords();
    ASSERT_EQ(model.layers.size(), 126u);
    ASSERT_EQ(model.weights.size(), 115u);
    std::map<std::string, int> types;
    for (const zai::LayerDesc& row : model.layers) ++types[row.type];
    // The whole map is compared, so a type that is not listed fails just as a wrong count does.
    // The counts add up to the 126 rows. There is no Gemm type: the rows named Gemm below run as
    // one of the types listed here.
    const std::map<std::string, int> expected = {{"Conv", 40},  {"DepthwiseConv", 16},    {"Relu", 53},  {"Add", 12},
                                                 {"Concat", 1}, {"GlobalAveragePool", 3}, {"Sigmoid", 1}};
    EXPECT_EQ(types, expected);
    uint64_t values = 0;
    // The first factor is widened to 64 bits, which carries the whole product into 64 bits and
    // keeps it from wrapping.
    for (const zai::WeightDesc& w : model.weights) values += uint64_t{w.dims[0]} * w.dims[1] * w.dims[2] * w.dims[3];
    EXPECT_EQ(values, 992952u);

    struct Row {
        int index;
        const char* name;
        const char* output;
    };
    // Samples along the table that fix the order of the rows. Index and name part ways near the
    // end: row 121 is Concat_139, so a row must be looked up by its index and not by the number in
    // its name.
    for (const Row& r :
         {Row{0, "Conv_0", "445"}, Row{50, "Add_50", "495"}, Row{77, "Add_77", "522"}, Row{111, "Add_111", "556"},
          Row{117, "Relu_117", "562"}, Row{118, "GlobalAveragePool_118", "563"}, Row{121, "Concat_139", "590"},
          Row{122, "Gemm_140", "landmark"}, Row{123, "Gemm_141", "rvec"}, Row{125, "Sigmoid_143", "confidence"}}) {
        const zai::LayerDesc& row = model.layers[r.index];
        EXPECT_STREQ(row.name, r.name) << r.index;
        // The output is the last blob of a row, after its inputs, so the position depends on how
        // many inputs the row has.
        EXPECT_STREQ(row.blobs[row.blobCount() - 1], r.output) << r.name;
    }
    // The weight slots of a row are ordered too: slot 1 of row 124 holds 440, the bias of the
    // confidence head that the zero-weight test fills.
    EXPECT_STREQ(model.layers[116].weights[0], "421");
    EXPECT_STREQ(model.layers[124].weights[1], "440");
}

TEST(LandmarkModel, BuildsWithTheTablesShapesAndBorrowedWeights) {
    std::unique_ptr<zai::Net> net(buildLandmarkNet());
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(net->layers.size(), 126u);
    ASSERT_EQ(net->inputNames, std::vector<std::string>{"input"});
    ASSERT_EQ(net->outputNames, (std::vector<std::string>{"confidence", "landmark", "rvec"}));
    EXPECT_EQ(dimsOf(net->blobs["input"]), std::vector<uint32_t>({1, 96, 96, 3}));
    EXPECT_EQ(net->blobs["input"].count, 27648u);
    // The sizes of the three outputs are read only after prepare has succeeded, while those of the
    // input are checked right after the build.
    ASSERT_TRUE(net->prepare(nullptr, nullptr));
    EXPECT_EQ(net->blobs["confidence"].count, 106u);
    EXPECT_EQ(net->blobs["landmark"].count, 560u);
    EXPECT_EQ(net->blobs["rvec"].count, 3u);

    const zai::ModelRecords model = faceLandmarkRecords();
    const std::span<const uint8_t> blob = faceLandmarkWeightData();
    face_test::expectBorrowedWeights(*net, model, blob, zai::kDataFp16, zai::kDataI32);
}

TEST(LandmarkModel, SecondBuildRegistersGlobalAveragePool) {
    // The extra parentheses are needed: without them the preprocessor would split the macro
    // argument at the comma between the template arguments.
    EXPECT_TRUE((face_test::createsGlobalAveragePool<zai::LayerDesc, zai::TensorMap>(zai::LayerRegistry::instance(),
                                                                                     zai::x86::RunEnv::kImplId)));
}

// With every weight and every inner bias zero, the three heads give their own
// biases: landmark and rvec as they are, confidence through the sigmoid.
TEST(LandmarkModel, ZeroWeightsLeaveTheHeadBiases) {
    const zai::ModelRecords records = faceLandmarkRecords();
    // This object owns the zeroed rows that the net reads. It is declared before net and so
    // destroyed after it, which matters because the net borrows its weights.
    face_test::ZeroWeights<zai::WeightDesc> zero(records.weights);
    // The bias rows of the heads: 432 belongs to landmark, 436 to rvec and 440 to confidence. The
    // values written are kept here as the expected results.
    std::map<std::string, std::vector<float>> heads = {{"432", {}}, {"436", {}}, {"440", {}}};
    for (auto& [name, values] : heads) {
        size_t count = 0;
        uint16_t* bias = zero.row(name, &count);
        ASSERT_NE(bias, nullptr);
        for (size_t i = 0; i < count; ++i) {
            // Small exact halves of both signs: -1 .. +1 in steps of 1/64.
            const float v = static_cast<float>(static_cast<int>(i % 129) - 64) / 64.0f;
            // A multiple of 1/64 no larger than 1 fits the 11 significant bits of a half, so
            // truncation loses nothing and the first two heads can be compared with plain
            // equality. The pattern starts at -1, passes 0 at i = 64, reaches +1 at i = 128 and
            // starts again at 129.
            bias[i] = zai::floatToHalfTruncate(v);
            values.push_back(v);
        }
    }
    zai::ModelRecords model = records;
    model.weights = zero.rows;
    std::unique_ptr<zai::Net> net(zai::buildNet(model));
    ASSERT_NE(net, nullptr);
    ASSERT_NE(net->blobs["input"].fp32Data(0), nullptr);
    ASSERT_TRUE(net->prepare(nullptr, nullptr));
    // The input is never filled: with zero weights its contents cannot reach the heads.
    ASSERT_TRUE(net->run(0));
    const float* landmark = net->blobs["landmark"].fp32Data(0);
    const float* rvec = net->blobs["rvec"].fp32Data(0);
    const float* confidence = net->blobs["confidence"].fp32Data(0);
    for (size_t i = 0; i < 560; ++i) ASSERT_EQ(landmark[i], heads["432"][i]) << i;
    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(rvec[i], heads["436"][i]) << i;
    for (size_t i = 0; i < 106; ++i) {
        // The reference sigmoid is computed in double, so the tolerance covers the error of the
        // network's own sigmoid and not that of the reference.
        const double s = 1.0 / (1.0 + std::exp(-static_cast<double>(heads["440"][i])));
        ASSERT_NEAR(confidence[i], s, s * kSigmoidEstimateError) << i;
    }
}

class LandmarkModelReference : public ::testing::TestWithParam<CpuPath> {};

// The same stored inputs and results are used for both instruction paths, so each is held to
// PyTorch and not merely to the other.
TEST_P(LandmarkModelReference, MatchesThePyTorchOutputs) {
    if (GetParam() == CpuPath::Avx2Fma) {
        ASSERT_TRUE(zai::hasAvx2Fma()) << "this machine lacks AVX2+FMA";
    }
    // The mask works for as long as this object lives, so it needs a name: an unnamed temporary
    // would be gone at the end of the statement. The net is created after it, so that building and
    // running both happen under the chosen path.
    const auto mask = face_test::maskFor<zai::ScopedCpuFeatureMask>(GetParam());
    // Confirms that the mask took effect. Without this check the Sse case could run the AVX2 code
    // and still pass.
    ASSERT_EQ(zai::hasAvx2Fma(), GetParam() == CpuPath::Avx2Fma);
    LandmarkNet net = createLandmarkNet(96, 96);
    ASSERT_NE(net.net, nullptr);
    for (int c = 0; c < face_test::referenceCaseCount(); ++c) {
        const std::vector<uint8_t> input = face_test::readBytes(face_test::referencePath(c, "landmark_input", "u8"));
        ASSERT_EQ(input.size(), 96u * 96 * 3);
        LandmarkOutputs out;
        ASSERT_TRUE(runLandmarkNet(net, input.data(), &out));
        const std::string label = "case " + std::to_string(c) + " ";
        struct Output {
            const char* name;
            const float* data;
            size_t count;
        };
        for (const Output& o : {Output{"confidence", out.confidence, 106}, Output{"landmark", out.landmark, 560},
                                Output{"rvec", out.rvec, 3}}) {
            const std::vector<float> expected =
                face_test::readFloats(face_test::referencePath(c, ("landmark_" + std::string(o.name)).c_str(), "f32"));
            // The length is checked first because o.data is a bare pointer that carries no size of
            // its own.
            ASSERT_EQ(expected.size(), o.count) << o.name;
            EXPECT_TRUE(face_test::closeToReference(o.data, expected, label + o.name))
                << face_test::pathName(GetParam());
        }
    }
    destroyLandmarkNet(&net);
}

// The lambda supplies the suffix of each test's name, which GoogleTest requires to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Paths, LandmarkModelReference, ::testing::Values(CpuPath::Avx2Fma, CpuPath::Sse),
                         [](const auto& row) { return row.param == CpuPath::Avx2Fma ? "Avx2Fma" : "Sse"; });

}  // namespace
