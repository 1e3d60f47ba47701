// Materials applied to the exported engine and read back from it.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/effect_ids.h"
#include "facade/video_process_engine_impl.h"
#include "foundation/engine_logger.h"
#include "frame_desc.h"
#include "material/engine_material_parser.h"
#include "material_fixture.h"
#include "processing/native_render_engine.h"
#include "recording_observer.h"
#include "vistrel/i_video_process_engine.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// The nodes are separate bits joined with or. A value of 0 names no node and still loads the root
// of a material.
constexpr int kAllNodes = kNodeBeauty | kNodeMakeup | kNodeFilter;
constexpr int kTypeBool = 0, kTypeInt = 1, kTypeFloat = 2, kTypeDouble = 3, kTypeString = 4;

// The sample material in a temporary directory, with the sample makeup set in
// its makeup node as the makeup effect expects it.
std::string stageSample(const std::string& name, const std::string& into) {
    const std::string source = std::string(ZELKA_TEST_SOURCE_DIR) + "/samples/";
    // The slash at the end matters: tests append "beauty/" and the like straight to this path.
    const std::string target = into + name + "/";
    // Tests write saved files beside the configuration, so they work on a copy and leave the
    // samples as they are.
    fs::copy(source + "materials/" + name, target, fs::copy_options::recursive);
    // The set arrives with the makeup effect; the store does not depend on it.
    if (fs::exists(source + "makeup")) {
        // The target may already have a makeup directory with its own config.json. skip_existing
        // keeps that file; without it the copy would throw on meeting one.
        fs::copy(source + "makeup", target + "makeup", fs::copy_options::recursive | fs::copy_options::skip_existing);
    }
    return target;
}

// Gives each test a fresh engine, an observer that records its logs and a temporary directory.
// Tests act through the public interface and use impl_ where they need the material parser or the
// render engine behind it.
class MaterialEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.reset(createVideoProcessEngine(false));
        ASSERT_NE(engine_, nullptr);
        engine_->setObserver(&observer_);
        ASSERT_EQ(engine_->initialize(""), 0) << "no GL context (run under xvfb-run -a)";
        impl_ = dynamic_cast<VideoProcessEngineImpl*>(engine_.get());
        ASSERT_NE(impl_, nullptr);
        // The enciphered sample cannot be loaded without these settings; a test that wants the
        // refusal takes them away again.
        impl_->materialParser()->setCipherSettings(test::testCipherSettings());
    }
    void TearDown() override {
        // TearDown also runs after SetUp has failed, when there may be no engine.
        if (engine_) engine_->release();
        engine_.reset();
        // The logger outlives this fixture while observer_ ends with it. Its switches and observer
        // are reset so that a later test does not inherit them.
        EngineLogger* logger = EngineLogger::instance();
        logger->enabled = false;
        logger->forwardToObserver = false;
        logger->resetObserver(&observer_);
    }

    // The stored value as getEffectParameter writes it; "<absent>" when nothing is stored.
    std::string stored(const char* group, const char* key, int type) {
        std::string text;
        // Any non-zero result becomes "<absent>", so this alone does not tell a missing key from
        // another failure to read it.
        return engine_->getEffectParameter(group, key, type, &text) == 0 ? text : "<absent>";
    }
    // Reads a face area from the render engine under its id as text. The result is the area and
    // its strength, such as (101, 30), or (-1, -1) when no pair can be read there.
    std::pair<int, int> area(int id) {
        int key = 0, value = 0;
        if (!impl_->renderEngine()
                 ->GetParameter(keys::face_shape_area::kGroup, std::to_string(id))
                 .toPair(key, value)) {
            return {-1, -1};
        }
        return {key, value};
    }
    // Sends grey frames through the engine and stops at the first failure, returning its code. A
    // count of 0 returns 0 without touching the engine.
    int processFrames(int count) {
        const int w = 64, h = 48;
        // I420 needs one and a half bytes per pixel: 64 * 48 * 3 / 2 = 4608.
        std::vector<uint8_t> yuv(w * h * 3 / 2, 128);
        int r = 0;
        for (int i = 0; i < count && r == 0; ++i) {
            VideoFrameDesc desc = test::rawFrameDesc(
                yuv, w, h, 1, {kColourCodeUnset, kColourCodeUnset, kColourCodeUnset, kColourCodeUnset});
            r = engine_->processYUVFrame(&desc);
        }
        return r;
    }

    // A material with the given version and node texts under the temporary directory.
    std::string writeMaterial(const std::string& name, const std::string& version, const std::string& beauty,
                              const std::string& makeup = "{}", const std::string& filter = "{}") {
        // The root file points to three node directories, b, m and f, and each gets its own
        // config.json. The version and node texts go in as given, so the caller must pass valid
        // JSON; makeup and filter default to an empty object.
        const std::string dir = temp_.path() + name + "/";
        writeFile(dir + "config.json", R"({"engine_option": {"identifier": "m", "version": ")" + version +
                                           R"("}, "user_interface_option": {"b": "b", "m": "m", "f": "f"},
              "beauty_config": "b", "makeup_config": "m", "filter_config": "f"})");
        writeFile(dir + "b/config.json", beauty);
        writeFile(dir + "m/config.json", makeup);
        writeFile(dir + "f/config.json", filter);
        return dir;
    }

    // Members are destroyed from the last to the first, so the engine goes before the observer it
    // was given and the directory goes last.
    test::TempDir temp_;
    test::RecordingObserver observer_;
    std::unique_ptr<IVideoProcessEngine> engine_;
    // Points to the same object as engine_ and does not own it. It is not renewed when a test
    // replaces the engine, so area() must not be called after that.
    VideoProcessEngineImpl* impl_ = nullptr;
};

