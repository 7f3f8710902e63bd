#pragma once
// The install as a user makes it, for the tests that use what it put there.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/install/CommandLine.h"

namespace TestSupport {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// `cmake --install` of this build into a temporary prefix, which is then moved elsewhere (nothing
// in it may depend on where it was put); once for the suite: each test reads the prefix and makes
// what it builds beside it.
class TInstalledPrefixTest : public testing::Test {
protected:
    static inline fs::path Work;    // everything the suite makes, removed after
    static inline fs::path Prefix;  // where the install ends up, moved from where it was made

    static void SetUpTestSuite() {
        std::string Template = (fs::temp_directory_path() / "dowser-install-XXXXXX").string();
        ASSERT_NE(::mkdtemp(Template.data()), nullptr);
        Work = Template;
        fs::permissions(Work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);  // others run what is in it
        const fs::path Made = Work / "made";
        const TShellResult Install = Sh(std::string(CMAKE_COMMAND) + " --install " + Quote(BUILD_DIR) + " --prefix " + Quote(Made.string()));
        ASSERT_EQ(Install.Status, 0) << Install.Out;
        Prefix = Work / "moved" / "elsewhere";
        fs::create_directories(Prefix.parent_path());
        fs::rename(Made, Prefix);
    }
    static void TearDownTestSuite() {
        std::error_code Ignored;
        fs::remove_all(Work, Ignored);
    }
    void SetUp() override { ASSERT_TRUE(fs::is_directory(Prefix)) << "the install failed"; }
    static std::string Bin(const std::string& Program) { return (Prefix / "bin" / Program).string(); }

    // A directory of this test's own beside the prefix.
    fs::path Scratch(const std::string& Name) const {
        const fs::path P = Work / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + Name);
        fs::create_directories(P);
        return P;
    }
};

}  // namespace TestSupport
