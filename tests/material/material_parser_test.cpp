/*
 * Exercises the material parser against real files: each fixture test writes a small material into
 * a temporary directory, loads it, and then checks the configuration in memory, the return code,
 * the log and the tree on disk. The root file names the node directories, the mask selects the
 * nodes to handle, and in each directory saved.json is tried before config.json. Save, remove and
 * reset act on the material loaded before, so a load comes first wherever they should succeed. In
 * these tests 0 is success, -1 a failed read, parse or write, -6 a refused path, and -9 a node
 * without a directory or a material that is not the loaded one.
 */
#include "material/engine_material_parser.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "material_fixture.h"

namespace qel::video {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Goes into the root text and into the key of the enciphered nodes. Both must use the same value
// or the parser derives another key.
constexpr const char* kIdentifier = "zelka.test.material";

// extraInterface is spliced in right after the "blank" entry, so it must start with a comma, as in
// , "escape": "link". The name "blank" maps to an empty directory on purpose: it is a known
// template name that selects nothing.
std::string rootText(bool encrypted, const std::string& version = "2.0.0", const std::string& extraInterface = "") {
    return std::string(R"({"engine_option": {"identifier": ")") + kIdentifier + R"(", "version": ")" + version +
           R"(", "encrypted": )" + (encrypted ? "true" : "false") +
           R"(}, "user_interface_option": {"beauty": "nodes/beauty", "makeup": "nodes/makeup",
               "filter": "nodes/filter", "night": "nodes/night", "blank": "")" +
           extraInterface + R"(}, "beauty_config": "beauty", "makeup_config": "makeup", "filter_config": "filter"})";
}

constexpr const char* kBeautyText = R"({"beauty_effect_option": {"enable": true, "smoothness": 0.5}})";
constexpr const char* kMakeupText = R"({"makeup_options": {"enable_mu": true, "lipStyle": 1}})";
constexpr const char* kFilterText =
    R"({"filter_effect_option": {"enable": true, "path": "built_in_whiten_filter", "strength": 0.7}})";
// One directory that a template selects for every node.
constexpr const char* kNightText = R"({"beauty_effect_option": {"smoothness": 0.9},
    "makeup_options": {"lipStyle": 2}, "filter_effect_option": {"path": "night.cube"}})";

class MaterialParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty());
        // Ends with a separator because the tests append file names to it directly.
        material_ = temp_.path() + "material/";
        parser_.setCipherSettings(test::testCipherSettings());
    }

    // The root is written plain in both modes and only the node files are enciphered. The
    // encrypted flag in the root must agree with the form of the nodes, which is why one argument
    // drives both.
    void writeMaterial(bool encrypted, const std::string& version = "2.0.0") {
        writeFile(material_ + "config.json", rootText(encrypted, version));
        const auto node = [&](const std::string& text) {
            return encrypted ? test::encipherNode(text, kIdentifier) : text;
        };
        writeFile(material_ + "nodes/beauty/config.json", node(kBeautyText));
        writeFile(material_ + "nodes/makeup/config.json", node(kMakeupText));
        writeFile(material_ + "nodes/filter/config.json", node(kFilterText));
        writeFile(material_ + "nodes/night/config.json", node(kNightText));
    }

    test::TempDir temp_;
    std::string material_;
    EngineMaterialParser parser_;
};

// The expected numbers are those of the text with its dots dropped: "1.10.0" becomes 1100 and
// "2.1" becomes 21. They therefore do not order like versions, as 2.0.0 gives 200, less than
// 1.10.0. Leading space and one sign are accepted and trailing letters ignored, while text with no
// leading number, or one too large for an int, gives no value.
TEST(MaterialVersion, Numbers) {
    const struct {
        const char* text;
        std::optional<int> number;
    } cases[] = {{"2.0.0", 200}, {"1.0.0", 100}, {"1.10.0", 1100},   {"2.1", 21}, {" 3", 3},
                 {"+4", 4},      {"-1.0", -10},  {"3a", 3},          {"a1", {}},  {"", {}},
                 {"...", {}},    {"+-1", {}},    {"99999999999", {}}};
    for (const auto& c : cases) EXPECT_EQ(materialVersionNumber(c.text), c.number) << '"' << c.text << '"';
}

