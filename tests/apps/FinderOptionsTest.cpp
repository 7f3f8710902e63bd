// The command line as users type it: output formats that exclude each other, and DIR and MASK
// in the order other finders take them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/apps/FinderProcess.h"

namespace {

using namespace FinderProcess;

class FinderOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char Template[] = "/tmp/finder_options_XXXXXX";
        ASSERT_TRUE(mkdtemp(Template));
        Root = Template;
        ASSERT_EQ(chmod(Root.c_str(), 0755), 0);
        for (const char* D : {"sub", "star*dir"}) ASSERT_EQ(mkdir((Root + "/" + D).c_str(), 0755), 0);
        for (const char* F : {"a.txt", "b.cpp", "sub/c.txt", "star*dir/d.txt", "*.cpp"})
            close(open((Root + "/" + F).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    void TearDown() override { std::filesystem::remove_all(Root); }

    TRun Here(const std::vector<std::string>& Args) {
        TRunSettings S;
        S.Cwd = Root;
        return RunDowser(Args, S);
    }

    std::string Root;
};

TEST_F(FinderOptionsTest, TwoOutputFormatsAreAUsageErrorNamingBoth) {
    struct TCase {
        std::vector<std::string> Options;
        std::string First, Second;  // as the message must name them
    };
    const TCase Cases[] = {
        {{"-0", "-l"}, "-0", "-l"},
        {{"-l", "-0"}, "-l", "-0"},
        {{"-0", "--json"}, "-0", "--json"},
        {{"--json", "--print0"}, "--json", "--print0"},
        {{"-l", "--json"}, "-l", "--json"},
        {{"--json", "--long"}, "--json", "--long"},
        {{"-rl0"}, "-l", "-0"},  // taken apart from one bundle
        {{"-c", "-l"}, "-c", "-l"},
        {{"--json", "--count"}, "--json", "--count"},
        {{"-q", "-0"}, "-q", "-0"},
        {{"--quiet", "--count"}, "--quiet", "--count"},
        {{"-qc"}, "-q", "-c"},
    };
    for (const TCase& C : Cases) {
        std::vector<std::string> Args = C.Options;
        Args.insert(Args.end(), {".", "*"});
        const TRun R = Here(Args);
        EXPECT_EQ(R.Status, 2) << ::testing::PrintToString(C.Options);
        EXPECT_EQ(R.Out, "") << ::testing::PrintToString(C.Options);
        const size_t First = R.Err.find(C.First), Second = R.Err.find(C.Second, First + C.First.size());
        EXPECT_TRUE(R.Err.rfind("dowser: ", 0) == 0 && First != std::string::npos && Second != std::string::npos)
            << ::testing::PrintToString(C.Options) << " said: " << R.Err;
    }
    // One format named twice, or by both its spellings, is no conflict.
    for (const std::vector<std::string>& Same : {std::vector<std::string>{"-l", "--long"}, {"--json", "--json"}, {"-0", "-0"}}) {
        std::vector<std::string> Args = Same;
        Args.insert(Args.end(), {".", "a.txt"});
        const TRun R = Here(Args);
        EXPECT_EQ(R.Status, 0) << ::testing::PrintToString(Same) << R.Err;
        EXPECT_NE(R.Out.find("a.txt"), std::string::npos) << ::testing::PrintToString(Same);
    }
}

TEST_F(FinderOptionsTest, ALoneWildcardArgumentIsTheMaskInDot) {
    struct TCase {
        std::vector<std::string> Args;
        std::set<std::string> Out;
    };
    const TCase Cases[] = {
        {{"*.txt"}, {"./a.txt"}},
        {{"-r", "*.txt"}, {"./a.txt", "./sub/c.txt", "./star*dir/d.txt"}},
        {{"?.txt"}, {"./a.txt"}},
        // A file of that very name is still no directory: the argument is the mask.
        {{"*.cpp"}, {"./b.cpp", "./*.cpp"}},
        // A directory of that name is what it says.
        {{"star*dir"}, {"star*dir/d.txt"}},
        // With both given, nothing is guessed.
        {{".", "*.txt"}, {"./a.txt"}},
    };
    for (const TCase& C : Cases) {
        const TRun R = Here(C.Args);
        EXPECT_EQ(R.Status, 0) << ::testing::PrintToString(C.Args) << R.Err;
        EXPECT_EQ(R.Err, "") << ::testing::PrintToString(C.Args);
        EXPECT_EQ(Lines(R.Out), C.Out) << ::testing::PrintToString(C.Args);
    }
}

// The hint on the order comes only where DIR and MASK look swapped: DIR holds a wildcard, or the
// mask names a directory. A DIR that is simply missing or a file gets the message alone.
TEST_F(FinderOptionsTest, TheOrderHintOnlyWhenTheArgumentsLookSwapped) {
    const std::string Hint = "dowser: DIR comes first, then MASK: dowser [OPTIONS] [DIR] [MASK]\n";
    struct TCase {
        std::vector<std::string> Args;
        std::string Err;
    };
    const std::string Missing = "dowser: cannot read directory 'missing': No such file or directory\n";
    const TCase Cases[] = {
        {{"*.txt", "."}, "dowser: cannot read directory '*.txt': No such file or directory\n" + Hint},
        {{"-r", "*.txt", "sub"}, "dowser: cannot read directory '*.txt': No such file or directory\n" + Hint},
        {{"a.txt", "sub"}, "dowser: cannot read directory 'a.txt': Not a directory\n" + Hint},
        {{"missing", "sub"}, Missing + Hint},
        {{"missing"}, Missing},
        {{"-r", "missing"}, Missing},
        {{"-r", "missing", "*.txt"}, Missing},
        {{"a.txt"}, "dowser: cannot read directory 'a.txt': Not a directory\n"},
        {{"a.txt", "*"}, "dowser: cannot read directory 'a.txt': Not a directory\n"},
        {{"-r", "/nonexistent"}, "dowser: cannot read directory '/nonexistent': No such file or directory\n"},
        // Said once, however many DIRs fail.
        {{"*.a", "*.b", "sub"},
         "dowser: cannot read directory '*.a': No such file or directory\n" + Hint +
             "dowser: cannot read directory '*.b': No such file or directory\n"},
    };
    for (const TCase& C : Cases) {
        const TRun R = Here(C.Args);
        EXPECT_EQ(R.Status, 2) << ::testing::PrintToString(C.Args);
        EXPECT_EQ(R.Err, C.Err) << ::testing::PrintToString(C.Args);
        EXPECT_EQ(R.Out, "");
    }
    // A directory that exists but may not be read is no matter of order.
    ASSERT_EQ(chmod((Root + "/sub").c_str(), 0000), 0);
    TRunSettings S;
    S.Cwd = Root;
    S.AsNobody = true;
    const TRun R = RunDowser({"sub", "*"}, S);
    chmod((Root + "/sub").c_str(), 0755);
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, "dowser: cannot read directory 'sub': Permission denied\n");
}

}  // namespace

namespace {

// What a user must be able to learn from --help alone.
TEST(FinderHelp, SaysWhatTheWalkEntersWhatLongShowsAndWhatEachStatusMeans) {
    const FinderProcess::TRun R = FinderProcess::RunDowser({"--help"});
    EXPECT_EQ(R.Status, 0);
    for (const char* Fact : {
             "only names without an extension", "any hidden one",  // what the walk enters
             "symbolic link is listed where its name matches", "never entered",
             "already inside (a bind mount of one above it)",
             "read the size and time from the file itself",  // what -l and --json show
             "to the nanosecond", "mtime_sec and mtime_nsec", "dos_time (the search's packed",
             "one of -0, -l, --json, -c, -q at most", "searches each in turn",
             "cannot read 'DIR'", "\"cannot search\"",  // what goes to stderr
             "  0  something was listed", "  1  nothing matched", "  2  a usage error, or DIR or a directory below it",
             "the output could not be written, or the search failed", "With --trace: 0 once the pass has run",
         })
        EXPECT_NE(R.Out.find(Fact), std::string::npos) << "--help does not say: " << Fact;
}

}  // namespace
