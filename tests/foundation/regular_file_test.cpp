/*
 * Checks that opening and reading succeed for a plain file and are refused for folders, FIFOs,
 * devices, missing files and an empty path. The fixture builds one of each needed kind in a
 * scratch folder, and calls that could block on the FIFO go through callOnFifo.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fifo_call.h"
#include "util/regular_file.h"

namespace qel::video {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        dir_ = fs::path(::testing::TempDir()) / ("regular_file_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "folder");
        // The temporary stream closes at the end of this statement, so all 12 bytes are in the
        // file before a test reads it.
        std::ofstream(dir_ / "plain") << "twelve bytes";
        ASSERT_TRUE(test::makeFifo((dir_ / "fifo").string()));
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// Only a regular file opens; a FIFO would block the reader for ever and a
// device never ends.
TEST_F(RegularFileTest, OnlyRegularFilesOpen) {
    struct Case {
        std::string path;
        bool opens;
    } cases[] = {
        {path("plain"), true}, {path("folder"), false},  {path("fifo"), false},
        {"/dev/zero", false},  {path("missing"), false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(test::callOnFifo(path("fifo"), [&] { return canOpenRegularFile(c.path); }), c.opens);
    }
    const FilePtr file = openRegularFile(path("plain").c_str());
    ASSERT_TRUE(file);
    // Six zeroed bytes leave a terminator after the five that are read.
    char text[6] = {};
    EXPECT_EQ(std::fread(text, 1, 5, file.get()), 5u) << "reads block again as usual";
    EXPECT_STREQ(text, "twelv");
}

TEST_F(RegularFileTest, ReadsWholeFilesUpToTheLimit) {
    EXPECT_EQ(readRegularFile(path("plain"), 12), std::optional<std::string>("twelve bytes"));
    // The limit is inclusive: 12 bytes pass at 12, and at 11 the result is empty, not a shortened
    // text.
    EXPECT_FALSE(readRegularFile(path("plain"), 11));
    EXPECT_FALSE(test::callOnFifo(path("fifo"), [&] { return readRegularFile(path("fifo"), 100); }));
}

}  // namespace
}  // namespace qel::video
