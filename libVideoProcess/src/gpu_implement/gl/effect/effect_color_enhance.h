#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/option_schema.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/effect_color_enhance_options.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/program/gpu_color_enhance_program.h"
#include "gpu_implement/gl/program/gpu_filter_program.h"

namespace qel::video {

// Raises colour saturation in CIE Lab while sparing skin tones.
class EffectColorEnhance : public GLEffectBase {
public:
    static constexpr int kSkinTableResource = 103;
    static constexpr int kSkinTableSize = 512;

    EffectColorEnhance();
    ~EffectColorEnhance() override;

    int Init() override;
    void Release() override;
    void UpdateParams() override;

    // The keys this effect reads in a group.
    static std::vector<OptionKeyInfo> optionKeys(std::string_view group);
    const ColorEnhanceOption& options() const { return options_; }
    float strength() const { return options_.strength; }
    float skinProtect() const { return options_.skinProtect; }
    bool hasSkinTable() const { return skinLut_ != nullptr; }

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    void LoadSkinTable();
    // The table's texture and framebuffer; false when they cannot be had.
    bool InitColourTable();
    void ReleaseColourTable();
    // Draws the curve into the table for the current values.
    void DrawColourTable();

    std::unique_ptr<GPUColorEnhanceProgram> program_;
    // The per-frame pass: every pixel looked up in the table of the curve,
    // made again only when a value changes.
    std::unique_ptr<GPUFilterProgram> lookup_;
    // Half floats: the table holds the curve in linear light, before its
    // encoding and clamp, which the lookup applies per pixel.
    std::shared_ptr<GLTexture> colourTable_;
    std::shared_ptr<FBOBase> colourTableFBO_;
    bool colourTableStale_ = true;
    std::shared_ptr<GLTexture> skinLut_;
    ColorEnhanceOption options_;
    // The two curve pieces meet at the threshold: a x 0.15^2.5 = (1 - 0.15) x 0.15.
    float curveThreshold_ = 0.15f;
    float curveGamma_ = 2.5f;
    float curveScale_ = 14.631269f;
    float maxRange_ = 90.0f;
};

}  // namespace qel::video