TEST(MaterialPaths, NormalisingAndConfinement) {
    EXPECT_EQ(normaliseDirectoryPath("C:/m"), "C:/m/");
    EXPECT_EQ(normaliseDirectoryPath("C:/m/"), "C:/m/");
    // A closing backslash counts as a separator too, so no slash is added. The empty path stays
    // empty, since adding a slash would turn it into the file system root.
    EXPECT_EQ(normaliseDirectoryPath("C:\\m\\"), "C:\\m\\");
    EXPECT_EQ(normaliseDirectoryPath(""), "");
    // Two dots are refused only as a whole segment, so "a..b" and "..a" are ordinary names.
    for (const char* ok : {"nodes/beauty", "beauty", "a..b/c", "..a", "./x"})
        EXPECT_TRUE(isConfinedRelativePath(ok)) << ok;
    // Both slash kinds separate segments, whatever the platform. "a/.." is refused although it
    // would end up inside, and "c:x" because a drive prefix makes it more than a relative path.
    for (const char* bad : {"../x", "a/../../x", "..", "a/..", "..\\x", "a\\..\\b", "/abs", "\\abs", "C:/x", "c:x"}) {
        EXPECT_FALSE(isConfinedRelativePath(bad)) << bad;
    }
    // Looks for parent segments only and accepts an absolute path, because the material's own
    // directory is normally given as one.
    EXPECT_TRUE(hasNoParentSegment("/abs/material/"));
    EXPECT_FALSE(hasNoParentSegment("/abs/../material/"));
}

TEST_F(MaterialParserTest, LoadsTheRootAndTheSelectedNodes) {
    writeMaterial(false);
    // The path is passed without its closing separator, and the parser is expected to store it
    // with one.
    ASSERT_EQ(parser_.loadEffectNodeAtPath(temp_.path() + "material", kNodeBeauty | kNodeFilter, ""), 0);
    EXPECT_EQ(parser_.materialPath(), material_);
    EXPECT_EQ(parser_.versionNumber(), 200);
    EXPECT_TRUE(parser_.beautyConfig().beautyEffectOption.enable);
    EXPECT_EQ(parser_.beautyConfig().beautyEffectOption.smoothness, 0.5f);
    EXPECT_EQ(parser_.filterConfig().filterEffectOption.path, "built_in_whiten_filter");
    EXPECT_EQ(parser_.makeupConfig(), MakeupNodeConfig{}) << "not selected";
}

// The number read tells which file was used: 0.25 stands only in saved.json and 0.5 only in
// config.json. A saved file that is empty or holds nothing but zero bytes counts as absent.
TEST_F(MaterialParserTest, SavedFileWinsOverConfigUnlessUnusable) {
    writeMaterial(false);
    const std::string savedBeauty = R"({"beauty_effect_option": {"smoothness": 0.25}})";
    const struct {
        const char* name;
        std::optional<std::string> saved;  // none: no file
        float smoothness;
    } cases[] = {{"Saved", savedBeauty, 0.25f},
                 {"EmptySaved", std::string(), 0.5f},
                 {"ZeroBytesOnly", std::string(4, '\0'), 0.5f},
                 {"NoSaved", std::nullopt, 0.5f}};
    for (const auto& c : cases) {
        // A new parser for each case, so that a value left from the case before cannot pass for a
        // loaded one.
        EngineMaterialParser parser;
        // Clears the file of the previous case. When there is none, fs::remove just returns false.
        fs::remove(material_ + "nodes/beauty/saved.json");
        if (c.saved) writeFile(material_ + "nodes/beauty/saved.json", *c.saved);
        ASSERT_EQ(parser.loadEffectNodeAtPath(material_, kNodeBeauty, ""), 0) << c.name;
        EXPECT_EQ(parser.beautyConfig().beautyEffectOption.smoothness, c.smoothness) << c.name;
    }
}