// One expected entry of the store: the type code to ask with and the text that should come back.
// Floats are written with six decimals, so 0.6 is expected as "0.600000".
struct StoredCase {
    const char* group;
    const char* key;
    int type;
    const char* text;
};

// What the sample material puts in the engine's store, group by group.
const StoredCase kSampleStore[] = {
    {"engine_option", "identifier", kTypeString, "zelka.sample.portrait"},
    {"engine_option", "version", kTypeString, "2.0.0"},
    {"engine_option", "aspect", kTypeString, "16:9"},
    {"engine_option", "preferred_fps", kTypeInt, "30"},
    {"engine_option", "performance_mode", kTypeInt, "0"},
    {"engine_option", "encrypted", kTypeBool, "<absent>"},
    {"beauty_effect_option", "enable", kTypeBool, "true"},
    {"beauty_effect_option", "smoothness", kTypeFloat, "0.600000"},
    {"beauty_effect_option", "lightness", kTypeFloat, "0.300000"},
    {"beauty_effect_option", "redness", kTypeFloat, "0.200000"},
    {"beauty_effect_option", "sharpness", kTypeFloat, "0.400000"},
    {"beauty_effect_option", "contrast_strength", kTypeFloat, "0.250000"},
    {"beauty_effect_option", "contrast", kTypeInt, "<absent>"},
    {"face_buffing_option", "eye_pouch", kTypeFloat, "0.300000"},
    {"face_buffing_option", "whiten_teeth", kTypeFloat, "0.400000"},
    {"face_shape_beauty_option", "enable", kTypeBool, "true"},
    {"face_shape_beauty_option", "style", kTypeInt, "1"},
    {"face_shape_beauty_option", "intensity", kTypeInt, "50"},
    {"beauty_custom_option", "auto_sharpness", kTypeBool, "true"},
    {"beauty_custom_option", "brightness_factor", kTypeFloat, "0.100000"},
    {"face_shape_custom_option", "eye_custom_factor", kTypeFloat, "0.800000"},
    {"face_shape_custom_option", "eyebrow_custom_factor", kTypeFloat, "1.000000"},
    {"makeup_options", "enable_mu", kTypeBool, "true"},
    {"makeup_options", "resPath", kTypeString, ""},
    {"makeup_options", "lipStyle", kTypeInt, "1"},
    {"makeup_options", "lipColor", kTypeInt, "2"},
    {"makeup_options", "lipStrength", kTypeFloat, "0.700000"},
    {"makeup_options", "wocanStyle", kTypeInt, "1"},
    {"makeup_options", "facialStrength", kTypeFloat, "0.400000"},
    {"style_makeup_option", "filterEnable", kTypeBool, "false"},
    {"style_makeup_option", "filterPath", kTypeString, ""},
    {"style_makeup_option", "styleIntensity", kTypeFloat, "0.900000"},
    {"makeup_custom_option", "blush_custom_factor", kTypeFloat, "0.900000"},
    {"makeup_custom_option", "lip_open_threshold", kTypeFloat, "0.002000"},
    {"filter_effect_option", "enable", kTypeBool, "true"},
    {"filter_effect_option", "path", kTypeString, "built_in_whiten_filter"},
    {"filter_effect_option", "strength", kTypeFloat, "0.700000"},
};

// MaterialEngineTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class SampleMaterialTest : public MaterialEngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SampleMaterialTest, SetEffectNodeFillsTheStoreAndFramesRun) {
    const std::string material = stageSample(GetParam(), temp_.path());
    ASSERT_EQ(engine_->setVideoEffects({kPublicBeauty, kPublicFaceShape, kPublicMakeup, kPublicFilter}), 0);
    // Frames run before the material is set, so it is applied to an engine already at work; the
    // three frames afterwards show that it still renders.
    ASSERT_EQ(processFrames(2), 0);
    ASSERT_EQ(engine_->setEffectNode(material.c_str(), kAllNodes, ""), 0);
    EXPECT_EQ(processFrames(3), 0);

    // The plain and the enciphered copy are held to this same table, so enciphering may not alter
    // a single listed value.
    for (const StoredCase& c : kSampleStore) {
        EXPECT_EQ(stored(c.group, c.key, c.type), c.text) << c.group << " / " << c.key;
    }
    // Applying a material also sets the roots: the material's own path as work_root and one
    // directory below it for each node.
    EXPECT_EQ(stored("engine_param", "work_root", kTypeString), material);
    EXPECT_EQ(stored("engine_param", "beauty_root", kTypeString), material + "beauty/");
    EXPECT_EQ(stored("engine_param", "makeup_root", kTypeString), material + "makeup/");
    EXPECT_EQ(stored("engine_param", "filter_root", kTypeString), material + "filter/");
    EXPECT_EQ(area(101), std::make_pair(101, 30));
    EXPECT_EQ(area(103), std::make_pair(103, 40));
    EXPECT_EQ(area(301), std::make_pair(301, 20));
    // Area 102 has no stored pair after the sample is applied, so the lookup falls back to (-1,
    // -1).
    EXPECT_EQ(area(102), std::make_pair(-1, -1));
}

INSTANTIATE_TEST_SUITE_P(Copies, SampleMaterialTest, ::testing::Values("portrait", "portrait_enciphered"));

// Guards the two sample directories against drifting apart: a change to a plain node has to be
// enciphered again into its copy.
TEST(SampleMaterial, EncipheredCopyMatchesThePlainOne) {
    const std::string samples = std::string(ZELKA_TEST_SOURCE_DIR) + "/samples/materials/";
    for (const char* node : {"beauty", "makeup", "filter"}) {
        const auto plain = readFile(samples + "portrait/" + node + "/config.json");
        const auto cipher = readFile(samples + "portrait_enciphered/" + node + "/config.json");
        ASSERT_TRUE(plain && cipher) << node;
        // Deciphering gives the text with its zero padding still attached, so the plain text is
        // padded before the comparison.
        EXPECT_EQ(test::decipherNode(*cipher, "zelka.sample.portrait"), padMaterialText(*plain)) << node;
    }
    auto root = readFile(samples + "portrait/config.json");
    const std::string plainFlag = R"("encrypted": false)";
    // The flag must be found first, because replace() throws when its position is npos.
    ASSERT_TRUE(root && root->find(plainFlag) != std::string::npos);
    // The root file stays readable in both copies. Turning this one flag must make them equal byte
    // for byte, spacing included.
    root->replace(root->find(plainFlag), plainFlag.size(), R"("encrypted": true)");
    EXPECT_EQ(readFile(samples + "portrait_enciphered/config.json"), root);
}

