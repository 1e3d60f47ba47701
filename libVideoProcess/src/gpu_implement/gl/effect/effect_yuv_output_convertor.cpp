/*
 * Brings the chain's last texture back to memory and converts it from RGBA to the frame's I420
 * planes. drawEffect first looks for an earlier effect's framebuffer that already holds the input
 * texture and draws a copy into outputFBO only if there is none. readFBO_ records which of the two
 * was read, and the output getters answer from it.
 */
#include "gpu_implement/gl/effect/effect_yuv_output_convertor.h"

#include "engine/effect_ids.h"
#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "frame/i420_size.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "util/rgba_to_i420.h"

namespace qel::video {

VE_DEFINE_EFFECT_FACTORY(EffectYUVOutputConvertor)

EffectYUVOutputConvertor::EffectYUVOutputConvertor() : GLEffectBase(kInnerYUVOutput, kNodeOutputConversion, true) {
    Init();
}

EffectYUVOutputConvertor::~EffectYUVOutputConvertor() = default;

int EffectYUVOutputConvertor::Init() {
    program_ = std::make_unique<BaseRenderProgram>();
    enabled = true;
    // clear alone would keep the capacity; shrink_to_fit asks for the memory back as well.
    readBuffer_.clear();
    readBuffer_.shrink_to_fit();
    colourRange = 1;
    colourMatrix = 4;
    return 0;
}

void EffectYUVOutputConvertor::Release() {
    program_.reset();
    readFBO_.reset();
    GLEffectBase::Release();
}

std::shared_ptr<FBOBase> EffectYUVOutputConvertor::framebufferOfInput() const {
    if (!outputFBO) return nullptr;
    // Walks back from the nearest node; nodes that are not GPU effects or have no framebuffer are
    // skipped, not taken as the end of the search.
    for (const EffectBase* node = prev.get(); node != nullptr; node = node->prev.get()) {
        const auto* gpu = dynamic_cast<const GPUEffectBase*>(node);
        if (gpu == nullptr || !gpu->outputFBO) continue;
        const std::shared_ptr<FBOBase>& fbo = gpu->outputFBO;
        // Only a framebuffer of the output's size reads back what the copy would.
        if (fbo->colorTexture == inputTexture && fbo->fbo != 0 && fbo->width == outputFBO->width &&
            fbo->height == outputFBO->height) {
            return fbo;
        }
    }
    return nullptr;
}

std::shared_ptr<TextureBase> EffectYUVOutputConvertor::GetOutputTexture() {
    return readFBO_ ? readFBO_->colorTexture : GLEffectBase::GetOutputTexture();
}

std::shared_ptr<FBOBase> EffectYUVOutputConvertor::GetOutputFBO() { return readFBO_ ? readFBO_ : outputFBO; }

int EffectYUVOutputConvertor::drawEffect(const std::shared_ptr<I420VideoFrame>& frame) {
    // Forgets the previous draw's framebuffer first, so that after an early failure the getters
    // fall back to outputFBO instead of a stale result.
    readFBO_.reset();
    if (!inputTexture) return kVeNotInitialized;
    if (!enabled) return kVeNotReady;
    if (!program_) return kVeFailed;

    // A frame without a Y plane gets its planes here, tightly packed: width 5 gives strides 5, 3
    // and 3.
    if (frame->Buffer(0) == nullptr) {
        const int strideY = frame->Width();
        const int strideUV = i420ChromaExtent(frame->Width());
        VE_LOGD("EffectYUVOutputConvertor stride_y :%d, stride_uv:%d", strideY, strideUV);
        if (frame->Allocate(frame->Width(), frame->Height(), strideY, strideUV, strideUV) != 0) return kVeFailed;
    }
    colourRange = frame->colourRange;
    colourMatrix = frame->colourMatrix;

    // Within a chain the input is an earlier effect's output: its framebuffer
    // is read back as it is, without a copy pass first.
    readFBO_ = framebufferOfInput();
    if (!readFBO_) {
        drawPass(*program_, *outputFBO, {{BaseRenderProgram::kTexture, inputTexture.get()}});
        readFBO_ = outputFBO;
    }

    const int w = readFBO_->width;
    const int h = readFBO_->height;
    if (w < 1 || h < 1) return kVeBadArgument;
    const size_t needed = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    // Four bytes per RGBA pixel; the buffer is kept between frames and only grows.
    if (readBuffer_.size() < needed) readBuffer_.resize(needed);

    int readWidth = w;
    int readHeight = h;
    readFBO_->bindFrameBuffer();
    readFBO_->ReadFrame(readBuffer_.data(), readBuffer_.size(), &readWidth, &readHeight, 0, 0);
    readFBO_->unbindFrameBuffer();

    // The framebuffer follows the frame's size; never write more rows or
    // columns than the frame's planes hold.
    const int outW = w < frame->Width() ? w : frame->Width();
    const int outH = h < frame->Height() ? h : frame->Height();
    const int r =
        ConvertRGBAToI420(readBuffer_.data(), w * 4, frame->Buffer(0), frame->Stride(0), frame->Buffer(1),
                          frame->Stride(1), frame->Buffer(2), frame->Stride(2), outW, outH, colourRange, colourMatrix);
    // The frame is marked only after a successful conversion.
    if (r == 0) {
        frame->flags |= 1u;
        frame->layout = 1;
    }
    return r;
}

}  // namespace qel::video
