/*
 * Builds the displacement map for face shaping: each face with a usable pupil distance and entries
 * gets one pass, and two framebuffers swap roles so that a pass can read the map it extends.
 * draw() sizes the map, then drawFace adds a face, sets the fine entries aside for the remap and
 * widens motionBox_. Frame size, style and landmarks reach warp_ through the header's setters and
 * are only read here, so they must be set before draw(). The map texture, fine_ and motionBox_
 * describe the same draw and have to be used together.
 */
#include "gpu_implement/gl/program/gpu_face_shape_program.h"

#include <algorithm>
#include <cmath>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "face/face_shape_tables.h"
#include "gpu_implement/gl/program/world_matrix.h"

namespace qel::video {
GPUFaceShapeProgram::MapSize GPUFaceShapeProgram::motionMapSize(int frameWidth, int frameHeight) {
    const int side = std::min(frameWidth, frameHeight);
    // The divisor grows with the frame to keep the map small: 1280 x 720 is divided by 16 and 1920
    // x 1080 by 24, both giving 80 x 45. Fractions are cut off, so a tiny frame can yield a side
    // of 0, which draw() treats as no map.
    const int divisor = side < 540 ? 2 : side < 720 ? 8 : side < 1080 ? 16 : 24;
    return {static_cast<int>(static_cast<float>(frameWidth) / static_cast<float>(divisor)),
            static_cast<int>(static_cast<float>(frameHeight) / static_cast<float>(divisor))};
}

GPUFaceShapeProgram::GPUFaceShapeProgram()
    : GLProgram(vp_shader_world_quad_vert_begin, vp_shader_face_shape_motion_frag_begin, kUniforms) {}

GPUFaceShapeProgram::~GPUFaceShapeProgram() {
    for (auto& fbo : motionFbo_) {
        if (fbo) fbo->unlock();
    }
}

void GPUFaceShapeProgram::setCustomFactor(int group, float factor) { setFaceShapeCustomFactor(group, factor); }

bool GPUFaceShapeProgram::isFinePart(int part) { return isFaceShapeFinePart(part); }

void GPUFaceShapeProgram::draw() {
    const int width = warp_.frameWidth();
    const int height = warp_.frameHeight();
    mapRefused_ = false;
    if (width == 0 || height == 0) return;
    fine_.clear();
    // Left above right marks the box as empty; drawFace replaces such a box instead of merging
    // with it.
    motionBox_ = {1.0f, 1.0f, 0.0f, 0.0f};
    const MapSize map = motionMapSize(width, height);
    if (map.width < 1 || map.height < 1) {
        motionTexture_.reset();
        return;
    }
    for (auto& fbo : motionFbo_) {
        // Both framebuffers are needed even for one face, since each pass binds one as source and
        // the other as target. On refusal the old texture is dropped, so that the remap can't
        // apply an outdated map.
        mapRefused_ = !ensureFramebuffer(fbo, map.width, map.height);
        if (mapRefused_) {
            motionTexture_.reset();
            return;
        }
    }

    setInt(kWidth, width);
    setInt(kHeight, height);
    setMat4(kWorld, kIdentityWorld);
    // The map's bytes are written, never blended, whatever an earlier draw left on.
    const GLboolean blendWasOn = glIsEnabled(GL_BLEND);
    glDisable(GL_BLEND);
    int passes = 0;
    for (int f = 0; f < warp_.faceCount(); ++f) {
        const float pupilDist = warp_.pupilDistPixels(f);
        // The negated comparison also skips a pupil distance that is not a number. Skipped faces
        // don't count as passes, which keeps the alternation of the framebuffers intact.
        if (!(pupilDist >= FaceShapeWarpBuilder::kMinPupilPixels) || warp_.entries(f).count <= 0) continue;
        drawFace(f, passes);
        ++passes;
    }
    if (blendWasOn) glEnable(GL_BLEND);
    // Pass p writes framebuffer 1 - p % 2, so after n passes the result lies in n % 2: one pass
    // ends in framebuffer 1, two end in 0.
    motionTexture_ = passes == 0 ? nullptr : motionFbo_[passes % 2]->colorTexture;
}

std::optional<std::array<int, 2>> GPUFaceShapeProgram::zeroTexel() const {
    if (!motionTexture_ || !motionFbo_[0]) return std::nullopt;
    const int mapW = motionFbo_[0]->width, mapH = motionFbo_[0]->height;
    const float texelW = static_cast<float>(warp_.frameWidth()) / static_cast<float>(mapW);
    const float texelH = static_cast<float>(warp_.frameHeight()) / static_cast<float>(mapH);
    for (const auto& [x, y] : {std::pair{0, 0}, {mapW - 1, 0}, {0, mapH - 1}, {mapW - 1, mapH - 1}}) {
        // The texel's centre, where the map's pass evaluated it.
        const float cx = (static_cast<float>(x) + 0.5f) * texelW, cy = (static_cast<float>(y) + 0.5f) * texelH;
        const std::array<float, 4>& b = motionBox_;
        // The box is in frame pixels, hence the conversion of the texel centre: with 16-pixel
        // texels, corner (0, 0) is tested at (8, 8). An empty box accepts the first corner.
        if (b[0] > b[2] || cx < b[0] || cx > b[2] || cy < b[1] || cy > b[3]) return std::array<int, 2>{x, y};
    }
    return std::nullopt;
}

std::array<float, 4> GPUFaceShapeProgram::reachBox(const FaceShapeWarpBuilder::WarpEntries& e, float pupilDist,
                                                   const std::array<float, FaceShapeWarpBuilder::kMaxEntries>& scale) {
    constexpr float kBig = 1e9f;
    // Starts inverted, so the first moving entry sets all four sides; if none moves anything, the
    // box stays inverted and callers read it as empty.
    std::array<float, 4> box{kBig, kBig, -kBig, -kBig};
    for (int i = 0; i < e.count; ++i) {
        const auto k = static_cast<size_t>(i);
        if (scale[k] == 0.0f) continue;  // moves nothing
        // Beyond the last break point of weighted distance the weight is 0; the
        // weighted distance is at least the smaller axis weight times the plain one.
        const float last = std::max({e.factor[3 * k], e.factor[3 * k + 1], e.factor[3 * k + 2]});
        const float weight = std::min(std::fabs(e.ratio[2 * k]), std::fabs(e.ratio[2 * k + 1]));
        // Dividing by the smaller weight gives the longest reach of either axis. With a last break
        // point of 0.5, a pupil distance of 100 and a weight of 0.8, it is 62.5 pixels, plus one
        // as margin.
        const float reach = last * pupilDist / weight + 1.0f;
        if (!(reach < kBig)) return {-kBig, -kBig, kBig, kBig};  // unbounded or not a number
        box = {std::min(box[0], e.coord[2 * k] - reach), std::min(box[1], e.coord[2 * k + 1] - reach),
               std::max(box[2], e.coord[2 * k] + reach), std::max(box[3], e.coord[2 * k + 1] + reach)};
    }
    return box;
}

void GPUFaceShapeProgram::drawFace(int f, int passes) {
    const FaceShapeWarpBuilder::WarpEntries& e = warp_.entries(f);
    const float pupilDist = warp_.pupilDistPixels(f);
    const auto dir = warp_.measure(f).hDir;
    // A copy, because fine entries are zeroed for this pass only and warp_ must keep its
    // strengths.
    std::array<float, FaceShapeWarpBuilder::kMaxEntries> scale = e.scale;
    for (int i = 0; i < e.count; ++i) {
        // The limit counts the entries of all faces in this draw. A fine entry beyond it keeps its
        // scale and so still moves pixels through the map, only more coarsely.
        if (!isFinePart(e.part[i]) || fine_.size() >= kMaxFineEntries) continue;
        const auto k = static_cast<size_t>(i);
        fine_.push_back({e.coord[2 * k], e.coord[2 * k + 1], e.ratio[2 * k], e.ratio[2 * k + 1], e.factor[3 * k],
                         e.factor[3 * k + 1], e.factor[3 * k + 2], e.scale[k] * pupilDist, pupilDist, dir.x, dir.y, f});
        scale[k] = 0.0f;  // drawn by the remap
    }
    // Source and target must differ, as GL leaves reading a texture undefined while it is being
    // rendered to.
    const auto& source = motionFbo_[passes % 2];
    const auto& target = motionFbo_[1 - passes % 2];
    constexpr int n = FaceShapeWarpBuilder::kMaxEntries;
    target->bindFrameBuffer();
    setFloat(kPupilDist, warp_.pupilDistPixels(f));
    // Is 0 in the first pass, when the source still holds content from an earlier draw or none,
    // and 1 once it holds this draw's previous face.
    setInt(kFirst, passes > 0 ? 1 : 0);
    setInt(kLmCount, e.count);
    setInts(kLmMode, e.mode.data(), n);
    setFloats(kLmCoord, e.coord.data(), 2 * n);
    setFloats(kLmDelta, e.delta.data(), 2 * n);
    setFloats(kLmRatio, e.ratio.data(), 2 * n);
    setFloats(kLmScale, scale.data(), n);
    setFloats(kLmFactor, e.factor.data(), 3 * n);
    setVec2(kHDir, warp_.measure(f).hDir.x, warp_.measure(f).hDir.y);
    const auto box = reachBox(e, pupilDist, scale);
    setVec4(kFaceBox, box[0], box[1], box[2], box[3]);
    if (box[0] <= box[2] && box[1] <= box[3]) {
        // A texel holds its centre's displacement; filtering spreads it one
        // texel on, and a pixel for rounding.
        const float spreadX = static_cast<float>(warp_.frameWidth()) / static_cast<float>(target->width) + 1.0f;
        const float spreadY = static_cast<float>(warp_.frameHeight()) / static_cast<float>(target->height) + 1.0f;
        const std::array<float, 4> spread = {box[0] - spreadX, box[1] - spreadY, box[2] + spreadX, box[3] + spreadY};
        motionBox_ = motionBox_[0] > motionBox_[2]
                         ? spread
                         : std::array<float, 4>{std::min(motionBox_[0], spread[0]), std::min(motionBox_[1], spread[1]),
                                                std::max(motionBox_[2], spread[2]), std::max(motionBox_[3], spread[3])};
    }
    setTexture(kMotion, source->colorTexture.get());
    applyUniforms();
    setVertexAttributes();
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    target->unbindFrameBuffer();
}

}  // namespace qel::video
