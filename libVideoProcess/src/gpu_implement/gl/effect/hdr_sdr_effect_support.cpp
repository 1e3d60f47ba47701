/*
 * Loads the lookup tables of the HDR/SDR effects from PNG files into textures, and gives
 * framebuffers back when an effect is done with them.
 */
#include "gpu_implement/gl/effect/hdr_sdr_effect_support.h"

#include <cstdio>

#include "foundation/engine_logger.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/resources/image_util.h"
#include "util/regular_file.h"

namespace qel::video {

bool loadHdrSdrLut(const std::string& path, std::shared_ptr<GLTexture>& lut) {
    const std::shared_ptr<ARGBFrame> image = ImageUtil::loadPngFromFile(path.c_str());
    if (!image || image->width != kHdrSdrLutSize || image->height != kHdrSdrLutSize) {
        VE_LOGE("HDR/SDR table %s is missing or not %dx%d", path.c_str(), kHdrSdrLutSize, kHdrSdrLutSize);
        return false;
    }
    // A texture already held is kept and the file is only checked; the caller has to reset lut to
    // have another table uploaded.
    if (!lut) {
        lut = std::make_shared<GLTexture>();
        lut->Load(image->data.data(), 0, kHdrSdrLutSize, kHdrSdrLutSize, kPixelRGBA8);
    }
    return true;
}

bool loadHdrToSdrLuts(const std::string& dir, const char* hlgFile, const char* pqFile,
                      std::shared_ptr<GLTexture>& lutHlg, std::shared_ptr<GLTexture>& lutPq) {
    const std::string hlgPath = dir + hlgFile;
    const std::string pqPath = dir + pqFile;
    // Both files are tested before either is loaded, so a missing one does not leave the other
    // loaded alone.
    if (!canOpenRegularFile(hlgPath) || !canOpenRegularFile(pqPath)) {
        VE_LOGE("HDR/SDR tables not found under %s", dir.c_str());
        return false;
    }
    // Both loads run even if the first fails, so a false result can still leave one of the tables
    // set.
    const bool hlg = loadHdrSdrLut(hlgPath, lutHlg);
    const bool pq = loadHdrSdrLut(pqPath, lutPq);
    return hlg && pq;
}

void returnFBO(std::shared_ptr<FBOBase>& fbo) {
    // unlock must come before the reset, while the pointer still reaches the framebuffer.
    if (fbo) fbo->unlock();
    fbo.reset();
}

}  // namespace qel::video
