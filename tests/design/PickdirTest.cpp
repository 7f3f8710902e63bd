// The pickdir program, run as a user would run it, on the test's X server.
#include <gtest/gtest.h>

#include <future>
#include <utility>

#include "tests/support/NoDisplay.h"
#include "tests/support/TempTree.h"
#include "tests/support/Xvfb.h"

namespace {

// The OK and Cancel buttons' centres on the screen: the window sits at 200,128.
constexpr int OkX = 200 + 127 + 37, OkY = 128 + 151 + 12;
// Each centre is the window's corner plus the button's corner plus half its size, so OK is clicked
// at 364,291 and Cancel at 444,291. A change to the dialog's layout or position has to be repeated
// here.
constexpr int CancelX = 200 + 207 + 37, CancelY = OkY;

// Runs pickdir with Arguments (in the directory Where, when given) and acts on its window.
TestSupport::TCommandResult RunPickdir(const std::string& Arguments, const std::function<void(unsigned long)>& Act,
                                       const std::string& Where = "") {
    // The && keeps pickdir from starting in the wrong directory when cd fails. Arguments go to the
    // shell as they are, so callers quote their own paths.
    const std::string Command = (Where.empty() ? "" : "cd '" + Where + "' && ") + PICKDIR_PATH + " " + Arguments;
    // Run returns when the command has ended, so it gets a thread of its own while this one finds
    // and drives the window. Command is captured by reference, which holds because the future is
    // waited for before this function returns.
    auto Program = std::async(std::launch::async, [&] { return TestSupport::Run(Command, 90); });
    const unsigned long Window = TestSupport::WaitForWindow("Select Directory", 60);
    if (Window != 0) Act(Window);
    else ADD_FAILURE() << "pickdir showed no window";
    // Waits for the program to end, even when no window was found.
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
    // Each way gets a fresh process. Status 1 with empty output lets a calling script tell a
    // cancelled choice from a directory.
    for (const auto& Way : Ways) {
        const auto R = RunPickdir("'" + Tree.Root + "'", Way.Act);
        EXPECT_EQ(R.ExitCode, 1) << Way.Name;
        EXPECT_EQ(R.Output, "") << Way.Name;
    }
}

// The caption is what --title says, read back from the X server, as a window manager shows it.
TEST(Pickdir, TitleSetsTheCaption) {
    TestSupport::TTempTree Tree;
    // xdotool's search does not match bytes beyond ASCII: such a window is found by a pattern.
    const std::pair<std::string, std::string> Titles[] = {
        {"Choose the build folder", "Choose the build folder"}, {"Dossier: été 2024", "Dossier: .* 2024"}};
    for (const auto& [Title, Pattern] : Titles) {
        for (const std::string& Spelling : {"--title '" + Title + "'", "'--title=" + Title + "'"}) {
            auto Program = std::async(std::launch::async, [&] {
                return TestSupport::Run(std::string(PICKDIR_PATH) + " " + Spelling + " '" + Tree.Root + "'", 90);
            });
            const unsigned long Window = TestSupport::WaitForWindow(Pattern, 60);
            if (Window != 0) {
                const auto Name = TestSupport::Run("xdotool getwindowname " + std::to_string(Window));
                EXPECT_EQ(Name.Output, Title + "\n") << Spelling;
                TestSupport::Click(OkX, OkY);
            } else {
                ADD_FAILURE() << "no window titled " << Title << " for " << Spelling;
            }
            const auto R = Program.get();
            EXPECT_EQ(R.ExitCode, 0) << Spelling;
            EXPECT_EQ(R.Output, Tree.Root + "\n") << Spelling;
        }
    }
}

TEST(Pickdir, ADirectoryNamedLikeAnOptionFollowsTheDoubleDash) {
    TestSupport::TTempTree Tree({"-dashed", "--version"});
    for (const char* Name : {"-dashed", "--version"}) {
        const auto R = RunPickdir("-- '" + Tree.Path(Name) + "'", [](unsigned long) { TestSupport::Click(OkX, OkY); });
        EXPECT_EQ(R.ExitCode, 0) << Name;
        EXPECT_EQ(R.Output, Tree.Path(Name) + "\n");
        // The bare name is what needs the double dash: without it, --version would be taken as the
        // option. The printed path is still the full one.
        const auto Relative = RunPickdir(std::string("-- ") + Name, [](unsigned long) { TestSupport::Click(OkX, OkY); }, Tree.Root);
        EXPECT_EQ(Relative.ExitCode, 0) << Name;
        EXPECT_EQ(Relative.Output, Tree.Path(Name) + "\n");
    }
}

TEST(Pickdir, SaysSoWithoutADisplay) {
    TestSupport::TTempTree Tree;
    // Run where a crash would leave its core, with cores allowed.
    for (const std::string& Environment : {std::string("env -u DISPLAY"), std::string("env DISPLAY="),
                                           "env DISPLAY=" + TestSupport::DeadDisplay()}) {
        // The || true carries on when the core limit can't be raised, and 2>&1 puts the error
        // message into Output, where the checks below look for it.
        const auto R = TestSupport::Run("cd '" + Tree.Root + "' && { ulimit -c unlimited 2>/dev/null || true; } && " +
                                        Environment + " " + PICKDIR_PATH + " / 2>&1");
        EXPECT_EQ(R.ExitCode, 2) << Environment << "\n" << R.Output;
        EXPECT_TRUE(R.Output.starts_with("pickdir: cannot open the display")) << Environment << "\n" << R.Output;
        EXPECT_TRUE(std::filesystem::is_empty(Tree.Root)) << Environment << " left a file (a core?)";
    }
}

TEST(Pickdir, AnswersHelpAndVersionAndRefusesBadUsage) {
    struct {
        const char* Arguments;
        int ExitCode;
        const char* Says;
    } Cases[] = {
        {"--help", 0, "usage: pickdir [--title TEXT] [--] [START]\n"},
        {"-h", 0, "usage: pickdir [--title TEXT] [--] [START]\n"},
        {"--title", 2, "pickdir: --title needs a TEXT\n"},
        {"--version", 0, "pickdir " DOWSER_VERSION "\n"},
        {"--bogus", 2, "pickdir: unknown option --bogus\n"},
        {"-x /", 2, "pickdir: unknown option -x\n"},
        {"/ /tmp", 2, "pickdir: more than one START\n"},
    };
    // None of them needs a display, and none shows a window.
    for (const auto& C : Cases) {
        const auto R = TestSupport::Run("env -u DISPLAY " + std::string(PICKDIR_PATH) + " " + C.Arguments + " 2>&1");
        EXPECT_EQ(R.ExitCode, C.ExitCode) << C.Arguments << "\n" << R.Output;
        EXPECT_TRUE(R.Output.starts_with(C.Says)) << C.Arguments << "\n" << R.Output;
    }
}

}  // namespace
