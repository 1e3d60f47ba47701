/*
 * Checks how a material root and a style folder are joined, and which file names the joined root
 * then gives out. The table test works on text alone. The fixture tests build a real tree in the
 * temporary directory, since a symbolic link leading elsewhere can't be recognised from its name.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "gpu_implement/gl/effect/makeup_material_path.h"

namespace qel::video {
namespace {

namespace fs = std::filesystem;

TEST(MakeupMaterialRoot, MaterialFoldersMayNotClimbOrNameADrive) {
    struct Case {
        const char* name;
        const char* root;
        const char* folder;
        bool accepted;
        const char* joined;
    };
    // The folder is appended as plain text and has to bring its own slash. Parent references count
    // as whole segments: "/style/.." is refused, while "/style..1/a.b" passes.
    const Case cases[] = {
        {"folder appended without separator", "/data/mk", "/style1", true, "/data/mk/style1"},
        {"root alone", "/data/mk/", "", true, "/data/mk/"},
        {"folder alone is the root", "", "/data/style1", true, "/data/style1"},
        {"parent segment", "/data/mk", "/../etc", false, ""},
        {"parent segment at the end", "/data/mk", "/style/..", false, ""},
        {"backslash parent segment", "/data/mk", "\\..\\etc", false, ""},
        {"parent segment without root", "", "/data/../etc", false, ""},
        {"drive letter", "/data/mk", "C:\\materials", false, ""},
        {"network share", "/data/mk", "\\\\host\\share", false, ""},
        {"double slash", "/data/mk", "//host/share", false, ""},
        {"dots inside a name are fine", "/data/mk", "/style..1/a.b", true, "/data/mk/style..1/a.b"},
    };
    for (const Case& c : cases) {
        MakeupMaterialRoot root;
        EXPECT_EQ(root.assign(c.root, c.folder), c.accepted) << c.name;
        EXPECT_EQ(root.joined(), c.joined) << c.name;
    }
}

class MakeupMaterialFiles : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("makeup_paths_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A tree left by an aborted run would make create_symlink throw, because the link would
        // already exist.
        fs::remove_all(base_);
        fs::create_directories(base_ / "root" / "style" / "blush");
        fs::create_directories(base_ / "outside" / "blush");
    }
    void TearDown() override { fs::remove_all(base_); }
    fs::path base_;
};

TEST_F(MakeupMaterialFiles, NamesTheStyleInDecimalUnderTheRoot) {
    MakeupMaterialRoot root;
    ASSERT_TRUE(root.assign((base_ / "root").string(), "/style"));
    // Ids are appended without padding, so 10 after blush00 gives blush0010.png. Neither file
    // exists on disk; a missing file still gets its name.
    const std::string prefix = (base_ / "root").string() + "/style/blush/blush00";
    EXPECT_EQ(root.materialFile("/blush/blush00", 10, ".png"), prefix + "10.png");
    EXPECT_EQ(root.materialFile("/blush/blush00", 257, ".txt"), prefix + "257.txt");
}

TEST_F(MakeupMaterialFiles, LinksAndSiblingsOutsideTheRootAreRefused) {
    fs::create_symlink(base_ / "outside" / "blush", base_ / "root" / "style" / "linked");
    // The refused name below leads to this real file, x1.png, so the refusal can't be put down to
    // a missing file.
    std::ofstream(base_ / "outside" / "blush" / "x1.png") << "png";
    MakeupMaterialRoot root;
    ASSERT_TRUE(root.assign((base_ / "root").string(), "/style"));
    EXPECT_FALSE(root.materialFile("/linked/x", 1, ".png")) << "a link leading out of the root";

    // Appended without a separator the folder names a sibling of the root.
    MakeupMaterialRoot sibling;
    // The text becomes .../rootsibling, which starts with the root's own text yet lies beside it.
    // assign() accepts this, and the refusal comes from materialFile().
    ASSERT_TRUE(sibling.assign((base_ / "root").string(), "sibling"));
    EXPECT_FALSE(sibling.materialFile("/blush/blush00", 1, ".png"));

    MakeupMaterialRoot empty;
    EXPECT_FALSE(empty.materialFile("/blush/blush00", 1, ".png"));
}

}  // namespace
}  // namespace qel::video
