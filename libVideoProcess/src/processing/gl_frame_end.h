#pragma once

namespace qel::video {

class IEngineBase;

// Ends a frame's GL work, once per frame: glFlush so that the caller's context
// sees the commands, or a full glFinish when the host asked for one
// ("force_glfinish" in the engine's settings).
void finishFrameGL(const IEngineBase& engine);

}  // namespace qel::video
