/*
 * Checks joinFilterPath against a real directory tree, because one of the escapes it must refuse
 * is a symbolic link and cannot be seen in the text of the name. The fixture builds the tree
 * before each test and hands the tests a root that ends in a slash. The tests then compare both
 * the returned verdict and the string written through the output argument.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "gpu_implement/gl/effect/filter_path.h"

namespace qel::video {
namespace {

namespace fs = std::filesystem;

class FilterPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's tree,
        // and remove_all clears what an aborted run with the same id left behind.
        base_ = fs::path(::testing::TempDir()) / ("filter_path_" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_ / "root" / "sub");
        fs::create_directories(base_ / "outside");
        std::ofstream(base_ / "outside" / "x.cube") << "LUT_3D_SIZE 2\n";
        // The target holds a real x.cube, so "escape/x.cube" names an existing file and contains
        // no parent segment. Refusing it takes resolving the link.
        fs::create_directory_symlink(base_ / "outside", base_ / "root" / "escape");
        root_ = (base_ / "root").string() + "/";
    }
    // remove_all deletes a symbolic link itself and does not follow it.
    void TearDown() override { fs::remove_all(base_); }

    fs::path base_;
    std::string root_;
};

TEST_F(FilterPathTest, NamesUnderTheRoot) {
    struct Case {
        const char* name;
        std::string root;
        std::string file;
        bool accepted;
    } cases[] = {
        {"plain name", root_, "a.cube", true},
        {"sub folder", root_, "sub/a.png", true},
        {"dot segment", root_, "./sub/./a.png", true},
        {"name that starts with two dots", root_, "..a.cube", true},
        {"parent segment", root_, "../outside/x.cube", false},
        {"parent segment inside", root_, "sub/../../outside/x.cube", false},
        {"parent segment with backslashes", root_, "sub\\..\\x.cube", false},
        {"absolute name", root_, (base_ / "outside" / "x.cube").string(), false},
        {"absolute with a backslash", root_, "\\x.cube", false},
        {"drive letter", root_, "C:x.cube", false},
        {"link out of the root", root_, "escape/x.cube", false},
        {"empty root is the working folder", "", "a.cube", true},
    };
    for (const Case& c : cases) {
        // The marker shows that a refused name leaves the caller's string alone.
        std::string out = "untouched";
        EXPECT_EQ(joinFilterPath(c.root, c.file, out), c.accepted) << c.name;
        EXPECT_EQ(out, c.accepted ? c.root + c.file : "untouched") << c.name;
    }
}

// The root text is followed directly by the name, so a root without a
// trailing separator is part of the file's name and keeps working.
TEST_F(FilterPathTest, RootWithoutSeparatorIsAPrefix) {
    const std::string root = (base_ / "root" / "f").string();
    std::string out;
    ASSERT_TRUE(joinFilterPath(root, "a.cube", out));
    EXPECT_EQ(out, root + "a.cube");
    // Joined to the prefix this reads root/f/../../outside/x.cube, which climbs out to the outside
    // folder.
    EXPECT_FALSE(joinFilterPath(root, "/../../outside/x.cube", out));
}

}  // namespace
}  // namespace qel::video
