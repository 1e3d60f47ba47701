#pragma once
// Runs a compiled-in network on one packed B, G, R picture. Included by the
// model sources after they chose their runtime build (ZAI_NS / ZAI_BUILD).

#include <cmath>
#include <cstdint>
#include <span>

#include "core/aligned_calloc.h"
#include "core/data_type.h"
#include "core/element_convert.h"
#include "core/net.h"
#include "core/tensor.h"

namespace qel::face {

inline constexpr float kPixelScale = 1.0f / 255.0f;

// The picture (height x width x 3 bytes) is borrowed by the input tensor and
// normalised into its float buffer; outputs[k] receives the data of output k,
// which must hold exactly counts[k] finite values. False, with outputs
// untouched, when the run or any output fails.
inline bool runPictureNet(ZAI_NS::Net& net, uint32_t width, uint32_t height, const uint8_t* picture,
                          std::span<const uint32_t> counts, std::span<const float*> outputs) {
    if (net.inputNames.empty() || net.outputNames.size() < counts.size()) return false;
    ZAI_NS::Tensor& input = net.blobs[net.inputNames[0]];
    input.setShape(1, height, width, 3);
    input.layout = 0;
    input.packedCount = 0;
    if (input.u8 != nullptr && input.u8 != picture && input.borrowed[ZAI_NS::kDataU8] == 0 && input.view == 0)
        ZAI_NS::alignedFree(input.u8);
    input.u8 = const_cast<uint8_t*>(picture);
    input.borrowed[ZAI_NS::kDataU8] = 1;
    input.zeroPoint[0] = input.zeroPoint[1] = 0.0f;
    for (float& s : input.scale) s = kPixelScale;
    float* values = input.fp32Data(0);
    if (values == nullptr) return false;
    ZAI_NS::normalizeU8ToFp32(picture, values, input.count, 0.0f, kPixelScale);
    if (!net.prepare(nullptr, nullptr) || !net.run(0)) return false;

    const float* found[8] = {};
    if (counts.size() > std::size(found)) return false;
    for (size_t k = 0; k < counts.size(); ++k) {
        ZAI_NS::Tensor& out = net.blobs[net.outputNames[k]];
        if (out.count != counts[k]) return false;
        const float* data = out.fp32Data(0);
        if (data == nullptr) return false;
        for (uint32_t i = 0; i < counts[k]; ++i)
            if (!std::isfinite(data[i])) return false;
        found[k] = data;
    }
    for (size_t k = 0; k < counts.size(); ++k) outputs[k] = found[k];
    return true;
}

}  // namespace qel::face
