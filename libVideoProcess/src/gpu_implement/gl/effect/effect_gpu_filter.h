#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/option_schema.h"
#include "gpu_implement/gl/base/volume_table.h"
#include "gpu_implement/gl/effect/effect_gpu_filter_options.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/effect/lut_cache.h"
#include "gpu_implement/gl/program/gpu_filter_program.h"
#include "gpu_implement/gl/resources/argb_frame.h"

namespace qel::video {

// Recolours the picture through a 3D LUT from a ".cube" file, a PNG LUT image
// or the built-in whitening table, mixed with the input by a strength.
class EffectGPUFilter : public GLEffectBase {
public:
    static constexpr const char* kBuiltinFilterName = "built_in_whiten_filter";
    static constexpr int kBuiltinFilterResource = 104;
    static constexpr int kBuiltinWidth = 256;
    static constexpr int kBuiltinHeight = 128;
    static constexpr int kBuiltinSteps = 32;

    // lutMode values: which reader the last name that passed CheckLutFormat needs.
    enum LutMode : int { kLutNone = 0, kLutCube = 1, kLutPng = 2 };

    EffectGPUFilter();
    ~EffectGPUFilter() override;

    int Init() override;
    void Release() override;
    void UpdateParams() override;

    // The keys this effect reads in a group.
    static std::vector<OptionKeyInfo> optionKeys(std::string_view group);
    const FilterOptions& options() const { return options_; }

    // Joins root and name into the filter's path and sets it; a name that would
    // leave the root is refused with a log line.
    int SelectFilter(const std::string& root, const std::string& name, float strength);
    // Makes a filter current, loading its table unless it is cached. A strength
    // outside 0..1 changes nothing; so does a file that fails to load.
    int SetFilter(const std::string& path, float strength);
    // Case-sensitive ".cube" / ".png" test of the file name; sets lutMode.
    bool CheckLutFormat(const char* path);

    const std::string& filterPath() const { return filterPath_; }
    float strength() const { return strength_; }
    int lutMode() const { return lutMode_; }
    const LutCache& cache() const { return cache_; }
    bool hasBuiltinFilter() const { return builtinFilter_ != nullptr; }

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    void LoadBuiltinFilter();
    // Puts the table of path into the LUT texture.
    int UploadLut(const std::string& path);

    std::unique_ptr<GPUFilterProgram> program_;
    float strength_ = 0.0f;
    std::string filterPath_;
    std::string loadedPath_;
    std::shared_ptr<ARGBFrame> builtinFilter_;
    std::shared_ptr<VolumeTable> lutTexture_;
    int lutWidth_ = 0;
    int lutHeight_ = 0;
    int lutSize_ = 0;
    int lutMode_ = kLutNone;
    LutCache cache_;
    FilterOptions options_;
};

}  // namespace qel::video
