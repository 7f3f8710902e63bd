// The install, as a user makes and uses it: `cmake --install` of this build into a temporary
// prefix, which is then moved elsewhere (nothing in it may depend on where it was put), and the
// programs run and the README's example built from there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/install/CommandLine.h"
#include "tests/install/InstalledPrefix.h"

namespace {

namespace fs = std::filesystem;

using TestSupport::Quote;
using TestSupport::ReadFile;
using TestSupport::Sh;
using TResult = TestSupport::TShellResult;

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

using InstallTest = TestSupport::TInstalledPrefixTest;

TEST_F(InstallTest, PutsEverythingUnderThePrefixAndNothingPointsBack) {
    for (const char* File : {"bin/dowser", "bin/ide", "bin/pickdir", "lib/libvcl30.so", "lib/libVCLX30.so",
                             "lib/DowserPackage.so", "lib/libdowser_search.a", "lib/libdowser_rtl.a", "lib/libdowser.so",
                             "lib/libdowser.so.0", "include/dowser/Dowser.h", "include/dowser/Version.h",
                             "include/dowser/search/Dowser.h", "include/dowser/platform/rtl/MainThreadQueue.h",
                             "lib/cmake/Dowser/DowserConfig.cmake", "lib/cmake/Dowser/DowserConfigVersion.cmake",
                             "lib/pkgconfig/dowser.pc", "share/man/man1/dowser.1", "share/man/man1/ide.1",
                             "share/man/man1/pickdir.1", "share/bash-completion/completions/dowser",
                             "share/bash-completion/completions/ide", "share/bash-completion/completions/pickdir",
                             "share/zsh/site-functions/_dowser", "share/zsh/site-functions/_ide",
                             "share/zsh/site-functions/_pickdir", "share/fish/vendor_completions.d/dowser.fish",
                             "share/fish/vendor_completions.d/ide.fish", "share/fish/vendor_completions.d/pickdir.fish"})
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

    const fs::path Tree = Scratch("tree");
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

// The README's example prints a size and a header file below a subdirectory of /usr/include on
// every line.
void ExpectListingOutput(const TResult& Run, const std::string& How) {
    EXPECT_EQ(Run.Status, 0) << How << "\n" << Run.Out;
    std::istringstream Lines(Run.Out);
    int Count = 0;
    for (std::string Line; std::getline(Lines, Line); ++Count)
        EXPECT_TRUE(std::regex_match(Line, std::regex(R"( *\d+ /usr/include/.+/[^/]+\.[hH])"))) << How << ": " << Line;
    EXPECT_GT(Count, 0) << How << ": the example listed nothing";
}

// The shared libraries a program needs, as its dynamic section names them.
std::string Needed(const fs::path& Program) { return Sh("readelf -d " + Quote(Program.string()) + " | grep NEEDED").Out; }

// With the README's CMakeLists.txt: the static archives by default, libdowser.so when the
// project builds shared libraries; both run as built, wherever the prefix is.
TEST_F(InstallTest, TheReadmeExampleBuildsAgainstItWithCMakeStaticAndShared) {
    const std::string Source = ReadmeBlock("cpp"), Lists = ReadmeBlock("cmake");
    ASSERT_FALSE(Source.empty()) << "no C++ example in the README";
    ASSERT_FALSE(Lists.empty()) << "no CMakeLists.txt in the README";
    const fs::path Project = Scratch("project");
    std::ofstream(Project / "listing.cpp") << Source;
    std::ofstream(Project / "CMakeLists.txt") << Lists;
    const std::string Cmake = CMAKE_COMMAND;
    for (const bool Shared : {false, true}) {
        const fs::path Build = Project / (Shared ? "shared" : "static");
        const TResult Configure = Sh(Cmake + " -S " + Quote(Project.string()) + " -B " + Quote(Build.string()) + " -G " +
                                     Quote(GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" + Quote(MAKE_PROGRAM) +
                                     " -DCMAKE_PREFIX_PATH=" + Quote(Prefix.string()) +
                                     (Shared ? " -DBUILD_SHARED_LIBS=ON" : ""));
        ASSERT_EQ(Configure.Status, 0) << Configure.Out;
        const TResult Built = Sh(Cmake + " --build " + Quote(Build.string()));
        ASSERT_EQ(Built.Status, 0) << Built.Out;
        ExpectListingOutput(Sh("timeout 60 " + Quote((Build / "listing").string())), Shared ? "shared" : "static");
        if (Shared) {
            EXPECT_NE(Needed(Build / "listing").find("[libdowser.so.0]"), std::string::npos) << Needed(Build / "listing");
            const TResult Loaded = Sh("ldd " + Quote((Build / "listing").string()));
            EXPECT_NE(Loaded.Out.find((Prefix / "lib/libdowser.so.0").string()), std::string::npos) << Loaded.Out;
        } else {
            EXPECT_EQ(Needed(Build / "listing").find("dowser"), std::string::npos) << Needed(Build / "listing");
        }
    }
}

// With the README's one g++ line, which asks pkg-config: libdowser.so, found where the prefix is.
TEST_F(InstallTest, TheReadmeExampleBuildsAgainstItWithPkgConfig) {
    const std::string Source = ReadmeBlock("cpp");
    const std::string Line = ReadmeBlock("sh");
    ASSERT_TRUE(Line.starts_with("g++ ") && Line.find("pkg-config") != std::string::npos)
        << "no g++ line with pkg-config in the README: " << Line;
    const fs::path Project = Scratch("one-line");
    std::ofstream(Project / "listing.cpp") << Source;
    const std::string PkgConfigPath = "PKG_CONFIG_PATH=" + Quote((Prefix / "lib/pkgconfig").string());
    const TResult Version = Sh(PkgConfigPath + " pkg-config --modversion dowser");
    EXPECT_EQ(Version.Out, Sh(Bin("dowser") + " --version").Out.substr(std::string("dowser ").size()));
    const TResult Build = Sh("cd " + Quote(Project.string()) + " && export " + PkgConfigPath + " && " + Line);
    ASSERT_EQ(Build.Status, 0) << Line << "\n" << Build.Out;
    EXPECT_NE(Needed(Project / "listing").find("[libdowser.so.0]"), std::string::npos) << Needed(Project / "listing");
    ExpectListingOutput(Sh("LD_LIBRARY_PATH=" + Quote((Prefix / "lib").string()) + " timeout 60 " +
                           Quote((Project / "listing").string())),
                        "pkg-config");
}

// Each installed header stands on its own with the prefix's include directory alone: none
// includes one that is not installed. The internals are not there, and the version header says
// what --version says.
TEST_F(InstallTest, InstallsThePublicHeadersOnlyAndEachCompilesAlone) {
    const fs::path Include = Prefix / "include";
    std::vector<std::string> Headers;
    for (const auto& Entry : fs::recursive_directory_iterator(Include))
        if (Entry.is_regular_file()) Headers.push_back(fs::relative(Entry.path(), Include).string());
    for (const char* Internal : {"FindReadAhead.h", "ThreadPlacement.h", "FindListing.h", "FindRanges.h", "FindReopen.h",
                                 "Wildcard.h", "ClassRegistry.h", "UnitEntry.h"})
        for (const std::string& H : Headers) EXPECT_NE(fs::path(H).filename(), Internal) << H << " is internal";
    ASSERT_GT(Headers.size(), 3u);
    // One compiler a header, all at once, each saying when it failed.
    std::string Each;
    for (const std::string& H : Headers)
        Each += "(echo '#include <" + H + ">' | g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I. -x c++ - || echo FAILED " + H + ") & ";
    const TResult Alone = Sh("cd " + Quote(Include.string()) + " && { " + Each + "wait; }");
    EXPECT_EQ(Alone.Out.find("FAILED"), std::string::npos) << Alone.Out;

    const fs::path Project = Scratch("version");
    std::ofstream(Project / "version.cpp") << "#include <dowser/Dowser.h>\n#include <cstdio>\n"
                                              "int main() { std::printf(\"%d.%d.%d %s\\n\", DOWSER_VERSION_MAJOR, "
                                              "DOWSER_VERSION_MINOR, DOWSER_VERSION_PATCH, DOWSER_VERSION_STRING); }\n";
    const TResult Built = Sh("cd " + Quote(Project.string()) + " && g++ -std=c++20 version.cpp -I" + Quote(Include.string()) + " -o version");
    ASSERT_EQ(Built.Status, 0) << Built.Out;
    const std::string Number = Sh(Bin("dowser") + " --version").Out.substr(std::string("dowser ").size());
    EXPECT_EQ(Sh(Quote((Project / "version").string())).Out, Number.substr(0, Number.size() - 1) + " " + Number);
}

// A user's build, configured from nothing with the test packages hidden and the libraries in
// lib64 (the GUI left out to keep it short), installs and serves the one-line build from there.
TEST_F(InstallTest, BuildsAndInstallsWithoutTheTestPackagesIntoLib64) {
    const fs::path Build = Scratch("build"), Other = Scratch("prefix");
    const std::string Cmake = CMAKE_COMMAND;
    const TResult Configure = Sh(Cmake + " -S " + Quote(SOURCE_DIR) + " -B " + Quote(Build.string()) + " -G " + Quote(GENERATOR) +
                                 " -DCMAKE_MAKE_PROGRAM=" + Quote(MAKE_PROGRAM) +
                                 " -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"
                                 " -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_INSTALL_LIBDIR=lib64 -DDOWSER_WITH_GUI=OFF");
    ASSERT_EQ(Configure.Status, 0) << Configure.Out;
    // A package looked for leaves its _DIR in the cache, found or not.
    const TResult Cache = Sh("grep -E '^(CMAKE_BUILD_TYPE|DOWSER_WERROR|GTest_DIR|benchmark_DIR)[:=]' " +
                             Quote((Build / "CMakeCache.txt").string()));
    EXPECT_EQ(Cache.Out.find("GTest"), std::string::npos) << Cache.Out;
    EXPECT_EQ(Cache.Out.find("benchmark"), std::string::npos) << Cache.Out;
    EXPECT_NE(Cache.Out.find("CMAKE_BUILD_TYPE:STRING=Release"), std::string::npos) << Cache.Out;
    EXPECT_NE(Cache.Out.find("DOWSER_WERROR:BOOL=OFF"), std::string::npos) << Cache.Out;
    const TResult Built = Sh(Cmake + " --build " + Quote(Build.string()) + " -j 4 --target installable");
    ASSERT_EQ(Built.Status, 0) << Built.Out;
    const std::string Commands = ReadFile(Build / "compile_commands.json");
    EXPECT_NE(Commands.find("-Wall"), std::string::npos);
    EXPECT_EQ(Commands.find("-Werror"), std::string::npos) << "a user's build turns warnings into errors";
    // The project's own builds do.
    const TResult Own = Sh("make -n -C " + Quote(SOURCE_DIR) + " configure BUILD=" + Quote((Scratch("own") / "build").string()));
    EXPECT_NE(Own.Out.find("-DDOWSER_WERROR=ON"), std::string::npos) << Own.Out;
    const TResult Installed = Sh(Cmake + " --install " + Quote(Build.string()) + " --prefix " + Quote(Other.string()));
    ASSERT_EQ(Installed.Status, 0) << Installed.Out;
    for (const char* File : {"lib64/libdowser.so.0", "lib64/libdowser_search.a", "lib64/cmake/Dowser/DowserConfig.cmake",
                             "lib64/pkgconfig/dowser.pc", "include/dowser/Dowser.h", "bin/dowser", "share/man/man1/dowser.1"})
        EXPECT_TRUE(fs::exists(Other / File)) << File << " is not installed";
    EXPECT_FALSE(fs::exists(Other / "lib")) << "something went to lib/";
    EXPECT_FALSE(fs::exists(Other / "share/man/man1/ide.1")) << "a page of a program not built";

    const fs::path Project = Scratch("lib64-example");
    std::ofstream(Project / "listing.cpp") << ReadmeBlock("cpp");
    const TResult Example = Sh("cd " + Quote(Project.string()) + " && export PKG_CONFIG_PATH=" +
                               Quote((Other / "lib64/pkgconfig").string()) + " && " + ReadmeBlock("sh"));
    ASSERT_EQ(Example.Status, 0) << Example.Out;
    ExpectListingOutput(Sh("LD_LIBRARY_PATH=" + Quote((Other / "lib64").string()) + " timeout 60 " +
                           Quote((Project / "listing").string())),
                        "lib64");
}

// libdowser.so carries its major version in its name and exports the public API alone.
TEST_F(InstallTest, TheSharedLibraryExportsThePublicApiOnly) {
    const std::string Library = (Prefix / "lib/libdowser.so").string();
    const TResult Dynamic = Sh("readelf -d " + Quote(Library));
    EXPECT_NE(Dynamic.Out.find("Library soname: [libdowser.so.0]"), std::string::npos) << Dynamic.Out;
    const TResult Symbols = Sh("nm -D --defined-only " + Quote(Library) + " | c++filt");
    ASSERT_EQ(Symbols.Status, 0) << Symbols.Out;
    for (const char* Api : {"Dowser::TDowser::Execute()", "Dowser::TDowser::TDowser(Classes::TComponent*)",
                            "Classes::CheckSynchronize(int)", "SysUtils::SetFindErrorSink(", "SysUtils::FindFirst(",
                            "typeinfo for SysUtils::Exception", "vtable for Classes::TThread"})
        EXPECT_NE(Symbols.Out.find(Api), std::string::npos) << Api << " is not exported";
    // Every other name is the runtime's own business, the C++ library's instances included.
    const std::regex Public(R"(^[0-9a-f]+ [A-Za-z] ((vtable|typeinfo|typeinfo name) for )?)"
                            R"((Dowser::|System::TObject|System::TypeInfo_[A-Za-z]+|Classes::(TComponent|TPersistent|TThread|)"
                            R"(EComponentError|IsValidIdent|TypeInfo_TNotifyEvent|IsMainThread|QueueOnMainThread|)"
                            R"(CheckSynchronize|SetWakeMainThread|SetMainThreadWakeup|SignalMainThread)|SysUtils::(Exception|GetFileIdentity|)"
                            R"(SetFindErrorSink|ReportFindError|TFindCancel|TFindScope|TSearchRec|FindFirst|FindNext|FindClose|SetCallersChangeTrees|)"
                            R"(DateTimeToFileDate))\b.*)");
    std::istringstream Lines(Symbols.Out);
    int Count = 0;
    for (std::string Line; std::getline(Lines, Line); ++Count)
        EXPECT_TRUE(std::regex_match(Line, Public)) << "exported beyond the public API: " << Line;
    EXPECT_GT(Count, 0);
}

// The other way round: what the static archives define for a class or function that the
// installed headers declare (not merely name) is exported too, so that a program linked with
// libdowser.so links whatever of the public API it calls. A name added to a public header and
// not to the library's map fails here.
TEST_F(InstallTest, TheSharedLibraryExportsAllThePublicApiTheArchivesDefine) {
    std::string Headers;
    for (const auto& Entry : fs::recursive_directory_iterator(Prefix / "include"))
        if (Entry.is_regular_file()) Headers += std::regex_replace(ReadFile(Entry.path()), std::regex(R"((^|\n)\s*(class|struct)\s+\w+\s*;)"), "\n");
    const auto Declared = [&](const std::string& Name) {
        return std::regex_search(Headers, std::regex("(class|struct)\\s+(DOWSER_API\\s+)?" + Name + "\\s*(final\\s*)?[:{]")) ||
               std::regex_search(Headers, std::regex("\\b" + Name + "\\s*[(;=\\[]"));
    };
    const TResult Exported = Sh("nm -D --defined-only -C " + Quote((Prefix / "lib/libdowser.so").string()));
    std::set<std::string> Names;
    std::istringstream ExportedLines(Exported.Out);
    for (std::string Line; std::getline(ExportedLines, Line);)
        if (Line.size() > 19) Names.insert(Line.substr(19));
    const TResult Defined = Sh("nm --defined-only -C " + Quote((Prefix / "lib/libdowser_rtl.a").string()) + " " +
                               Quote((Prefix / "lib/libdowser_search.a").string()));
    ASSERT_EQ(Defined.Status, 0) << Defined.Out;
    const std::regex Symbol(R"(^[0-9a-f]+ [TDBR] ((System|Classes|SysUtils|Dowser)::(\w+)\b.*))");
    int Public = 0;
    std::istringstream Lines(Defined.Out);
    for (std::string Line; std::getline(Lines, Line);) {
        std::smatch M;
        if (!std::regex_match(Line, M, Symbol) || !Declared(M[3].str())) continue;
        ++Public;
        EXPECT_TRUE(Names.contains(M[1].str())) << "public but not exported: " << M[1];
    }
    EXPECT_GT(Public, 50);
}

}  // namespace

namespace {

// Programs of the build and of the install, run from a directory holding files named like the
// libraries they load: the loader must never look there (an empty entry in a library search path
// means the working directory), or a stray file, or a planted one, is loaded in place of ours.
TEST_F(InstallTest, NoProgramLoadsALibraryFromTheWorkingDirectory) {
    const fs::path Trap = Scratch("trap");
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
