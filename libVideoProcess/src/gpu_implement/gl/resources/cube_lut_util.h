#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpu_implement/gl/resources/lut_image.h"

namespace qel::video {

// Reads ".cube" files and PNG LUT images into the tiled 2D layout.
class CubeLutUtil {
public:
    // Result codes of loadCubeLut; the numbers are the ones the ".cube" format's
    // published reference parser uses.
    enum Result : int {
        kOk = 0,
        kReadError = 10,
        kPrematureEnd = 12,
        kLineTooLong = 13,
        kUnknownKeyword = 20,
        kTitleMissingQuote = 21,
        kSizeOutOfRange = 23,
        kValueNotNumber = 24,
        kValueOutOfRange = 25,
    };

    struct Layout {
        int tilesPerRow;  // n / k
        int width;
        int height;
    };
    // The 2D layout of n steps per axis; k is the largest divisor of n not
    // above floor(sqrt(n)).
    static Layout layoutFor(int n);

    // out is valid only when the result is 0. Odd sizes are resampled to one
    // step fewer.
    static int loadCubeLut(const char* path, LutImage& out);
    // 0, or 10 when the file is missing, not a PNG, or not a tiled cube layout.
    static int loadPngLut(const std::string& path, LutImage& out);

    // Fills out (n = N - 1 steps, already sized) from an N-step table whose
    // entry (r, g, b) is at ((b x N + g) x N + r) x 3.
    static void layoutLut2D(const std::vector<uint8_t>& table, int N, LutImage& out);
    // Trilinear lookup of an N-step table at red, green, blue in 0..1.
    static void interpolateLut(const std::vector<uint8_t>& table, int N, float red, float green, float blue,
                               uint8_t out[3]);
};

}  // namespace qel::video
