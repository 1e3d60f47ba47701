/*
 * Links effects into a chain and keeps the conversion nodes around a group in step with it. The
 * links are shared pointers in both directions, so neighbours keep each other alive until Release
 * breaks the cycle. Parameters come from the engine on request.
 */
#include "gpu_implement/gl/effect/effect_base.h"

#include "engine/engine_base.h"

namespace qel::video {
namespace {

bool isConversionNode(const EffectBase& node) {
    return node.nodeKind == kNodeInputConversion || node.nodeKind == kNodeOutputConversion;
}

}  // namespace

EffectBase::~EffectBase() {
    next.reset();
    prev.reset();
}

void EffectBase::Release() {
    enabled = false;
    prev.reset();
    next.reset();
}

void EffectBase::SetEnable(bool value) {
    if (enabled == value) return;
    enabled = value;

    bool anyOtherOn = false;
    EffectBase* front = nullptr;
    for (EffectBase* node = prev.get(); node != nullptr; node = node->prev.get()) {
        if (isConversionNode(*node)) {
            front = node;
            break;
        }
        anyOtherOn = anyOtherOn || node->enabled;
    }
    EffectBase* back = nullptr;
    for (EffectBase* node = next.get(); node != nullptr; node = node->next.get()) {
        if (isConversionNode(*node)) {
            back = node;
            break;
        }
        anyOtherOn = anyOtherOn || node->enabled;
    }
    // The equal-kind test ends the recursion below: seen from the input conversion, the nearest
    // conversion node on each side is an output conversion, or there is none in front, so its own
    // SetEnable stops here.
    if (front == nullptr || back == nullptr || front->nodeKind == back->nodeKind) return;
    const bool endsOn = anyOtherOn || value;
    front->SetEnable(endsOn);
    back->SetEnable(endsOn);
}

bool EffectBase::getEffectParam(VEValue& out, const std::string& group, const std::string& key) const {
    out = engine != nullptr ? engine->GetParameter(group, key) : VEValue();
    return out.isValid();
}

}  // namespace qel::video
