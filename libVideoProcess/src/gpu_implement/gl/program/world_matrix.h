#pragma once

namespace qel::video {

// The "World" matrix of the programs that draw in clip space as given.
inline constexpr float kIdentityWorld[16] = {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f,
                                             0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f};

}  // namespace qel::video
