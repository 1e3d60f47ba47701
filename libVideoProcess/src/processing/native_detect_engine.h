#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "detect/i_detect_base.h"
#include "engine/engine_base.h"
#include "vistrel/i420_video_frame.h"

namespace qel::video {

class TextureYUVConvertor;

// Runs the frame detectors before the effects and attaches their results to
// the frame.
class NativeDetectEngine : public IEngineBase {
public:
    NativeDetectEngine();
    ~NativeDetectEngine() override;

    int CreateDetector(const int& type);
    int SetDetections(const std::vector<int>& types);
    void SetBrightnessDetectEnabled(bool enabled);
    // data/size: the caller's picture for YUV-only frames (videoType names its
    // layout); null and 0 for frames that hold a texture.
    int Process(const std::shared_ptr<I420VideoFrame>& frame, uint8_t* data, int size, int videoType, bool skip);
    void ReleaseGLResources();

    size_t detectorCount() const { return detectors_.size(); }
    std::shared_ptr<IDetectBase> detector(int type) const;

private:
    std::list<std::shared_ptr<IDetectBase>> detectors_;
    std::map<int, std::weak_ptr<IDetectBase>> detectorsByType_;
    std::unique_ptr<TextureYUVConvertor> textureConvertor_;
    std::vector<uint8_t> pictureBuffer_;
    int bufferWidth_ = 0;
    int bufferHeight_ = 0;
};

}  // namespace qel::video
