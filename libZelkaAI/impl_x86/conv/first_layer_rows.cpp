/*
 * Fills one slot of the 8-bit row window: tags it with its input row, then writes zeros outside
 * the image or normalised values inside.
 */
#include "impl_x86/conv/first_layer_rows.h"

#include "core/element_convert.h"

namespace ZAI_NS {
namespace x86 {

void FirstLayerRows::fill(int k, int32_t iy) {
  tag_[k] = iy;
  if (iy < 0 || iy >= a_.inH) {
    std::memset(slot_[k], 0, sizeof(float) * static_cast<size_t>(rowLen_));
    return;
  }
  normalizeU8ToFp32(a_.inputU8 + int64_t(iy) * rowLen_, slot_[k], static_cast<uint64_t>(rowLen_), a_.zeroPoint,
                    a_.scale);
}

}  // namespace x86
}  // namespace ZAI_NS
