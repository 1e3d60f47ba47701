// Makes the five HDR/SDR conversion tables from hdr_sdr_formulas.h, or checks
// that the committed files hold exactly what it makes.
//
//   vp_hdr_sdr_lut_generator write  <folder>
//   vp_hdr_sdr_lut_generator verify <folder>

#include <cmath>
#include <cstring>

#include "hdr_sdr_formulas.h"
#include "resource_png.h"

namespace {

// Clamping comes first so that an out-of-range value saturates instead of wrapping in the cast;
// lround takes halves away from zero, so neutral chroma 0.5 (127.5) is stored as 128.
uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

vp_res::Image table(const char* file, hdr_sdr::Table kind) {
    vp_res::Image image;
    image.file = file;
    image.width = hdr_sdr::kTableSize;
    image.height = hdr_sdr::kTableSize;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Texel (64, 0), for example, lies in tile 1 and so stands for Y' = 1/63. The result
            // is Y'CbCr for the two kHdrYuv kinds and R'G'B' for the other three.
            const hdr_sdr::Rgb out = hdr_sdr::tableOutput(kind, hdr_sdr::tableInput(kind, x, y));
            uint8_t* px = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            px[0] = toByte(out[0]);
            px[1] = toByte(out[1]);
            px[2] = toByte(out[2]);
            // resize() left this byte 0, which would make the texel transparent.
            px[3] = 255;
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    using hdr_sdr::Table;
    // Arguments are evaluated first, so all five tables are computed in either mode. Nothing here
    // checks that a name fits its kind; keep each pair together.
    return vp_res::runResourceTool(argc, argv,
                                   {table("hdr2sdr_hlg_lut_512x512_32bit.png", Table::kHdrYuvHlg),
                                    table("hdr2sdr_hdr10_lut_512x512_32bit.png", Table::kHdrYuvPq),
                                    table("hdr2sdr_hlg_lut_tex_512x512_32bit.png", Table::kHdrTexHlg),
                                    table("hdr2sdr_hdr10_lut_tex_512x512_32bit.png", Table::kHdrTexPq),
                                    table("sdr2hdr_512x512_32bit.png", Table::kSdrToHdr)});
}
