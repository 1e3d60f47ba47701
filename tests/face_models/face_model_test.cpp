// The compiled-in face network: its tables, the net built from them, the
// borrowed weights, the anchor row order and the stored PyTorch results.

#define ZAI_NS ZELKA_AI
// A macro reaches only the text after it, so both definitions have to stay ahead of the includes
// for a header to see them.
#define ZAI_BUILD 1

#include <gtest/gtest.h>

#include <cstring>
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
#include "face_model.h"
#include "model_tables.h"
#include "model_test_support.h"

namespace {

namespace zai = ZELKA_AI;
using namespace qel::face;
using face_test::CpuPath;

// This is the output of the last layer, /head/Concat_6, under the naming rule the table test
// checks.
constexpr const char* kOutput = "/head/Concat_6_output_0";
// The SSE reciprocal estimate has a relative error of at most 1.5 / 4096. At a sigmoid value of
// 0.5 that comes to about 0.00018.
constexpr float kSigmoidEstimateError = 0.5f * 1.5f / 4096.0f;
// Worst absolute error of the first build's SSE rational sigmoid (at its clamp).
constexpr double kRationalSigmoidError = 5e-4;

// Comparing the whole map of types also catches a type that should not be there. The expected
// counts add up to the 164 layers.
TEST(FaceModelTables, RowsFollowTheArchitecture) {
    const zai::ModelRecords model = faceDetectorRecords();
    ASSERT_EQ(model.layers.size(), 164u);
    ASSERT_EQ(model.weights.size(), 156u);
    std::map<std::string, int> types;
    for (const zai::LayerDesc& row : model.layers) ++types[row.type];
    const std::map<std::string, int> expected = {{"Conv", 45},   {"DepthwiseConv", 32}, {"HardSigmoid", 33},
                                                 {"Mul", 33},    {"Concat", 8},         {"Sigmoid", 6},
                                                 {"Reshape", 3}, {"Resize", 2},         {"MaxPool", 2}};
    EXPECT_EQ(types, expected);
    EXPECT_STREQ(model.layers[0].name, "/backbone/stage1/stage1.0/conv/Conv");
    EXPECT_STREQ(model.layers[0].weights[0], "onnx::Conv_675");
    EXPECT_STREQ(model.layers[163].name, "/head/Concat_6");
    EXPECT_EQ(model.layers[163].params[0], 2);
    EXPECT_STREQ(model.weights[154].name, "/backbone/up/Constant_output_0");
    EXPECT_EQ(model.weights[155].dtype, 5u);

    // Every layer writes "<name>_output_0"; every weight it names is a row.
    std::map<std::string, const zai::WeightDesc*> weights;
    // The map holds pointers into model.weights, so model has to stay in place while they are
    // used.
    for (const zai::WeightDesc& w : model.weights) weights[w.name] = &w;
    uint64_t values = 0;
    // Widening the first factor makes the whole product 64-bit.
    for (const zai::WeightDesc& w : model.weights) values += uint64_t{w.dims[0]} * w.dims[1] * w.dims[2] * w.dims[3];
    EXPECT_EQ(values, 48455u);
    for (const zai::LayerDesc& row : model.layers) {
        // The last blob a layer names is its output; those before it are its inputs.
        const int n = row.blobCount();
        EXPECT_EQ(std::string(row.blobs[n - 1]), std::string(row.name) + "_output_0") << row.name;
        // A null entry is a weight slot the layer does not use.
        for (const char* w : row.weights) {
            if (w != nullptr) {
                EXPECT_TRUE(weights.count(w)) << row.name << " names " << w;
            }
        }
    }
}

TEST(FaceModel, BuildsWithTheTablesShapesAndBorrowedWeights) {
    std::unique_ptr<zai::Net> net(buildFaceModel());
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(net->layers.size(), 164u);
    const zai::ModelRecords model = faceDetectorRecords();
    // The net must keep the table's order, because layer i is compared with row i.
    for (size_t i = 0; i < net->layers.size(); ++i) {
        EXPECT_EQ(net->layers[i]->index, static_cast<int32_t>(i));
        EXPECT_EQ(net->layers[i]->name, model.layers[i].name);
        EXPECT_EQ(net->layers[i]->disabled, 0) << model.layers[i].name;
    }
    ASSERT_EQ(net->inputNames, std::vector<std::string>{"images"});
    ASSERT_EQ(net->outputNames, std::vector<std::string>{kOutput});
    const zai::Tensor& input = net->blobs["images"];
    EXPECT_EQ(std::vector<uint32_t>({input.n, input.h, input.w, input.c}), std::vector<uint32_t>({1, 256, 256, 3}));
    EXPECT_EQ(input.count, 196608u);

    // The output shape is checked after prepare(): 1344 anchors of 16 values, the layout the
    // decoder reads.
    ASSERT_TRUE(net->prepare(nullptr, nullptr));
    const zai::Tensor& out = net->blobs[kOutput];
    EXPECT_EQ(std::vector<uint32_t>({out.n, out.h, out.w, out.c}), std::vector<uint32_t>({1, 1, 1344, 16}));

    const std::span<const uint8_t> blob = faceDetectorWeightData();
    // The net uses the weights where they lie instead of copying them, so their alignment is that
    // of this array.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blob.data()) % 128, 0u);
    face_test::expectBorrowedWeights(*net, model, blob, zai::kDataFp16, zai::kDataI32);
}

TEST(FaceModel, FirstBuildHasNoGlobalAveragePool) {
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_FALSE((face_test::createsGlobalAveragePool<zai::LayerDesc, zai::TensorMap>(zai::LayerRegistry::instance(),
                                                                                      zai::x86::RunEnv::kImplId)));
}

// Weights zero, each level's box and point biases its level number: every
// output row then tells which level produced it.
TEST(FaceModel, OutputRowsComeInLevelOrder) {
    const zai::ModelRecords records = faceDetectorRecords();
    // The net borrows its weights, so zero has to outlive it; being declared earlier, it is
    // destroyed later.
    face_test::ZeroWeights<zai::WeightDesc> zero(records.weights);
    for (int level = 0; level < 3; ++level) {
        for (const char* kind : {"reg", "lmk"}) {
            size_t count = 0;
            uint16_t* bias =
                zero.row("head." + std::string(kind) + "_preds." + std::to_string(level) + ".bias", &count);
            ASSERT_NE(bias, nullptr);
            // With zero weights a convolution gives just its bias. The values 1, 2 and 3 are exact
            // in half precision, so the truncating conversion loses nothing.
            std::fill(bias, bias + count, zai::floatToHalfTruncate(static_cast<float>(level + 1)));
        }
    }
    zai::ModelRecords model = records;
    model.weights = zero.rows;
    std::unique_ptr<zai::Net> net(zai::buildNet(model));
    ASSERT_NE(net, nullptr);
    ASSERT_NE(net->blobs["images"].fp32Data(0), nullptr);  // a black picture
    ASSERT_TRUE(net->prepare(nullptr, nullptr));
    ASSERT_TRUE(net->run(0));
    const float* out = net->blobs[kOutput].fp32Data(0);
    struct Level {
        const char* name;
        int first, last;
        float value;
    };
    for (const Level& level : {Level{"stride 8", 0, 1023, 1.0f}, Level{"stride 16", 1024, 1279, 2.0f},
                               Level{"stride 32", 1280, 1343, 3.0f}}) {
        for (int r = level.first; r <= level.last; ++r) {
            const float* row = out + r * 16;
            // Columns 0 to 3 are the box, while 6 and 15 are the first and last point values.
            // Columns 4 and 5 are left out because they pass through a sigmoid and their biases
            // stay zero.
            for (int v : {0, 1, 2, 3, 6, 15}) ASSERT_EQ(row[v], level.value) << level.name << " row " << r;
            // Sigmoid of a zero logit, within the vector kernels' reciprocal estimate.
            ASSERT_NEAR(row[4], 0.5f, kSigmoidEstimateError) << level.name << " row " << r;
            ASSERT_NEAR(row[5], 0.5f, kSigmoidEstimateError) << level.name << " row " << r;
        }
    }
}

// A run whose output has another size, or holds a non-finite value, gives no rows.
TEST(FaceModel, RunsWithBadOutputsGiveNoRows) {
    // A 128 x 128 input gives 16 x 16 + 8 x 8 + 4 x 4 = 336 anchors. The caller must get a null
    // pointer, since reading 1344 rows would run past the end of such an output.
    std::vector<uint8_t> small(128 * 128 * 3, 100);
    FaceNet wrongSize = createFaceNet(128, 128);
    ASSERT_NE(wrongSize.net, nullptr);
    EXPECT_EQ(runFaceNet(wrongSize, small.data()), nullptr) << "336 rows instead of 1344";
    destroyFaceNet(&wrongSize);

    const zai::ModelRecords records = faceDetectorRecords();
    face_test::ZeroWeights<zai::WeightDesc> zero(records.weights);
    size_t count = 0;
    uint16_t* bias = zero.row("head.lmk_preds.2.bias", &count);
    ASSERT_NE(bias, nullptr);
    // In half precision all exponent bits set with a non-zero fraction is a NaN. It sits in the
    // point bias of the stride-32 level, so only the last 64 rows are touched and a check of the
    // first rows alone would miss it.
    bias[3] = 0x7E00;  // NaN
    zai::ModelRecords model = records;
    model.weights = zero.rows;
    // The net is put together by hand because the changed tables have to go through buildNet; it
    // is still released with destroyFaceNet like the others.
    FaceNet poisoned{zai::buildNet(model), 256, 256};
    ASSERT_NE(poisoned.net, nullptr);
    std::vector<uint8_t> picture(256 * 256 * 3, 100);
    EXPECT_EQ(runFaceNet(poisoned, picture.data()), nullptr);
    destroyFaceNet(&poisoned);
}

class FaceModelReference : public ::testing::TestWithParam<CpuPath> {};

TEST_P(FaceModelReference, MatchesThePyTorchOutputs) {
    // A machine without AVX2 and FMA fails here instead of skipping, so the fast path cannot go
    // untested unnoticed. The question has to come before the mask, which changes the answer.
    if (GetParam() == CpuPath::Avx2Fma) {
        ASSERT_TRUE(zai::hasAvx2Fma()) << "this machine lacks AVX2+FMA";
    }
    // The mask lasts as long as this object, to the end of the test. It is set before the net is
    // created so that building and running see the same CPU features.
    const auto mask = face_test::maskFor<zai::ScopedCpuFeatureMask>(GetParam());
    // This confirms that the mask took effect; without it the Sse case could quietly run the AVX2
    // kernels.
    ASSERT_EQ(zai::hasAvx2Fma(), GetParam() == CpuPath::Avx2Fma);
    FaceNet net = createFaceNet(256, 256);
    ASSERT_NE(net.net, nullptr);
    for (int c = 0; c < face_test::referenceCaseCount(); ++c) {
        const std::vector<uint8_t> input = face_test::readBytes(face_test::referencePath(c, "detector_input", "u8"));
        const std::vector<float> expected =
            face_test::readFloats(face_test::referencePath(c, "detector_output", "f32"));
        ASSERT_EQ(input.size(), 256u * 256 * 3);
        ASSERT_EQ(expected.size(), size_t{kFaceAnchorCount} * kFaceRowValues);
        const float* rows = runFaceNet(net, input.data());
        ASSERT_NE(rows, nullptr);
        // The first build's SSE sigmoid is a rational approximation clamped at
        // +-8; its two score columns hold to that approximation's accuracy.
        const double scoreTolerance = GetParam() == CpuPath::Sse ? kRationalSigmoidError : 0.0;
        // The callback receives a flat index, so i % 16 is the column. Index 20, for example, is
        // column 4 of row 1, an objectness score.
        EXPECT_TRUE(face_test::closeToReference(rows, expected, "case " + std::to_string(c) + " rows", [&](size_t i) {
            return i % 16 == 4 || i % 16 == 5 ? scoreTolerance : 0.0;
        })) << face_test::pathName(GetParam());
    }
    destroyFaceNet(&net);
}

// The names replace the default numbers, so a failing run reads as .../Avx2Fma or .../Sse.
// GoogleTest needs them to be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Paths, FaceModelReference, ::testing::Values(CpuPath::Avx2Fma, CpuPath::Sse),
                         [](const auto& row) { return row.param == CpuPath::Avx2Fma ? "Avx2Fma" : "Sse"; });

}  // namespace
