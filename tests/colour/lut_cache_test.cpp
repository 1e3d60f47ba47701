#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/effect/lut_cache.h"

namespace qel::video {
namespace {

CachedLut tableOf(int width, int height, int format, size_t bytes) {
    CachedLut lut;
    lut.image.width = width;
    lut.image.height = height;
    lut.format = format;
    lut.image.pixels.assign(bytes, 0);
    return lut;
}

// Loading four files evicts the first; a hit does not make an entry younger,
// so a fifth load evicts the second even right after it was looked up.
TEST(LutCache, FirstInFirstOutByLoadOrder) {
    LutCache cache;
    for (const char* path : {"a.cube", "b.cube", "c.png", "d.cube"}) cache.insert(path, tableOf(4, 2, kPixelRGB8, 24));
    EXPECT_EQ(cache.size(), LutCache::kCapacity);
    EXPECT_EQ(cache.find("a.cube"), nullptr);
    EXPECT_EQ(cache.order(), (std::vector<std::string>{"b.cube", "c.png", "d.cube"}));

    ASSERT_NE(cache.find("b.cube"), nullptr);
    cache.insert("e.png", tableOf(4, 2, kPixelRGBA8, 32));
    EXPECT_EQ(cache.order(), (std::vector<std::string>{"c.png", "d.cube", "e.png"}));

    // A path inserted again keeps its place and takes the new table.
    cache.insert("d.cube", tableOf(18, 12, kPixelRGB8, 18 * 12 * 3));
    EXPECT_EQ(cache.order(), (std::vector<std::string>{"c.png", "d.cube", "e.png"}));
    EXPECT_EQ(cache.find("d.cube")->image.width, 18);
}

// The byte count an upload reads follows the table's own format and size.
TEST(LutCache, TableConsistency) {
    struct Case {
        const char* name;
        CachedLut lut;
        bool consistent;
    } cases[] = {
        {"cube rows of 3-byte texels", tableOf(18, 12, kPixelRGB8, 18 * 12 * 3), true},
        {"png rows of 4-byte texels", tableOf(64, 64, kPixelRGBA8, 64 * 64 * 4), true},
        {"cube bytes recorded as RGBA", tableOf(18, 12, kPixelRGBA8, 18 * 12 * 3), false},
        {"png bytes recorded as RGB", tableOf(64, 64, kPixelRGB8, 64 * 64 * 4), false},
        {"no texels", tableOf(0, 0, kPixelRGB8, 0), false},
        {"format outside the table", tableOf(4, 2, 77, 32), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.lut.consistent(), c.consistent) << c.name;
}

}  // namespace
}  // namespace qel::video