TEST_F(MaterialParserTest, RootRejections) {
    writeMaterial(false);
    // A mask of 0 loads the root and no node. It makes this material the current one, which the
    // rejected roots below must not replace.
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, 0, ""), 0);
    const struct {
        const char* name;
        std::string root;
        // An empty string means that only the return code is checked, not the message.
        const char* log;
    } cases[] = {
        {"NoIdentifier", R"({"engine_option": {"version": "1.0.0"}})", "reject unknown root config"},
        {"NoVersion", R"({"engine_option": {"identifier": "x"}})", "reject unknown root config"},
        {"NotJson", "{", "reject unknown root config"},
        {"Mismatch", R"({"engine_option": {"identifier": "x", "version": "1.0.0", "encrypted": 1}})",
         "root config struct deserialize failed"},
        {"VersionWithoutNumber", R"({"engine_option": {"identifier": "x", "version": "v2"}})", ""},
    };
    for (const auto& c : cases) {
        // Each case gets its own directory, so the path the parser must not take over differs from
        // material_.
        const std::string other = temp_.path() + c.name + "/";
        writeFile(other + "config.json", c.root);
        test::LogCapture logs(true);
        EXPECT_EQ(parser_.loadEffectNodeAtPath(other, 0, ""), -1) << c.name;
        if (*c.log != '\0') {
            EXPECT_TRUE(logs.contains(c.log)) << c.name;
        }
        EXPECT_EQ(parser_.materialPath(), material_) << c.name << ": the previous material stays";
    }
    test::LogCapture logs(true);
    EXPECT_EQ(parser_.loadEffectNodeAtPath(temp_.path() + "missing/", 0, ""), -1);
    EXPECT_TRUE(logs.contains("loadConfigAtPath, no valid config file at path: "));
    EXPECT_TRUE(logs.contains("loadEffectNodeAtPath, load root config failed"));
}

TEST_F(MaterialParserTest, NodeWithoutDirectoryStopsTheLoad) {
    writeMaterial(false);
    // "none" has no entry in user_interface_option, so the beauty node has a name but no
    // directory. Beauty is handled first, and the makeup node after it would load without trouble,
    // which makes its untouched defaults proof that the load stopped.
    writeFile(material_ + "config.json",
              R"({"engine_option": {"identifier": "x", "version": "1.0.0"},
                  "user_interface_option": {"makeup": "nodes/makeup"}, "beauty_config": "none", "makeup_config": "makeup"})");
    test::LogCapture logs(true);
    EXPECT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty | kNodeMakeup | kNodeFilter, ""), -9);
    EXPECT_TRUE(logs.contains("loadEffectNodeAtPath, cannot find node<beauty_config> path"));
    EXPECT_EQ(parser_.makeupConfig(), MakeupNodeConfig{}) << "nodes after the failing one are not loaded";
}

TEST_F(MaterialParserTest, NodeWithAMismatchKeepsItsConfiguration) {
    writeMaterial(false);
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty, ""), 0);
    // "enable" is a string where a bool belongs. The file is readable JSON, so unlike an empty
    // saved file it does not make the parser fall back to config.json: the load fails and the
    // values from the first load stay.
    writeFile(material_ + "nodes/beauty/saved.json", R"({"beauty_effect_option": {"enable": "yes"}})");
    EXPECT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty, ""), -1);
    EXPECT_TRUE(parser_.beautyConfig().beautyEffectOption.enable);
}

TEST_F(MaterialParserTest, TemplateSelectsOneDirectoryForEveryNode) {
    writeMaterial(false);
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty | kNodeMakeup | kNodeFilter, "night"), 0);
    EXPECT_EQ(parser_.beautyConfig().beautyEffectOption.smoothness, 0.9f);
    EXPECT_EQ(parser_.makeupConfig().makeupOptions.lipStyle, 2);
    EXPECT_EQ(parser_.filterConfig().filterEffectOption.path, "night.cube");
    // The template name also replaces the node names in the root held in memory, so a later save
    // writes "night" as the choice of each node.
    EXPECT_EQ(parser_.rootConfig().beautyConfig, "night");
    EXPECT_EQ(parser_.rootConfig().makeupConfig, "night");
    EXPECT_EQ(parser_.rootConfig().filterConfig, "night");

    EngineMaterialParser other;
    // Three ways to select nothing: no name, a name with an empty directory, and a name the root
    // does not list. None is an error.
    for (const char* name : {"", "blank", "unknown"}) {
        ASSERT_EQ(other.loadEffectNodeAtPath(material_, kNodeBeauty, name), 0) << name;
        EXPECT_EQ(other.beautyConfig().beautyEffectOption.smoothness, 0.5f) << name;
        EXPECT_EQ(other.rootConfig().beautyConfig, "beauty")
            << "a template that names no directory leaves the node's own name in force";
    }
}

