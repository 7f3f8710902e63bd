// What `ide run` does with a form's component, and what a form's components cost before they
// run: real processes on real forms, limits set as `prlimit` sets them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/package/Shell.h"

namespace {

using PackageTest::Quote;
using PackageTest::Shell;
using PackageTest::TResult;
using PackageTest::TTempDir;

// Runs ide as the user nobody (root is not held to a process limit) under `prlimit Limits`.
TResult IdeAsNobody(const std::string& Limits, const std::string& Args) {
    return Shell("setpriv --reuid=65534 --regid=65534 --clear-groups prlimit " + Limits + " " + IDE_BINARY + " " + Args);
}

// A form of Count components, each set up to search Dir.
std::string MakeForm(const TTempDir& D, int Count, const std::string& Dir) {
    const std::string Form = (D.Path / "Many.dfm").string();
    std::ofstream Out(Form);
    Out << "object Many: TMany\n";
    for (int I = 1; I <= Count; ++I)
        Out << "  object Dowser" << I << ": TDowser\n    FileMask = '*.txt'\n    InitialDir = '" << Dir << "'\n  end\n";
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
    const TResult R = IdeAsNobody("--nproc=1", "run " + Quote(Form) + " Dowser2");
    EXPECT_NE(R.Status, 0);
    EXPECT_EQ(R.Err, "ide: Dowser2 (TDowser): cannot start a thread: Resource temporarily unavailable\n");
    EXPECT_EQ(R.Out, "");
}

}  // namespace
