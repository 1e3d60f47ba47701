#pragma once
// Input rows of the first-layer kernels: float input is read in place (rows
// above or below the image point at a zero row); 8-bit input keeps a window
// of three normalised rows and converts two new rows per output row.

#include <cstdint>
#include <cstring>

#include "impl_x86/conv/conv_args.h"

namespace ZAI_NS {
namespace x86 {

class FirstLayerRows {
 public:
  explicit FirstLayerRows(const ConvArgs& a) : a_(a), rowLen_(int64_t(a.inW) * a.inC) {
    const size_t rows = a.input != nullptr ? 1 : 3;
    window_ = convScratch(static_cast<size_t>(rowLen_) * rows + 1);
    if (window_ != nullptr && a.input == nullptr) {
      for (int k = 0; k < 3; ++k) slot_[k] = window_ + rowLen_ * k;
    }
  }
  ~FirstLayerRows() { convScratchFree(window_); }
  FirstLayerRows(const FirstLayerRows&) = delete;
  FirstLayerRows& operator=(const FirstLayerRows&) = delete;

  bool ok() const { return window_ != nullptr; }

  // Rows iy0, iy0 + 1, iy0 + 2 for output row oy (called with oy = 0, 1, ...).
  void advance(int32_t oy, const float* rows[3]) {
    const int32_t iy0 = oy * a_.strideH - a_.padTop;
    if (a_.input != nullptr) {
      for (int k = 0; k < 3; ++k) {
        const int32_t iy = iy0 + k;
        rows[k] = (iy >= 0 && iy < a_.inH) ? a_.input + int64_t(iy) * rowLen_ : window_;
      }
      return;
    }
    if (oy > 0 && a_.strideH == 2 && tag_[2] == iy0) {
      // The previous output row's last row is this row's first.
      float* t = slot_[0];
      slot_[0] = slot_[2];
      slot_[2] = t;
      tag_[0] = iy0;
      fill(1, iy0 + 1);
      fill(2, iy0 + 2);
    } else {
      for (int k = 0; k < 3; ++k) fill(k, iy0 + k);
    }
    for (int k = 0; k < 3; ++k) rows[k] = slot_[k];
  }

 private:
  void fill(int k, int32_t iy);

  const ConvArgs& a_;
  int64_t rowLen_;
  float* window_ = nullptr;
  float* slot_[3] = {nullptr, nullptr, nullptr};
  int32_t tag_[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
};

}  // namespace x86
}  // namespace ZAI_NS
