// Directories the finder may not read: it names each one on stderr, once, lists everything else,
// and ends with status 2. Root ignores permissions, so the finder runs as nobody.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "apps/dowser/FindErrorReport.h"
#include "platform/rtl/FindErrors.h"
#include "tests/apps/FinderProcess.h"

namespace {

using namespace FinderProcess;

// A tree nobody may read parts of: "locked" (no permission at all) and "open/deeper/locked2"
// (write and search, no read), among readable directories.
class FinderErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char Template[] = "/tmp/finder_errors_XXXXXX";
        ASSERT_TRUE(mkdtemp(Template));
        Root = Template;
        ASSERT_EQ(chmod(Root.c_str(), 0755), 0);  // nobody must reach the tree
        for (const char* D : {"open", "open/inner", "open/deeper", "open/deeper/locked2", "locked", "locked/sub"})
            ASSERT_EQ(mkdir((Root + "/" + D).c_str(), 0755), 0) << D;
        for (const char* F : {"a.txt", "open/b.txt", "open/inner/c.txt", "open/deeper/locked2/d.txt", "locked/e.txt"})
            close(open((Root + "/" + F).c_str(), O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(chmod((Root + "/locked").c_str(), 0000), 0);
        ASSERT_EQ(chmod((Root + "/open/deeper/locked2").c_str(), 0300), 0);
    }
    void TearDown() override {
        chmod((Root + "/locked").c_str(), 0755);
        chmod((Root + "/open/deeper/locked2").c_str(), 0755);
        std::filesystem::remove_all(Root);
    }

    // The finder run as nobody from the top of the tree.
    TRun AsNobody(const std::vector<std::string>& Args, TErrTo ErrTo = TErrTo::Pipe) {
        TRunSettings S;
        S.ErrTo = ErrTo;
        S.Cwd = Root;
        S.AsNobody = true;
        return RunDowser(Args, S);
    }

    std::string Root;
};

std::vector<std::string> SortedLines(const std::string& Text) {
    std::vector<std::string> L = Split(Text, '\n');
    std::sort(L.begin(), L.end());
    return L;
}

TEST_F(FinderErrorsTest, NamesEachUnreadableDirectoryOnceAndListsTheRest) {
    const std::string Locked = "dowser: cannot read './locked': Permission denied";
    const std::string Locked2 = "dowser: cannot read './open/deeper/locked2': Permission denied";
    struct TCase {
        std::vector<std::string> Args;
        std::vector<std::string> Err;  // sorted
        std::set<std::string> Out;
        int Status;
    };
    // -r runs two passes and each pass lists a directory's matches and its subdirectories apart:
    // an unreadable one is met up to four times and named once.
    const TCase Cases[] = {
        {{"-r", ".", "*.txt"}, {Locked, Locked2}, {"./a.txt", "./open/b.txt", "./open/inner/c.txt"}, 2},
        {{"--below", ".", "*.txt"}, {Locked, Locked2}, {"./open/b.txt", "./open/inner/c.txt"}, 2},
        {{"-r", "open", "*"}, {"dowser: cannot read 'open/deeper/locked2': Permission denied"},
         {"open/b.txt", "open/inner", "open/deeper", "open/inner/c.txt", "open/deeper/locked2"}, 2},
        // A listing of DIR alone opens nothing below it: nothing to say, and matches mean 0.
        {{".", "*.txt"}, {}, {"./a.txt"}, 0},
        // Nothing matched, but a directory went unread: that is what the status says.
        {{"-r", ".", "*.none"}, {Locked, Locked2}, {}, 2},
    };
    for (const TCase& C : Cases) {
        const TRun R = AsNobody(C.Args);
        EXPECT_EQ(R.Status, C.Status) << ::testing::PrintToString(C.Args) << R.Err;
        EXPECT_EQ(SortedLines(R.Err), C.Err) << ::testing::PrintToString(C.Args);
        EXPECT_EQ(Lines(R.Out), C.Out) << ::testing::PrintToString(C.Args);
    }
}

// A message never lands on the progress line: the line is taken off the terminal first.
// DIR's own matches outlast the line's first draw (the reader holds them back until it shows),
// so the directories that cannot be read are met after it.
TEST_F(FinderErrorsTest, MessagesStandApartFromTheProgressLine) {
    MakeFilesThatFillTheOutput(Root, ".txt");
    TRunSettings S;
    S.ErrTo = TErrTo::Terminal;
    S.Cwd = Root;
    S.AsNobody = true;
    S.HoldOutputFor = std::chrono::seconds(20);
    S.HoldOutputUntil = "directories";
    const TRun R = RunDowser({"--progress", "-r", ".", "*.txt"}, S);
    EXPECT_EQ(R.Status, 2) << R.Err;
    EXPECT_LT(R.Err.find("directories"), R.Err.find("dowser:")) << "the line was drawn before the messages:\n" << R.Err;
    const std::string Clear = "\r\033[K";
    size_t Said = 0;
    for (size_t At = R.Err.find("dowser:"); At != std::string::npos; At = R.Err.find("dowser:", At + 1)) {
        ++Said;
        const bool OwnLine = At == 0 || R.Err[At - 1] == '\n' ||
                             (At >= Clear.size() && R.Err.compare(At - Clear.size(), Clear.size(), Clear) == 0);
        EXPECT_TRUE(OwnLine) << "a message glued to the progress line at " << At << ":\n" << R.Err;
    }
    EXPECT_EQ(Said, 2u) << R.Err;
}

// A DIR that may be listed but not searched (read permission, no search permission) gives no
// details of its entries: the finder says so once, whichever passes meet it.
TEST_F(FinderErrorsTest, ADirThatCannotBeSearchedIsNamed) {
    ASSERT_EQ(mkdir((Root + "/listonly").c_str(), 0755), 0);
    close(open((Root + "/listonly/f.txt").c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_EQ(chmod((Root + "/listonly").c_str(), 0644), 0);
    for (const std::vector<std::string>& Args : {std::vector<std::string>{"listonly"}, {"-r", "listonly/"}, {"--below", "listonly"}}) {
        const TRun R = AsNobody(Args);
        EXPECT_EQ(R.Status, 2) << ::testing::PrintToString(Args) << R.Err;
        const std::vector<std::string> Err = Split(R.Err, '\n');
        EXPECT_EQ(std::count(Err.begin(), Err.end(), "dowser: cannot search 'listonly': Permission denied"), 1)
            << ::testing::PrintToString(Args) << R.Err;
        // Whatever it lists is a real entry.
        for (const std::string& Path : Split(R.Out, '\n')) EXPECT_EQ(Path, "listonly/f.txt");
    }
    chmod((Root + "/listonly").c_str(), 0755);
}

// Each kind of failure the enumeration reports, as the user reads it, and each directory once
// however often and however spelt it comes.
TEST(FindErrorReport, SaysEachDirectoryOnceInTheUsersWords) {
    using SysUtils::TFindFailure;
    std::vector<std::string> Said;
    {
        Finder::TFindErrorReport Report([&](std::string_view Line) { Said.emplace_back(Line); });
        EXPECT_FALSE(Report.Any());
        SysUtils::ReportFindError({"/t/locked", EACCES, TFindFailure::Open});
        SysUtils::ReportFindError({"/t/locked/", EACCES, TFindFailure::Open});  // the same directory
        SysUtils::ReportFindError({"/t/locked", EACCES, TFindFailure::List});
        SysUtils::ReportFindError({"/t/bad", EIO, TFindFailure::List});
        SysUtils::ReportFindError({"/t/listonly", EACCES, TFindFailure::Stat});
        SysUtils::ReportFindError({"/t/listonly", EACCES, TFindFailure::Stat});
        SysUtils::ReportFindError({"/", EACCES, TFindFailure::Open});
        EXPECT_TRUE(Report.Any());
    }
    const std::vector<std::string> Expected = {
        "dowser: cannot read '/t/locked': Permission denied\n",
        "dowser: cannot read '/t/bad': Input/output error\n",
        "dowser: cannot search '/t/listonly': Permission denied\n",
        "dowser: cannot read '/': Permission denied\n",
    };
    EXPECT_EQ(Said, Expected);
    // Gone with the report, the sink says nothing more.
    SysUtils::ReportFindError({"/t/later", EACCES, TFindFailure::Open});
    EXPECT_EQ(Said.size(), Expected.size());
}

}  // namespace