TEST_F(MaterialParserTest, SaveWritesRootAndNodesAndReadsBack) {
    writeMaterial(false);
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty | kNodeMakeup | kNodeFilter, ""), 0);
    ASSERT_EQ(parser_.saveEffectNodeConfigAtPath(material_, kNodeBeauty | kNodeFilter), 0);
    const auto rootSaved = readFile(material_ + "saved.json");
    ASSERT_TRUE(rootSaved);
    // The file must match the serialised configuration byte for byte, so a change of JSON
    // formatting in only one of the two places shows up here.
    EXPECT_EQ(*rootSaved, toJsonText(parser_.rootConfig()));
    EXPECT_EQ(readFile(material_ + "nodes/beauty/saved.json"), toJsonText(parser_.beautyConfig()));
    EXPECT_EQ(readFile(material_ + "nodes/filter/saved.json"), toJsonText(parser_.filterConfig()));
    EXPECT_FALSE(fs::exists(material_ + "nodes/makeup/saved.json"));
    // Nothing but the targets is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(material_ + "nodes/beauty"), fs::directory_iterator()), 2);

    // A second parser has only the files to go by, so equal configurations prove that the saved
    // text carries every compared field.
    EngineMaterialParser reader;
    ASSERT_EQ(reader.loadEffectNodeAtPath(material_, kNodeBeauty | kNodeFilter, ""), 0);
    EXPECT_EQ(reader.beautyConfig(), parser_.beautyConfig());
    EXPECT_EQ(reader.filterConfig(), parser_.filterConfig());
}

TEST_F(MaterialParserTest, SavedFilesKeepTheirPermissions) {
    writeMaterial(false);
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty, ""), 0);
    writeFile(material_ + "saved.json", "old");
    // Mode 0640 differs from the 0644 expected of a new file below, so the test can tell a kept
    // mode from a default one. Saving puts a new file in place of the old, and the mode has to be
    // carried over for this to hold.
    fs::permissions(material_ + "saved.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(parser_.saveEffectNodeConfigAtPath(material_, kNodeBeauty), 0);
    EXPECT_EQ(fs::status(material_ + "saved.json").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::status(material_ + "nodes/beauty/saved.json").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
        << "a new file is readable by all";
}

TEST_F(MaterialParserTest, SaveNamesTheLoadedMaterialOnly) {
    writeMaterial(false);
    // Before a load the parser's own path is empty, so "" matches it. Save still fails for want of
    // a directory, whereas remove only resets memory and succeeds.
    EXPECT_EQ(parser_.saveEffectNodeConfigAtPath("", kNodeBeauty), -9) << "nothing loaded: nowhere to save";
    EXPECT_EQ(parser_.removeEffectNodeAtPath("", kNodeBeauty), 0);
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty, ""), 0);
    const auto before = test::snapshotTree(temp_.path());
    // The path differs from the loaded one, so the call is refused before anything is written or
    // reset. The snapshot and the beauty values check both halves of that.
    EXPECT_EQ(parser_.saveEffectNodeConfigAtPath(temp_.path() + "other", kNodeBeauty), -9);
    EXPECT_EQ(parser_.removeEffectNodeAtPath(temp_.path() + "other", kNodeBeauty), -9);
    EXPECT_EQ(test::snapshotTree(temp_.path()), before);
    EXPECT_TRUE(parser_.beautyConfig().beautyEffectOption.enable);
}

TEST_F(MaterialParserTest, SaveOfSeveralNodesFailsWhenOneFails) {
    writeMaterial(false);
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty | kNodeMakeup, ""), 0);
    // Saving does not create a missing node directory, so the write of the beauty node fails while
    // the root and the makeup node can still be written. Load behaves the other way and stops at
    // the first failing node.
    fs::remove_all(material_ + "nodes/beauty");
    test::LogCapture logs(true);
    EXPECT_EQ(parser_.saveEffectNodeConfigAtPath(material_, kNodeBeauty | kNodeMakeup), -1);
    EXPECT_TRUE(logs.contains("internalSaveEffectNodeConfig, write file operation failed: " + material_ +
                              "nodes/beauty/saved.json"));
    EXPECT_EQ(readFile(material_ + "nodes/makeup/saved.json"), toJsonText(parser_.makeupConfig()))
        << "the nodes after a failing one are still written";
}