TEST_F(MaterialEngineTest, EncipheredMaterialWithoutSettingsIsRefused) {
    const std::string material = stageSample("portrait_enciphered", temp_.path());
    // Takes back the settings given in SetUp, which leaves the parser with nothing to decipher the
    // nodes with.
    impl_->materialParser()->setCipherSettings(std::nullopt);
    EXPECT_NE(engine_->setEffectNode(material.c_str(), kNodeBeauty, ""), 0);
    // "node: 1" in the message is the value of kNodeBeauty, and the path is repeated exactly as it
    // was passed in.
    EXPECT_EQ(
        observer_.countLogs(1, "[VideoProcess] setEffectNode failed, path: " + material + ", node: 1, template: "), 1);
    // The refused load has put nothing from the beauty node into the store.
    EXPECT_EQ(stored("beauty_effect_option", "enable", kTypeBool), "<absent>");
    EXPECT_EQ(engine_->setEffectNode(material.c_str(), 0, ""), 0) << "the plain root still loads";
}

// One key of the material at one version; the last field tells whether that key should be in the
// store once the material is applied.
struct GateCase {
    const char* name;
    const char* version;
    const char* group;
    const char* key;
    bool stored;
};

class MaterialVersionGateTest : public MaterialEngineTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(MaterialVersionGateTest, WritesTheKeysOfItsVersion) {
    const GateCase& c = GetParam();
    // The nodes are the same for each case and name every key in the table, so a missing key can
    // come only from the version.
    const std::string material = writeMaterial(
        "gated", c.version,
        R"({"beauty_effect_option": {"contrast": 3, "contrast_strength": 0.5}, "face_buffing_option": {"eye_pouch": 0.2}})",
        R"({"makeup_options": {"wocanStyle": 2, "facialStrength": 0.3, "lipStyle": 1}})");
    ASSERT_EQ(engine_->setEffectNode(material.c_str(), kAllNodes, ""), 0);
    std::string text;
    // Asks for text whatever the type of the value, since only its presence counts; the text
    // itself is not looked at.
    EXPECT_EQ(engine_->getEffectParameter(c.group, c.key, kTypeString, &text) == 0, c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaterialVersionGateTest,
    ::testing::Values(GateCase{"ContrastLevelV100", "1.0.0", "beauty_effect_option", "contrast", true},
                      GateCase{"ContrastStrengthV100", "1.0.0", "beauty_effect_option", "contrast_strength", false},
                      GateCase{"BuffingV100", "1.0.0", "face_buffing_option", "eye_pouch", false},
                      GateCase{"WocanV100", "1.0.0", "makeup_options", "wocanStyle", false},
                      GateCase{"FacialV100", "1.0.0", "makeup_options", "facialStrength", false},
                      GateCase{"UngatedV100", "1.0.0", "makeup_options", "lipStyle", true},
                      GateCase{"ContrastLevelV200", "2.0.0", "beauty_effect_option", "contrast", false},
                      GateCase{"ContrastStrengthV200", "2.0.0", "beauty_effect_option", "contrast_strength", true},
                      GateCase{"BuffingV200", "2.0.0", "face_buffing_option", "eye_pouch", true},
                      GateCase{"WocanV200", "2.0.0", "makeup_options", "wocanStyle", true},
                      GateCase{"FacialV1100", "1.10.0", "makeup_options", "facialStrength", true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(MaterialEngineTest, ApplyLeavesWhatTheMaterialDoesNotName) {
    const std::string material =
        writeMaterial("areas", "2.0.0",
                      R"({"face_shape_area_option": [{"area": 101, "strength": 30}, {"area": 102, "strength": 0},
                          {"area": 0, "strength": 5}]})",
                      R"({"filter_effect_option": {"enable": true, "path": "style.cube", "strength": 0.5}})");
    // Stores a strength for area 102 first, so that the material's zero for the same area has
    // something it could overwrite.
    ASSERT_EQ(engine_->setParameter("face_shape_area_option", R"({"area": 102, "strength": 9})"), 0);

    ASSERT_EQ(engine_->setEffectNode(material.c_str(), 0, ""), 0);
    EXPECT_EQ(stored("engine_option", "identifier", kTypeString), "m");
    EXPECT_EQ(stored("beauty_effect_option", "enable", kTypeBool), "<absent>") << "flags 0: engine groups only";

    // The filter node is left out on purpose, so a value in the filter group could come only from
    // the makeup node.
    ASSERT_EQ(engine_->setEffectNode(material.c_str(), kNodeBeauty | kNodeMakeup, ""), 0);
    EXPECT_EQ(area(101), std::make_pair(101, 30));
    EXPECT_EQ(area(102), std::make_pair(102, 9)) << "a zero strength leaves the stored area";
    // The entry for area 0 is passed over although its strength is 5.
    EXPECT_EQ(area(0), std::make_pair(-1, -1));
    // The makeup node's filter_effect_option lands in style_makeup_option under other names: path
    // becomes filterPath and enable becomes filterEnable.
    EXPECT_EQ(stored("style_makeup_option", "filterPath", kTypeString), "style.cube");
    EXPECT_EQ(stored("style_makeup_option", "filterEnable", kTypeBool), "true");
    EXPECT_EQ(stored("filter_effect_option", "path", kTypeString), "<absent>")
        << "the makeup node's filter never reaches the filter group";
}

// What a save should write at one version. Both flags concern values set through the engine after
// the material was loaded.
struct SyncCase {
    const char* name;
    const char* version;
    bool wocanSaved;  // "wocanStyle" 4 set through the engine reaches the saved file
    bool area107Saved;
};

class MaterialSyncTest : public MaterialEngineTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(MaterialSyncTest, SaveReadsTheEnginesValuesBack) {
    const SyncCase& c = GetParam();
    const std::string material =
        writeMaterial("sync", c.version,
                      R"({"beauty_effect_option": {"enable": true, "smoothness": 0.5, "lightness": 0.4},
            "face_shape_beauty_option": {"style": 3},
            "face_shape_area_option": [{"area": 101, "strength": 30}]})",
                      R"({"makeup_options": {"wocanStyle": 2}, "filter_effect_option": {"path": "a.cube"}})",
                      R"({"filter_effect_option": {"enable": true, "path": "f.cube"}})");
    // The material must be loaded before it can be saved; a save with nothing loaded returns -9.
    ASSERT_EQ(engine_->setEffectNode(material.c_str(), kAllNodes, ""), 0);

    ASSERT_EQ(engine_->setEffectParameter("beauty_effect_option", "smoothness", "0.25", kTypeFloat), 0);
    // Stored on purpose under a type other than the one the saved field has: a double for a float
    // here, a float for an int in the next call.
    ASSERT_EQ(engine_->setEffectParameter("beauty_effect_option", "lightness", "0.5", kTypeDouble), 0);
    ASSERT_EQ(engine_->setEffectParameter("face_shape_beauty_option", "style", "2.0", kTypeFloat), 0);
    ASSERT_EQ(engine_->setEffectParameter("beauty_custom_option", "brightness_factor", "0.75", kTypeFloat), 0);
    ASSERT_EQ(engine_->setParameter("makeup_options", R"({"wocanStyle": 4})"), 0);
    // The material does not name areas 103 and 107, so the save has to find them in the engine,
    // not in its own list.
    ASSERT_EQ(engine_->setParameter("face_shape_area_option", R"({"area": 103, "strength": 40})"), 0);
    ASSERT_EQ(engine_->setParameter("face_shape_area_option", R"({"area": 107, "strength": 12})"), 0);
    ASSERT_EQ(engine_->setEffectParameter("style_makeup_option", "filterPath", "b.cube", kTypeString), 0);
    ASSERT_EQ(engine_->setEffectParameter("filter_effect_option", "strength", "0.6", kTypeFloat), 0);
    ASSERT_EQ(engine_->saveEffectNodeConfig(material.c_str(), kAllNodes), 0);

    // The second argument serves to name the type to parse into; its value is replaced by what the
    // file holds. A parse error is reported by itself, so default values do not pass for saved
    // ones.
    const auto read = [&](const std::string& file, auto node) {
        const auto text = readFile(material + file);
        EXPECT_TRUE(text) << file;
        ReflectorContext context;
        node = fromJsonText<decltype(node)>(text->data(), text->size(), &context);
        EXPECT_FALSE(context.failed()) << file;
        return node;
    };
    const BeautyNodeConfig beauty = read("b/saved.json", BeautyNodeConfig{});
    // 0.25 has an exact binary form, so comparing floats for equality holds after the trip through
    // text.
    EXPECT_EQ(beauty.beautyEffectOption.smoothness, 0.25f);
    EXPECT_TRUE(beauty.beautyEffectOption.enable);
    // The mismatch gives 0, neither the 0.5 just set nor the 0.4 from the material. The style
    // below likewise becomes 0, not 2 or 3.
    EXPECT_EQ(beauty.beautyEffectOption.lightness, 0.0f) << "a double in the store reads as no float";
    EXPECT_EQ(beauty.faceShapeBeautyOption.style, 0) << "a float in the store reads as no int";
    // Area 101 comes from the material and 103 from the engine, in rising order of area. 107 joins
    // them at 2.0.0 and is left out at 1.0.0.
    std::vector<FaceShapeAreaOption> areas = {{101, 30}, {103, 40}};
    if (c.area107Saved) areas.push_back({107, 12});
    EXPECT_EQ(beauty.faceShapeAreaOption, areas);

    const MakeupNodeConfig makeup = read("m/saved.json", MakeupNodeConfig{});
    // At 1.0.0 the engine's 4 is not taken over and the saved file keeps the material's own 2.
    EXPECT_EQ(makeup.makeupOptions.wocanStyle, c.wocanSaved ? 4 : 2);
    // The filter path of the makeup node is read back from filterPath in style_makeup_option, the
    // reverse of what applying does.
    EXPECT_EQ(makeup.filterEffectOption.path, "b.cube");
    // Enable and path come back as the material set them, and the strength is the one set through
    // the engine.
    EXPECT_EQ(read("f/saved.json", FilterNodeConfig{}).filterEffectOption, (FilterEffectOption{true, "f.cube", 0.6f}));
    // The custom factors belong to the material as a whole, so this one is found in the root's
    // saved file and not in the beauty node's.
    EXPECT_EQ(read("saved.json", MaterialRootConfig{}).beautyCustomOption.brightnessFactor, 0.75f);

    // A fresh engine starts from what was saved.
    engine_->release();
    engine_.reset(createVideoProcessEngine(false));
    ASSERT_EQ(engine_->initialize(""), 0);
    ASSERT_EQ(engine_->setEffectNode(material.c_str(), kAllNodes, ""), 0);
    // config.json still says 0.5, so 0.25 shows that saved.json is preferred when both are there.
    EXPECT_EQ(stored("beauty_effect_option", "smoothness", kTypeFloat), "0.250000");
    EXPECT_EQ(stored("style_makeup_option", "filterPath", kTypeString), "b.cube");
}

