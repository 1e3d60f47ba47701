/*
 * Binds layer type names to the functions that create them, all under one implementation id.
 * Several names may share a creator, in which case the created layer tells them apart by its type
 * name or its record. The value of ZAI_BUILD decides whether some names are registered at all.
 */
#include "core/layer_registry.h"
#include "core/x86_run_env.h"
#include "operators/activation.h"
#include "operators/binary_op.h"
#include "operators/concat.h"
#include "operators/gemm.h"
#include "operators/pooling.h"
#include "operators/reshape.h"
#include "operators/resize.h"
#include "operators/shuffle.h"
#include "operators/shuffle_split2.h"
#include "operators/slice.h"
#include "operators/split.h"

namespace ZAI_NS {

// Element-wise, pooling and data-movement creators (implementation id 3).
void registerBasicOperators(LayerRegistry& registry) {
    constexpr uint32_t id = x86::RunEnv::kImplId;
    registry.registerLayer(id, "Activation", &simd::Activation::create);
    registry.registerLayer(id, "Sigmoid", &simd::Activation::create);
#if ZAI_BUILD == 1
    registry.registerLayer(id, "HardSigmoid", &simd::Activation::create);
#endif
    // This name gets the x86 class, so a layer whose kind is kActSigmoid or kActSwish runs the
    // dedicated kernels. The other activation names here use the simd class.
    registry.registerLayer(id, "Relu", &x86::Activation::create);
    registry.registerLayer(id, "MaxPool", &simd::Pooling::create);
#if ZAI_BUILD == 2
    registry.registerLayer(id, "AveragePool", &simd::Pooling::create);
    registry.registerLayer(id, "GlobalAveragePool", &simd::Pooling::create);
#endif
    // For Add, Mul and Sub the constructor derives the operation from the type name; BinaryOp
    // takes it from the record's first parameter.
    registry.registerLayer(id, "Add", &simd::BinaryOp::create);
    registry.registerLayer(id, "BinaryOp", &simd::BinaryOp::create);
    registry.registerLayer(id, "Mul", &simd::BinaryOp::create);
    registry.registerLayer(id, "Sub", &simd::BinaryOp::create);
    registry.registerLayer(id, "Concat", &x86::Concat::create);
#if ZAI_BUILD == 2
    registry.registerLayer(id, "Gemm", &simd::Gemm::create);
#endif
    registry.registerLayer(id, "Resize", &simd::Resize::create);
    registry.registerLayer(id, "Shuffle", &simd::Shuffle::create);
    registry.registerLayer(id, "Split", &simd::Split::create);
    registry.registerLayer(id, "Slice", &simd::Slice::create);
    registry.registerLayer(id, "ShuffleSplit2", &simd::ShuffleSplit2::create);
    registry.registerLayer(id, "Reshape", &ref::Reshape::create);
}

}  // namespace ZAI_NS
