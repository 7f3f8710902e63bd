// `ide edit` on InitialDir opens the real directory picker; real keys answer it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "tests/package/Shell.h"
#include "tests/support/Xvfb.h"

namespace {

using PackageTest::Quote;
using PackageTest::ReadFile;
using PackageTest::TTempDir;

// The picker is modal to a separate `ide edit` process, so EditWith runs that process on a second
// thread while the test thread waits for the window and presses the keys. TEdit brings back the
// process's result and whether the window appeared. The fixture first builds a form whose
// Dowser1.InitialDir names an existing directory, and the tests then compare the saved file, the
// output and the exit status after accepting, cancelling, a competing save or a lost display.
struct TEdit {
    PackageTest::TResult Result;
    bool Shown = false;
};

// Runs `ide edit FORM Dowser1.InitialDir` and answers its dialog with Keys, after Meanwhile has
// run while the dialog is open.
TEdit EditWith(const std::string& Form, const std::string& Keys, const std::function<void()>& Meanwhile = [] {}) {
    // The lambda borrows Form by reference, which holds because Running.get() below waits for it
    // before EditWith returns. The timeout bounds that wait if the dialog never shows or ignores
    // the keys.
    auto Running = std::async(std::launch::async, [&] {
        return PackageTest::Shell("timeout 60 " + std::string(IDE_BINARY) + " edit " + Quote(Form) + " Dowser1.InitialDir");
    });
    TEdit E;
    const unsigned long Window = TestSupport::WaitForWindow("Select Directory", 30);
    E.Shown = Window != 0;
    if (Window) {
        // Meanwhile must finish before the keys are sent, since they close the dialog and let the
        // edit go on to its save.
        Meanwhile();
        TestSupport::PressKeys(Window, Keys);
    }
    E.Result = Running.get();
    return E;
}

class IdeEditTest : public testing::Test {
protected:
    TTempDir Dir{"edit"};
    TTempDir Tree{"picked"};
    // Initialised from Dir, so it has to stay declared after it.
    std::string Form = Dir / "Main.dfm";
    void SetUp() override {
        std::filesystem::create_directories(Tree.Path / "inner");
        ASSERT_EQ(PackageTest::Shell(std::string(IDE_BINARY) + " new " + Quote(Form)).Status, 0);
        ASSERT_EQ(PackageTest::Shell(std::string(IDE_BINARY) + " add " + Quote(Form) + " TDowser").Status, 0);
        ASSERT_EQ(PackageTest::Shell(std::string(IDE_BINARY) + " set " + Quote(Form) + " Dowser1.InitialDir " +
                                     Quote((Tree.Path / "inner").string())).Status, 0);
    }
};

TEST_F(IdeEditTest, OkWritesTheChosenDirectoryBack) {
    // The list opens on the nearest directory that exists; Enter is OK, and that directory is
    // what the form then holds.
    const std::string Inner = (Tree.Path / "inner").string();
    // Replaces the fixture's value with a path whose last two parts do not exist, leaving inner as
    // the nearest existing directory. The stored value now differs from the expected one, so
    // finding Inner in the form proves a write.
    ASSERT_EQ(PackageTest::Shell(std::string(IDE_BINARY) + " set " + Quote(Form) + " Dowser1.InitialDir " +
                                 Quote(Inner + "/gone/deeper")).Status, 0);
    TEdit E = EditWith(Form, "Return");
    ASSERT_TRUE(E.Shown);
    ASSERT_EQ(E.Result.Status, 0) << E.Result.Err;
    EXPECT_EQ(E.Result.Out, "Dowser1.InitialDir = " + Inner + "\n");
    EXPECT_EQ(ReadFile(Form), "object Main: TMain\n  object Dowser1: TDowser\n    InitialDir = '" + Inner + "'\n  end\nend\n");
}

TEST_F(IdeEditTest, CancelLeavesTheFormUntouched) {
    const std::string Before = ReadFile(Form);
    struct stat Old {};
    ASSERT_EQ(::stat(Form.c_str(), &Old), 0);
    TEdit E = EditWith(Form, "Escape");
    ASSERT_TRUE(E.Shown);
    ASSERT_EQ(E.Result.Status, 0) << E.Result.Err;
    EXPECT_EQ(E.Result.Out, "Dowser1.InitialDir unchanged\n") << "SetValue was called";
    EXPECT_EQ(ReadFile(Form), Before);
    struct stat Now {};
    ASSERT_EQ(::stat(Form.c_str(), &Now), 0);
    // Equal text alone would not reveal a save of the same content. A save that replaces the file
    // gives it another inode, so an unchanged inode rules that out.
    EXPECT_EQ(Now.st_ino, Old.st_ino) << "the form was rewritten";
}

TEST_F(IdeEditTest, EditingFileMaskOpensNoDialog) {
    const std::string Before = ReadFile(Form);
    // No one answers a dialog here: if one opened, the command would hang until timeout ended it
    // with a nonzero status.
    const auto R = PackageTest::Shell("timeout 30 " + std::string(IDE_BINARY) + " edit " + Quote(Form) + " Dowser1.FileMask");
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "Dowser1.FileMask unchanged\n");
    EXPECT_EQ(ReadFile(Form), Before);
}

