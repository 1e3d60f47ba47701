/*
 * Runs a chain of effects over a frame and hands the result back through that frame.
 * SetRenderEffects builds the chain from registered ids, and OnParameterChanged tells the effects
 * registered for an option group to reread it. Process links the drawing nodes by texture: what
 * one successful draw produces is the input of the next, with two framebuffers taking turns as
 * target. chain_ holds the effects while effectsById_ refers to them weakly, and the group and
 * report tables are filled and cleared along with them. The chain must be set before Process,
 * which refuses to run on an empty one.
 */
#include "processing/native_render_engine.h"

#include <chrono>
#include <optional>
#include <utility>

#include "engine/effect_ids.h"
#include "vistrel/parameter_keys.h"
#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/base/gl_info.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "gpu_implement/gl/effect/gpu_effect_base.h"
#include "processing/gl_frame_end.h"

namespace qel::video {
namespace {

// Nodes of these kinds may take part in the passing of textures; Process still checks that the
// node really is a GPUEffectBase.
bool isDrawableKind(int kind) {
    return kind == kNodeEffect || kind == kNodeInputConversion || kind == kNodeOutputConversion;
}

// The engine's own group: the material's folders (written by materials) and
// the device's speed band, 0 fast to 2 slow (written by the extension).
struct EngineParam {
    int32_t device = 0;
    std::string workRoot;
    std::string beautyRoot;
    std::string makeupRoot;
    std::string filterRoot;
};

template <typename V>
void reflect(V& v, EngineParam& s) {
    v(keys::engine::kDevice, s.device, ValueRange{0, 2});
    v(keys::engine::kWorkRoot, s.workRoot);
    v(keys::engine::kBeautyRoot, s.beautyRoot);
    v(keys::engine::kMakeupRoot, s.makeupRoot);
    v(keys::engine::kFilterRoot, s.filterRoot);
}

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

NativeRenderEngine::NativeRenderEngine() : steadyNowNs_(&steadyNowNs) { VE_LOGD("NativeRenderEngine construct"); }

NativeRenderEngine::~NativeRenderEngine() {
    ReleaseGLResources();
    VE_LOGD("NativeRenderEngine destruct");
}

std::shared_ptr<EffectBase> NativeRenderEngine::effect(int internalId) const {
    auto it = effectsById_.find(internalId);
    // The lookup gives null both for an unknown id and for an effect that has already been
    // destroyed.
    return it == effectsById_.end() ? nullptr : it->second.lock();
}

std::vector<OptionKeyInfo> NativeRenderEngine::optionKeys(std::string_view group) {
    // The engine group is described from EngineParam's member list, so a field added to reflect
    // shows up here too. The debug group has no structure and is listed by hand.
    if (group == keys::engine::kGroup) return describeOptions<EngineParam>();
    if (group != keys::debug::kGroup) return {};
    return {{keys::debug::kLogfileEnable, OptionType::kBool, std::nullopt, "false"}};
}

int NativeRenderEngine::CreateEffect(int internalId) {
    if (internalId > 999) return kVeUnsupported;
    const std::optional<EffectRegistration> entry = EffectRegistry::find(internalId);
    if (!entry || entry->make == nullptr) {
        VE_LOGW("NativeRenderEngine CreateEffect, no effect class for id %d", internalId);
        return kVeUnsupported;
    }
    std::shared_ptr<EffectBase> created = entry->make();
    if (!created) return kVeUnsupported;
    // The engine pointer is set before UpdateParams so that the effect already has its engine when
    // it updates.
    created->engine = this;
    created->UpdateParams();
    nodeReports_[created->effectId] = {entry->report, EffectRegistry::publicIdOf(created->effectId)};
    for (const std::string& group : entry->groups) groupEffects_[group].insert(internalId);
    // Stored under the requested id, but ReleaseEffects erases by effectId, so an effect's
    // effectId must equal the id it is registered under.
    effectsById_.emplace(internalId, created);
    chain_.push_back(std::move(created));
    return kVeOk;
}

void NativeRenderEngine::SetRenderEffects(const std::vector<int>& internalIds) {
    // An empty list keeps the present chain; it does not clear it.
    if (internalIds.empty()) return;
    if (!chain_.empty()) ReleaseEffects();
    // An id that cannot be created is left out, and the linking below joins its neighbours
    // directly.
    for (const int id : internalIds) CreateEffect(id);
    std::shared_ptr<EffectBase> previous;
    for (auto& node : chain_) {
        node->prev = previous;
        if (previous) previous->next = node;
        previous = node;
    }
    // The last node has no successor, which ends the list for code that follows next.
    if (previous) previous->next.reset();
}

void NativeRenderEngine::ReleaseEffects() {
    for (auto& node : chain_) {
        effectsById_.erase(node->effectId);
        node->Release();
    }
    chain_.clear();
    groupEffects_.clear();
    nodeReports_.clear();
    VE_LOGD("NativeRenderEngine ReleaseEffects");
}

void NativeRenderEngine::ReleaseGLResources() {
    inputTexture_.reset();
    lastOutputTexture_.reset();
    // The effects are released before the engine's own framebuffers are unlocked and dropped, and
    // the cache is purged last, when these users are done with it.
    ReleaseEffects();
    for (auto* fbo : {&pingFBO_, &pongFBO_, &finalFBO_}) {
        if (*fbo) {
            (*fbo)->unlock();
            fbo->reset();
        }
    }
    FBOCache::getInstance()->purge();
    VE_LOGD("NativeRenderEngine ReleaseGLResources");
}

void NativeRenderEngine::OnParameterChanged(const std::string& group) {
    if (auto it = groupEffects_.find(group); it != groupEffects_.end()) {
        // Only the effects that registered this group are updated, not the whole chain.
        for (const int id : it->second) {
            if (auto node = effect(id)) node->UpdateParams();
        }
    }
    EngineLogger* logger = EngineLogger::instance();
    if (observer != nullptr) logger->observer = observer;
    if (group == keys::debug::kGroup) {
        const VEValue value = GetParameter(keys::debug::kGroup, keys::debug::kLogfileEnable);
        if (value.isValid()) {
            logger->forwardToObserver = value.toBool();
            // Forwarding needs an enabled logger. Turning it off again stops the forwarding but
            // leaves the logger enabled.
            if (logger->forwardToObserver) logger->enabled = true;
        }
    }
}

void NativeRenderEngine::ReportGLInfo() {
    std::string line;
    GLInfo::query(line);
    if (observer != nullptr) observer->onLog(kObserverLogInfo, line.c_str());
}

bool NativeRenderEngine::anyEffectRuns() const {
    for (const auto& node : chain_) {
        // Conversion nodes do not count here, so a chain with nothing but conversions running
        // gives false.
        if (node->enabled && node->active && node->nodeKind == kNodeEffect) return true;
    }
    return false;
}

void NativeRenderEngine::UpdateInputTexture(const std::shared_ptr<I420VideoFrame>& frame) {
    // The wrapper is reused while size and texture id stay the same, and made anew after
    // ReleaseGLResources has dropped it.
    if (frame->Width() == inputWidth_ && frame->Height() == inputHeight_ && inputTexture_ &&
        inputTexture_->id == frame->textureId) {
        return;
    }
    inputWidth_ = frame->Width();
    inputHeight_ = frame->Height();
    inputTexture_ = std::make_shared<GLTexture>(static_cast<GLuint>(frame->textureId), frame->textureType, inputWidth_,
                                                inputHeight_);
}

void NativeRenderEngine::UpdateFpsStatistics() {
    const int64_t now = steadyNowNs_();
    // The first call only starts the clock; its frame is not counted.
    if (lastFpsTimeNs_ == 0) {
        lastFpsTimeNs_ = now;
        return;
    }
    ++frameCounter_;
    if (now - lastFpsTimeNs_ >= 1000000000LL) {
        lastFpsTimeNs_ = now;
        // At most 20 counts are kept, each covering a span of at least one second. The average is
        // a whole number: counts 30, 28 and 27 sum to 85, and 85 / 3 gives 28.
        if (fpsHistory_.size() >= 20) fpsHistory_.pop_front();
        fpsHistory_.push_back(frameCounter_);
        uint64_t sum = 0;
        for (const uint16_t n : fpsHistory_) sum += n;
        averageFps_ = sum == 0 ? 0 : static_cast<uint16_t>(sum / fpsHistory_.size());
        frameCounter_ = 0;
    }
}

int NativeRenderEngine::Process(const std::shared_ptr<I420VideoFrame>& frame, int mode) {
    // Counted before the checks, so calls that end early also enter the frame rate.
    UpdateFpsStatistics();
    if (!frame || chain_.empty()) return kVeBadArgument;
    // The conversion nodes alone would hand the frame back as it came, only
    // rounded through RGBA: with no effect on there is no GL work at all.
    if (!anyEffectRuns()) return 0;

    const int width = frame->Width();
    const int height = frame->Height();
    for (auto* fbo : {&pingFBO_, &pongFBO_, &finalFBO_}) {
        // All three targets are made ready before the first draw, so a failure here leaves the
        // frame untouched.
        if (!ensureFramebuffer(*fbo, width, height)) return kVeFailed;
    }
    if (mode == kModeTexture) UpdateInputTexture(frame);
    // Attached before the chain runs, so that the effects can find the landmarks on the frame
    // while drawing.
    if (faceLandmarks_) frame->SetAttachment(kMetaFaceLandmarks, faceLandmarks_);

    // In YUV mode there is no texture yet; the first node that draws successfully supplies it.
    std::shared_ptr<TextureBase> currentTexture = mode == kModeTexture ? inputTexture_ : nullptr;
    std::shared_ptr<FBOBase> currentFBO;
    int pingPong = 0;
    // The conversions' time joins each aggregate report.
    int64_t conversionMs = 0;
    struct Aggregate {
        EffectReport report;
        int reportId;
        int64_t ms = 0;
        bool ok = false;
    };
    Aggregate aggregates[] = {{EffectReport::kBeauty, kPublicBeauty},
                              {EffectReport::kFace, kFaceEffectsReport},
                              {EffectReport::kFilter, kPublicFilter}};
    // Becomes 0 as soon as one counted effect returns 0 and then stays 0: results 5, 0, 7 give -5,
    // 0, 0. So 0 means that something was drawn, and any other value that no counted effect has
    // succeeded so far.
    int product = -1;
    // The last failure of a chain effect; a skip is no failure.
    int lastError = 0;

    const auto runs = [](const EffectBase& e) { return e.enabled && e.active; };
    EffectBase* finalEffect = nullptr;
    // Searched from the end, because in texture mode the last GPU node that runs must draw into
    // finalFBO_ and not into one of the alternating buffers.
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
        EffectBase& e = **it;
        if (runs(e) && isDrawableKind(e.nodeKind) && dynamic_cast<GPUEffectBase*>(&e) != nullptr) {
            finalEffect = &e;
            break;
        }
    }