TEST_F(MaterialParserTest, InterruptedSaveLeavesTheOldFile) {
    writeMaterial(false);
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty, ""), 0);
    const std::string old = R"({"beauty_effect_option": {"smoothness": 0.5}})";
    writeFile(material_ + "saved.json", "old root");
    writeFile(material_ + "nodes/beauty/saved.json", old);
    int renames = 0;
    // Takes the place of the last step of a write, moving the finished temporary file over the
    // target. Returning false imitates a save cut off just before the new content becomes visible.
    parser_.setRenameFile([&](const std::string&, const std::string&) {
        ++renames;
        return false;
    });
    const auto before = test::snapshotTree(temp_.path());
    EXPECT_EQ(parser_.saveEffectNodeConfigAtPath(material_, kNodeBeauty), -1);
    EXPECT_EQ(renames, 1) << "the root is written first; nothing goes on without it";
    EXPECT_EQ(test::snapshotTree(temp_.path()), before) << "old files intact, no temporary file left";

    // With the root through, the node's rename is the one that never happens.
    parser_.setRenameFile([&](const std::string& from, const std::string& to) {
        if (to.find("nodes/beauty") != std::string::npos) return false;
        return std::rename(from.c_str(), to.c_str()) == 0;
    });
    EXPECT_EQ(parser_.saveEffectNodeConfigAtPath(material_, kNodeBeauty), -1);
    EXPECT_EQ(readFile(material_ + "nodes/beauty/saved.json"), old);
    // A save is atomic for each file, not for the set: the root is already new while the node
    // still holds its old text.
    EXPECT_EQ(readFile(material_ + "saved.json"), toJsonText(parser_.rootConfig()));
}

TEST_F(MaterialParserTest, ResetMovesSavedFilesAsideAndReloadsConfig) {
    writeMaterial(false);
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty, ""), 0);
    // A reset without saved files is a success, so callers need not check for them first.
    EXPECT_EQ(parser_.cacheEffectNodeConfigAtPath(material_, kNodeBeauty), 0) << "nothing saved: nothing to move";

    // This text is not JSON, yet the load below returns 0 and finds the beauty node, so an
    // unusable saved root does not block a material that has a good config.json.
    writeFile(material_ + "saved.json", "root saved");
    // Older cache files are in place to check that the move replaces them. Only the latest saved
    // state is kept.
    writeFile(material_ + "saved.cache", "older root");
    writeFile(material_ + "nodes/beauty/saved.json", R"({"beauty_effect_option": {"smoothness": 0.25}})");
    writeFile(material_ + "nodes/beauty/saved.cache", "older node");
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty, ""), 0);
    EXPECT_EQ(parser_.beautyConfig().beautyEffectOption.smoothness, 0.25f);

    ASSERT_EQ(parser_.cacheEffectNodeConfigAtPath(material_, kNodeBeauty), 0);
    EXPECT_FALSE(fs::exists(material_ + "saved.json"));
    EXPECT_EQ(readFile(material_ + "saved.cache"), "root saved");
    EXPECT_EQ(readFile(material_ + "nodes/beauty/saved.cache"), R"({"beauty_effect_option": {"smoothness": 0.25}})");
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty, ""), 0);
    // With saved.json out of the way the node comes from config.json again, so the value goes from
    // 0.25 back to 0.5.
    EXPECT_EQ(parser_.beautyConfig().beautyEffectOption.smoothness, 0.5f);
}

TEST_F(MaterialParserTest, RemoveResetsNodesInMemoryAndSaveWritesThem) {
    writeMaterial(false);
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeFilter | kNodeMakeup, ""), 0);
    const auto before = test::snapshotTree(temp_.path());
    ASSERT_EQ(parser_.removeEffectNodeAtPath(material_, kNodeFilter), 0);
    // The reset lives in memory until the next save; a load before that would bring the old values
    // back from disk.
    EXPECT_EQ(test::snapshotTree(temp_.path()), before) << "remove touches no file";
    EXPECT_EQ(parser_.filterConfig(), FilterNodeConfig{});
    EXPECT_TRUE(parser_.makeupConfig().makeupOptions.enableMu);
    ASSERT_EQ(parser_.saveEffectNodeConfigAtPath(material_, kNodeFilter), 0);
    const auto saved = readFile(material_ + "nodes/filter/saved.json");
    ASSERT_TRUE(saved);
    // Defaults must be written out, not left out. The searches include the space after the colon
    // and the commas, so they also depend on the layout of the JSON text and on strength being the
    // last field of its section.
    EXPECT_NE(saved->find(R"("enable": false,)"), std::string::npos);
    EXPECT_NE(saved->find(R"("path": "",)"), std::string::npos);
    EXPECT_NE(saved->find(R"("strength": 0.0)"), std::string::npos);
}

