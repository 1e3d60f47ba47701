/*
 * Draws small RGBA pictures through the LUT filter effect and compares them with the same colour
 * mapping computed on the CPU. Tests write .cube or tiled PNG tables into a temporary directory,
 * choose one through SetFilter, SelectFilter or the parameters, then draw. mapped() builds the
 * expected picture from a colour function; for the built-in table, which has no formula here,
 * lookUpTiled() serves as that function. The other tests check which names are accepted, what a
 * refused or failed load leaves behind, the order of the cache and the status codes of Draw.
 */
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour_oracles.h"
#include "effect_harness.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/effect/effect_gpu_filter.h"
#include "log_capture.h"
#include "png_writer.h"
#include "gpu_implement/gl/resources/cube_lut_util.h"
#include "gpu_implement/gl/resources/image_util.h"
#include "gpu_implement/gl/resources/module_resources.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {
namespace {

namespace fs = std::filesystem;
using test::Pixel;
using test::Rgb;

constexpr int kW = 64, kH = 48;

// Expected picture: the colour function applied per pixel, mixed with the
// input by the strength.
std::vector<uint8_t> mapped(const std::vector<uint8_t>& rgba, const std::function<Rgb(const Rgb&)>& colour,
                            double strength) {
    // The mix is done in double and rounded once, so the reference is off by half a level at most.
    // Inverting 51 (0.2) at strength 0.25 gives 0.8 * 0.25 + 0.2 * 0.75 = 0.35, which is byte 89.
    // Alpha is copied, not mapped.
    std::vector<uint8_t> out(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const Rgb in = {rgba[i] / 255.0, rgba[i + 1] / 255.0, rgba[i + 2] / 255.0};
        const Rgb lut = colour(in);
        for (int c = 0; c < 3; ++c) out[i + c] = test::toByte(lut[c] * strength + in[c] * (1 - strength));
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

// Adds a directory for table files to the effect fixture. It lasts for one test: SetUp empties it
// and TearDown removes it, so a path from file() is of no use to another test.
class FilterEffectTest : public test::EffectTest<EffectGPUFilter> {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        // The process id keeps test processes that run side by side out of each other's files.
        dir_ = fs::path(::testing::TempDir()) / ("filter_effect_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        EffectTest::TearDown();
        fs::remove_all(dir_);
    }

    // Builds the path without creating anything, so tests also use it to name files that are
    // missing.
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    // A PNG LUT of n steps in the tiled layout, from a colour function.
    std::string writePngLut(const std::string& name, int n, const std::function<Rgb(const Rgb&)>& colour) const {
        const CubeLutUtil::Layout layout = CubeLutUtil::layoutFor(n);
        std::vector<uint8_t> rgba(static_cast<size_t>(layout.width) * layout.height * 4);
        for (int b = 0; b < n; ++b)
            for (int g = 0; g < n; ++g)
                for (int r = 0; r < n; ++r) {
                    // Blue picks the tile, red runs along x inside it and green along y. With n =
                    // 16 and 4 tiles per row, b = 5 is the second tile of the second row, so r =
                    // 3, g = 2 lands at x = 19, y = 18.
                    const int x = (b % layout.tilesPerRow) * n + r, y = (b / layout.tilesPerRow) * n + g;
                    const Rgb c = colour({r / double(n - 1), g / double(n - 1), b / double(n - 1)});
                    uint8_t* p = &rgba[(static_cast<size_t>(y) * layout.width + x) * 4];
                    for (int i = 0; i < 3; ++i) p[i] = test::toByte(c[i]);
                    p[3] = 255;
                }
        const std::string path = file(name);
        // ASSERT cannot be used in a function that returns a value, so a failed write is recorded
        // and the path is returned all the same.
        EXPECT_TRUE(test::writePng(path, rgba, layout.width, layout.height));
        return path;
    }

    std::string writeCube(const std::string& name, int n, const std::function<Rgb(const Rgb&)>& colour) const {
        const std::string path = file(name);
        test::writeCube(path, n, colour);
        return path;
    }

    void enable() {
        set(keys::filter_effect::kGroup, keys::filter_effect::kEnable, true);
        // The effect takes over the parameter in UpdateParams. No path is set here, so a test
        // starts with an enabled effect that has no filter until it selects one.
        effect_->UpdateParams();
        ASSERT_TRUE(effect_->enabled);
    }

    fs::path dir_;
};

// With an identity table, a wrong texel offset, row alignment or tile step shows up as a colour
// shift against the input. Resampling 17 steps to 16 or 33 to 32 loses nothing but rounding,
// because the identity is linear between grid points.
TEST_F(FilterEffectTest, IdentityTablesKeepThePicture) {
    enable();
    const std::vector<uint8_t> input = test::colourSweepRGBA(kW, kH);
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"cube 2", writeCube("i2.cube", 2, test::identity)},
        {"cube 4", writeCube("i4.cube", 4, test::identity)},
        {"cube 6, rows not a multiple of 4 bytes", writeCube("i6.cube", 6, test::identity)},
        {"cube 17, resampled to 16", writeCube("i17.cube", 17, test::identity)},
        {"cube 33, resampled to 32", writeCube("i33.cube", 33, test::identity)},
        {"png 16", writePngLut("i16.png", 16, test::identity)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(effect_->SetFilter(c.path, 1.0f), kVeOk);
        const test::Drawn drawn = test::drawOnce(*effect_, input, kW, kH);
        ASSERT_EQ(drawn.status, kVeOk);
        EXPECT_TRUE(test::imagesNear(input, drawn.rgba, kW, kH, 1));
    }
}

TEST_F(FilterEffectTest, StrengthMixesTableAndInput) {
    enable();
    const std::vector<uint8_t> input = test::colourSweepRGBA(kW, kH);
    // A curved function tells the table from the input at middle values: 0.5 becomes 0.25. With
    // steps this fine, linear interpolation of a square is off by well under one level, so the
    // tolerance of 2 is not used up by it.
    const auto square = [](const Rgb& c) { return Rgb{c[0] * c[0], c[1] * c[1], c[2] * c[2]}; };
    const std::string invertPath = writeCube("invert.cube", 33, test::invert);
    const std::string squarePath = writeCube("square.cube", 33, square);
    struct Case {
        const char* name;
        std::string path;
        std::function<Rgb(const Rgb&)> colour;
        float strength;
        int tolerance;
    } cases[] = {
        {"inverting table", invertPath, test::invert, 1.0f, 2},
        {"strength 0 is the input", squarePath, square, 0.0f, 0},
        {"strength 0.5 lies half-way", squarePath, square, 0.5f, 2},
        {"strength 1 is the table", squarePath, square, 1.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three cases name the same path, so they also show that a new strength takes effect on a
        // table that is already loaded.
        ASSERT_EQ(effect_->SetFilter(c.path, c.strength), kVeOk);
        const test::Drawn drawn = test::drawOnce(*effect_, input, kW, kH);
        ASSERT_EQ(drawn.status, kVeOk);
        EXPECT_TRUE(test::imagesNear(mapped(input, c.colour, c.strength), drawn.rgba, kW, kH, c.tolerance));
    }
}

// Trilinear lookup of a tiled RGBA table at a colour, as the program does it.
Rgb lookUpTiled(const ARGBFrame& table, int n, const Rgb& c) {
    // The layout is read off the width: a table 512 wide with 64 steps has 8 tiles per row.
    const int tilesPerRow = table.width / n;
    const auto texel = [&](int r, int g, int b, int ch) {
        const int x = (b % tilesPerRow) * n + r, y = (b / tilesPerRow) * n + g;
        return table.data[(static_cast<size_t>(y) * table.width + x) * 4 + ch] / 255.0;
    };
    Rgb out{};
    double f[3], w[3];
    int i0[3], i1[3];
    for (int a = 0; a < 3; ++a) {
        f[a] = c[a] * (n - 1);
        i0[a] = static_cast<int>(std::floor(f[a]));
        // The upper neighbour stops at the last step; otherwise a channel of 1 would read from the
        // next tile. For n = 64 and grey 130, f is 130 / 255 * 63 = 32.12, so the neighbours are
        // 32 and 33 and the upper one weighs 0.12.
        i1[a] = std::min(i0[a] + 1, n - 1);
        w[a] = f[a] - i0[a];
    }
    for (int ch = 0; ch < 3; ++ch)
        for (int corner = 0; corner < 8; ++corner) {
            // Each bit of corner picks the lower or upper neighbour on one axis: 5 is upper red,
            // lower green, upper blue. The eight weights add up to 1.
            const bool hr = corner & 1, hg = corner & 2, hb = corner & 4;
            const double weight = (hr ? w[0] : 1 - w[0]) * (hg ? w[1] : 1 - w[1]) * (hb ? w[2] : 1 - w[2]);
            out[ch] += weight * texel(hr ? i1[0] : i0[0], hg ? i1[1] : i0[1], hb ? i1[2] : i0[2], ch);
        }
    return out;
}

TEST_F(FilterEffectTest, BuiltInWhiteningDrawsWithoutFiles) {
    enable();
    // The expected colours come from the embedded PNG itself, so a different table needs no new
    // numbers here as long as it still moves grey 130 far enough for the next check.
    const std::span<const uint8_t> bytes = ModuleResources::find(EffectGPUFilter::kBuiltinFilterResource);
    ASSERT_FALSE(bytes.empty());
    const auto table = ImageUtil::loadPngFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
    ASSERT_TRUE(table);
    const Rgb grey = {130 / 255.0, 130 / 255.0, 130 / 255.0};
    const Rgb tabled = lookUpTiled(*table, EffectGPUFilter::kBuiltinSteps, grey);
    // The comparison below allows 2 levels. A table that moved grey less than that would let an
    // effect pass that returns its input.
    ASSERT_GT(std::fabs(tabled[1] * 255 - 130), 3) << "the table moves grey 130";

    ASSERT_EQ(effect_->SetFilter(EffectGPUFilter::kBuiltinFilterName, 1.0f), kVeOk);
    EXPECT_EQ(effect_->cache().size(), 0u) << "the built-in table is no file";
    const test::Drawn drawn = test::drawOnce(*effect_, test::solidRGBA(kW, kH, {130, 130, 130, 255}), kW, kH);
    ASSERT_EQ(drawn.status, kVeOk);
    const Pixel p = test::pixelAt(drawn.rgba, kW, kW / 2, kH / 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], tabled[c] * 255, 2) << "channel " << c;

    // Colours between the table's steps on every axis, in every row of its tiles.
    std::vector<uint8_t> input(static_cast<size_t>(kW) * kH * 4, 255);
    // The fixed seed gives the same picture in every run, and unsigned overflow simply wraps. The
    // byte is taken from bits 16 to 23 because the low bits of such a generator repeat after short
    // periods. Alpha keeps the 255 from the constructor.
    uint32_t seed = 12345;
    for (size_t i = 0; i < input.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        if (i % 4 != 3) input[i] = static_cast<uint8_t>(seed >> 16);
    }
    const test::Drawn sweep = test::drawOnce(*effect_, input, kW, kH);
    ASSERT_EQ(sweep.status, kVeOk);
    const auto lookUp = [&](const Rgb& c) { return lookUpTiled(*table, EffectGPUFilter::kBuiltinSteps, c); };
    EXPECT_TRUE(test::imagesNear(mapped(input, lookUp, 1.0), sweep.rgba, kW, kH, 1));
}

// Every material sets a filter root; the built-in name still selects the table.
TEST_F(FilterEffectTest, BuiltInNameIgnoresTheRoot) {
    set(keys::engine::kGroup, keys::engine::kFilterRoot, (dir_ / "filter/").string().c_str());
    set(keys::filter_effect::kGroup, keys::filter_effect::kEnable, true);
    set(keys::filter_effect::kGroup, keys::filter_effect::kPath, EffectGPUFilter::kBuiltinFilterName);
    set(keys::filter_effect::kGroup, keys::filter_effect::kStrength, 0.7f);
    // The filter/ directory is never created, so a name joined to the root would point to no file.
    // The bare name in filterPath() shows that no joining took place.
    effect_->UpdateParams();
    EXPECT_EQ(effect_->filterPath(), EffectGPUFilter::kBuiltinFilterName);
    EXPECT_FLOAT_EQ(effect_->strength(), 0.7f);
    EXPECT_EQ(test::drawOnce(*effect_, test::solidRGBA(kW, kH, {130, 130, 130, 255}), kW, kH).status, kVeOk);
}

TEST_F(FilterEffectTest, MissingBuiltInTableIsUnsupported) {
    // The effect looks for its table in the constructor, so the resource is hidden just while this
    // one is built. It is shown again before the first assertion, which could otherwise leave the
    // test with the table still hidden for the tests after it.
    ModuleResources::setHidden(EffectGPUFilter::kBuiltinFilterResource, true);
    EffectGPUFilter effect;
    ModuleResources::setHidden(EffectGPUFilter::kBuiltinFilterResource, false);
    ASSERT_FALSE(effect.hasBuiltinFilter());
    // Built by hand rather than by the fixture, this effect needs its engine before UpdateParams
    // can read the parameters.
    effect.engine = &engine_;
    set(keys::filter_effect::kGroup, keys::filter_effect::kEnable, true);
    effect.UpdateParams();
    // Selecting the built-in name succeeds even without the table; the lack of it comes out in the
    // status of the draw.
    ASSERT_EQ(effect.SetFilter(EffectGPUFilter::kBuiltinFilterName, 1.0f), kVeOk);
    test::LogCapture log(true);
    EXPECT_EQ(test::drawOnce(effect, test::solidRGBA(kW, kH, {130, 130, 130, 255}), kW, kH).status, kVeUnsupported);
    EXPECT_TRUE(log.contains("built-in table missing"));
}

// The suffix alone decides: it is case-sensitive, must end the name and needs at least one
// character before it. No files are written for these names, so acceptance says nothing about
// whether a table can be loaded.
TEST_F(FilterEffectTest, CheckLutFormat) {
    struct Case {
        const char* path;
        bool accepted;
        int mode;
    } cases[] = {
        {"a.cube", true, EffectGPUFilter::kLutCube},
        {"a.png", true, EffectGPUFilter::kLutPng},
        {"x.png", true, EffectGPUFilter::kLutPng},
        {".cube", false, 0},
        {".png", false, 0},
        {"x.CUBE", false, 0},
        {"x.PNG", false, 0},
        {"a.cube.txt", false, 0},
        {"cube", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // A new effect for each case, so that the mode of an accepted name cannot remain when the
        // next one is refused and 0 is expected.
        EffectGPUFilter effect;
        EXPECT_EQ(effect.CheckLutFormat(c.path), c.accepted) << c.path;
        EXPECT_EQ(effect.lutMode(), c.mode) << c.path;
    }
    enable();
    test::LogCapture log(true);
    EXPECT_EQ(effect_->SetFilter("x.CUBE", 0.5f), kVeBadArgument);
    EXPECT_TRUE(log.contains("EffectGPUFilter, path = x.CUBE, format error!"));
    EXPECT_EQ(effect_->filterPath(), "");
}

// The cache keeps the last three files by load order: a hit costs no file
// access and does not make an entry younger; an evicted file loads again.
TEST_F(FilterEffectTest, CacheOfThreeTables) {
    enable();
    std::string paths[5];
    const char* const names[5] = {"t0.cube", "t1.cube", "t2.cube", "t3.cube", "t4.cube"};
    for (int i = 0; i < 5; ++i) paths[i] = writeCube(names[i], 2, test::identity);
    // Four loads for three places: t0 drops out and t1, t2, t3 stay, oldest first.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(effect_->SetFilter(paths[i], 1.0f), kVeOk);
    EXPECT_EQ(effect_->cache().order(), (std::vector<std::string>{paths[1], paths[2], paths[3]}));

    // With the file gone, the next success can only come from the cache. Had that hit made t1
    // younger, loading t4 would push out t2; t1 goes instead, and reading it again then fails.
    fs::remove(paths[1]);
    EXPECT_EQ(effect_->SetFilter(paths[1], 0.3f), kVeOk) << "a hit needs no file";
    EXPECT_EQ(effect_->filterPath(), paths[1]);
    EXPECT_FLOAT_EQ(effect_->strength(), 0.3f);
    ASSERT_EQ(effect_->SetFilter(paths[4], 1.0f), kVeOk);
    EXPECT_EQ(effect_->cache().order(), (std::vector<std::string>{paths[2], paths[3], paths[4]}));

    test::LogCapture log(true);
    EXPECT_NE(effect_->SetFilter(paths[1], 1.0f), kVeOk) << "evicted, so read again from its (now missing) file";
    EXPECT_TRUE(log.contains("EffectGPUFilter, path = " + paths[1] + ", ret = 10, error!"));
    EXPECT_EQ(effect_->filterPath(), paths[4]) << "a failed load keeps the previous filter";
}

// A failed load of another kind of file must not change how the current
// table uploads: its bytes keep their own format and size.
TEST_F(FilterEffectTest, UploadFollowsTheCurrentTable) {
    enable();
    const std::vector<uint8_t> input = test::colourSweepRGBA(kW, kH);
    struct Case {
        const char* name;
        std::string current;
        std::string failing;
    } cases[] = {
        {"RGB table after a failed PNG", writeCube("inv.cube", 6, test::invert), file("missing.png")},
        {"RGBA table after a failed cube", writePngLut("inv.png", 16, test::invert), file("missing.cube")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(effect_->SetFilter(c.current, 1.0f), kVeOk);
        // The failing load comes between a good one and its draw. Cube tables are RGB and PNG
        // tables RGBA, so a format taken over from the failed file would misread the bytes and
        // spoil the inverted picture.
        ASSERT_NE(effect_->SetFilter(c.failing, 1.0f), kVeOk);
        const test::Drawn drawn = test::drawOnce(*effect_, input, kW, kH);
        ASSERT_EQ(drawn.status, kVeOk);
        EXPECT_TRUE(test::imagesNear(mapped(input, test::invert, 1.0), drawn.rgba, kW, kH, 2));
    }
}

TEST_F(FilterEffectTest, OptionsChooseFileAndStrength) {
    const std::string root = file("f");  // no separator: the name follows directly
    // Root "f" and name "a.cube" join to "fa.cube", hence the name of this file.
    writeCube("fa.cube", 2, test::identity);
    fs::create_directories(dir_ / "style");
    writeCube("style/s.cube", 2, test::identity);
    set(keys::engine::kGroup, keys::engine::kFilterRoot, root.c_str());
    set(keys::engine::kGroup, keys::engine::kMakeupRoot, (dir_ / "style/").string().c_str());

    set(keys::filter_effect::kGroup, keys::filter_effect::kEnable, 1);
    set(keys::filter_effect::kGroup, keys::filter_effect::kPath, "a.cube");
    effect_->UpdateParams();
    EXPECT_TRUE(effect_->enabled);
    EXPECT_EQ(effect_->filterPath(), root + "a.cube");
    EXPECT_FLOAT_EQ(effect_->strength(), 0.0f) << "a missing strength reads as 0";

    set(keys::filter_effect::kGroup, keys::filter_effect::kStrength, 1.5f);
    effect_->UpdateParams();
    EXPECT_FLOAT_EQ(effect_->strength(), 0.0f) << "out of range: nothing changes";

    // The style's filter is on but names no file: the plain path with the
    // style's strength and intensity.
    set(keys::style_makeup::kGroup, keys::style_makeup::kFilterEnable, true);
    set(keys::style_makeup::kGroup, keys::style_makeup::kFilterStrength, 0.8f);
    set(keys::style_makeup::kGroup, keys::style_makeup::kStyleIntensity, 0.5f);
    // The style's strength times its intensity, 0.8 * 0.5 = 0.4, replaces the plain strength. The
    // 1.5 is still set in the plain options but no longer blocks the update.
    effect_->UpdateParams();
    EXPECT_EQ(effect_->filterPath(), root + "a.cube");
    EXPECT_FLOAT_EQ(effect_->strength(), 0.4f);

    set(keys::style_makeup::kGroup, keys::style_makeup::kFilterPath, "s.cube");
    // Once the style names a file, that file wins over the plain path and is joined to the makeup
    // root, not the filter root.
    effect_->UpdateParams();
    EXPECT_EQ(effect_->filterPath(), (dir_ / "style/s.cube").string());

    set(keys::style_makeup::kGroup, keys::style_makeup::kFilterEnable, false);
    set(keys::filter_effect::kGroup, keys::filter_effect::kEnable, false);
    effect_->UpdateParams();
    EXPECT_FALSE(effect_->enabled);
    EXPECT_EQ(effect_->filterPath(), (dir_ / "style/s.cube").string()) << "disabling keeps the filter";
}

// Names are confined to their root: refused before any file is opened, with
// the previous filter kept.
TEST_F(FilterEffectTest, NamesOutsideTheRootAreRefused) {
    enable();
    fs::create_directories(dir_ / "root");
    const std::string root = (dir_ / "root/").string();
    const std::string outside = writeCube("outside.cube", 2, test::invert);
    writeCube("root/in.cube", 2, test::identity);
    // Loaded first, so that there is a filter to keep and a cache size of 1 to compare with.
    ASSERT_EQ(effect_->SelectFilter(root, "in.cube", 1.0f), kVeOk);

    // One name climbs out with a parent step, the other is a full path. Both lead to an existing,
    // readable table, so the refusal cannot come from a failed load.
    for (const std::string& name : {std::string("../outside.cube"), outside}) {
        SCOPED_TRACE(name);
        test::LogCapture log(true);
        EXPECT_EQ(effect_->SelectFilter(root, name, 1.0f), kVeBadArgument);
        EXPECT_TRUE(log.contains("EffectGPUFilter, name = " + name + ", outside the filter root"));
        EXPECT_EQ(effect_->filterPath(), root + "in.cube");
        EXPECT_EQ(effect_->cache().size(), 1u) << "no file was read";
    }

    set(keys::engine::kGroup, keys::engine::kFilterRoot, root.c_str());
    set(keys::filter_effect::kGroup, keys::filter_effect::kPath, "../outside.cube");
    // The same refusal by way of the parameters. No status is looked at here, so the kept path and
    // the unchanged cache size have to show it.
    effect_->UpdateParams();
    EXPECT_EQ(effect_->filterPath(), root + "in.cube");
    EXPECT_EQ(effect_->cache().size(), 1u);
}

// Each call supplies one more thing that Draw needs, so the statuses also fix the order of its
// checks: output framebuffer and frame come before the enabled flag, then the input texture, then
// the filter. Reordering the calls or the checks changes the expected values.
TEST_F(FilterEffectTest, DrawResults) {
    const std::vector<uint8_t> input = test::solidRGBA(8, 8, {10, 20, 30, 255});
    auto fbo = FBOCache::getInstance()->fetchFBO(8, 8, false);
    auto texture = test::makeTexture(input, 8, 8);
    EXPECT_EQ(effect_->Draw(test::newFrame()), kVeBadArgument) << "no output framebuffer";
    effect_->SetOutputFBO(fbo);
    EXPECT_EQ(effect_->Draw(nullptr), kVeBadArgument) << "no frame";
    EXPECT_EQ(effect_->Draw(test::newFrame()), kVeNotReady) << "disabled";
    enable();
    EXPECT_EQ(effect_->Draw(test::newFrame()), kVeNotInitialized) << "no input texture";
    effect_->SetInputTexture(texture);
    test::LogCapture log(true);
    EXPECT_EQ(effect_->Draw(test::newFrame()), kVeBadArgument) << "no filter yet";
    EXPECT_TRUE(log.contains("EffectGPUFilter, lutpath = "));
    // The effect lets go of the framebuffer before the test unlocks the one it fetched.
    effect_->SetOutputFBO(nullptr);
    fbo->unlock();
}

}  // namespace
}  // namespace qel::video
