/*
 * Loads 3D colour lookup tables from .cube text or PNG images into one flat picture, in which
 * every blue level is a tile with red across and green down. loadCubeLut finds the line separator,
 * parses the header, then reads the rows; an even grid goes straight into the tiles, while an odd
 * one is collected first and resampled by layoutLut2D to one step less per axis. loadPngLut
 * accepts only images that already have the shape layoutFor gives. Errors come back as status
 * codes, and output from a failed loadCubeLut may be partly filled.
 */
#include "util/common/cube_lut_util.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "foundation/engine_logger.h"
#include "util/common/image_util.h"

namespace qel::video {
namespace {

// Reads the next line that is neither empty nor a comment.
std::string readLine(std::ifstream& in, char separator, int& status) {
    std::string text;
    while (text.empty() || text[0] == '#') {
        // A last line without a line end is still returned, as getline sets eof but not fail for
        // it; the call after it stops here.
        if (in.eof()) {
            status = CubeLutUtil::kPrematureEnd;
            break;
        }
        std::getline(in, text, separator);
        if (in.fail()) {
            // Nothing left after the last line end is the end of the file too.
            status = in.eof() && !in.bad() ? CubeLutUtil::kPrematureEnd : CubeLutUtil::kReadError;
            break;
        }
    }
    return text;
}

// One table value: a number in 0..1.
int readValue(std::istringstream& line, uint8_t& out) {
    float v = 0.f;
    line >> v;
    if (line.fail()) return CubeLutUtil::kValueNotNumber;
    if (v < 0.f || v > 1.f) return CubeLutUtil::kValueOutOfRange;
    // Adding a half before truncating rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1 gives
    // 255.
    out = static_cast<uint8_t>(static_cast<int>(v * 255.f + 0.5f));
    return CubeLutUtil::kOk;
}

// Blue picks the tile, red and green the place in it. With n = 64, 8 tiles per row and width 512,
// r = 5, g = 3, b = 10 falls in tile column 2, row 1: x = 133, y = 67.
size_t texelIndex(int n, int tilesPerRow, int width, int r, int g, int b, int channels) {
    const int x = (b % tilesPerRow) * n + r;
    const int y = (b / tilesPerRow) * n + g;
    return (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
           static_cast<size_t>(channels);
}

}  // namespace

// Takes the largest divisor k of n that is not above its square root as the number of tile rows,
// which makes the picture as near square as full rows allow. 64 gives 8 x 8 tiles and 512 x 512
// texels; 32 gives k = 4, so 8 tiles per row and 256 x 128. A prime n ends up as a single row.
// Width times height is n cubed, so no texel is left over.
CubeLutUtil::Layout CubeLutUtil::layoutFor(int n) {
    if (n < 1) return {0, 0, 0};
    const int root = static_cast<int>(std::floor(std::sqrt(static_cast<double>(n))));
    int k = 1;
    for (int d = root; d >= 1; --d) {
        if (n % d == 0) {
            k = d;
            break;
        }
    }
    return {n / k, n * n / k, n * k};
}

int CubeLutUtil::loadCubeLut(const char* path, LutImage& out) {
    std::ifstream in;
    if (path != nullptr) in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open() || !in.good()) {
        std::printf("could not open input cube file! \n");
        std::fflush(stdout);
        return kReadError;
    }

    // Line separator: LF, CRLF (read as LF, the CR stays as a blank) or CR.
    char separator = '\n';
    for (int i = 0; i < 255; ++i) {
        const int c = in.get();
        if (c == '\n') break;
        if (c == '\r') {
            if (in.get() == '\n') break;
            separator = '\r';
            break;
        }
        // The first line end must turn up within the first 252 characters. A file that ends
        // without one is refused here too, because get keeps returning EOF.
        if (i > 250) return kLineTooLong;
    }
    // The scan may have hit the end of the file, and seekg does nothing while the fail bit is set.
    in.clear();
    in.seekg(0);

