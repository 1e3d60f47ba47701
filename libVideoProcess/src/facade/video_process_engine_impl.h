#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/fwd.h>

#include "engine/lowlight_auto_switch.h"
#include "engine/option_schema.h"
#include "processing/frame_mode.h"
#include "vistrel/i420_video_frame.h"
#include "vistrel/i_video_process_engine.h"

namespace qel::video {

class NativeRenderEngine;
class NativeDetectEngine;
class NativeSDRHDREngine;
class EngineMaterialParser;

// The engine facade: owns the processing engines and serialises every call
// that reaches them with one mutex.
class VideoProcessEngineImpl : public IVideoProcessEngine {
public:
    enum HdrMode : int { kHdrNone = 0, kHdrToSdr = 1, kSdrToHdr = 2 };

    VideoProcessEngineImpl();
    ~VideoProcessEngineImpl() override;

    int initialize(const char* config) override;
    int setObserver(IVideoProcessEngineObserver* observer) override;
    const char* getInfoText() override;
    int setResourceBundle(const char* path) override;
    int setVideoEffects(const std::vector<int>& publicIds) override;
    int setParameter(const char* key, const char* json) override;
    int extraCommand(const char* key, const char* json) override;
    int processYUVFrame(const VideoFrameDesc* frame) override;
    int processTextureFrame(const VideoFrameDesc* texture, const VideoFrameDesc* yuv, uint32_t* outTextureId,
                            uint64_t* outHandle) override;
    int processHandleFrame(const VideoFrameDesc* frame) override;
    int setEffectNode(const char* materialPath, int node, const char* templateName) override;
    int removeEffectNode(const char* materialPath, int node) override;
    int saveEffectNodeConfig(const char* materialPath, int node) override;
    int resetEffectNodeConfig(const char* materialPath, int node) override;
    int getEffectParameter(const char* group, const char* key, int valueType, std::string* outText) override;
    int setEffectParameter(const char* group, const char* key, const char* text, int valueType) override;
    int release() override;

    // A setParameter key the facade handles itself; every other key is an
    // option group, taken when some registered effect reads it.
    enum class KeyMatch { kWhole, kPrefix };  // kPrefix: also every key that starts with it
    struct ParameterCommand {
        const char* key;
        KeyMatch match;
        int (VideoProcessEngineImpl::*apply)(const std::string& key, const char* json, const rapidjson::Document& doc);
        const char* summary;              // for the option reference
        std::vector<OptionKeyInfo> keys;  // the members it reads, checked as an effect's keys are
        const char* example;
    };
    static const std::vector<ParameterCommand>& parameterCommands();
    // The command that takes a setParameter key, or null for an option group.
    static const ParameterCommand* findParameterCommand(std::string_view key);

    // Seams for tests, called before frames arrive.
    void setLowlightClock(LowlightAutoSwitch::Clock clock) { lowlight_ = LowlightAutoSwitch(std::move(clock)); }
    NativeRenderEngine* renderEngine() const { return renderEngine_.get(); }
    NativeDetectEngine* detectEngine() const { return detectEngine_.get(); }
    NativeSDRHDREngine* sdrHdrEngine() const { return sdrHdrEngine_.get(); }
    EngineMaterialParser* materialParser() const { return materialParser_.get(); }
    int hdrMode() const { return hdrMode_; }
    bool lowlightAdaptive() const { return lowlight_.adaptive; }
    const std::vector<int>& innerRenderEffects() const { return innerRenderEffects_; }
    const std::vector<int>& innerDetections() const { return innerDetections_; }

private:
    int applyParameterJson(const std::string& key, const char* json);
    int applyExtraCommand(const std::string& key, const char* json);
    // The special setParameter keys; see parameterCommands.
    int applyStoredGroup(const std::string& key, const char* json, const rapidjson::Document& doc);
    int applyEngineGroup(const std::string& key, const char* json, const rapidjson::Document& doc);
    int applyFaceShapeArea(const std::string& key, const char* json, const rapidjson::Document& doc);
    int applyLowlight(const std::string& key, const char* json, const rapidjson::Document& doc);
    int applySdrHdr(const std::string& key, const char* json, const rapidjson::Document& doc);
    int applyFaceLandmark(const std::string& key, const char* json, const rapidjson::Document& doc);
    int applyForceGlFinish(const std::string& key, const char* json, const rapidjson::Document& doc);
    int applyFaceBeauty(const std::string& key, const char* json, const rapidjson::Document& doc);
    // One warning per (group, key) and engine: the caller may send the same
    // settings on every frame.
    void warnOnce(const std::string& group, const std::string& key, const std::string& problem);
    // Warns of every member of the root no key takes; nothing without keys.
    void checkMembers(const std::string& group, const std::vector<OptionKeyInfo>& keys, const rapidjson::Value& root);
    int setLowlightEnabled(bool enabled);
    int releaseLocked();

    void switchFramePath(int mode);
    void releaseEnginesGL();
    bool buildRenderEffects(const std::vector<int>& publicIds, int mode, int textureType);
    bool buildDetections(const std::vector<int>& publicIds);
    int dynamicControl(const std::shared_ptr<I420VideoFrame>& frame);
    bool updateLowlightAdaptive(const std::shared_ptr<I420VideoFrame>& frame);
    // Rebuilds the chain for the frame path after the effect list changed.
    int rebuildChainIfDirty(int mode, int textureType);
    // The frame paths with the GL context current; notify: send onFrameProcessed.
    int runYUVFrame(const VideoFrameDesc& desc, bool& notify);
    int runTextureFrame(const VideoFrameDesc& texture, const VideoFrameDesc* yuv, uint32_t* outTextureId,
                        uint64_t* outHandle, bool& notify);
    int hdrYUVShortCut(const VideoFrameDesc& desc);
    int hdrTextureShortCut(const VideoFrameDesc& desc, uint32_t* outTextureId, uint64_t* outHandle);
    void log(int kind, const std::string& text) const;
    void effectNodeFailed(const char* operation, const char* materialPath, int node, const std::string& detail) const;
    void frameProcessed(int result) const;

    std::mutex mutex_;
    std::unique_ptr<NativeRenderEngine> renderEngine_;
    std::unique_ptr<NativeDetectEngine> detectEngine_;
    std::unique_ptr<NativeSDRHDREngine> sdrHdrEngine_;
    std::unique_ptr<EngineMaterialParser> materialParser_;
    std::vector<int> publicEffects_;
    std::vector<int> innerRenderEffects_;
    std::vector<int> innerDetections_;
    bool effectsDirty_ = true;
    // The GL resources of the current dirty state are already gone; in an HDR
    // mode the chain is not rebuilt, so they are released only once.
    bool dirtyResourcesReleased_ = false;
    bool lowlightEnabled_ = false;
    bool inited_ = false;
    int lowlightMode_ = 0;
    int lowlightLevel_ = 0;
    LowlightAutoSwitch lowlight_;
    unsigned int framePathFlags_ = 0;
    int hdrMode_ = kHdrNone;
    IVideoProcessEngineObserver* observer_ = nullptr;
    std::set<std::string> warnedKeys_;
};

}  // namespace qel::video
