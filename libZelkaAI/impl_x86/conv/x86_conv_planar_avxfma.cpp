// Planar register-tiled 3x3 kernels (AVX+FMA) for very few input or output
// channels. Input rows are kept as zero-bordered planes, one per channel, in
// a ring of three slots, so each input row is split once; the kernels then
// vectorise along the output row (1 or 3 output channels) or, for a
// network's first layer, along 16 output channels.

#include <cstring>

#include "core/element_convert.h"
#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_vec.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// Each slot holds one input row as inC planes of inW + 2 floats, with input column x at plane[x +
// pad_]. tag_ records which row a slot holds, so overlapping windows can reuse it. The arguments
// are kept by reference and must outlive the ring.
class PlaneRing {
 public:
  PlaneRing(const ConvArgs& a, int32_t padLeft)
      : a_(a), pad_(padLeft), planeLen_(int64_t(a.inW) + 2), slotLen_(planeLen_ * a.inC) {
    // For inW = 640 and inC = 3 a plane is 642 floats, a slot 1926 and the buffer 5778. The result
    // may be null, so ok() must be checked before rows() writes through it.
    data_ = convScratch(static_cast<size_t>(slotLen_ * 3));
  }
  ~PlaneRing() { convScratchFree(data_); }
  PlaneRing(const PlaneRing&) = delete;
  PlaneRing& operator=(const PlaneRing&) = delete;

  bool ok() const { return data_ != nullptr; }
  int64_t planeLen() const { return planeLen_; }

  // The three slots for input rows r, r + 1, r + 2; rows still held from the
  // previous call are not split again.
  void rows(int32_t r, const float* out[3]) {
    // Slots still holding a wanted row are claimed first, so the filling pass cannot overwrite
    // them. With stride 1, after rows -1, 0, 1 a call for 0, 1, 2 keeps slots 1 and 2, and row 2
    // replaces row -1 in slot 0.
    int slotOf[3] = {-1, -1, -1};
    bool used[3] = {false, false, false};
    ZAI_CONV_UNROLL for (int k = 0; k < 3; ++k)
        ZAI_CONV_UNROLL for (int s = 0; s < 3; ++s) if (!used[s] && tag_[s] == r + k) {
      slotOf[k] = s;
      used[s] = true;
      break;
    }
    ZAI_CONV_UNROLL for (int k = 0; k < 3; ++k) {
      if (slotOf[k] >= 0) continue;
      int s = 0;
      while (used[s]) ++s;
      used[s] = true;
      slotOf[k] = s;
      fill(s, r + k);
    }
    ZAI_CONV_UNROLL for (int k = 0; k < 3; ++k) out[k] = data_ + slotLen_ * slotOf[k];
  }

 private:
  void fill(int s, int32_t r) {
    tag_[s] = r;
    float* slot = data_ + slotLen_ * s;
    const int32_t ic = a_.inC, w = a_.inW;
    // Rows in the padding become zeros and are tagged too, so they are reused like real rows.
    if (r < 0 || r >= a_.inH) {
      std::memset(slot, 0, sizeof(float) * static_cast<size_t>(slotLen_));
      return;
    }
    if (a_.input != nullptr) {
      const float* src = a_.input + int64_t(r) * w * ic;
      for (int32_t c = 0; c < ic; ++c) {
        float* plane = slot + planeLen_ * c;
        for (int32_t x = 0; x < w; ++x) plane[x + pad_] = src[int64_t(x) * ic + c];
      }
    } else if (ic == 3) {
      unpackRgbRowToPlanes(a_.inputU8 + int64_t(r) * w * 3, slot, w, a_.zeroPoint, a_.scale, pad_);
    } else {
      for (int32_t c = 0; c < ic; ++c) {
        float* plane = slot + planeLen_ * c;
        if (ic == 1) {
          normalizeU8ToFp32(a_.inputU8 + int64_t(r) * w, plane + pad_, static_cast<uint64_t>(w), a_.zeroPoint,
                            a_.scale);
        } else {
          const uint8_t* src = a_.inputU8 + int64_t(r) * w * ic;
          for (int32_t x = 0; x < w; ++x) plane[x + pad_] = (float(src[int64_t(x) * ic + c]) - a_.zeroPoint) * a_.scale;
        }
      }
    }
    // Guard columns: left pad (pad 1) and the column after the row.
    for (int32_t c = 0; c < ic; ++c) {
      float* plane = slot + planeLen_ * c;
      if (pad_ == 1) plane[0] = 0.0f;
      plane[w + pad_] = 0.0f;
    }
  }

