/*
 * Turns 3D colour tables from .cube text or PNG images into tiles of one 2D image. For text,
 * loadCubeLut first detects the line separator, then reads keyword lines until a data row appears,
 * rewinds to that row and reads the N x N x N entries. Even sizes go straight into their tiles;
 * odd sizes pass through a dense table that layoutLut2D resamples with interpolateLut. loadPngLut
 * resamples nothing and accepts only an image whose dimensions match layoutFor. Failures come back
 * as Result codes, and the first one ends the parse.
 */
#include "gpu_implement/gl/resources/cube_lut_util.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "foundation/engine_logger.h"
#include "foundation/number_text.h"
#include "gpu_implement/gl/resources/image_util.h"
#include "util/regular_file.h"

namespace qel::video {
namespace {

// Lines of a file up to a separator, as std::getline reads them: a last line
// without its separator still counts, and the end is reported after it.
class LineReader {
public:
    explicit LineReader(std::FILE* file) : file_(file) {}

    int get() { return std::getc(file_); }
    long tell() const { return std::ftell(file_); }
    bool seek(long at) {
        // The end flag must go with the old position: a last row without a separator sets it while
        // being looked at, and next would otherwise refuse to read that row again.
        ended_ = false;
        return std::fseek(file_, at, SEEK_SET) == 0;
    }

    // Reads the next line that is neither empty nor a comment.
    std::string next(char separator, int& status) {
        std::string text;
        while (text.empty() || text[0] == '#') {
            if (ended_) {
                status = CubeLutUtil::kPrematureEnd;
                break;
            }
            text.clear();
            bool any = false;
            int c;
            while ((c = std::getc(file_)) != EOF) {
                any = true;
                if (c == static_cast<unsigned char>(separator)) break;
                text.push_back(static_cast<char>(c));
            }
            if (c == EOF) {
                if (std::ferror(file_) != 0) {
                    status = CubeLutUtil::kReadError;
                    break;
                }
                ended_ = true;
                if (!any) {
                    status = CubeLutUtil::kPrematureEnd;
                    break;
                }
            }
        }
        return text;
    }

private:
    std::FILE* file_;
    bool ended_ = false;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next blank-separated word from `at` on.
std::string_view nextWord(std::string_view text, size_t& at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    const size_t start = at;
    while (at < text.size() && !isBlank(text[at])) ++at;
    return text.substr(start, at - start);
}

// One table value: a number in 0..1, read whatever locale the host chose.
int readValue(std::string_view text, size_t& at, uint8_t& out) {
    float v = 0.f;
    const size_t used = readNumber(text.substr(at), v);
    if (used == 0) return CubeLutUtil::kValueNotNumber;
    at += used;
    // Written as a negated test so that NaN, which fails both comparisons, is refused too.
    if (!(v >= 0.f && v <= 1.f)) return CubeLutUtil::kValueOutOfRange;
    // Adding 0.5 before truncation rounds to nearest: 0.5 becomes 127.5, then 128.
    out = static_cast<uint8_t>(static_cast<int>(v * 255.f + 0.5f));
    return CubeLutUtil::kOk;
}

// Blue picks the tile, red and green the texel inside it. With n = 4, 2 tiles per row and width 8,
// (r 1, g 2, b 3) lands at x = 5, y = 6, which is byte 159 for 3 channels.
size_t texelIndex(int n, int tilesPerRow, int width, int r, int g, int b, int channels) {
    const int x = (b % tilesPerRow) * n + r;
    const int y = (b / tilesPerRow) * n + g;
    return (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
           static_cast<size_t>(channels);
}

}  // namespace

CubeLutUtil::Layout CubeLutUtil::layoutFor(int n) {
    if (n < 1) return {0, 0, 0};
    // Searching down from the square root gives the most nearly square sheet. For 32 the root is
    // 5; 5 does not divide it and 4 does, so 8 tiles per row make 256 x 128. A prime n ends at k =
    // 1, a single row of tiles.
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
    const FilePtr file = openRegularFile(path);
    if (!file) {
        VE_LOGE("could not open input cube file: %s", path != nullptr ? path : "(none)");
        return kReadError;
    }
    LineReader in(file.get());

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
        // End of file is counted like a character here, so a file with no line end at all also
        // finishes with this code.
        if (i > 250) return kLineTooLong;
    }
    if (!in.seek(0)) return kReadError;

