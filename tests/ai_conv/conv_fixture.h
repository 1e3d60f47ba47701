/*
 * Builds one convolution on random data and works out by plain loops the values a kernel should
 * store for it. The constructor fills the tensors and keeps its own copies of input, weights and
 * bias, so oracle() and naive() do not depend on what a kernel later does to the weight tensor. It
 * then creates the layer, reshapes it and points the output tensor at a buffer owned here. Callers
 * check reshaped(), run a kernel on layer(), then compare result() with a reference.
 */
#pragma once
// A convolution layer built from a record the way a model builder does,
// with random input, weights and bias, an output buffer followed by NaN
// canaries, an optional in-place activation follower, and the oracles the
// kernels are held to.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/layer_desc.h"
#include "core/tensor_map.h"
#include "impl_x86/conv/conv_selection.h"
#include "operators/activation.h"
#include "operators/conv.h"
#include "operators/conv_kernel_forms.h"

namespace convtest {

using namespace ZAI_NS;

struct Geometry {
  int inH = 8, inW = 8, inC = 3, outC = 4;
  int kH = 3, kW = 3;
  int pL = 1, pR = 1, pT = 1, pB = 1;
  int sW = 1, sH = 1, dW = 1, dH = 1;
};

// Order in which an output adds its taps, and how each term is rounded.
enum class Order { kKyKxIc, kKyIcKx };
enum class Arith { kMulAdd, kFma };

// Sixteen floats, so a store of up to two extra eight-float vectors still lands inside the buffer
// and shows up as a value that is no longer NaN.
constexpr int kCanaries = 16;

class ConvFixture {
 public:
  // actKind 0: no follower; otherwise an in-place Activation of that kind
  // with float parameter alpha. noBias: the record names only the weight.
  ConvFixture(const Geometry& g, int actKind = 0, float alpha = 0.0f, bool noBias = false, bool u8Input = false,
              uint32_t seed = 1)
      : g_(g), u8Input_(u8Input) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    LayerDesc desc{};
    desc.name = "conv";
    desc.type = "Conv";
    // Each pair goes width first, whereas Geometry lists kernel height first. A swap would show
    // only on shapes that differ between the axes, such as a 3x1 kernel.
    const int p[10] = {g.kW, g.kH, g.pL, g.pR, g.pT, g.pB, g.sW, g.sH, g.dW, g.dH};
    for (int i = 0; i < 10; ++i) desc.params[i] = p[i];
    desc.blobs[0] = "in";
    desc.blobs[1] = "out";
    desc.weights[0] = "w";
    desc.weights[1] = noBias ? nullptr : "b";

    Tensor& in = blobs_["in"];
    in.setShape(1, uint32_t(g.inH), uint32_t(g.inW), uint32_t(g.inC));
    input_.resize(size_t(g.inH) * g.inW * g.inC);
    if (u8Input) {
      bytes_.resize(input_.size());
      std::uniform_int_distribution<int> bd(0, 255);
      for (auto& b : bytes_) b = uint8_t(bd(rng));
      in.u8 = bytes_.data();
      in.borrowed[2] = 1;
      in.zeroPoint[0] = 0.0f;
      in.scale[0] = 1.0f / 255.0f;
      // The references work on these floats, not on the bytes, so the mapping must match the zero
      // point and scale set above: byte 51 becomes about 0.2.
      for (size_t i = 0; i < input_.size(); ++i) input_[i] = (float(bytes_[i]) - 0.0f) * (1.0f / 255.0f);
    } else {
      // An exact-size borrowed buffer, so the sanitizer sees any read past it.
      for (size_t i = 0; i < input_.size(); ++i) input_[i] = dist(rng);
      exactInput_ = input_;
      in.setFloatData(exactInput_.data(), true);
    }

    Tensor& w = weights_["w"];
    w.setShape(uint32_t(g.outC), uint32_t(g.kH), uint32_t(g.kW), uint32_t(g.inC));
    w.layout = 1;
    float* wd = w.fp32Data(1);
    weight_.resize(size_t(g.outC) * g.kH * g.kW * g.inC);
    for (int o = 0; o < g.outC; ++o)
      for (int ky = 0; ky < g.kH; ++ky)
        for (int kx = 0; kx < g.kW; ++kx)
          for (int c = 0; c < g.inC; ++c) {
            const float v = dist(rng);
            weight_[((size_t(o) * g.kH + ky) * g.kW + kx) * g.inC + c] = v;
            // The tensor runs output, input, ky, kx, while weight_ runs output, ky, kx, input. For
            // a 3x3 kernel with 3 inputs, o 0, ky 1, kx 2, c 1 is element 16 of weight_ and
            // element 14 here.
            wd[((size_t(o) * g.inC + c) * g.kH + ky) * g.kW + kx] = v;
          }
    bias_.assign(size_t(g.outC), 0.0f);
    if (!noBias) {
      Tensor& b = weights_["b"];
      b.setShape(1, 1, 1, uint32_t(g.outC));
      float* bd = b.fp32Data(0);
      for (int o = 0; o < g.outC; ++o) bd[o] = bias_[size_t(o)] = dist(rng);
    } else {
      Tensor& zero = weights_["__dummy_zero_tensor__"];
      zero.setShape(1, 1, 1, 1024);
      zero.fp32Data(0);
    }