    int status = kOk;
    bool titleFound = false;
    bool sizeFound = false;
    int N = 0;
    while (status == kOk) {
        const std::streampos start = in.tellg();
        const std::string text = readLine(in, separator, status);
        if (status != kOk) break;
        std::istringstream line(text);
        std::string keyword;
        line >> keyword;
        // A blank line in a CRLF file arrives as a lone CR, which readLine does not count as
        // empty.
        if (keyword.empty()) continue;
        // String order tells table rows from keywords: a digit, '-' or '.' sorts between "+" and
        // ":", while letters sort after them. The stream goes back to the start of the line so
        // that the table loop reads this row again.
        if (std::string("+") < keyword && keyword < std::string(":")) {
            in.seekg(start);
            break;
        }
        if (keyword == "TITLE" && !titleFound) {
            titleFound = true;
            char quote = 0;
            line >> quote;
            if (quote != '"') {
                status = kTitleMissingQuote;
                break;
            }
            std::string title;
            // The title is discarded, but a line with nothing after the opening quote makes this
            // read fail, which ends in kReadError below.
            std::getline(line, title, '"');
        } else if (keyword == "DOMAIN_MIN" || keyword == "DOMAIN_MAX") {
            // The table always spans 0 to 1.
        } else if (keyword == "LUT_3D_SIZE" && !sizeFound) {
            sizeFound = true;
            line >> N;
            if (N < 2 || N > 256) {
                status = kSizeOutOfRange;
                break;
            }
        } else {
            // A second TITLE or LUT_3D_SIZE also lands here, since the flags let those branches
            // match only once.
            status = kUnknownKeyword;
            break;
        }
        if (line.fail()) status = kReadError;
    }
    if (status != kOk) return status;
    if (!sizeFound) return kSizeOutOfRange;

    // An odd grid is reduced by one, so 33 becomes 32 and gets 8 x 4 tiles instead of the 11 x 3
    // of its own layout.
    const int n = (N % 2 == 0) ? N : N - 1;
    const Layout layout = layoutFor(n);
    out.width = layout.width;
    out.height = layout.height;
    out.lutSize = n;
    out.pixels.assign(static_cast<size_t>(n) * n * n * 3, 0);

    const bool odd = n != N;
    std::vector<uint8_t> table;
    if (odd) table.assign(static_cast<size_t>(N) * N * N * 3, 0);
    // Rows are read with red changing fastest and blue slowest. Exactly N cubed rows are consumed;
    // whatever follows them is ignored.
    for (int b = 0; b < N; ++b) {
        for (int g = 0; g < N; ++g) {
            for (int r = 0; r < N; ++r) {
                const std::string text = readLine(in, separator, status);
                if (status != kOk) return status;
                std::istringstream line(text);
                uint8_t rgb[3] = {0, 0, 0};
                for (uint8_t& v : rgb) {
                    status = readValue(line, v);
                    if (status != kOk) return status;
                }
                // The odd table stays in plain row order, the indexing interpolateLut expects; an
                // even one needs no second pass.
                const size_t at = odd ? ((static_cast<size_t>(b) * N + g) * N + r) * 3
                                      : texelIndex(n, layout.tilesPerRow, layout.width, r, g, b, 3);
                uint8_t* dst = odd ? table.data() + at : out.pixels.data() + at;
                dst[0] = rgb[0];
                dst[1] = rgb[1];
                dst[2] = rgb[2];
            }
        }
    }
    if (odd) layoutLut2D(table, N, out);
    return kOk;
}

// out.pixels must already be sized for N - 1. Both grids span 0 to 1, so the end points match and
// the points between are blended: for N = 33, r = 16 lies at 16 / 31 x 32 = 16.52, between source
// levels 16 and 17.
void CubeLutUtil::layoutLut2D(const std::vector<uint8_t>& table, int N, LutImage& out) {
    const int n = N - 1;
    const Layout layout = layoutFor(n);
    // N is odd and at least 3 here, so n - 1 is never zero.
    const float step = 1.f / static_cast<float>(n - 1);
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                uint8_t rgb[3];
                interpolateLut(table, N, static_cast<float>(r) * step, static_cast<float>(g) * step,
                               static_cast<float>(b) * step, rgb);
                uint8_t* dst = out.pixels.data() + texelIndex(n, layout.tilesPerRow, layout.width, r, g, b, 3);
                dst[0] = rgb[0];
                dst[1] = rgb[1];
                dst[2] = rgb[2];
            }
        }
    }
}

