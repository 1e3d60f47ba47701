#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vistrel/export.h"
#include "vistrel/i_video_process_engine_observer.h"
#include "vistrel/video_frame_desc.h"

namespace qel::video {

// The video engine a caller drives: initialise once, set effects and JSON
// parameters, push frames, release. Results are the engine's status codes:
// 0 success, 1 nothing drawn, -1 failure, -3 not initialised, -4 not ready,
// -5 unsupported, -6 bad argument, -7 bad JSON, -9 wrong material, -11
// already initialised. No exception leaves an operation.
class IVideoProcessEngine {
public:
    virtual ~IVideoProcessEngine() = default;

    virtual int initialize(const char* config) = 0;
    // Not locked: set it before initialize and before frames arrive.
    virtual int setObserver(IVideoProcessEngineObserver* observer) = 0;
    virtual const char* getInfoText() = 0;
    virtual int setResourceBundle(const char* path) = 0;
    virtual int setVideoEffects(const std::vector<int>& publicIds) = 0;
    virtual int setParameter(const char* key, const char* json) = 0;
    virtual int extraCommand(const char* key, const char* json) = 0;
    virtual int processYUVFrame(const VideoFrameDesc* frame) = 0;
    virtual int processTextureFrame(const VideoFrameDesc* texture, const VideoFrameDesc* yuv, uint32_t* outTextureId,
                                    uint64_t* outHandle) = 0;
    virtual int processHandleFrame(const VideoFrameDesc* frame) = 0;
    virtual int setEffectNode(const char* materialPath, int node, const char* templateName) = 0;
    virtual int removeEffectNode(const char* materialPath, int node) = 0;
    virtual int saveEffectNodeConfig(const char* materialPath, int node) = 0;
    virtual int resetEffectNodeConfig(const char* materialPath, int node) = 0;
    virtual int getEffectParameter(const char* group, const char* key, int valueType, std::string* outText) = 0;
    virtual int setEffectParameter(const char* group, const char* key, const char* text, int valueType) = 0;
    virtual int release() = 0;
};

}  // namespace qel::video

// A new engine, or null when memory runs out; the caller deletes it. The flag
// is not used.
extern "C" VISTREL_EXPORT qel::video::IVideoProcessEngine* createVideoProcessEngine(bool flag);
