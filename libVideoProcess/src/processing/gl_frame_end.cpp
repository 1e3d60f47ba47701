/*
 * Looks the setting up again at each call; glFinish blocks until the GPU has completed the
 * commands, glFlush only submits them.
 */
#include "processing/gl_frame_end.h"

#include <epoxy/gl.h>

#include "engine/engine_base.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

void finishFrameGL(const IEngineBase& engine) {
    if (engine.GetParameter(keys::private_param::kGroup, keys::private_param::kForceGlFinish).toBool()) {
        glFinish();
    } else {
        glFlush();
    }
}

}  // namespace qel::video
