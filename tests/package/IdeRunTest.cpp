// What `ide run` does with a form's component, and what a form's components cost before they
// run: real processes on real forms, limits set as `prlimit` sets them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/package/Shell.h"
#include "tests/support/InterruptWhenBlocked.h"

namespace {

using PackageTest::Quote;
using PackageTest::Shell;
using PackageTest::TResult;
using PackageTest::TTempDir;

// Runs ide as the user nobody (root ignores permissions, and is not held to a process limit),
// under `prlimit Limits` where given.
TResult IdeAsNobody(const std::string& Limits, const std::string& Args) {
    return Shell("setpriv --reuid=65534 --regid=65534 --clear-groups " + (Limits.empty() ? "" : "prlimit " + Limits + " ") +
                 IDE_BINARY + " " + Args);
}

// A form of Count components, each set up to search Dir (and the tree below it, with SubDirs).
std::string MakeForm(const TTempDir& D, int Count, const std::string& Dir, bool SubDirs = false) {
    const std::string Form = (D.Path / "Many.dfm").string();
    std::ofstream Out(Form);
    Out << "object Many: TMany\n";
    for (int I = 1; I <= Count; ++I)
        Out << "  object Dowser" << I << ": TDowser\n    FileMask = '*.txt'\n    InitialDir = '" << Dir << "'\n"
            << (SubDirs ? "    SearchSubDirectories = True\n" : "") << "  end\n";
    Out << "end\n";
    return Form;
}

class IdeRunTest : public testing::Test {
protected:
    void SetUp() override {
        // nobody must reach the form.
        std::filesystem::permissions(Dir.Path, std::filesystem::perms::all & ~std::filesystem::perms::others_write &
                                                   ~std::filesystem::perms::group_write);
    }
    TTempDir Dir{"iderun"};
};

TEST_F(IdeRunTest, AFormsComponentsStartNoThreadUntilOneRuns) {
    const std::string Form = MakeForm(Dir, 100, Dir.Path.string());
    // A hundred components under a limit of fifty processes: reading the form starts none.
    const TResult R = IdeAsNobody("--nproc=50", "inspect " + Quote(Form) + " Dowser100");
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out.rfind("Dowser100: TDowser\n", 0), 0u) << R.Out;
}

TEST_F(IdeRunTest, AThreadThatCannotStartIsNamedWithItsComponentAndCause) {
    const std::string Form = MakeForm(Dir, 3, Dir.Path.string());
    // The leak checker of a sanitized build needs a thread of its own at exit, which this limit
    // refuses too; it has nothing to say about a program that could not start one.
    const TResult R = Shell("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" setpriv --reuid=65534 --regid=65534 --clear-groups "
                            "prlimit --nproc=1 " + std::string(IDE_BINARY) + " run " + Quote(Form) + " Dowser2");
    EXPECT_NE(R.Status, 0);
    EXPECT_EQ(R.Err, "ide: Dowser2 (TDowser): cannot start a thread: Resource temporarily unavailable\n");
    EXPECT_EQ(R.Out, "");
}

TEST_F(IdeRunTest, EachDirectoryThatCannotBeReadIsNamedAndTheStatusIs2) {
    const std::string Tree = (Dir.Path / "tree").string();
    std::filesystem::create_directories(Tree + "/a/locked");
    std::ofstream(Tree + "/a/1.txt");
    for (const char* D : {"", "/a"}) ::chmod((Tree + D).c_str(), 0755);
    ::chmod((Tree + "/a/locked").c_str(), 0);
    struct TCase {
        std::string InitialDir;
        std::string Err;
        bool Runs;  // the pass runs (its last event is its OnComplete on the worker)
    };
    const std::vector<TCase> Cases{
        {Tree, "ide: cannot read '" + Tree + "/a/locked': Permission denied\n", true},
        {Tree + "/a/locked", "ide: cannot read directory '" + Tree + "/a/locked': Permission denied\n", false},
        {Tree + "/missing", "ide: cannot read directory '" + Tree + "/missing': No such file or directory\n", false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.InitialDir);
        const std::string Form = MakeForm(Dir, 1, C.InitialDir, true);
        const TResult R = IdeAsNobody("", "run " + Quote(Form) + " Dowser1");
        EXPECT_EQ(R.Status, 2);
        EXPECT_EQ(R.Err, C.Err);
        EXPECT_EQ(R.Out.ends_with("complete\tworker\n"), C.Runs) << R.Out;
    }
    ::chmod((Tree + "/a/locked").c_str(), 0755);
    const TResult R = IdeAsNobody("", "run " + Quote(MakeForm(Dir, 1, Tree, true)) + " Dowser1");
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
}

TEST_F(IdeRunTest, CtrlCCancelsThePassWhichCompletesAndTheStatusIs130) {
    // More events than a pipe holds.
    const std::string Tree = (Dir.Path / "tree").string();
    std::filesystem::create_directories(Tree);
    for (int I = 0; I < 3000; ++I) std::ofstream(Tree + "/" + std::to_string(I) + std::string(40, 'x') + ".txt");
    const std::string Form = MakeForm(Dir, 1, Tree);
    // The Ctrl+C comes while ide waits for its reader, mid-pass.
    const TestSupport::TInterruptedRun R = TestSupport::RunAndInterruptWhenBlocked({IDE_BINARY, "run", Form, "Dowser1"});
    ASSERT_TRUE(R.Filled) << "ide never filled the pipe";
    ASSERT_TRUE(R.Exited) << "ended by signal " << R.Status;
    EXPECT_EQ(R.Status, 130);
    const std::string& Got = R.Out;
    // Cut short, and completed as any pass is.
    size_t Matches = 0;
    for (size_t At = 0; (At = Got.find("match\t", At)) != std::string::npos; ++At) ++Matches;
    EXPECT_LT(Matches, 3000u);  // of 3000
    EXPECT_TRUE(Got.ends_with("complete\tworker\n")) << Got.substr(Got.size() > 200 ? Got.size() - 200 : 0);
}

}  // namespace
