#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/option_schema.h"
#include "vistrel/ve_status.h"
#include "vistrel/ve_value.h"
#include "vistrel/i420_video_frame.h"

namespace qel::video {

class IEngineBase;

// Node kinds of the render chain: the conversion pair around a group of
// effects follows the enabled state of the effects between them.
enum EffectNodeKind : int { kNodeEffect = 0, kNodeInputConversion = 2, kNodeOutputConversion = 3 };

// The effect interface the engines drive.
class EffectBase {
public:
    EffectBase(int id, int kind, bool enabledAtStart) : enabled(enabledAtStart), effectId(id), nodeKind(kind) {}
    virtual ~EffectBase();
    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    virtual int Init() = 0;
    // Disables the effect and drops its chain links (they form a cycle).
    virtual void Release();
    virtual uint8_t GetLowFpsFlags() { return 0; }
    virtual void UpdateParams() {}
    virtual int Draw(const std::shared_ptr<I420VideoFrame>& frame) = 0;

    // The keys this effect reads in a group, for input checks and the option reference.
    static std::vector<OptionKeyInfo> optionKeys(std::string_view /*group*/) { return {}; }

    // Switches the effect and keeps the conversion nodes around its group on
    // exactly while some effect of the group is on.
    void SetEnable(bool value);
    // The engine's stored value for (group, key); empty when absent or when the
    // effect has no engine.
    bool getEffectParam(VEValue& out, const std::string& group, const std::string& key) const;

    bool enabled;
    bool active = true;
    int effectId;
    int nodeKind;
    std::shared_ptr<EffectBase> prev;
    std::shared_ptr<EffectBase> next;
    IEngineBase* engine = nullptr;
};

}  // namespace qel::video
