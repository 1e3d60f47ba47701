// The keys each effect declares for a group are the texts hosts and material
// files write: the option checks and the option reference are built from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/parameter_json.h"
#include "gpu_implement/gl/effect/effect_color_enhance.h"
#include "gpu_implement/gl/effect/effect_gpu_beauty.h"
#include "gpu_implement/gl/effect/effect_gpu_face_shape.h"
#include "gpu_implement/gl/effect/effect_gpu_filter.h"
#include "gpu_implement/gl/effect/effect_lowlight_enhance.h"
#include "gpu_implement/gl/effect/effect_makeup.h"
#include "gpu_implement/gl/effect/effect_sharpen.h"

namespace qel::video {
namespace {

using KeysOf = std::vector<OptionKeyInfo> (*)(std::string_view);

// Keeps the declared order, so comparing the result checks the order of the keys as well as their
// names.
std::vector<std::string> namesOf(const std::vector<OptionKeyInfo>& keys) {
    std::vector<std::string> names;
    for (const OptionKeyInfo& key : keys) names.push_back(key.name);
    return names;
}

// Pins the exact key texts per effect and group. Several effects can share a group and each
// declares just the keys it reads itself: for style_makeup_option, makeup declares styleIntensity,
// while filter adds its three filter keys. A group that an effect does not read gives an empty
// list, as sharpen_option does for beauty. Renaming a key in an effect breaks existing input, and
// this table is what shows it.
TEST(EffectOptionKeys, EachEffectDeclaresTheWireKeysOfItsGroups) {
    const struct {
        const char* effect;
        KeysOf keysOf;
        const char* group;
        std::vector<std::string> keys;
    } cases[] = {
        {"beauty",
         &EffectGPUBeauty::optionKeys,
         "beauty_effect_option",
         {"enable", "smoothness", "lightness", "redness", "contrast", "sharpness", "contrast_strength", "noise_level"}},
        {"beauty",
         &EffectGPUBeauty::optionKeys,
         "face_buffing_option",
         {"eye_pouch", "brighten_eye", "nasolabial_fold", "whiten_teeth"}},
        {"beauty", &EffectGPUBeauty::optionKeys, "beauty_custom_option", {"brightness_factor", "auto_sharpness"}},
        {"beauty", &EffectGPUBeauty::optionKeys, "private_param", {"enable_fb"}},
        {"beauty", &EffectGPUBeauty::optionKeys, "debug_param", {"show_basicbeauty_facemask"}},
        {"beauty", &EffectGPUBeauty::optionKeys, "sharpen_option", {}},
        {"face_shape", &EffectGPUFaceShape::optionKeys, "face_shape_beauty_option", {"enable", "style", "intensity"}},
        {"face_shape", &EffectGPUFaceShape::optionKeys, "face_shape_area_option", {"area", "strength"}},
        {"face_shape",
         &EffectGPUFaceShape::optionKeys,
         "face_shape_custom_option",
         {"face_custom_factor", "eye_custom_factor", "nose_custom_factor", "mouth_custom_factor",
          "eyebrow_custom_factor"}},
        {"face_shape", &EffectGPUFaceShape::optionKeys, "debug_param", {"show_landmark"}},
        {"face_shape", &EffectGPUFaceShape::optionKeys, "beauty_effect_option", {}},
        {"makeup",
         &EffectMakeup::optionKeys,
         "makeup_options",
         {"enable_mu",  "resPath",       "browStyle",   "browColor",   "browStrength",   "lashStyle",
          "lashColor",  "lashStrength",  "shadowStyle", "shadowColor", "shadowStrength", "pupilStyle",
          "pupilColor", "pupilStrength", "blushStyle",  "blushColor",  "blushStrength",  "lipStyle",
          "lipColor",   "lipStrength",   "facialStyle", "facialColor", "facialStrength", "wocanStyle",
          "wocanColor", "wocanStrength"}},
        {"makeup",
         &EffectMakeup::optionKeys,
         "makeup_custom_option",
         {"brow_custom_factor", "shadow_custom_factor", "lash_custom_factor", "wocan_custom_factor",
          "pupil_custom_factor", "blush_custom_factor", "facial_custom_factor", "lip_custom_factor",
          "eye_close_threshold", "pupil_size_threshold", "lip_open_threshold"}},
        {"makeup", &EffectMakeup::optionKeys, "style_makeup_option", {"styleIntensity"}},
        {"makeup", &EffectMakeup::optionKeys, "debug_param", {"show_landmark"}},
        {"filter", &EffectGPUFilter::optionKeys, "filter_effect_option", {"enable", "path", "strength"}},
        {"filter",
         &EffectGPUFilter::optionKeys,
         "style_makeup_option",
         {"filterEnable", "filterPath", "filterStrength", "styleIntensity"}},
        {"colour_enhance",
         &EffectColorEnhance::optionKeys,
         "color_enhance_option",
         {"enable", "strength", "skinProtect"}},
        {"lowlight", &EffectLowlightEnhance::optionKeys, "lowlight_enhance_option", {"enable", "adaptive", "mode"}},
        {"sharpen",
         &EffectSharpen::optionKeys,
         "sharpen_option",
         {"enable", "sharpenLevel", "sharpenScale", "max_costtime", "uid"}},
    };
    for (const auto& c : cases) {
        // The vectors must match in length, spelling and order, so a key added to an effect has to
        // be added here at the same position.
        EXPECT_EQ(namesOf(c.keysOf(c.group)), c.keys) << c.effect << " " << c.group;
    }
}

// The defaults and ranges the reference shows are the effect's own.
TEST(EffectOptionKeys, BeautyRangesAndDefaults) {
    const auto keys = EffectGPUBeauty::optionKeys("beauty_effect_option");
    // The checks below pick keys by position, so the size is asserted before any indexing. The
    // order is the one listed in the table above: 1 is smoothness, 3 redness, 4 contrast and 7
    // noise_level.
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys[1].defaultText, "0.5");
    // The range is optional and must be asserted before it is dereferenced. noise_level shows that
    // a key may have none.
    ASSERT_TRUE(keys[1].range);
    EXPECT_EQ(keys[1].range->max, 1.0);
    ASSERT_TRUE(keys[3].range) << "redness";
    EXPECT_EQ(keys[3].range->max, 1.0);
    // Defaults are compared as text, in the form the reference prints them: an int key such as
    // contrast shows 1, without a decimal point.
    EXPECT_EQ(keys[4].defaultText, "1");
    EXPECT_FALSE(keys[7].range) << "noise_level";
}

// The value check passes exactly the values an effect reads as written: a
// whole number with a fraction part is stored as a float, which an int key
// reads as 0; 0 and 1 are bools the store reads as false and true.
TEST(EffectOptionKeys, TheValueCheckPassesWhatTheEffectReads) {
    const struct {
        // Each text holds exactly one member, because the loop looks at just the first one.
        const char* json;
        // fits is the verdict of the value check, and read is what the effect ends up with. They
        // are separate because a refused value can still be read as something: enable set to 2 is
        // refused, yet reads as true and so as 1.
        bool fits;
        // A double holds bool, int and float results alike, so one column serves keys of all three
        // types.
        double read;
    } cases[] = {
        {R"({"contrast": 2})", true, 2},     {R"({"contrast": 2.0})", false, 0},  {R"({"enable": 1})", true, 1},
        {R"({"enable": true})", true, 1},    {R"({"enable": 0})", true, 0},       {R"({"enable": 2})", false, 1},
        {R"({"smoothness": 1})", true, 1.0}, {R"({"sharpness": "1"})", false, 0},
    };
    const auto keys = EffectGPUBeauty::optionKeys("beauty_effect_option");
    for (const auto& c : cases) {
        rapidjson::Document doc;
        doc.Parse(c.json);
        ASSERT_TRUE(doc.IsObject()) << c.json;
        const auto& member = *doc.MemberBegin();
        const std::string name = member.name.GetString();
        // Finds the declaration by name. Reaching the end would mean that the table uses a key the
        // effect does not declare, so this is asserted before the iterator is dereferenced.
        const auto key = std::find_if(keys.begin(), keys.end(), [&](const OptionKeyInfo& k) { return k.name == name; });
        ASSERT_NE(key, keys.end()) << c.json;
        // An empty problem text means that the value fits.
        EXPECT_EQ(optionValueProblem(*key, member.value).empty(), c.fits) << c.json;

        // A new store for each case keeps values from earlier cases out of the reading.
        IEngineBase store;
        // From here the value takes the route of real input: the JSON group goes into the store,
        // and readGroup then fills the option struct from it. This shows that the verdict above
        // agrees with what the effect receives.
        parameter_json::storeGenericGroup(store, nullptr, "beauty_effect_option", doc);
        BeautyEffectOption read = BeautyEffectOption::kMaterialDefaults;
        // Contrast starts at 0, so the 2 expected in the first case can come from nowhere but the
        // store.
        read.contrast = 0;
        readGroup(store, "beauty_effect_option", read);
        // No case expects -1, so a name that none of the three lookups finds fails the comparison.
        double value = -1;
        // The name does not tell the type of the option, so each type is tried in turn; a null
        // result means there is no option of that name and type.
        if (const bool* b = findOption<bool>(read, name)) value = *b ? 1 : 0;
        if (const int32_t* i = findOption<int32_t>(read, name)) value = *i;
        if (const float* f = findOption<float>(read, name)) value = *f;
        EXPECT_EQ(value, c.read) << c.json;
    }
}

// The sharpen pass takes levels within 0..1, narrower than the 0..2 the
// extension passes on: the range is what the input checks report.
TEST(EffectOptionKeys, SharpenLevelRangeIsTheProgramsOne) {
    const auto keys = EffectSharpen::optionKeys("sharpen_option");
    // Positions follow the sharpen_option row of the key table: 1 is sharpenLevel and 3 is
    // max_costtime.
    ASSERT_EQ(keys.size(), 5u);
    ASSERT_TRUE(keys[1].range);
    EXPECT_EQ(keys[1].range->min, 0.0);
    // A level of 1.5 lies within what the extension passes on but above this maximum, so the input
    // checks have to report it.
    EXPECT_EQ(keys[1].range->max, 1.0);
    // sharpenLevel shows its default with a decimal point and max_costtime without one, so a
    // change in how either number is printed fails here too.
    EXPECT_EQ(keys[1].defaultText, "1.0");
    EXPECT_EQ(keys[3].defaultText, "20");
}

}  // namespace
}  // namespace qel::video
