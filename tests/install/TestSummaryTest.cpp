// The line `make test` ends with, read from what real ctest runs wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/install/CommandLine.h"

namespace {

namespace fs = std::filesystem;

using TestSupport::Sh;
using TResult = TestSupport::TShellResult;

// Each test configures throwaway CMake projects, runs them through ctest, and checks the text and
// exit status that the summary script makes of the JUnit files. RunSuite has to come before
// Summary, because the two share only the results directory under Work: one writes NAME.xml there,
// the other passes that directory and the suite names to the script. Work is a fresh temporary
// directory for each test, removed again in TearDown.
class TestSummary : public testing::Test {
protected:
    fs::path Work;
    void SetUp() override {
        // mkdtemp writes the unique name over the XXXXXX in place, so it needs a writable buffer,
        // and Template holds the real path only afterwards.
        std::string Template = (fs::temp_directory_path() / "dowser-summary-XXXXXX").string();
        ASSERT_NE(::mkdtemp(Template.data()), nullptr);
        Work = Template;
        fs::create_directories(Work / "results");
    }
    void TearDown() override {
        std::error_code Ignored;
        fs::remove_all(Work, Ignored);
    }
    // Runs a suite of the given tests (CMake add_test lines) through ctest, its results kept as
    // results/NAME.xml.
    void RunSuite(const std::string& Name, const std::string& Tests) {
        const fs::path Dir = Work / Name;
        fs::create_directories(Dir);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before cmake reads it. NONE enables no language, so configuring looks for no
        // compiler.
        std::ofstream(Dir / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\nproject(" << Name
                                              << " NONE)\nenable_testing()\n" << Tests;
        const std::string Build = (Dir / "build").string();
        ASSERT_EQ(Sh(std::string(CMAKE_COMMAND) + " -S " + Dir.string() + " -B " + Build + " >/dev/null").Status, 0);
        // The exit status is deliberately not asserted: ctest returns nonzero when a test fails,
        // which some suites here intend.
        Sh(std::string(CTEST_COMMAND) + " --test-dir " + Build + " --output-junit " + (Work / "results" / (Name + ".xml")).string());
    }
    TResult Summary(const std::string& Suites) {
        // Suites goes in unquoted so that the shell splits "one two" into two arguments.
        return Sh("bash " SOURCE_DIR "/scripts/test-summary.sh " + (Work / "results").string() + " " + Suites);
    }
};

TEST_F(TestSummary, CountsEveryTestOfEverySuiteAndPassesOnlyWhenNoneFailed) {
    RunSuite("one", "add_test(NAME a COMMAND true)\nadd_test(NAME b COMMAND true)\n");
    RunSuite("two", "add_test(NAME c COMMAND true)\n");
    const TResult R = Summary("one two");
    EXPECT_EQ(R.Out, "one: 2 passed, 0 failed\ntwo: 1 passed, 0 failed\n3 passed, 0 failed\n");
    EXPECT_EQ(R.Status, 0);
}

TEST_F(TestSummary, AMissingProgramATimeoutAndAMissingSuiteFailWhileSkipsAreCountedApart) {
    // Tally: ok passes; bad, gone and slow fail; skip, said and off count as skipped, giving 1, 3
    // and 3. The four backslashes become two in CMakeLists.txt and one in the regular expression,
    // which then matches a literal bracket.
    RunSuite("mixed",
             "add_test(NAME ok COMMAND true)\n"
             "add_test(NAME bad COMMAND false)\n"
             "add_test(NAME gone COMMAND /nonexistent/program)\n"
             "add_test(NAME slow COMMAND sleep 10)\nset_tests_properties(slow PROPERTIES TIMEOUT 1)\n"
             "add_test(NAME skip COMMAND sh -c \"exit 77\")\nset_tests_properties(skip PROPERTIES SKIP_RETURN_CODE 77)\n"
             "add_test(NAME said COMMAND sh -c \"echo '[  SKIPPED ]'\")\n"
             "set_tests_properties(said PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n"
             "add_test(NAME off COMMAND true)\nset_tests_properties(off PROPERTIES DISABLED ON)\n");
    // No suite named unbuilt was run, so it has no results file. It adds one failure to the total,
    // 3 + 1 = 4, and the exit status becomes 1.
    const TResult R = Summary("mixed unbuilt");
    EXPECT_EQ(R.Out,
              "mixed: 1 passed, 3 failed, 3 skipped\n"
              "unbuilt: no results (its build failed or it did not run)\n"
              "1 passed, 4 failed, 3 skipped\n");
    EXPECT_EQ(R.Status, 1);
}

}  // namespace