    int status = kOk;
    bool titleFound = false;
    bool sizeFound = false;
    int N = 0;
    while (status == kOk) {
        // Kept so that the first data row, once recognised, can be read again by the table loop
        // below.
        const long start = in.tell();
        const std::string text = in.next(separator, status);
        if (status != kOk) break;
        size_t at = 0;
        const std::string_view keyword = nextWord(text, at);
        if (keyword.empty()) continue;
        // Text order serves as the test for a number: words beginning with a sign, a point or a
        // digit sort between these two bounds, while keywords begin with letters, which sort after
        // the colon.
        if (std::string_view("+") < keyword && keyword < std::string_view(":")) {
            if (start < 0 || !in.seek(start)) status = kReadError;
            break;
        }
        if (keyword == "TITLE" && !titleFound) {
            titleFound = true;
            while (at < text.size() && isBlank(text[at])) ++at;
            if (at >= text.size() || text[at] != '"') {
                status = kTitleMissingQuote;
                break;
            }
            // The title runs to the next quote; an opening quote with nothing after it is unreadable.
            if (at + 1 >= text.size()) status = kReadError;
        } else if (keyword == "DOMAIN_MIN" || keyword == "DOMAIN_MAX") {
            // The table always spans 0 to 1.
        } else if (keyword == "LUT_3D_SIZE" && !sizeFound) {
            sizeFound = true;
            if (readNumber(std::string_view(text).substr(at), N) == 0) N = 0;
            if (N < 2 || N > 256) {
                status = kSizeOutOfRange;
                break;
            }
        } else {
            // A second TITLE or LUT_3D_SIZE also ends here, since its flag is already set.
            status = kUnknownKeyword;
            break;
        }
    }
    if (status != kOk) return status;
    if (!sizeFound) return kSizeOutOfRange;

    // 33 steps become 32, giving a 256 x 128 sheet, while 32 stays as it is. The smallest odd
    // size, 3, leaves 2, so the step computed in layoutLut2D does not divide by zero.
    const int n = (N % 2 == 0) ? N : N - 1;
    const Layout layout = layoutFor(n);
    out.width = layout.width;
    out.height = layout.height;
    out.lutSize = n;
    out.pixels.assign(static_cast<size_t>(n) * n * n * 3, 0);

    const bool odd = n != N;
    std::vector<uint8_t> table;
    if (odd) table.assign(static_cast<size_t>(N) * N * N * 3, 0);
    for (int b = 0; b < N; ++b) {
        for (int g = 0; g < N; ++g) {
            // Red changes fastest in the file, then green, then blue, so the row order alone gives
            // each entry its place.
            for (int r = 0; r < N; ++r) {
                const std::string text = in.next(separator, status);
                if (status != kOk) return status;
                size_t at = 0;
                uint8_t rgb[3] = {0, 0, 0};
                for (uint8_t& v : rgb) {
                    status = readValue(text, at, v);
                    if (status != kOk) return status;
                }
                const size_t index = odd ? ((static_cast<size_t>(b) * N + g) * N + r) * 3
                                         : texelIndex(n, layout.tilesPerRow, layout.width, r, g, b, 3);
                uint8_t* dst = odd ? table.data() + index : out.pixels.data() + index;
                dst[0] = rgb[0];
                dst[1] = rgb[1];
                dst[2] = rgb[2];
            }
        }
    }
    if (odd) layoutLut2D(table, N, out);
    return kOk;
}

void CubeLutUtil::layoutLut2D(const std::vector<uint8_t>& table, int N, LutImage& out) {
    const int n = N - 1;
    const Layout layout = layoutFor(n);
    // The first and last of the n steps keep to the ends of the 0..1 range, so the corners of the
    // cube survive resampling.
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
    auto axis = [N](float c) {
        const float f = c * static_cast<float>(N - 1);
        int i0 = static_cast<int>(f);
        if (i0 < 0) i0 = 0;
        if (i0 > N - 1) i0 = N - 1;
        // At the top of the axis both neighbours are the last entry, so nothing past the table is
        // read. With N = 3, 0.75 gives position 1.5: entries 1 and 2, weight 0.5.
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
        // Blends along red, then green, within one blue step; the two planes are then blended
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
    if (!canOpenRegularFile(path)) {
        VE_LOGE("path = %s, file not good", path.c_str());
        return kReadError;
    }
    const std::shared_ptr<ARGBFrame> image = ImageUtil::loadPngFromFile(path.c_str());
    if (!image) {
        VE_LOGE("path = %s, tmpRgb = nullptr", path.c_str());
        return kReadError;
    }
    // The image must already hold a whole cube in the tiled layout.
    const double texels = static_cast<double>(image->width) * static_cast<double>(image->height);
    // 262144 texels give n = 64, whose layout is 512 x 512. A 1024 x 256 image has the same count
    // but is refused for its shape.
    const int n = static_cast<int>(std::lround(std::cbrt(texels)));
    const Layout layout = layoutFor(n);
    if (n < 2 || static_cast<double>(n) * n * n != texels || layout.width != image->width ||
        layout.height != image->height) {
        VE_LOGE("path = %s, %d x %d is not a tiled 3D LUT", path.c_str(), image->width, image->height);
        return kReadError;
    }
    out.width = image->width;
    out.height = image->height;
    out.lutSize = n;
    out.pixels = image->data;
    return kOk;
}

}  // namespace qel::video