TEST_F(MaterialParserTest, EncipheredMaterialRoundTrip) {
    writeMaterial(true);
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty | kNodeMakeup | kNodeFilter, ""), 0);
    EXPECT_TRUE(parser_.encrypted());
    EXPECT_EQ(parser_.beautyConfig().beautyEffectOption.smoothness, 0.5f);
    EXPECT_EQ(parser_.filterConfig().filterEffectOption.strength, 0.7f);

    ASSERT_EQ(parser_.saveEffectNodeConfigAtPath(material_, kNodeBeauty), 0);
    const auto cipher = readFile(material_ + "nodes/beauty/saved.json");
    ASSERT_TRUE(cipher);
    const std::string plain = toJsonText(parser_.beautyConfig());
    // Padding adds 1 to 16 bytes, never none. A text of 30 bytes gives 30 + 16 - 14 = 32, and one
    // of 32 bytes, already whole blocks, gives 32 + 16 - 0 = 48.
    EXPECT_EQ(cipher->size(), plain.size() + 16 - plain.size() % 16);
    // Holds because the initialisation vector is fixed by the settings and the key by the template
    // and identifier. A random vector for each save would break this comparison.
    EXPECT_EQ(*cipher, test::encipherNode(plain, kIdentifier)) << "the same text enciphers to the same bytes";
    EXPECT_EQ(test::decipherNode(*cipher, kIdentifier), padMaterialText(plain));
    // The root carries the identifier that goes into the key and the flag that says the nodes are
    // enciphered, so it has to be readable before any node can be opened.
    EXPECT_EQ(readFile(material_ + "saved.json"), toJsonText(parser_.rootConfig())) << "the root stays plain";

    // The reader needs the same settings as the writer, since nothing in the material supplies the
    // key template or the vector.
    EngineMaterialParser reader;
    reader.setCipherSettings(test::testCipherSettings());
    ASSERT_EQ(reader.loadEffectNodeAtPath(material_, kNodeBeauty, ""), 0);
    EXPECT_EQ(reader.beautyConfig(), parser_.beautyConfig());
}

