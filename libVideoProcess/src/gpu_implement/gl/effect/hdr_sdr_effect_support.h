#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frame/i420_size.h"
#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/gl_texture.h"

namespace qel::video {

// Colour codes the HDR/SDR conversions test.
inline constexpr int kTransferPq = 13;
inline constexpr int kTransferHlg = 15;
inline constexpr int kMatrixBt709 = 1;
inline constexpr int kMatrixBt470bg = 3;
inline constexpr int kMatrixSmpte170m = 4;
inline constexpr int kMatrixBt2020Ncl = 7;
inline constexpr int kMatrixBt2020Cl = 8;
inline constexpr int kRangeFull = 1;

// Engine format codes of the YUV conversions.
inline constexpr int kFormatI420 = 1;
inline constexpr int kFormat10BitYUV = 9;

inline constexpr int kHdrSdrLutSize = 512;

// Decodes a 512 x 512 table into `lut`, making the texture on first use. An
// existing texture keeps what it holds. False when the file cannot be read or
// is not 512 x 512.
bool loadHdrSdrLut(const std::string& path, std::shared_ptr<GLTexture>& lut);

// Both tables of an HDR-to-SDR effect; nothing is loaded unless both files open.
bool loadHdrToSdrLuts(const std::string& dir, const char* hlgFile, const char* pqFile,
                      std::shared_ptr<GLTexture>& lutHlg, std::shared_ptr<GLTexture>& lutPq);

// Hands a framebuffer back to the cache and drops it.
void returnFBO(std::shared_ptr<FBOBase>& fbo);

// The texture effects draw the frame's transform in, so it leaves as identity.
inline void setIdentity(float* m16) {
    for (int i = 0; i < 16; ++i) m16[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

}  // namespace qel::video
