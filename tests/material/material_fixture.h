/*
 * Gives the material tests a disposable directory, byte-exact file access and a way to make or
 * open enciphered node files. A test builds a material below a TempDir, lets the parser work on
 * it, then compares single files or a whole tree snapshot taken before and after. The cipher
 * helpers build the key from the same settings and identifier as the parser does, so their output
 * can stand in for a file on disk or check one the parser wrote.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "material/engine_material_parser.h"
#include "material/material_cipher.h"
#include "material_test_cipher.h"

namespace qel::video::test {

// A fresh directory below the test temporary directory, removed afterwards.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, hence the mutable buffer. If it fails,
        // path_ stays empty, which users must check before building paths on it.
        std::string pattern = ::testing::TempDir() + "zelka_material_XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec, where the other would throw
        // inside a destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Ends with a separator.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives nullopt, while an existing empty file gives an empty string.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry below a directory, with file contents and link targets.
inline std::map<std::string, std::string> snapshotTree(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        // Links are tested first because is_regular_file follows them and would record the
        // target's content instead.
        if (it->is_symlink()) {
            tree[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            tree[relative] = readFile(it->path().string()).value_or("?");
        } else {
            tree[relative] = "<dir>";
        }
    }
    return tree;
}

// The node text enciphered as the parser writes it.
inline std::string encipherNode(const std::string& text, const std::string& identifier,
                                const MaterialCipherSettings& settings = testCipherSettings()) {
    std::string padded = padMaterialText(text);
    AesContext context;
    aesInitContext(context, *makeMaterialKey(settings.keyTemplate, identifier), settings.iv);
    aesCbcEncrypt(context, reinterpret_cast<uint8_t*>(padded.data()), padded.size());
    return padded;
}

inline std::string decipherNode(std::string bytes, const std::string& identifier,
                                const MaterialCipherSettings& settings = testCipherSettings()) {
    AesContext context;
    aesInitContext(context, *makeMaterialKey(settings.keyTemplate, identifier), settings.iv);
    // Deciphering leaves the padding on, so compare the result with padMaterialText of the plain
    // text.
    EXPECT_TRUE(aesCbcDecrypt(context, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
}

}  // namespace qel::video::test