TEST_F(MaterialParserTest, EncipheredMaterialFailures) {
    writeMaterial(true);
    {
        EngineMaterialParser noSettings;
        // Set explicitly, so the case does not depend on what settings a new parser starts with.
        noSettings.setCipherSettings(std::nullopt);
        test::LogCapture logs(true);
        EXPECT_EQ(noSettings.loadEffectNodeAtPath(material_, kNodeBeauty, ""), -1);
        EXPECT_TRUE(logs.contains("decrypt config file failed: " + material_ +
                                  "nodes/beauty/config.json, this deployment has no usable cipher settings"));
        EXPECT_EQ(noSettings.beautyConfig(), BeautyNodeConfig{});
        // The root alone loads without settings because it is plain. This gives the parser a
        // current material, so the save below fails for lack of a cipher and not for lack of a
        // directory.
        ASSERT_EQ(noSettings.loadEffectNodeAtPath(material_, 0, ""), 0);
        EXPECT_EQ(noSettings.saveEffectNodeConfigAtPath(material_, kNodeBeauty), -1);
        EXPECT_FALSE(fs::exists(material_ + "nodes/beauty/saved.json")) << "no plain text where cipher belongs";
    }
    {
        // A damaged saved file is refused without reading past it; config.json still loads.
        writeFile(material_ + "nodes/beauty/saved.json", test::encipherNode(kBeautyText, kIdentifier) + "x");
        // The extra "x" makes the file one byte longer than whole blocks, which CBC cannot
        // decipher. As a saved file it is skipped with a message.
        test::LogCapture logs(true);
        EngineMaterialParser parser;
        parser.setCipherSettings(test::testCipherSettings());
        ASSERT_EQ(parser.loadEffectNodeAtPath(material_, kNodeBeauty, ""), 0);
        EXPECT_TRUE(logs.contains("is not a whole number of blocks"));
        EXPECT_EQ(parser.beautyConfig().beautyEffectOption.smoothness, 0.5f);
        fs::remove(material_ + "nodes/beauty/saved.json");
    }
    {
        // Another deployment's key, or a plain file of whole blocks, is not JSON:
        // defaults, no failure. A plain file of another size is damaged.
        std::string plain = kFilterText;
        // Pads with spaces to a multiple of 16, at least one and at most 16. The file then passes
        // the size check and fails only later, as text.
        plain.append(16 - plain.size() % 16, ' ');
        writeFile(material_ + "nodes/filter/config.json", plain);
        EngineMaterialParser parser;
        MaterialCipherSettings other = test::testCipherSettings();
        // In CBC the vector is combined by XOR with the first block only, so one changed bit
        // alters one character: the opening '{' (0x7B) becomes 'z' (0x7A). The rest deciphers
        // correctly, yet the text is no longer JSON.
        other.iv[0] ^= 1;
        parser.setCipherSettings(other);
        test::LogCapture logs(true);
        ASSERT_EQ(parser.loadEffectNodeAtPath(material_, kNodeBeauty | kNodeFilter, ""), 0);
        EXPECT_EQ(parser.filterConfig(), FilterNodeConfig{});
        EXPECT_NE(parser.beautyConfig().beautyEffectOption.smoothness, 0.5f);
        EXPECT_TRUE(logs.contains("[Rapidjson Reflector], parseJsonDocFromString error: "));
        // One more byte breaks the block size. With no saved file to turn to, config.json is the
        // last candidate and the load fails, unlike the whole-block case above that gives
        // defaults.
        writeFile(material_ + "nodes/filter/config.json", plain + "\n");
        EXPECT_EQ(parser.loadEffectNodeAtPath(material_, kNodeFilter, ""), -1);
    }
}

// A material that names paths outside itself is refused before any file is
// read, written, moved or deleted.
struct EscapeCase {
    const char* name;
    // Written as it stands inside JSON, so each backslash is doubled. "@abs" is a marker for the
    // absolute path of the outside directory, which is known only once the test runs.
    const char* directory;  // the node directory the root names
};

// Joins the material fixture with the parameter interface, so the cases reuse writeMaterial and
// the temporary directory.
class MaterialConfinementTest : public MaterialParserTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(MaterialConfinementTest, NodeDirectoriesStayInsideTheMaterial) {
    writeMaterial(false);
    // The outside directory holds valid beauty files under both names. If the parser followed the
    // escape, the load would succeed and beautyConfig would differ from its defaults.
    writeFile(temp_.path() + "outside/config.json", kBeautyText);
    writeFile(temp_.path() + "outside/saved.json", kBeautyText);
    // The link's name is an ordinary relative path, so only resolving it on disk shows that it
    // leads out.
    fs::create_directory_symlink(temp_.path() + "outside", material_ + "link");
    const std::string escape =
        GetParam().directory == std::string("@abs") ? temp_.path() + "outside" : GetParam().directory;
    writeFile(material_ + "config.json", rootText(false, "2.0.0", R"(, "escape": ")" + escape + R"(")"));
    // A root that lists a bad directory still loads. The directory is judged when a node is about
    // to use it, and here makeup uses its own.
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeMakeup, ""), 0);

    test::LogCapture logs(true);
    EXPECT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty, "escape"), -6);
    std::string named = escape;  // as the material's JSON text unescapes it
    // Halves each doubled backslash to get the path as it appears in the log. Every pass removes
    // one character, so the loop ends.
    for (size_t at; (at = named.find("\\\\")) != std::string::npos;) named.erase(at, 1);
    EXPECT_TRUE(logs.contains("material node directory refused, it leaves the material directory: " + named));
    EXPECT_EQ(parser_.beautyConfig(), BeautyNodeConfig{});

    // Through the saved root, save and reset meet the same directory.
    const std::string rootWithEscape = R"({"engine_option": {"identifier": "x", "version": "1.0.0"},
        "user_interface_option": {"escape": ")" +
                                       escape + R"("}, "beauty_config": "escape"})";
    // Here the root itself chooses "escape" for the beauty node, since save and reset take no
    // template name. As saved.json it is read ahead of config.json.
    writeFile(material_ + "saved.json", rootWithEscape);
    EngineMaterialParser other;
    ASSERT_EQ(other.loadEffectNodeAtPath(material_, 0, ""), 0);
    // Taken after the load, so that later differences come from save and reset alone.
    const auto withRoot = test::snapshotTree(temp_.path());
    EXPECT_EQ(other.saveEffectNodeConfigAtPath(material_, kNodeBeauty), -6);
    EXPECT_EQ(other.cacheEffectNodeConfigAtPath(material_, kNodeBeauty), -6);
    const auto after = test::snapshotTree(temp_.path());
    for (const auto& [path, content] : withRoot) {
        // rfind with position 0 matches only at the start of the path. Save writes the root before
        // it reaches the node, and reset moves it to saved.cache, so these entries may change
        // although both calls are refused.
        if (path.rfind("material/saved", 0) == 0) continue;  // the root's own files may move
        EXPECT_EQ(after.count(path), 1u) << path;
        if (after.count(path)) {
            EXPECT_EQ(after.at(path), content) << path;
        }
    }
    // The first loop finds lost or changed entries; this one finds added ones, such as a
    // saved.cache or a temporary file in the outside directory.
    for (const auto& [path, content] : after) {
        EXPECT_TRUE(path.rfind("material/saved", 0) == 0 || withRoot.count(path)) << "new entry " << path;
    }
}

