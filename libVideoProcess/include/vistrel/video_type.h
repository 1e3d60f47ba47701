#pragma once

namespace qel::video {

// Pixel layouts of the engine. 2 and 10 both name YV12.
enum VideoType : int {
    kVideoUnknown = 0,
    kVideoI420 = 1,
    kVideoYV12 = 2,
    kVideoRGB24 = 3,
    kVideoABGR = 4,
    kVideoARGB = 5,
    kVideoARGB4444 = 6,
    kVideoRGB565 = 7,
    kVideoARGB1555 = 8,
    kVideoYUY2 = 9,
    kVideoYV12Alt = 10,
    kVideoUYVY = 11,
    kVideoMJPEG = 12,
    kVideoNV21 = 13,
    kVideoNV12 = 14,
    kVideoBGRA = 15,
    kVideoRGBA = 16,
    kVideoI422 = 17,
};

}  // namespace qel::video
