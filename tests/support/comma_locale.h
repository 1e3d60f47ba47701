#pragma once

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale>
#include <string>

#include <gtest/gtest.h>

namespace qel::video::test {

// Runs each test under a comma-decimal locale, set for the C library and as
// the C++ global locale, the way a host may set it. The locale is generated
// once into a temporary folder when the system does not have it (the Debian
// package "locales" has its sources); a machine that cannot make it fails the
// test rather than skipping the case unseen.
class CommaLocaleTest : public ::testing::Test {
protected:
    static constexpr char kLocale[] = "de_DE.UTF-8";

    static void SetUpTestSuite() {
        if (std::setlocale(LC_ALL, kLocale) != nullptr) {
            std::setlocale(LC_ALL, "C");
            return;
        }
        folder_ = std::filesystem::temp_directory_path() / ("zelka_locale_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (folder_ / kLocale).string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) setenv("LOCPATH", folder_.c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (folder_.empty()) return;
        unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
    void SetUp() override {
        ASSERT_NE(std::setlocale(LC_ALL, kLocale), nullptr)
            << kLocale << " is missing and localedef could not make it (install the package locales)";
        std::locale::global(std::locale(kLocale));
        // The locale must really change what the C library and C++ streams read and write.
        char printed[16];
        std::snprintf(printed, sizeof(printed), "%.1f", 0.5);
        ASSERT_STREQ(printed, "0,5");
        ASSERT_EQ(std::strtof("0.5", nullptr), 0.0f);
        ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
    }
    void TearDown() override {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }

private:
    static inline std::filesystem::path folder_;
};

}  // namespace qel::video::test