void CubeLutUtil::interpolateLut(const std::vector<uint8_t>& table, int N, float red, float green, float blue,
                                 uint8_t out[3]) {
    struct Axis {
        int i0, i1;
        float w;
    };
    // Splits a coordinate into two neighbouring levels and the weight of the upper one. At c = 1
    // both levels are N - 1, which keeps the lookup inside the table.
    auto axis = [N](float c) {
        const float f = c * static_cast<float>(N - 1);
        int i0 = static_cast<int>(f);
        if (i0 < 0) i0 = 0;
        if (i0 > N - 1) i0 = N - 1;
        const int i1 = i0 + 1 < N - 1 ? i0 + 1 : N - 1;
        return Axis{i0, i1, f - static_cast<float>(i0)};
    };
    const Axis ar = axis(red);
    const Axis ag = axis(green);
    const Axis ab = axis(blue);
    auto at = [&](int r, int g, int b, int c) {
        return static_cast<float>(table[((static_cast<size_t>(b) * N + g) * N + r) * 3 + c]);
    };
    for (int c = 0; c < 3; ++c) {
        // Blends along red, then green, within one blue level; the two levels are then blended
        // along blue.
        auto plane = [&](int b) {
            const float c00 = at(ar.i0, ag.i0, b, c) * (1.f - ar.w) + at(ar.i1, ag.i0, b, c) * ar.w;
            const float c10 = at(ar.i0, ag.i1, b, c) * (1.f - ar.w) + at(ar.i1, ag.i1, b, c) * ar.w;
            return c00 * (1.f - ag.w) + c10 * ag.w;
        };
        const float v = plane(ab.i0) * (1.f - ab.w) + plane(ab.i1) * ab.w;
        out[c] = static_cast<uint8_t>(static_cast<int>(v + 0.5f));
    }
}

int CubeLutUtil::loadPngLut(const std::string& path, LutImage& out) {
    {
        // Opening the file first lets the log tell a missing file from one that does not decode.
        std::ifstream probe;
        if (!path.empty()) probe.open(path, std::ios::in | std::ios::binary);
        if (path.empty() || !probe.good()) {
            VE_LOGE("path = %s, file not good", path.c_str());
            return kReadError;
        }
    }
    const std::shared_ptr<ARGBFrame> image = ImageUtil::loadPngFromFile(path.c_str());
    if (!image) {
        VE_LOGE("path = %s, tmpRgb = nullptr", path.c_str());
        return kReadError;
    }
    // The image must already hold a whole cube in the tiled layout.
    const double texels = static_cast<double>(image->width) * static_cast<double>(image->height);
    // Rounding absorbs the error of cbrt, and the check below confirms that n is exact. 256 x 128
    // gives 32 and passes; 1024 x 32 also gives 32 but is refused, as its tiles are arranged
    // differently.
    const int n = static_cast<int>(std::lround(std::cbrt(texels)));
    const Layout layout = layoutFor(n);
    if (n < 2 || static_cast<double>(n) * n * n != texels || layout.width != image->width ||
        layout.height != image->height) {
        VE_LOGE("path = %s, %d x %d is not a tiled 3D LUT", path.c_str(), image->width, image->height);
        return kReadError;
    }
    // out is written only after every check has passed, so a refused image leaves it unchanged.
    out.width = image->width;
    out.height = image->height;
    out.lutSize = n;
    out.pixels = image->data;
    return kOk;
}

}  // namespace qel::video
