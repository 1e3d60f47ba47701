/*
 * Draws the astronaut photo through EffectMakeup and compares the pixels read back, the draw list
 * and the component states with what options and landmarks ask for. The fixture provides an input
 * texture, a target and one face; a test then sets parameters, calls UpdateParams so that the
 * effect takes over the options, and draws. Landmark texts and cover flags reach the next draw
 * without that call. Tests that need broken or changed materials copy samples to a folder of their
 * own under the temporary directory and remove it at the end.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_base.h"
#include "vistrel/parameter_keys.h"
#include "vistrel/ve_status.h"
#include "effect_fixture.h"
#include "gl_test_fixture.h"
#include "gpu_implement/gl/effect/effect_makeup.h"
#include "log_capture.h"
#include "astronaut_photo.h"
#include "gpu_implement/gl/resources/image_util.h"

namespace qel::video {
namespace {

namespace fs = std::filesystem;
using test::kFrameHeight;
using test::kFrameWidth;

// GoogleTest takes ownership of the environment, so nothing here deletes it. Registering it from a
// namespace-scope constant has it in place before main runs the tests.
const auto* const kContext = ::testing::AddGlobalTestEnvironment(new test::ProgramContext());

const std::string kSamples = test::sourcePath("samples/makeup");

class MakeupEffectTest : public test::EffectTest<EffectMakeup> {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // A failed ASSERT in the base class returns only from the base's SetUp, so without this
        // check the code below would go on with a fixture that is not set up.
        if (HasFatalFailure()) return;
        const std::shared_ptr<ARGBFrame> photo =
            ImageUtil::loadPngFromFile(test::sourcePath("tests/data/astronaut.png").c_str());
        ASSERT_TRUE(photo);
        // Takes the top rows of the picture as they lie in memory, at 4 bytes per pixel. This
        // keeps the rows aligned only for a photo exactly kFrameWidth wide and at least
        // kFrameHeight high; another width would shear the image.
        input_.assign(photo->data.begin(), photo->data.begin() + kFrameWidth * kFrameHeight * 4);
        inputTexture_ = test::makeTexture(input_, kFrameWidth, kFrameHeight);
        output_ = fbo(kFrameWidth, kFrameHeight);
        effect_->SetInputTexture(inputTexture_);
        effect_->SetOutputFBO(output_);
        landmarks_ = test::astronautLandmarks();
        // 280 points as x, y pairs: point p is at indices 2p and 2p + 1.
        ASSERT_EQ(landmarks_.size(), 560u);
        set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0], test::landmarkText(landmarks_));
    }
    void TearDown() override {
        inputTexture_.reset();
        EffectTest::TearDown();
    }

    // A default-constructed value stands for a removed key, which is not the same as setting zero:
    // a removed style intensity counts as 1.
    void unset(const std::string& group, const std::string& key) { set(group, key, VEValue()); }

    // Every component of the sample set at style 1.
    void allComponentsOn(const std::string& root = kSamples) {
        set(keys::makeup::kGroup, keys::makeup::kEnable, true);
        set(keys::engine::kGroup, keys::engine::kMakeupRoot, root);
        for (const MakeupComponentInfo& info : makeupComponents()) {
            set(keys::makeup::kGroup, std::string(info.styleKey), 1);
            set(keys::makeup::kGroup, std::string(info.strengthKey), 1.f);
        }
        effect_->UpdateParams();
    }

    std::vector<uint8_t> draw() {
        EXPECT_EQ(effect_->Draw(frame_), kVeOk);
        return test::readBack(*output_);
    }

    // A pixel of the upper lip, below the philtrum.
    static constexpr int kLipX = 139, kLipY = 88;

    std::vector<uint8_t> input_;
    std::shared_ptr<GLTexture> inputTexture_;
    std::shared_ptr<FBOBase> output_;
    std::vector<float> landmarks_;
};

TEST_F(MakeupEffectTest, StylesAndStrengthsSwitchComponentsAndCachesKeepEveryStyle) {
    const fs::path root = fs::temp_directory_path() / "makeup_effect_styles";
    fs::remove_all(root);
    // A material's name is the component, two zeros and the style number: 1 gives lip001, 257
    // gives lip00257.
    fs::create_directories(root / "set" / "lip");
    fs::copy_file(kSamples + "/lip/lip001.png", root / "set" / "lip" / "lip001.png");
    fs::copy_file(kSamples + "/lip/lip001.txt", root / "set" / "lip" / "lip001.txt");
    // Style 257 shares the low byte of style 1 but is a different picture.
    fs::copy_file(kSamples + "/blush/blush001.png", root / "set" / "lip" / "lip00257.png");
    fs::copy_file(kSamples + "/lip/lip001.txt", root / "set" / "lip" / "lip00257.txt");
    fs::copy_file(kSamples + "/lip/lip001.png", root / "set" / "lip" / "lip002.png");  // no anchors

    set(keys::engine::kGroup, keys::engine::kMakeupRoot, root.string());
    set(keys::makeup::kGroup, keys::makeup::kResPath, std::string("/set"));
    set(keys::makeup::kGroup, "lipStrength", 1.f);
    struct Step {
        const char* name;
        int style;
        float strength;
        bool valid;
        // Entries in the texture cache after the step. A picture is kept even when its style
        // cannot be used: style 2 has no anchors, so the count goes from 2 to 3 while the
        // component is invalid. The steps with no strength or with a style of 0 or below load
        // nothing, and going back to style 1 finds it cached.
        size_t cachedImages;
    };
    const Step steps[] = {
        {"style 1", 1, 1.f, true, 1},          {"style 257", 257, 1.f, true, 2},
        {"no strength", 257, 0.f, false, 2},   {"style 0", 0, 1.f, false, 2},
        {"negative style", -3, 1.f, false, 2}, {"style without anchors", 2, 1.f, false, 3},
        {"style 1 again", 1, 0.5f, true, 3},
    };
    for (const Step& s : steps) {
        set(keys::makeup::kGroup, "lipStyle", s.style);
        set(keys::makeup::kGroup, "lipStrength", s.strength);
        effect_->UpdateParams();
        const MakeupComponentState* lip = effect_->component(kMakeupLip);
        EXPECT_EQ(lip->valid, s.valid) << s.name;
        EXPECT_EQ(lip->textures.size(), s.cachedImages) << s.name;
    }
    const MakeupComponentState* lip = effect_->component(kMakeupLip);
    // 257 & 255 is 1, so a cache keyed by the low byte would hand out one picture for both styles.
    // The two source pictures differ in width, which makes a mix-up visible here.
    EXPECT_NE(lip->textures.at(1)->width, lip->textures.at(257)->width);

    // Anchors added after a failed first load are not read again until Init.
    fs::copy_file(kSamples + "/lip/lip001.txt", root / "set" / "lip" / "lip002.txt");
    set(keys::makeup::kGroup, "lipStyle", 2);
    effect_->UpdateParams();
    EXPECT_FALSE(effect_->component(kMakeupLip)->valid);
    // A deleted image switches the style off at the next update.
    fs::remove(root / "set" / "lip" / "lip001.png");
    set(keys::makeup::kGroup, "lipStyle", 1);
    effect_->UpdateParams();
    // The texture of style 1 was cached by the steps above, so a cached texture alone does not
    // keep a style valid.
    EXPECT_FALSE(effect_->component(kMakeupLip)->valid);
    fs::remove_all(root);
}

TEST_F(MakeupEffectTest, OptionsFallBackAndTheRootIsConfined) {
    test::LogCapture log(true);
    allComponentsOn();
    set(keys::style_makeup::kGroup, keys::style_makeup::kStyleIntensity, 0.3f);
    set(keys::makeup_custom::kGroup, "lip_custom_factor", 0.5f);
    effect_->UpdateParams();
    EXPECT_FLOAT_EQ(effect_->styleIntensity(), 0.3f);
    EXPECT_FLOAT_EQ(effect_->component(kMakeupLip)->customFactor, 0.5f);

    unset(keys::style_makeup::kGroup, keys::style_makeup::kStyleIntensity);
    set(keys::makeup_custom::kGroup, "lip_custom_factor", -1.f);
    effect_->UpdateParams();
    EXPECT_FLOAT_EQ(effect_->styleIntensity(), 1.f) << "a removed intensity is 1 again";
    EXPECT_FLOAT_EQ(effect_->component(kMakeupLip)->customFactor, 0.5f) << "a factor of 0 or below keeps the last";
    EXPECT_TRUE(effect_->component(kMakeupLip)->valid);

    set(keys::makeup::kGroup, keys::makeup::kResPath, std::string("/../makeup"));
    effect_->UpdateParams();
    // This path leads out of the root and straight back to the same samples, so the files
    // themselves could be found. The refusal is about the way up in the path, and it switches the
    // components off instead of keeping the last good ones.
    EXPECT_TRUE(log.contains("refused"));
    for (const MakeupComponentInfo& info : makeupComponents()) {
        EXPECT_FALSE(effect_->component(info.id)->valid) << info.id;
    }

    unset(keys::makeup::kGroup, keys::makeup::kResPath);
    unset(keys::engine::kGroup, keys::engine::kMakeupRoot);
    set(keys::makeup::kGroup, "lipStyle", 1);
    effect_->UpdateParams();
    EXPECT_TRUE(log.contains("Makeup root is empty"));
    EXPECT_FALSE(effect_->component(kMakeupLip)->valid) << "an empty root changes nothing";
}

TEST_F(MakeupEffectTest, WithoutAFullFaceTheFramePassesThrough) {
    allComponentsOn();
    struct Case {
        const char* name;
        std::string text;
    };
    // 212 floats are the first 106 points. In the third case below the reading stops at the x
    // after these, so the complete set that follows does not count.
    const std::vector<float> first106(landmarks_.begin(), landmarks_.begin() + 212);
    const Case cases[] = {
        {"no landmark text", ""},
        {"the 106-point set only", test::landmarkText(first106)},
        {"text that stops being numbers", test::landmarkText(first106) + "x " + test::landmarkText(landmarks_)},
    };
    for (const Case& c : cases) {
        set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0], c.text);
        EXPECT_EQ(draw(), input_) << c.name;
    }
}

// The makeup scans its text: blanks between numbers that end the standard
// reading (and so the other face effects' faces) still give the whole face.
TEST_F(MakeupEffectTest, BlanksBetweenNumbersStillGiveTheWholeFace) {
    allComponentsOn();
    const std::vector<uint8_t> plain = draw();
    // Without this, two untouched frames would pass the comparison at the end.
    ASSERT_NE(plain, input_);
    std::string spaced = test::landmarkText(landmarks_);
    // Each insertion pushes the original blank from at to at + 2, so the search goes on at at + 3.
    // Starting earlier would find the same blank again and never finish.
    for (size_t at = spaced.find(' '); at != std::string::npos; at = spaced.find(' ', at + 3)) spaced.insert(at, " \n");
    set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0], spaced);
    EXPECT_EQ(draw(), plain);
}

TEST_F(MakeupEffectTest, CoveredFacesAreSkippedAndTheFirstVisibleOneIsMadeUp) {
    allComponentsOn();
    const std::string face = test::landmarkText(landmarks_);
    struct Case {
        const char* name;
        bool covered0, covered1;
        std::string face0, face1;
        bool changed;
    };
    // The cover flags decide which face is taken, not the presence of text. In the last row face 0
    // is not covered, so it is chosen and gives nothing, although face 1 has a complete text.
    const Case cases[] = {
        {"face 0", false, false, face, "", true},
        {"face 0 covered, face 1 visible", true, false, "", face, true},
        {"both covered", true, true, face, face, false},
        {"face 0 visible but without text", false, false, "", face, false},
    };
    for (const Case& c : cases) {
        set(keys::algorithm::kGroup, keys::algorithm::kCoverFlags[0], c.covered0);
        set(keys::algorithm::kGroup, keys::algorithm::kCoverFlags[1], c.covered1);
        set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0], c.face0);
        set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[1], c.face1);
        EXPECT_EQ(draw() != input_, c.changed) << c.name;
    }
}

TEST_F(MakeupEffectTest, ClosedEyeHidesThatEyesComponentsAndCoveredLipsStayBare) {
    allComponentsOn();
    std::vector<uint8_t> out = draw();
    // The order is checked as well as the contents: component 15 comes right after 1 and before 2.
    EXPECT_EQ(effect_->lastDrawList(), (std::vector<int>{1, 15, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_NE(test::pixelAt(out, kFrameWidth, kLipX, kLipY), test::pixelAt(input_, kFrameWidth, kLipX, kLipY));
    EXPECT_EQ(effect_->maskFBO()->width, 360);
    EXPECT_EQ(effect_->maskFBO()->height, 270);
    EXPECT_EQ(effect_->blurFBO()->width, 180);
    EXPECT_EQ(effect_->blurFBO()->height, 135);

    // Left lower lid onto the upper lid: that eye is closed.
    std::vector<float> closed = landmarks_;
    // Each lower-lid point k takes the height of the upper-lid point 22 - k across from it: 12
    // takes that of 10, 21 that of 1. The x values stay, and the corners, points 0 and 11, are not
    // touched. Point k of this eye is landmark 132 + k, and the + 1 picks its y.
    for (int k = 12; k <= 21; ++k) closed[static_cast<size_t>(2 * (132 + k) + 1)] = closed[2 * (132 + 22 - k) + 1];
    set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0], test::landmarkText(closed));
    draw();
    EXPECT_EQ(effect_->lastDrawList(), (std::vector<int>{1, 15, 2, 3, 4, 6, 8, 9, 10, 12, 14}));

    set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0], test::landmarkText(landmarks_));
    set(keys::algorithm::kGroup, keys::algorithm::kCoverFlags[2], true);
    out = draw();
    // The open eye was put back first, so the cover flag is the only change from the first draw.
    // Covered lips must keep the input value exactly.
    EXPECT_EQ(test::pixelAt(out, kFrameWidth, kLipX, kLipY), test::pixelAt(input_, kFrameWidth, kLipX, kLipY));
    EXPECT_NE(out, input_) << "the other components are drawn";
}

TEST_F(MakeupEffectTest, TheFrameThatUploadsAMaterialLooksLikeTheNext) {
    allComponentsOn();
    const std::vector<uint8_t> first = draw();
    EXPECT_TRUE(test::imagesNear(draw(), first, kFrameWidth, kFrameHeight, 0));
}

TEST_F(MakeupEffectTest, AnchorsThatDoNotMatchTheirRegionSkipOnlyTheirComponent) {
    const fs::path root = fs::temp_directory_path() / "makeup_effect_anchors";
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(kSamples, root, fs::copy_options::recursive);
    for (const char* side : {"left", "right"}) {
        fs::remove(root / "eyeshadow" / ("eyeshadowscreen" + std::string(side) + "001.png"));
    }
    // 21 anchors for a 22-point eye: no perspective fit.
    std::string anchors = test::readFile((root / "eyeshadow" / "eyeshadowleft001.txt").string());
    // Searching back from size - 2 skips the newline that ends the file and finds the one before
    // the last line; what follows it is erased. In a text of two lines of one letter each, 4
    // characters long, the search finds index 1 and leaves the first line with its newline.
    anchors.erase(anchors.rfind('\n', anchors.size() - 2) + 1);
    std::ofstream(root / "eyeshadow" / "eyeshadowleft001.txt", std::ios::binary | std::ios::trunc) << anchors;

    set(keys::makeup::kGroup, keys::makeup::kEnable, true);
    set(keys::engine::kGroup, keys::engine::kMakeupRoot, root.string());
    set(keys::makeup::kGroup, "shadowStyle", 1);
    set(keys::makeup::kGroup, "shadowStrength", 1.f);
    effect_->UpdateParams();
    const std::vector<uint8_t> out = draw();
    // The left component stays on the draw list although its anchors cannot be fitted, so the
    // pixels and not the list have to prove that it was skipped.
    EXPECT_EQ(effect_->lastDrawList(), (std::vector<int>{5, 6}));
    // Above the lids, where only the left (x < 135) or only the right eye's rectangle reaches (x > 146).
    int leftChanged = 0, rightChanged = 0;
    for (int y = 50; y < 64; ++y) {
        for (int x = 112; x < 170; ++x) {
            if (x >= 135 && x <= 146) continue;
            if (test::pixelAt(out, kFrameWidth, x, y) == test::pixelAt(input_, kFrameWidth, x, y)) continue;
            (x < 135 ? leftChanged : rightChanged)++;
        }
    }
    EXPECT_EQ(leftChanged, 0);
    EXPECT_GT(rightChanged, 20);
    fs::remove_all(root);
}

// A lip material that cannot be used leaves the lip out with one warning that
// names the file and the cause, however often the options are read again.
TEST_F(MakeupEffectTest, AnUnusableMaterialFileIsNamedOnce) {
    struct Case {
        const char* name;
        const char* file;
        const char* content;  // nullptr: the file is removed
        const char* cause;
    } cases[] = {
        {"no picture", "lip001.png", nullptr, "missing or not a regular file"},
        {"damaged picture", "lip001.png", "not a png", "not a PNG picture that decodes"},
        {"no anchors", "lip001.txt", nullptr, "missing or not a regular file"},
        {"anchors without numbers", "lip001.txt", "none here\n", "holds no anchor points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = fs::temp_directory_path() / "makeup_effect_unusable";
        fs::remove_all(root);
        fs::create_directories(root / "lip");
        // Both files are copied whole and then one is spoiled, so that the expected cause is the
        // only fault.
        for (const char* f : {"lip001.png", "lip001.txt"}) fs::copy_file(kSamples + "/lip/" + f, root / "lip" / f);
        const fs::path file = root / "lip" / c.file;
        if (c.content == nullptr) {
            fs::remove(file);
        } else {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        }
        // A fresh effect: each one reports a file once.
        effect_->Release();
        effect_ = makeEffect();
        test::LogCapture log(true);
        set(keys::makeup::kGroup, keys::makeup::kEnable, true);
        set(keys::engine::kGroup, keys::engine::kMakeupRoot, root.string());
        set(keys::makeup::kGroup, "lipStyle", 1);
        set(keys::makeup::kGroup, "lipStrength", 1.f);
        effect_->UpdateParams();
        set(keys::makeup::kGroup, "lipStrength", 0.5f);
        // The second update, with another strength, goes over the same unusable material again and
        // must not repeat the warning.
        effect_->UpdateParams();
        EXPECT_EQ(log.count("makeup component left out: " + file.string() + ": " + c.cause), 1u);
        fs::remove_all(root);
    }
}

TEST_F(MakeupEffectTest, AColourIndexOutsideItsTableKeepsTheMaterialColours) {
    set(keys::makeup::kGroup, keys::makeup::kEnable, true);
    set(keys::engine::kGroup, keys::engine::kMakeupRoot, kSamples);
    set(keys::makeup::kGroup, "lipStyle", 1);
    set(keys::makeup::kGroup, "lipStrength", 1.f);
    auto drawWithColour = [&](int colour) {
        set(keys::makeup::kGroup, "lipColor", colour);
        effect_->UpdateParams();
        return draw();
    };
    // Colour 0 leaves the material's own colours and is the reference. Index 5 is the last that
    // recolours; 6 and -1 lie outside the table and must give this result again, not that of the
    // nearest row.
    const std::vector<uint8_t> own = drawWithColour(0);
    EXPECT_NE(own, input_);
    EXPECT_NE(drawWithColour(5), own) << "the last row of the lip table";
    EXPECT_EQ(drawWithColour(6), own) << "one past the table";
    EXPECT_EQ(drawWithColour(-1), own);
}

TEST_F(MakeupEffectTest, ShowLandmarkDotsTheFaceSetGreenAndTheRestBlue) {
    allComponentsOn();
    set(keys::debug::kGroup, keys::debug::kShowLandmark, true);
    effect_->UpdateParams();
    const std::vector<uint8_t> out = draw();
    // Coordinates are cut to whole pixels, so a dot must cover the pixel its landmark falls in.
    // The expected values are pure colours although the components are on, so the dots have to lie
    // on top of the makeup.
    auto at = [&](size_t point) {
        return test::pixelAt(out, kFrameWidth, static_cast<int>(landmarks_[2 * point]),
                             static_cast<int>(landmarks_[2 * point + 1]));
    };
    EXPECT_EQ(at(0), (test::Pixel{0, 255, 0, 255})) << "contour end";
    EXPECT_EQ(at(16), (test::Pixel{0, 255, 0, 255})) << "chin";
    EXPECT_EQ(at(188), (test::Pixel{0, 0, 255, 255})) << "forehead outline";
}

TEST_F(MakeupEffectTest, ReadingTheTargetInPlaceGivesTheCopiedRectangleResult) {
    allComponentsOn();
    std::vector<float> closed = landmarks_;
    for (int k = 12; k <= 21; ++k) closed[static_cast<size_t>(2 * (132 + k) + 1)] = closed[2 * (132 + 22 - k) + 1];
    struct Case {
        const char* name;
        std::vector<float> face;
        bool lipCovered;
    };
    const Case cases[] = {
        {"every component", landmarks_, false},
        {"a listed component that draws nothing (covered lips)", landmarks_, true},
        {"a closed eye", closed, false},
    };
    for (const Case& c : cases) {
        set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0], test::landmarkText(c.face));
        set(keys::algorithm::kGroup, keys::algorithm::kCoverFlags[2], c.lipCovered);
        // Both ways of reading the target run on the same effect with the same face, and the
        // tolerance of 0 asks for identical pixels.
        effect_->readTargetInPlace = false;
        const std::vector<uint8_t> full = draw();
        effect_->readTargetInPlace = true;
        EXPECT_TRUE(test::imagesNear(full, draw(), kFrameWidth, kFrameHeight, 0)) << c.name;
    }
}

TEST_F(MakeupEffectTest, DisabledOrWithoutTargetDrawsNothing) {
    allComponentsOn();
    set(keys::makeup::kGroup, keys::makeup::kEnable, false);
    effect_->UpdateParams();
    // Each check puts right what the one before it took away, so that a status has a single cause.
    EXPECT_EQ(effect_->Draw(frame_), kVeNotReady);
    set(keys::makeup::kGroup, keys::makeup::kEnable, true);
    effect_->UpdateParams();
    EXPECT_EQ(effect_->Draw(nullptr), kVeBadArgument);
    effect_->SetOutputFBO(nullptr);
    EXPECT_EQ(effect_->Draw(frame_), kVeBadArgument);
    effect_->SetOutputFBO(output_);
    effect_->SetInputTexture(nullptr);
    EXPECT_EQ(effect_->Draw(frame_), kVeNotInitialized);
    effect_->SetInputTexture(inputTexture_);
    effect_->Release();
    // Enabled by hand, so that the draw gets past the disabled state, which has another status,
    // and reaches the released programs.
    effect_->SetEnable(true);
    EXPECT_EQ(effect_->Draw(frame_), kVeFailed) << "released programs";
}

}  // namespace
}  // namespace qel::video