TEST_F(IdeEditTest, AChangeSavedWhileTheDialogIsOpenIsNotLost) {
    std::string Saved;
    TEdit E = EditWith(Form, "Return", [&] {
        const PackageTest::TResult Set = PackageTest::Shell(std::string(IDE_BINARY) + " set " + Quote(Form) + " Dowser1.Tag 100");
        EXPECT_EQ(Set.Status, 0) << Set.Err;
        // Taken after the other save and before Return is pressed, so the last check compares the
        // file with exactly what the other program left.
        Saved = ReadFile(Form);
    });
    ASSERT_TRUE(E.Shown);
    // Enter accepts the dialog, yet the edit fails at its save: the form was replaced after it had
    // been read, so the command reports the conflict and prints no new value.
    EXPECT_EQ(E.Result.Status, 1);
    EXPECT_EQ(E.Result.Err, "ide: Cannot save " + Form + ": another program changed it since it was read (it was replaced by "
                            "another file); nothing was saved\n");
    EXPECT_EQ(E.Result.Out, "");
    EXPECT_NE(Saved.find("Tag = 100"), std::string::npos) << Saved;
    EXPECT_EQ(ReadFile(Form), Saved) << "the other program's change was lost";
}

TEST_F(IdeEditTest, LosingTheDisplayEndsTheEditWithAMessageAndNoCrash) {
    // A display of this test's own, so killing it leaves the one used by the other tests running.
    TestSupport::TXvfbServer Server;
    const std::string Before = ReadFile(Form);
    auto Running = std::async(std::launch::async, [&] {
        // The braces keep ulimit in the same shell, so ide inherits the raised core limit, and `||
        // true` carries on where raising it is refused. Running inside Dir means that a core file
        // written to the working directory would land beside the form.
        return PackageTest::Shell("cd " + Quote(Dir.Path.string()) + " && { ulimit -c unlimited 2>/dev/null || true; } && "
                                  "DISPLAY=" + Server.Display() + " timeout 60 " + IDE_BINARY + " edit Main.dfm Dowser1.InitialDir");
    });
    // The search blocks until the dialog is visible on that server, so the display is lost during
    // the edit and not during startup. A failure here is only recorded, so the server is still
    // killed and the process collected.
    const auto Shown = TestSupport::Run("DISPLAY=" + Server.Display() +
                                        " xdotool search --sync --onlyvisible --name '^Select Directory$'", 30);
    EXPECT_EQ(Shown.ExitCode, 0) << "the dialog did not show";
    Server.Kill();
    const PackageTest::TResult R = Running.get();
    EXPECT_EQ(R.Status, 2) << R.Err;
    EXPECT_TRUE(R.Err.starts_with("ide: lost the display " + Server.Display())) << R.Err;
    EXPECT_EQ(ReadFile(Form), Before);
    // The form must be the only entry left: a core dump or a leftover temporary file would show up
    // here.
    for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path))
        EXPECT_EQ(Entry.path().filename(), "Main.dfm") << "left " << Entry.path();
}

}  // namespace
