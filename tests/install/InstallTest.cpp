// The install, as a user makes and uses it: `cmake --install` of this build into a temporary
// prefix, which is then moved elsewhere (nothing in it may depend on where it was put), and the
// programs run and the README's example built from there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/install/CommandLine.h"

namespace {

namespace fs = std::filesystem;

using TestSupport::Quote;
using TestSupport::Sh;
using TResult = TestSupport::TShellResult;

std::string ReadFile(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// The first fenced block of the README in Language (```cpp ... ```).
std::string ReadmeBlock(const std::string& Language) {
    const std::string Readme = ReadFile(fs::path(SOURCE_DIR) / "README.md");
    const std::string Fence = "```" + Language + "\n";
    const size_t Start = Readme.find(Fence);
    if (Start == std::string::npos) return "";
    const size_t Body = Start + Fence.size();
    const size_t End = Readme.find("```", Body);
    return End == std::string::npos ? "" : Readme.substr(Body, End - Body);
}

void Replace(std::string& S, const std::string& From, const std::string& To) {
    for (size_t At = S.find(From); At != std::string::npos; At = S.find(From, At + To.size())) S.replace(At, From.size(), To);
}

class InstallTest : public testing::Test {
protected:
    fs::path Work;    // everything the test makes, removed after
    fs::path Prefix;  // where the install ends up, moved from where it was made

    void SetUp() override {
        std::string Template = (fs::temp_directory_path() / "dowser-install-XXXXXX").string();
        ASSERT_NE(::mkdtemp(Template.data()), nullptr);
        Work = Template;
        fs::permissions(Work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);  // others run what is in it
        const fs::path Made = Work / "made";
        const TResult Install = Sh(std::string(CMAKE_COMMAND) + " --install " + Quote(BUILD_DIR) + " --prefix " + Quote(Made.string()));
        ASSERT_EQ(Install.Status, 0) << Install.Out;
        Prefix = Work / "moved" / "elsewhere";
        fs::create_directories(Prefix.parent_path());
        fs::rename(Made, Prefix);
    }
    void TearDown() override {
        std::error_code Ignored;
        fs::remove_all(Work, Ignored);
    }
    std::string Bin(const std::string& Program) const { return (Prefix / "bin" / Program).string(); }
};

TEST_F(InstallTest, PutsEverythingUnderThePrefixAndNothingPointsBack) {
    for (const char* File : {"bin/dowser", "bin/ide", "bin/pickdir", "lib/libvcl30.so", "lib/libVCLX30.so",
                             "lib/DowserPackage.so", "lib/libdowser_search.a", "lib/libdowser_rtl.a",
                             "include/dowser/search/Dowser.h", "include/dowser/platform/rtl/MainThreadQueue.h",
                             "lib/cmake/Dowser/DowserConfig.cmake", "lib/cmake/Dowser/DowserConfigVersion.cmake"})
        EXPECT_TRUE(fs::is_regular_file(Prefix / File)) << File << " is not installed";
    // Neither the build tree nor the place the install was made may be named anywhere in it.
    for (const auto& Entry : fs::recursive_directory_iterator(Prefix)) {
        if (!Entry.is_regular_file()) continue;
        const std::string Text = ReadFile(Entry.path());
        EXPECT_EQ(Text.find((Work / "made").string()), std::string::npos) << Entry.path() << " names where it was installed";
        if (Entry.path().extension() == ".cmake") {
            EXPECT_EQ(Text.find(BUILD_DIR), std::string::npos) << Entry.path() << " names the build tree";
        }
    }
    for (const std::string& File : {Bin("ide"), Bin("pickdir"), (Prefix / "lib/libVCLX30.so").string(),
                                    (Prefix / "lib/DowserPackage.so").string()}) {
        const TResult Dynamic = Sh("readelf -d " + Quote(File));
        ASSERT_EQ(Dynamic.Status, 0) << Dynamic.Out;
        EXPECT_NE(Dynamic.Out.find("[$ORIGIN/../lib]"), std::string::npos) << File << "\n" << Dynamic.Out;
        EXPECT_EQ(Dynamic.Out.find(BUILD_DIR), std::string::npos) << File << " looks for libraries in the build tree";
    }
}

TEST_F(InstallTest, TheInstalledProgramsRunFromWhereverThePrefixIs) {
    const TResult Packages = Sh(Bin("ide") + " packages");
    ASSERT_EQ(Packages.Status, 0) << Packages.Out;
    EXPECT_TRUE(Packages.Out.starts_with("DowserPackage\t" + (Prefix / "lib/DowserPackage.so").string() + "\n")) << Packages.Out;
    EXPECT_NE(Packages.Out.find("  Description: Third Party Dowser Component\n"), std::string::npos) << Packages.Out;
    const TResult Palette = Sh(Bin("ide") + " palette");
    EXPECT_EQ(Palette.Out, "Third Party\n  TDowser\tDowserPackage\tbitmap\n");
    // --package still loads another package instead.
    const TResult Other = Sh(Bin("ide") + " --package " + Quote(std::string(FIXTURE_DIR) + "/GizmoPackage.so") + " packages");
    EXPECT_EQ(Other.Status, 0) << Other.Out;
    EXPECT_TRUE(Other.Out.starts_with("GizmoPackage\t")) << Other.Out;
    EXPECT_EQ(Other.Out.find("DowserPackage"), std::string::npos) << Other.Out;

    const fs::path Tree = Work / "tree";
    fs::create_directories(Tree / "sub");
    std::ofstream(Tree / "sub" / "found.txt") << "x";
    std::ofstream(Tree / "sub" / "not.log") << "x";
    const TResult Finder = Sh(Bin("dowser") + " -r " + Quote(Tree.string()) + " '*.txt'");
    EXPECT_EQ(Finder.Status, 0);
    EXPECT_EQ(Finder.Out, (Tree / "sub" / "found.txt").string() + "\n");
    EXPECT_EQ(Sh(Bin("pickdir") + " --version").Status, 0);

    // Another user runs them as well.
    if (::geteuid() == 0) {
        const TResult Nobody = Sh("setpriv --reuid=65534 --regid=65534 --clear-groups " + Bin("ide") + " palette");
        EXPECT_EQ(Nobody.Out, Palette.Out);
    }
}

TEST_F(InstallTest, TheReadmeExampleBuildsAgainstItWithCMake) {
    const std::string Source = ReadmeBlock("cpp"), Lists = ReadmeBlock("cmake");
    ASSERT_FALSE(Source.empty()) << "no C++ example in the README";
    ASSERT_FALSE(Lists.empty()) << "no CMakeLists.txt in the README";
    const fs::path Project = Work / "project";
    fs::create_directories(Project);
    std::ofstream(Project / "listing.cpp") << Source;
    std::ofstream(Project / "CMakeLists.txt") << Lists;
    const std::string Cmake = CMAKE_COMMAND;
    const TResult Configure = Sh(Cmake + " -S " + Quote(Project.string()) + " -B " + Quote((Project / "build").string()) + " -G " +
                                 Quote(GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" + Quote(MAKE_PROGRAM) +
                                 " -DCMAKE_PREFIX_PATH=" + Quote(Prefix.string()));
    ASSERT_EQ(Configure.Status, 0) << Configure.Out;
    const TResult Build = Sh(Cmake + " --build " + Quote((Project / "build").string()));
    ASSERT_EQ(Build.Status, 0) << Build.Out;
    const TResult Run = Sh("timeout 60 " + Quote((Project / "build" / "listing").string()));
    EXPECT_EQ(Run.Status, 0) << Run.Out;
    // Every line is a size and a header file below a subdirectory of /usr/include.
    std::istringstream Lines(Run.Out);
    int Count = 0;
    for (std::string Line; std::getline(Lines, Line); ++Count)
        EXPECT_TRUE(std::regex_match(Line, std::regex(R"( *\d+ /usr/include/.+/[^/]+\.[hH])"))) << Line;
    EXPECT_GT(Count, 0) << "the example listed nothing";
}

TEST_F(InstallTest, TheReadmeExampleBuildsAgainstItWithOneGxxLine) {
    const std::string Source = ReadmeBlock("cpp");
    std::string Line = ReadmeBlock("sh");
    ASSERT_TRUE(Line.starts_with("g++ ")) << "no g++ line in the README: " << Line;
    Replace(Line, "/usr/local", Prefix.string());
    const fs::path Project = Work / "one-line";
    fs::create_directories(Project);
    std::ofstream(Project / "listing.cpp") << Source;
    const TResult Build = Sh("cd " + Quote(Project.string()) + " && " + Line);
    ASSERT_EQ(Build.Status, 0) << Line << "\n" << Build.Out;
    const TResult Run = Sh("timeout 60 " + Quote((Project / "listing").string()));
    EXPECT_EQ(Run.Status, 0);
    EXPECT_NE(Run.Out.find("/usr/include/"), std::string::npos) << Run.Out;
}

}  // namespace

namespace {

// Programs of the build and of the install, run from a directory holding files named like the
// libraries they load: the loader must never look there (an empty entry in a library search path
// means the working directory), or a stray file, or a planted one, is loaded in place of ours.
TEST_F(InstallTest, NoProgramLoadsALibraryFromTheWorkingDirectory) {
    const fs::path Trap = Work / "trap";
    fs::create_directories(Trap);
    for (const char* Name : {"libstdc++.so.6", "libc.so.6", "libm.so.6", "libgcc_s.so.1", "libvcl30.so", "libVCLX30.so"})
        std::ofstream(Trap / Name) << "not a library";
    for (const fs::path& Dir : {fs::path(BUILD_DIR) / "bin", Prefix / "bin"})
        for (const std::string Run : {"dowser --version", "pickdir --version", "ide palette"}) {  // ide loads the package
            const TResult R = Sh("cd " + Quote(Trap.string()) + " && " + Quote(Dir.string()) + "/" + Run);
            EXPECT_EQ(R.Status, 0) << Dir << "/" << Run << "\n" << R.Out;
        }
}

}  // namespace