    for (auto& node : chain_) {
        if (!runs(*node)) continue;
        // Until an effect has drawn there is nothing to write back: the caller's
        // planes stay exactly as they came.
        if (node->nodeKind == kNodeOutputConversion && product != 0) continue;
        const int id = node->effectId;
        // Null for nodes that do not draw through the GPU base; they still get Draw but leave the
        // current texture and the buffer turn alone.
        GPUEffectBase* gpu = isDrawableKind(node->nodeKind) ? dynamic_cast<GPUEffectBase*>(node.get()) : nullptr;
        if (gpu != nullptr) {
            gpu->SetInputTexture(currentTexture);
            if (mode == kModeTexture && node.get() == finalEffect) {
                gpu->SetOutputFBO(finalFBO_);
            } else {
                // The target is the buffer that the current input does not come from. With three
                // effects in texture mode, the first writes ping, the second reads ping and writes
                // pong, and the third reads pong and writes finalFBO_.
                gpu->SetOutputFBO(pingPong == 0 ? pingFBO_ : pongFBO_);
            }
        }
        const int64_t start = getCurrentTimeMs();
        const uint8_t lowFps = node->GetLowFpsFlags();
        if (observer != nullptr) {
            // The first bit wins when both are set, so a node gives at most one message per frame.
            // The flags only choose the message here; Draw is called either way.
            if ((lowFps & 1u) != 0) {
                const std::string text = "Low fps detected, disable some effect features in: " + std::to_string(id);
                observer->onLog(kObserverLogError, text.c_str());
            } else if ((lowFps & 2u) != 0) {
                const std::string text = "Serious low fps detected, disable effect: " + std::to_string(id);
                observer->onLog(kObserverLogError, text.c_str());
            }
        }
        if (nodeProbe_) nodeProbe_(*node, false);
        const int r = node->Draw(frame);
        if (nodeProbe_) nodeProbe_(*node, true);
        VE_LOGD("NativeRenderEngine::Process effect:%d, result:%d", id, r);
        const int64_t elapsed = getCurrentTimeMs() - start;
        const auto reportIt = nodeReports_.find(id);
        // A node without an entry gets a default report, so the code below needs no null check.
        const NodeReport report = reportIt == nodeReports_.end() ? NodeReport{} : reportIt->second;
        if (report.report == EffectReport::kConversion) conversionMs += elapsed;
        for (Aggregate& aggregate : aggregates) {
            if (aggregate.report != report.report) continue;
            aggregate.ms += elapsed;
            // One success is enough for the group to be reported, while the time of its failed and
            // skipped nodes is still added.
            aggregate.ok = aggregate.ok || r == 0;
        }
        // Beauty and filter are reported only with the conversions' time.
        const bool ownReport = report.report != EffectReport::kBeauty && report.report != EffectReport::kFilter;
        // Face effects are reported here one by one and again in their aggregate below.
        if (observer != nullptr && report.publicId != kNoEffectId && ownReport) {
            observer->onEffectProcessed(r, report.publicId, static_cast<int>(elapsed));
        }
        if (countsInFrameResult(report.report)) {
            product *= r;
            if (r != 0 && r != kEffectSkipped) lastError = r;
        }
        if (r != 0) {
            if (r != kEffectSkipped) VE_LOGE("render process error, type:%d, result:%d", id, r);
            // A failed or skipped node changes neither the current texture nor the turn, so the
            // next node reads the last good picture and reuses the same target.
            continue;
        }
        if (gpu != nullptr) {
            currentTexture = gpu->GetOutputTexture();
            currentFBO = gpu->GetOutputFBO();
            pingPong ^= 1;
        }
    }

