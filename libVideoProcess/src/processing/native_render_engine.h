#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_base.h"
#include "face/face_landmarks.h"
#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/effect_base.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "processing/frame_mode.h"
#include "vistrel/i420_video_frame.h"

namespace qel::video {

// Runs the effect chain: one effect object per internal id, drawn in list
// order from the previous output into two alternating framebuffers.
class NativeRenderEngine : public IEngineBase {
public:
    using enum FrameMode;

    NativeRenderEngine();
    ~NativeRenderEngine() override;

    // The keys the engine itself reads in a group, besides its effects'.
    static std::vector<OptionKeyInfo> optionKeys(std::string_view group);

    int CreateEffect(int internalId);
    void SetRenderEffects(const std::vector<int>& internalIds);
    int Process(const std::shared_ptr<I420VideoFrame>& frame, int mode);
    // The landmarks of the last "face_landmark" update, handed to the effects
    // with every frame from now on.
    void setFaceLandmarks(std::shared_ptr<FaceLandmarks> landmarks) { faceLandmarks_ = std::move(landmarks); }
    const std::shared_ptr<FaceLandmarks>& faceLandmarks() const { return faceLandmarks_; }
    void OnParameterChanged(const std::string& group) override;
    uint16_t GetAverageFps() override { return averageFps_; }
    void ReportGLInfo();
    void ReleaseEffects();
    void ReleaseGLResources();
    void UpdateInputTexture(const std::shared_ptr<I420VideoFrame>& frame);
    void UpdateFpsStatistics();

    const std::list<std::shared_ptr<EffectBase>>& chain() const { return chain_; }
    std::shared_ptr<EffectBase> effect(int internalId) const;
    const std::map<std::string, std::set<int>, std::less<>>& groupEffects() const { return groupEffects_; }
    const std::shared_ptr<FBOBase>& finalFBO() const { return finalFBO_; }
    const std::shared_ptr<TextureBase>& lastOutputTexture() const { return lastOutputTexture_; }
    // Seam for tests: the steady clock of the frame-rate statistics, in ns.
    void setSteadyClock(std::function<int64_t()> clock) { steadyNowNs_ = std::move(clock); }
    // Seam for benchmarks: called before (done false) and after (done true)
    // each effect's Draw, so that a pass can be finished and timed alone.
    using NodeProbe = std::function<void(const EffectBase& node, bool done)>;
    void setNodeProbe(NodeProbe probe) { nodeProbe_ = std::move(probe); }

private:
    // Whether some effect of the chain, not a conversion node, is on.
    bool anyEffectRuns() const;

    int64_t lastFpsTimeNs_ = 0;
    std::deque<uint16_t> fpsHistory_;
    uint16_t averageFps_ = 60;
    // Frames of the current one-second window; per engine, so engines on
    // different threads do not share an unsynchronised counter.
    uint16_t frameCounter_ = 0;
    std::shared_ptr<FBOBase> pingFBO_;
    std::shared_ptr<FBOBase> pongFBO_;
    std::shared_ptr<FBOBase> finalFBO_;
    std::shared_ptr<GLTexture> inputTexture_;
    std::shared_ptr<TextureBase> lastOutputTexture_;
    std::shared_ptr<FBOBase> lastOutputFBO_;
    std::list<std::shared_ptr<EffectBase>> chain_;
    std::map<int, std::weak_ptr<EffectBase>> effectsById_;
    // Group -> internal ids of the chain's effects that read it, from their registrations.
    std::map<std::string, std::set<int>, std::less<>> groupEffects_;
    struct NodeReport {
        EffectReport report = EffectReport::kUncounted;
        int publicId = -1;
    };
    std::map<int, NodeReport> nodeReports_;
    int inputWidth_ = 0;
    int inputHeight_ = 0;
    std::function<int64_t()> steadyNowNs_;
    NodeProbe nodeProbe_;
    std::shared_ptr<FaceLandmarks> faceLandmarks_;
};

}  // namespace qel::video