    layer_ = std::make_unique<x86::Conv>(desc, &blobs_, &weights_);
    reshaped_ = layer_->reshape();
    if (reshaped_) {
      Tensor& out = *layer_->outputs[0];
      // This has to follow reshape(), which settles out.count. Starting from NaN makes an output
      // the kernel never stores fail its comparison, since NaN equals nothing.
      outBuf_.assign(out.count + kCanaries, std::nanf(""));
      out.setFloatData(outBuf_.data(), true);
    }
    if (actKind != 0) {
      LayerDesc ad{};
      ad.name = "act";
      ad.type = "Relu";
      ad.params[0] = actKind;
      ad.setFloatParam(16, alpha);
      ad.blobs[0] = "out";
      ad.blobs[1] = "out";
      act_ = std::make_unique<x86::Activation>(ad, &blobs_, &weights_);
    }
  }

  bool reshaped() const { return reshaped_; }
  x86::Conv& layer() { return *layer_; }
  x86::Activation* activation() { return act_.get(); }
  Tensor& input() { return blobs_["in"]; }
  Tensor& output() { return *layer_->outputs[0]; }
  const Geometry& geometry() const { return g_; }
  int outH() const { return int(layer_->outputs[0]->h); }
  int outW() const { return int(layer_->outputs[0]->w); }

  const float* result() const { return outBuf_.data(); }
  // Meaningful only when reshaped() is true; before that the buffer is empty and the unsigned
  // subtraction would wrap.
  size_t resultCount() const { return outBuf_.size() - kCanaries; }
  void poison() { std::fill(outBuf_.begin(), outBuf_.end(), std::nanf("")); }
  bool canariesIntact() const {
    for (size_t i = resultCount(); i < outBuf_.size(); ++i)
      if (!std::isnan(outBuf_[i])) return false;
    return true;
  }

  // Every in-range tap of output (oy, ox, o) in the given order, rounded as
  // the kernel rounds, then the activation of kind `act`.
  float oracle(int oy, int ox, int o, Order order, Arith arith, int act, float alpha) const {
    float acc = bias_[size_t(o)];
    auto add = [&](int ky, int kx, int c) {
      // With stride 1, top pad 2 and dilation 2, output row 0 reads input rows -2, 0 and 2 for ky
      // 0, 1 and 2; the first is padding and is dropped below.
      const int iy = oy * g_.sH - g_.pT + ky * g_.dH;
      const int ix = ox * g_.sW - g_.pL + kx * g_.dW;
      if (iy < 0 || iy >= g_.inH || ix < 0 || ix >= g_.inW) return;
      const float x = input_[(size_t(iy) * g_.inW + ix) * g_.inC + c];
      const float w = weight_[((size_t(o) * g_.kH + ky) * g_.kW + kx) * g_.inC + c];
      // The fused form rounds once; the other rounds the product and then the sum. The expected
      // bits hold only if the build does not contract the second form into a fused operation.
      if (arith == Arith::kFma)
        acc = std::fmaf(x, w, acc);
      else
        acc = acc + x * w;
    };
    for (int ky = 0; ky < g_.kH; ++ky) {
      if (order == Order::kKyKxIc) {
        for (int kx = 0; kx < g_.kW; ++kx)
          for (int c = 0; c < g_.inC; ++c) add(ky, kx, c);
      } else {
        for (int c = 0; c < g_.inC; ++c)
          for (int kx = 0; kx < g_.kW; ++kx) add(ky, kx, c);
      }
    }
    return activate(acc, act, alpha);
  }

  // Double-precision naive convolution and the sum of the terms' magnitudes.
  double naive(int oy, int ox, int o, double* magnitude) const {
    double acc = bias_[size_t(o)];
    // The magnitude shows how much cancellation hides in the sum: terms 5 and -5 add up to 0 but
    // have magnitude 10, and a rounding tolerance must follow the 10.
    double mag = std::fabs(acc);
    for (int ky = 0; ky < g_.kH; ++ky)
      for (int kx = 0; kx < g_.kW; ++kx) {
        const int iy = oy * g_.sH - g_.pT + ky * g_.dH;
        const int ix = ox * g_.sW - g_.pL + kx * g_.dW;
        if (iy < 0 || iy >= g_.inH || ix < 0 || ix >= g_.inW) continue;
        for (int c = 0; c < g_.inC; ++c) {
          const double t = double(input_[(size_t(iy) * g_.inW + ix) * g_.inC + c]) *
                           double(weight_[((size_t(o) * g_.kH + ky) * g_.kW + kx) * g_.inC + c]);
          acc += t;
          mag += std::fabs(t);
        }
      }
    if (magnitude != nullptr) *magnitude = mag;
    return acc;
  }

  // Kind 2 clamps to the range 0 to alpha, so 0.7 with alpha 0.25 gives 0.25. Kind 6 scales the
  // negative side, so -2 with alpha 0.1 gives -0.2. Other kinds, 0 included, return the raw sum.
  static float activate(float v, int act, float alpha) {
    switch (act) {
      case 1:
        return v > 0.0f ? v : 0.0f;
      case 2: {
        const float m = v > 0.0f ? v : 0.0f;
        return m < alpha ? m : alpha;
      }
      case 6: {
        const float mx = v > 0.0f ? v : 0.0f;
        const float mn = v < 0.0f ? v : 0.0f;
        return mx + alpha * mn;
      }
      default:
        return v;
    }
  }

 private:
  Geometry g_;
  bool u8Input_;
  bool reshaped_ = false;
  // The layer and the activation are given pointers to both maps, so the maps are declared first
  // and destroyed after them.
  TensorMap blobs_;
  TensorMap weights_;
  std::unique_ptr<x86::Conv> layer_;
  std::unique_ptr<x86::Activation> act_;
  std::vector<float> input_;
  std::vector<float> exactInput_;
  std::vector<uint8_t> bytes_;
  std::vector<float> weight_;
  std::vector<float> bias_;
  std::vector<float> outBuf_;
};

}  // namespace convtest
