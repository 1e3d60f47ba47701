#pragma once
// Test-side oracles and weight packers for the depthwise and grouped kernels.
// Weights are given per output channel k as w[((k * kH + ky) * kW + kx) * icpg + c].

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "impl_x86/depthwise/depthwise_args.h"

namespace dwtest {

using ZAI_NS::x86::DepthwiseArgs;
using ZAI_NS::FusedActivation;

struct Geometry {
  int32_t inH, inW, inC, outC, group, kH, kW, padT, padB, padL, padR, sH, sW, dH, dW;
  int32_t outH() const { return (inH + padT + padB - dH * (kH - 1) - 1) / sH + 1; }
  int32_t outW() const { return (inW + padL + padR - dW * (kW - 1) - 1) / sW + 1; }
  int32_t icpg() const { return inC / group; }
  int32_t ocpg() const { return outC / group; }
};

inline DepthwiseArgs makeArgs(const Geometry& g) {
  DepthwiseArgs a;
  a.inH = g.inH;
  a.inW = g.inW;
  a.inC = g.inC;
  a.outH = g.outH();
  a.outW = g.outW();
  a.outC = g.outC;
  a.kernelH = g.kH;
  a.kernelW = g.kW;
  a.padTop = g.padT;
  a.padLeft = g.padL;
  a.padRight = g.padR;
  a.strideH = g.sH;
  a.strideW = g.sW;
  a.dilationH = g.dH;
  a.dilationW = g.dW;
  a.group = g.group;
  return a;
}

inline std::vector<float> randomVector(size_t n, uint32_t seed, float lo = -1.0f, float hi = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(n);
  for (float& x : v) x = dist(rng);
  return v;
}

// Depthwise weights (icpg = 1) into blocks of B channels; the last block of a
// count that is not a multiple of B ends at C, a count below B is zero-padded.
inline std::vector<float> packDepthwiseBlocks(const std::vector<float>& w, int32_t C, int32_t taps, int32_t B) {
  const int32_t nb = (C + B - 1) / B;
  std::vector<float> p(static_cast<size_t>(nb) * taps * B, 0.0f);
  for (int32_t b = 0; b < nb; ++b) {
    int32_t s = b * B;
    if (C >= B && s + B > C) s = C - B;
    for (int32_t t = 0; t < taps; ++t)
      for (int32_t j = 0; j < B; ++j)
        if (s + j < C) p[(static_cast<size_t>(b) * taps + t) * B + j] = w[static_cast<size_t>(s + j) * taps + t];
  }
  return p;
}

// Depthwise weights as (tap, channel).
inline std::vector<float> packDepthwiseTapMajor(const std::vector<float>& w, int32_t C, int32_t taps) {
  std::vector<float> p(static_cast<size_t>(C) * taps);
  for (int32_t c = 0; c < C; ++c)
    for (int32_t t = 0; t < taps; ++t) p[static_cast<size_t>(t) * C + c] = w[static_cast<size_t>(c) * taps + t];
  return p;
}

// Grouped weights into blocks of B output channels: (tap, c, lane).
inline std::vector<float> packGroupBlocks(const std::vector<float>& w, int32_t oc, int32_t taps, int32_t icpg,
                                          int32_t B) {
  const int32_t nb = (oc + B - 1) / B;
  std::vector<float> p(static_cast<size_t>(nb) * B * taps * icpg, 0.0f);
  for (int32_t k = 0; k < oc; ++k)
    for (int32_t t = 0; t < taps; ++t)
      for (int32_t c = 0; c < icpg; ++c)
        p[(static_cast<size_t>(k / B) * taps * icpg + static_cast<size_t>(t) * icpg + c) * B + k % B] =
            w[(static_cast<size_t>(k) * taps + t) * icpg + c];
  return p;
}

struct Tap {
  int64_t in;  // input element offset
  int64_t w;   // weight offset in the per-channel order
};

// Every in-range tap of output (oy, x, k) in ky, kx, c order.
inline std::vector<Tap> taps(const Geometry& g, int32_t oy, int32_t x, int32_t k) {
  std::vector<Tap> t;
  const int32_t icpg = g.icpg(), grp = k / g.ocpg();
  for (int32_t ky = 0; ky < g.kH; ++ky) {
    const int32_t iy = oy * g.sH - g.padT + ky * g.dH;
    if (iy < 0 || iy >= g.inH) continue;
    for (int32_t kx = 0; kx < g.kW; ++kx) {
      const int32_t ix = x * g.sW - g.padL + kx * g.dW;
      if (ix < 0 || ix >= g.inW) continue;
      for (int32_t c = 0; c < icpg; ++c)
        t.push_back({(static_cast<int64_t>(iy) * g.inW + ix) * g.inC + grp * icpg + c,
                     ((static_cast<int64_t>(k) * g.kH + ky) * g.kW + kx) * icpg + c});
    }
  }
  return t;
}

enum class Arith { MulAdd, Fma };

// Activation exactly as the kernels compute it (vector max/min operand order).
inline float activate(float v, const FusedActivation* act, Arith arith) {
  if (act == nullptr) return v;
  const float mx = v > 0.0f ? v : 0.0f;
  const float mn = v < 0.0f ? v : 0.0f;
  switch (act->kind) {
    case 1:
      return mx;
    case 2:
      return mx < act->boundedReluMax ? mx : act->boundedReluMax;
    case 6:
      return arith == Arith::Fma ? std::fma(act->leakySlope, mn, mx) : mx + act->leakySlope * mn;
    default:
      return v;
  }
}

inline double activateDouble(double v, const FusedActivation* act) {
  if (act == nullptr) return v;
  switch (act->kind) {
    case 1:
      return v > 0 ? v : 0;
    case 2:
      return v > 0 ? (v < act->boundedReluMax ? v : act->boundedReluMax) : 0;
    case 6:
      return v > 0 ? v : act->leakySlope * v;
    default:
      return v;
  }
}

struct Oracle {
  std::vector<double> value;  // double-precision result
  std::vector<double> scale;  // sum of |terms|, for the tolerance
};

inline Oracle naiveOracle(const Geometry& g, const std::vector<float>& in, const std::vector<float>& w,
                          const float* bias, const FusedActivation* act) {
  const int32_t oh = g.outH(), ow = g.outW();
  Oracle o;
  o.value.resize(static_cast<size_t>(oh) * ow * g.outC);
  o.scale.resize(o.value.size());
  for (int32_t y = 0; y < oh; ++y)
    for (int32_t x = 0; x < ow; ++x)
      for (int32_t k = 0; k < g.outC; ++k) {
        double v = bias ? bias[k] : 0.0, s = std::fabs(v);
        for (const Tap& t : taps(g, y, x, k)) {
          const double p = static_cast<double>(in[t.in]) * w[t.w];
          v += p;
          s += std::fabs(p);
        }
        const size_t i = (static_cast<size_t>(y) * ow + x) * g.outC + k;
        o.value[i] = activateDouble(v, act);
        o.scale[i] = s;
      }
  return o;
}

// Bit-exact single-precision oracle: bias, then the taps in ky, kx, c order.
// lanes > 1: the input-channel kernels' split into per-lane partial sums
// reduced as lane 0 + bias + lane 1 + ... .
inline std::vector<float> scalarOracle(const Geometry& g, const std::vector<float>& in, const std::vector<float>& w,
                                       const float* bias, const FusedActivation* act, Arith arith, Arith actArith,
                                       int32_t lanes = 1) {
  const int32_t oh = g.outH(), ow = g.outW();
  std::vector<float> out(static_cast<size_t>(oh) * ow * g.outC);
  for (int32_t y = 0; y < oh; ++y)
    for (int32_t x = 0; x < ow; ++x)
      for (int32_t k = 0; k < g.outC; ++k) {
        const float b = bias ? bias[k] : 0.0f;
        float v;
        const std::vector<Tap> ts = taps(g, y, x, k);
        if (lanes == 1) {
          v = b;
          for (const Tap& t : ts) v = arith == Arith::Fma ? std::fma(w[t.w], in[t.in], v) : v + w[t.w] * in[t.in];
        } else {
          std::vector<float> lane(static_cast<size_t>(lanes), 0.0f);
          for (const Tap& t : ts) {
            const int64_t l = t.w % lanes;  // c mod lanes, as icpg is a multiple of lanes
            lane[l] = arith == Arith::Fma ? std::fma(in[t.in], w[t.w], lane[l]) : lane[l] + in[t.in] * w[t.w];
          }
          v = lane[0] + b;
          for (int32_t l = 1; l < lanes; ++l) v = v + lane[l];
        }
        out[(static_cast<size_t>(y) * ow + x) * g.outC + k] = activate(v, act, actArith);
      }
  return out;
}

// An output buffer with NaN canaries on both sides and NaN inside, so an
// unwritten element or a stray store shows.
struct GuardedOutput {
  static constexpr size_t kGuard = 64;
  std::vector<float> buf;
  size_t n;
  explicit GuardedOutput(size_t count) : buf(count + 2 * kGuard, std::numeric_limits<float>::quiet_NaN()), n(count) {}
  float* data() { return buf.data() + kGuard; }
  bool canariesIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (!std::isnan(buf[i]) || !std::isnan(buf[kGuard + n + i])) return false;
    return true;
  }
};

}  // namespace dwtest