INSTANTIATE_TEST_SUITE_P(Versions, MaterialSyncTest,
                         ::testing::Values(SyncCase{"V100", "1.0.0", false, false},
                                           SyncCase{"V200", "2.0.0", true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MaterialEngineTest, RemoveDisablesAndResetRestores) {
    const std::string material = stageSample("portrait", temp_.path());
    ASSERT_EQ(engine_->setEffectNode(material.c_str(), kAllNodes, ""), 0);
    // Removing a node does not erase its keys: enable turns false and path becomes an empty text,
    // which stored() reports differently from "<absent>".
    ASSERT_EQ(engine_->removeEffectNode(material.c_str(), kNodeFilter), 0);
    EXPECT_EQ(stored("filter_effect_option", "enable", kTypeBool), "false");
    EXPECT_EQ(stored("filter_effect_option", "path", kTypeString), "");
    EXPECT_EQ(stored("beauty_effect_option", "enable", kTypeBool), "true") << "other nodes stay";

    // Saves a value unlike the material's, so the reset below has a saved file to set aside.
    ASSERT_EQ(engine_->setEffectParameter("beauty_effect_option", "smoothness", "0.1", kTypeFloat), 0);
    ASSERT_EQ(engine_->saveEffectNodeConfig(material.c_str(), kAllNodes), 0);
    ASSERT_TRUE(fs::exists(material + "beauty/saved.json"));
    // The filter node is included because it was removed above; reloading it turns enable back to
    // true.
    ASSERT_EQ(engine_->resetEffectNodeConfig(material.c_str(), kNodeBeauty | kNodeFilter), 0);
    // 0.6 is the material's own value, read from config.json again in place of the saved 0.1.
    EXPECT_EQ(stored("beauty_effect_option", "smoothness", kTypeFloat), "0.600000");
    EXPECT_EQ(stored("filter_effect_option", "enable", kTypeBool), "true");
    // The saved values are kept under another name, where the next load does not pick them up.
    EXPECT_TRUE(fs::exists(material + "beauty/saved.cache"));
    EXPECT_FALSE(fs::exists(material + "beauty/saved.json"));
}

TEST_F(MaterialEngineTest, FailuresAreToldToTheObserver) {
    const std::string material = stageSample("portrait", temp_.path());
    // This resolves to the material's own directory, yet a path with ".." in it is refused with
    // -6.
    const std::string sneaky = material + "beauty/..";
    // Taken before the failing calls and compared after them: none of them may create, change or
    // delete a file.
    const auto before = test::snapshotTree(temp_.path());
    EXPECT_EQ(engine_->setEffectNode(sneaky.c_str(), kNodeBeauty, "t"), -6);
    EXPECT_EQ(observer_.countLogs(1, "[VideoProcess] setEffectNode failed, path: " + sneaky + ", node: 1, template: t"),
              1);
    // The path is good this time, but the load above was refused, so there is nothing to save.
    EXPECT_EQ(engine_->saveEffectNodeConfig(material.c_str(), kNodeBeauty), -9) << "nothing loaded";
    EXPECT_EQ(observer_.countLogs(1, "[VideoProcess] saveEffectNodeConfig failed, path: " + material + ", node: 1"), 1);
    EXPECT_EQ(engine_->removeEffectNode(material.c_str(), kNodeBeauty), -9);
    EXPECT_EQ(observer_.countLogs(1, "[VideoProcess] removeEffectNode failed, path: " + material + ", node: 1"), 1);
    EXPECT_EQ(engine_->resetEffectNodeConfig(sneaky.c_str(), kNodeBeauty), -6);
    // A reset first sets the saved file aside and then reloads. Both steps are tried and each
    // reports its own failure, so one call leaves two messages.
    EXPECT_EQ(
        observer_.countLogs(1, "[VideoProcess] resetEffectNodeConfig cache failed, path: " + sneaky + ", node: 1"), 1);
    EXPECT_EQ(
        observer_.countLogs(1, "[VideoProcess] resetEffectNodeConfig reload failed, path: " + sneaky + ", node: 1"), 1);
    // A null path gives the same code as a refused one.
    EXPECT_EQ(engine_->setEffectNode(nullptr, kNodeBeauty, ""), -6);
    EXPECT_EQ(test::snapshotTree(temp_.path()), before);

    std::unique_ptr<IVideoProcessEngine> uninitialised(createVideoProcessEngine(false));
    // The path is valid, so -3 can come only from the missing initialize(). The save below also
    // gives -3 and not -9, so this check comes before the one for a loaded material.
    EXPECT_EQ(uninitialised->setEffectNode(material.c_str(), kNodeBeauty, ""), -3);
    EXPECT_EQ(uninitialised->saveEffectNodeConfig(material.c_str(), kNodeBeauty), -3);
}

}  // namespace
}  // namespace qel::video