  const ConvArgs& a_;
  int32_t pad_;
  // Must stay declared before slotLen_, whose initialiser reads it, because members are
  // initialised in declaration order.
  int64_t planeLen_;
  int64_t slotLen_;
  float* data_ = nullptr;
  // INT32_MIN stands for an empty slot, so the first call fills all three.
  int32_t tag_[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
};

// Vectorises along the output row: six vectors hold 48 pixels of the single output channel, and
// each weight is broadcast over them. Plane index x0 + kx is input column x0 + kx - 1, which fixes
// the stride along the row at 1 and the left pad at 1. The furthest load ends at plane[W + 1], the
// last float of a plane when W equals inW.
ZAI_TARGET_AVX_FMA bool in3Oc1(const ConvArgs& a) {
  constexpr int T = 48;
  const int32_t W = a.outW;
  if (W < T || a.inC != 3) return false;
  PlaneRing ring(a, 1);
  if (!ring.ok()) return false;
  const bool relu = a.act.kind == 1;
  const int64_t pl = ring.planeLen();
  const float b = a.bias != nullptr ? a.bias[0] : 0.0f;
  for (int32_t y = 0; y < a.outH; ++y) {
    const float* rows[3];
    ring.rows(y * a.strideH - a.padTop, rows);
    float* yrow = a.output + int64_t(y) * W;
    for (int32_t x0 = 0; x0 < W; x0 += T) {
      // The last tile moves left to end at the row's edge: W = 100 gives tiles at 0, 48 and 52,
      // and columns 52 to 95 are written twice with equal values. This is why W below 48 is
      // refused.
      if (x0 + T > W) x0 = W - T;
      __m256 acc[6];
      ZAI_CONV_UNROLL for (int i = 0; i < 6; ++i) acc[i] = _mm256_set1_ps(b);
      const float* w = a.weight;
      ZAI_CONV_UNROLL for (int kr = 0; kr < 3; ++kr) ZAI_CONV_UNROLL for (int ci = 0; ci < 3; ++ci) {
        const float* plane = rows[kr] + pl * ci + x0;
        for (int kx = 0; kx < 3; ++kx, ++w) {
          const __m256 wv = _mm256_broadcast_ss(w);
          ZAI_CONV_UNROLL for (int i = 0; i < 6; ++i) acc[i] =
              _mm256_fmadd_ps(wv, _mm256_loadu_ps(plane + kx + 8 * i), acc[i]);
        }
      }
      ZAI_CONV_UNROLL for (int i = 0; i < 6; ++i) {
        if (relu) acc[i] = _mm256_max_ps(acc[i], _mm256_setzero_ps());
        _mm256_storeu_ps(yrow + x0 + 8 * i, acc[i]);
      }
    }
  }
  return true;
}

// Same plane walk as in3Oc1, with three output channels of four vectors each. Tiles are not
// shifted here, so W must be a multiple of 32.
ZAI_TARGET_AVX_FMA bool in4Oc3(const ConvArgs& a) {
  constexpr int T = 32;
  const int32_t W = a.outW;
  if (W < T || W % T != 0 || a.inC != 4 || a.outC != 3) return false;
  PlaneRing ring(a, 1);
  if (!ring.ok()) return false;
  const bool relu = a.act.kind == 1;
  const int64_t pl = ring.planeLen();
  float b[3] = {0.0f, 0.0f, 0.0f};
  if (a.bias != nullptr) ZAI_CONV_UNROLL for (int o = 0; o < 3; ++o) b[o] = a.bias[o];
  // Results leave the registers as three runs of 32, one per output channel, and are interleaved
  // afterwards: pixel 5 of channel 2 goes from staging[69] to dst[17].
  alignas(32) float staging[3 * T];
  for (int32_t y = 0; y < a.outH; ++y) {
    const float* rows[3];
    ring.rows(y * a.strideH - a.padTop, rows);
    float* yrow = a.output + int64_t(y) * W * 3;
    for (int32_t x0 = 0; x0 < W; x0 += T) {
      __m256 acc[3][4];
      ZAI_CONV_UNROLL for (int o = 0; o < 3; ++o) ZAI_CONV_UNROLL for (int i = 0; i < 4; ++i) acc[o][i] =
          _mm256_set1_ps(b[o]);
      const float* w = a.weight;
      ZAI_CONV_UNROLL for (int kr = 0; kr < 3; ++kr) ZAI_CONV_UNROLL for (int ci = 0; ci < 4; ++ci) {
        const float* plane = rows[kr] + pl * ci + x0;
        for (int kx = 0; kx < 3; ++kx, w += 3) {
          __m256 xv[4];
          ZAI_CONV_UNROLL for (int i = 0; i < 4; ++i) xv[i] = _mm256_loadu_ps(plane + kx + 8 * i);
          ZAI_CONV_UNROLL for (int o = 0; o < 3; ++o) {
            const __m256 wv = _mm256_broadcast_ss(w + o);
            ZAI_CONV_UNROLL for (int i = 0; i < 4; ++i) acc[o][i] = _mm256_fmadd_ps(wv, xv[i], acc[o][i]);
          }
        }
      }
      ZAI_CONV_UNROLL for (int o = 0; o < 3; ++o) ZAI_CONV_UNROLL for (int i = 0; i < 4; ++i) {
        if (relu) acc[o][i] = _mm256_max_ps(acc[o][i], _mm256_setzero_ps());
        _mm256_store_ps(staging + o * T + 8 * i, acc[o][i]);
      }
      float* dst = yrow + int64_t(x0) * 3;
      ZAI_CONV_UNROLL for (int p = 0; p < T; ++p) ZAI_CONV_UNROLL for (int o = 0; o < 3; ++o) dst[p * 3 + o] =
          staging[o * T + p];
    }
  }
  return true;
}

// Output pixel x reads plane[2 * x + kx], so the stride along the row is fixed at 2 and the left
// pad is absorbed by where the ring puts column 0. The furthest read is plane[2 * W]: for inW =
// 224 and W = 112 that is input column 223 with pad 1, or the zero guard with pad 0.
ZAI_TARGET_AVX_FMA bool firstLayerOc16(const ConvArgs& a) {
  constexpr int T = 4, B = 16;
  const int32_t W = a.outW, ic = a.inC, oc = a.outC;
  if (a.input == nullptr && a.inputU8 == nullptr) return false;
  if (W < T || (ic != 1 && ic != 3) || a.padLeft < 0 || a.padLeft > 1) return false;
  float* biasCopy = convScratch(static_cast<size_t>(oc));
  if (biasCopy == nullptr) return false;
  if (a.bias != nullptr) std::memcpy(biasCopy, a.bias, sizeof(float) * static_cast<size_t>(oc));
  PlaneRing ring(a, a.padLeft);
  if (!ring.ok()) {
    convScratchFree(biasCopy);
    return false;
  }
  const bool relu = a.act.kind == 1;
  const int64_t pl = ring.planeLen();
  const int32_t blocks = (oc + B - 1) / B;
  for (int32_t y = 0; y < a.outH; ++y) {
    const float* rows[3];
    ring.rows(y * a.strideH - a.padTop, rows);
    float* yrow = a.output + int64_t(y) * W * oc;
    for (int32_t x0 = 0; x0 < W; x0 += T) {
      if (x0 + T > W) x0 = W - T;
      for (int32_t j = 0; j < blocks; ++j) {
        const int32_t c = convBlockStart(j, B, oc);
        const int valid = convMin(B, oc - c);
        __m256 acc[T][2];
        convTiledBias<AvxFmaVec, 2>(biasCopy, c, valid, acc[0]);
        ZAI_CONV_UNROLL for (int t = 1; t < T; ++t) acc[t][0] = acc[0][0], acc[t][1] = acc[0][1];
        // A block takes 9 * ic * 16 floats, 432 for three input channels. Each kernel row and
        // input channel then uses three taps of 16 lanes.
        const float* w = a.weight + int64_t(j) * 9 * ic * B;
        ZAI_CONV_UNROLL for (int kr = 0; kr < 3; ++kr) for (int32_t ci = 0; ci < ic; ++ci, w += 3 * B) {
          const float* plane = rows[kr] + pl * ci + 2 * x0;
          // The nine columns are broadcast where used, so the tile and the
          // weights keep the registers.
          ZAI_CONV_UNROLL for (int kx = 0; kx < 3; ++kx) {
            const __m256 w0 = _mm256_loadu_ps(w + kx * B);
            const __m256 w1 = _mm256_loadu_ps(w + kx * B + 8);
            ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) {
              const __m256 xv = _mm256_broadcast_ss(plane + 2 * t + kx);
              acc[t][0] = _mm256_fmadd_ps(xv, w0, acc[t][0]);
              acc[t][1] = _mm256_fmadd_ps(xv, w1, acc[t][1]);
            }
          }
        }
        ZAI_CONV_UNROLL for (int t = 0; t < T; ++t)
            convTiledStore<AvxFmaVec, 2>(yrow + int64_t(x0 + t) * oc + c, acc[t], valid, relu);
      }
    }
  }
  convScratchFree(biasCopy);
  return true;
}

}  // namespace

// In these three kernels false means the layer's shape or a failed scratch allocation ruled the
// kernel out before any output was written.
bool x86ConvKernel3x3s1In3Oc1(const ConvArgs& a) { return in3Oc1(a); }
bool x86ConvKernel3x3s1In4Oc3(const ConvArgs& a) { return in4Oc3(a); }
bool x86ConvKernelFirstLayerOc16(const ConvArgs& a) { return firstLayerOc16(a); }

}  // namespace x86
}  // namespace ZAI_NS
