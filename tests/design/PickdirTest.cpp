// The pickdir program, run as a user would run it, on the test's X server.
#include <gtest/gtest.h>

#include <future>

#include "tests/support/Xvfb.h"
#include "tests/support/TempTree.h"

namespace {

// The OK and Cancel buttons' centres on the screen: the window sits at 200,128.
constexpr int OkX = 200 + 127 + 37, OkY = 128 + 151 + 12;
constexpr int CancelX = 200 + 207 + 37, CancelY = OkY;

TestSupport::TCommandResult RunPickdir(const std::string& Arguments, const std::function<void(unsigned long)>& Act) {
    auto Program = std::async(std::launch::async, [&] { return TestSupport::Run(std::string(PICKDIR_PATH) + " " + Arguments, 90); });
    const unsigned long Window = TestSupport::WaitForWindow("Select Directory", 60);
    if (Window != 0) Act(Window);
    else ADD_FAILURE() << "pickdir showed no window";
    return Program.get();
}

TEST(Pickdir, PrintsTheChosenDirectoryOnOkAndNothingOtherwise) {
    TestSupport::TTempTree Tree({"chosen"});
    const auto Ok = RunPickdir("'" + Tree.Path("chosen") + "'", [](unsigned long) { TestSupport::Click(OkX, OkY); });
    EXPECT_EQ(Ok.ExitCode, 0);
    EXPECT_EQ(Ok.Output, Tree.Path("chosen") + "\n");

    struct {
        const char* Name;
        std::function<void(unsigned long)> Act;
    } Ways[] = {
        {"Cancel", [](unsigned long) { TestSupport::Click(CancelX, CancelY); }},
        {"Escape", [](unsigned long W) { TestSupport::PressKeys(W, "Escape"); }},
        {"close box", [](unsigned long W) { TestSupport::SendCloseRequest(W); }},
    };
    for (const auto& Way : Ways) {
        const auto R = RunPickdir("'" + Tree.Root + "'", Way.Act);
        EXPECT_EQ(R.ExitCode, 1) << Way.Name;
        EXPECT_EQ(R.Output, "") << Way.Name;
    }
}

TEST(Pickdir, SaysSoWithoutADisplay) {
    const auto R = TestSupport::Run("DISPLAY= " + std::string(PICKDIR_PATH) + " / 2>&1");
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_NE(R.Output.find("DISPLAY"), std::string::npos) << R.Output;
}

}  // namespace
