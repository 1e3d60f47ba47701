#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine_base.h"
#include "gl_test_fixture.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/effect/gpu_effect_base.h"
#include "vistrel/i420_video_frame.h"

namespace qel::video::test {

inline std::shared_ptr<I420VideoFrame> newFrame() {
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    return frame;
}

struct Drawn {
    int status;
    std::vector<uint8_t> rgba;  // what the output framebuffer holds afterwards
};

// Draws the effect once from an RGBA picture into a fresh framebuffer of the
// same size.
inline Drawn drawOnce(GPUEffectBase& effect, const std::vector<uint8_t>& rgba, int w, int h,
                      const std::shared_ptr<I420VideoFrame>& frame) {
    auto input = makeTexture(rgba, w, h);
    auto output = FBOCache::getInstance()->fetchFBO(w, h, false);
    effect.SetInputTexture(input);
    effect.SetOutputFBO(output);
    Drawn drawn{effect.Draw(frame), readBack(*output)};
    effect.SetInputTexture(nullptr);
    effect.SetOutputFBO(nullptr);
    output->unlock();
    return drawn;
}

inline Drawn drawOnce(GPUEffectBase& effect, const std::vector<uint8_t>& rgba, int w, int h) {
    return drawOnce(effect, rgba, w, h, newFrame());
}

// A picture of one colour.
inline std::vector<uint8_t> solidRGBA(int w, int h, Pixel colour) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) std::copy(colour.begin(), colour.end(), rgba.begin() + i);
    return rgba;
}

// Every channel through most of its range, in steps that fall between the
// grid points of any table.
inline std::vector<uint8_t> colourSweepRGBA(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
            p[3] = 255;
        }
    return rgba;
}

// An engine base whose settings stand in for the render engine's.
struct ParameterHost {
    IEngineBase engine;

    template <typename T>
    void set(const char* group, const char* key, T value) {
        engine.SetParameter(group, key, VEValue(value));
    }
};

}  // namespace qel::video::test