    if (observer != nullptr) {
        // Done after the loop, when the output conversion's time is known as well. With 2 ms of
        // conversions, 5 ms of beauty and 3 ms of filter, the reports say 7 and 5.
        for (const Aggregate& aggregate : aggregates) {
            if (aggregate.ok) {
                observer->onEffectProcessed(kVeOk, aggregate.reportId, static_cast<int>(conversionMs + aggregate.ms));
            }
        }
    }
    if (currentTexture) {
        // Nothing was drawn, so the frame keeps its own texture. If the counted effects were only
        // skipped, lastError is still 0 and the call counts as a success.
        if (product != 0) {
            if (lastError != 0) VE_LOGE("native render engine, process error, code:%d", lastError);
            return lastError;
        }
        if (const auto* gl = dynamic_cast<const GLTexture*>(currentTexture.get())) {
            frame->textureId = gl->id;
            frame->textureType = gl->textureType;
        }
        // Keeps the texture object alive after this call, since the frame receives only its id and
        // type.
        lastOutputTexture_ = currentTexture;
    }
    if (currentFBO) lastOutputFBO_ = currentFBO;

    // Comes after the last draw, so that the one flush or finish covers the whole chain.
    finishFrameGL(*this);
    // Reached with a nonzero product only when there is no current texture, as in YUV mode when no
    // GPU node succeeded.
    if (product != 0) {
        if (lastError != 0) VE_LOGE("native render engine, process error, code:%d", lastError);
        return lastError;
    }
    return 0;
}

}  // namespace qel::video