// The first three cases and the drive letter are refused by their text and need no such directory
// to exist. The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Names, MaterialConfinementTest,
                         ::testing::Values(EscapeCase{"ParentSegment", "../outside"},
                                           EscapeCase{"InnerParentSegment", "nodes/../../outside"},
                                           EscapeCase{"BackslashParent", "nodes\\\\..\\\\..\\\\outside"},
                                           EscapeCase{"Absolute", "@abs"}, EscapeCase{"DriveLetter", "C:/outside"},
                                           EscapeCase{"SymbolicLinkOut", "link"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MaterialParserTest, MaterialPathsWithParentSegmentsAreRefused) {
    writeMaterial(false);
    // The path resolves to the material itself, so the refusal rests on the ".." segment and not
    // on where it leads.
    const std::string sneaky = material_ + "nodes/../";
    const auto before = test::snapshotTree(temp_.path());
    test::LogCapture logs(true);
    EXPECT_EQ(parser_.loadEffectNodeAtPath(sneaky, kNodeBeauty, ""), -6);
    EXPECT_EQ(parser_.saveEffectNodeConfigAtPath(sneaky, kNodeBeauty), -6);
    EXPECT_EQ(parser_.cacheEffectNodeConfigAtPath(sneaky, kNodeBeauty), -6);
    EXPECT_EQ(parser_.removeEffectNodeAtPath(sneaky, kNodeBeauty), -6);
    // One message for each of the four calls. Remove is among them although it touches no file, so
    // the path check comes before the work of every entry point.
    EXPECT_EQ(logs.count("material path refused, it holds a \"..\" segment"), 4u);
    EXPECT_EQ(test::snapshotTree(temp_.path()), before);
    // A refused load must not leave its path behind as the current material.
    EXPECT_EQ(parser_.materialPath(), "");
}

TEST_F(MaterialParserTest, FilesLinkedOutOfTheMaterialAreNotRead) {
    writeMaterial(false);
    writeFile(temp_.path() + "outside.json", R"({"beauty_effect_option": {"smoothness": 0.125}})");
    // The node directory is in order here and only the file in it is a link, so the check on
    // directories is not enough and each file has to be resolved as well.
    fs::create_symlink(temp_.path() + "outside.json", material_ + "nodes/beauty/saved.json");
    test::LogCapture logs(true);
    ASSERT_EQ(parser_.loadEffectNodeAtPath(material_, kNodeBeauty, ""), 0);
    EXPECT_TRUE(logs.contains("config file refused, it resolves outside the material directory"));
    // 0.125 stands only in the outside file, so it would give away a followed link. The refused
    // file is treated like an absent one, and the load goes on.
    EXPECT_EQ(parser_.beautyConfig().beautyEffectOption.smoothness, 0.5f) << "config.json is read instead";
}

}  // namespace
}  // namespace qel::video
