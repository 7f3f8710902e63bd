// `make run` as a first-time user meets it: into a build directory of its own, it builds the
// finder and nothing else, says nothing of the build, and prints what the search found.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/install/CommandLine.h"

namespace {

namespace fs = std::filesystem;

using TestSupport::Quote;
using TestSupport::Sh;

TEST(MakeRun, BuildsOnlyTheFinderQuietlyAndPrintsWhatItFound) {
    std::string Template = (fs::temp_directory_path() / "dowser-make-run-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Template.data()), nullptr);
    const fs::path Work = Template, Build = Work / "build", Tree = Work / "tree";
    fs::create_directories(Tree / "sub");
    std::ofstream(Tree / "sub" / "a.cpp") << "x";
    std::ofstream(Tree / "sub" / "b.h") << "x";

    const TestSupport::TShellResult Run = Sh("make --no-print-directory -C " + Quote(SOURCE_DIR) + " run JOBS=2 BUILD=" + Quote(Build.string()) +
                           " RUN_DIR=" + Quote(Tree.string()));
    EXPECT_EQ(Run.Status, 0) << Run.Out;
    EXPECT_EQ(Run.Out, (Tree / "sub" / "a.cpp").string() + "\n") << "the build's chatter, or a wrong search";

    // The finder is all that was built: no other program, no library, no test.
    std::set<std::string> Programs;
    for (const auto& Entry : fs::directory_iterator(Build / "bin")) Programs.insert(Entry.path().filename().string());
    EXPECT_EQ(Programs, std::set<std::string>{"dowser"});
    for (const auto& Entry : fs::recursive_directory_iterator(Build)) {
        const std::string Name = Entry.path().filename().string();
        EXPECT_FALSE(Entry.is_regular_file() && Name.ends_with(".so")) << Entry.path() << " was built";
    }
    std::error_code Ignored;
    fs::remove_all(Work, Ignored);
}

}  // namespace
