// What a pass reports, and in which order, on real trees.

#include <sys/stat.h>

#include <algorithm>

#include "platform/rtl/Find.h"
#include "tests/search/SearchTestSupport.h"

namespace {

using SearchTest::TRecorder;
using SearchTest::TTempTree;
using Strings = std::vector<std::string>;

// Runs one pass and returns its events up to and including the worker's completion.
Strings RunPass(const std::string& Dir, const std::string& Mask, bool SubDirs, TRecorder* Into = nullptr) {
    // The recorder has to outlive the component, which may still raise its end-of-run event while
    // it is destroyed, so Local is declared before D.
    TRecorder Local;
    TRecorder& R = Into ? *Into : Local;
    Dowser::TDowser D(nullptr);
    R.Attach(D);
    D.SetInitialDir(Dir);
    D.SetFileMask(Mask);
    D.SetSearchSubDirs(SubDirs);
    D.Execute();
    // WaitIdle counts completions since the recorder was made, so Into must be a fresh one. The
    // lines are copied before D is destroyed, so an end-of-run completion does not reach the
    // result.
    EXPECT_TRUE(R.WaitIdle(1));
    EXPECT_TRUE(R.SenderWasAlwaysTheWorker);
    return R.Lines();
}

Strings Concat(Strings A, const Strings& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// Data holds a.txt, the plain file README, the skipped Old.Files, the hidden .hid and Sub with
// two levels below it.
void MakeDataTree(const TTempTree& T) {
    // The start directory's own a.txt tells the modes apart: a single-directory pass reports it, a
    // subdirectory pass does not. The .txt files under Old.Files and .hid would show up as extra
    // matches if the walk entered names with a dot.
    T.File("a.txt");
    T.File("README");
    T.Dir("Old.Files/Deep");
    T.File("Old.Files/c.txt");
    T.File("Old.Files/Deep/d.txt");
    T.Dir(".hid");
    T.File(".hid/h.txt");
    T.Dir("Sub/Inner");
    T.File("Sub/b.txt", "hello");
    T.File("Sub/x.dat");
    T.File("Sub/Inner/e.txt");
}

TEST(Walk, SubdirectoryModeIsPreOrderOverNamesWithoutAnExtension) {
    TTempTree T;
    MakeDataTree(T);
    const Strings Events = RunPass(T.Root, "*.txt", true);
    const Strings Readme{"progress " + T / "README" + " *.txt"};
    const Strings Sub{"progress " + T / "Sub" + " *.txt", "match " + T / "Sub/b.txt",
                      "progress " + T / "Sub/Inner" + " *.txt", "match " + T / "Sub/Inner/e.txt"};
    // Siblings come in the order the directory lists them.
    const Strings Either1 = Concat(Concat(Readme, Sub), {"complete worker"});
    // README and Sub may be listed either way round, so two sequences are accepted. Within Sub the
    // order is fixed: the match b.txt comes before the progress for Inner.
    const Strings Either2 = Concat(Concat(Sub, Readme), {"complete worker"});
    EXPECT_TRUE(Events == Either1 || Events == Either2) << ::testing::PrintToString(Events);
}

TEST(Walk, ATrailingSeparatorIsNotDoubled) {
    TTempTree T;
    MakeDataTree(T);
    // The start already ends in a separator, so adding another would give Sub//Inner. Sub/b.txt is
    // absent because it lies in the start directory itself.
    const Strings Events = RunPass(T.Root + "/Sub/", "*.txt", true);
    EXPECT_EQ(Events, (Strings{"progress " + T / "Sub/Inner" + " *.txt", "match " + T / "Sub/Inner/e.txt",
                               "complete worker"}));
}

TEST(Walk, SubdirectoryModeWithOnlyFilesWithExtensionsReportsOnlyTheCompletion) {
    TTempTree T;
    T.File("one.txt");
    T.File("two.txt");
    EXPECT_EQ(RunPass(T.Root, "*.txt", true), Strings{"complete worker"});
}

TEST(Walk, SingleDirectoryModeReportsFullNamesAndNoProgress) {
    TTempTree T;
    MakeDataTree(T);
    T.File(".secret.txt");
    Strings Events = RunPass(T.Root, "*.txt", false);
    // Sorting removes the listing order and puts the completion first, as c comes before m; so
    // this checks which events arrive, not that the completion is last.
    std::sort(Events.begin(), Events.end());
    EXPECT_EQ(Events, (Strings{"complete worker", "match " + T / ".secret.txt", "match " + T / "a.txt"}));
}

TEST(Walk, StarDotStarReportsDotEntriesAndDirectoriesWithTheDirectoryBit) {
    TTempTree T;
    MakeDataTree(T);
    TRecorder R;
    RunPass(T.Root + "/Sub", "*.*", false, &R);
    std::map<std::string, int32_t> Attr;
    for (const SearchTest::TMatch& M : R.AllMatches()) Attr[M.FileName] = M.Attr;
    // The five are the two dot entries, Inner, b.txt and x.dat. Inner has no dot in its name, so
    // *.* must match names without an extension too.
    EXPECT_EQ(Attr.size(), 5u);
    for (const char* Dir : {"Sub/.", "Sub/..", "Sub/Inner"}) {
        ASSERT_TRUE(Attr.count(T / Dir)) << Dir;
        EXPECT_TRUE(Attr[T / Dir] & SysUtils::faDirectory) << Dir;
    }
    for (const char* File : {"Sub/b.txt", "Sub/x.dat"}) {
        ASSERT_TRUE(Attr.count(T / File)) << File;
        EXPECT_FALSE(Attr[T / File] & SysUtils::faDirectory) << File;
    }
}

TEST(Walk, AMatchCarriesTheEntrysTimeSizeAndAttributes) {
    TTempTree T;
    MakeDataTree(T);
    TRecorder R;
    RunPass(T.Root + "/Sub", "b.txt", false, &R);
    const auto Matches = R.AllMatches();
    ASSERT_EQ(Matches.size(), 1u);
    struct stat St;
    ASSERT_EQ(::stat((T / "Sub/b.txt").c_str(), &St), 0);
    // The size is the five bytes of "hello" that MakeDataTree wrote.
    EXPECT_EQ(Matches[0].Size, 5);
    EXPECT_EQ(Matches[0].Time, SysUtils::DateTimeToFileDate(St.st_mtime));
    EXPECT_EQ(Matches[0].Attr, SysUtils::faArchive);
}

TEST(Walk, TheRootIsSearchedWithoutASecondSeparator) {
    TRecorder R;
    RunPass("/", "tmp", false, &R);
    const auto Matches = R.AllMatches();
    ASSERT_EQ(Matches.size(), 1u);
    EXPECT_EQ(Matches[0].FileName, "/tmp");
    EXPECT_TRUE(Matches[0].Attr & SysUtils::faDirectory);
}

TEST(Walk, AMissingDirectoryYieldsAPassWithoutMatches) {
    TTempTree T;
    EXPECT_EQ(RunPass(T / "missing", "*", false), Strings{"complete worker"});
    EXPECT_EQ(RunPass(T / "missing", "*", true), Strings{"complete worker"});
}

TEST(Walk, NoHandlerAssignedStillRunsThePass) {
    TTempTree T;
    MakeDataTree(T);
    Dowser::TDowser D(nullptr);
    TRecorder R;
    D.SetOnComplete(System::Bind<&TRecorder::Complete>(&R));
    D.SetInitialDir(T.Root);
    D.SetFileMask("*.txt");
    D.SetSearchSubDirs(true);
    D.Execute();
    // The completion alone is enough for WaitIdle, since it also gives the recorder the sender
    // whose suspension is awaited.
    EXPECT_TRUE(R.WaitIdle(1));
    EXPECT_EQ(R.Lines(), Strings{"complete worker"});
}

TEST(Walk, AMaskEmptiedAfterTheFirstStartMatchesNothingButTheWalkStillReportsProgress) {
    TTempTree T;
    T.Dir("Sub");
    T.File("Sub/b.txt");
    TRecorder R;
    Dowser::TDowser D(nullptr);
    R.Attach(D);
    D.SetInitialDir(T.Root);
    D.SetFileMask("*.txt");
    D.SetSearchSubDirs(true);
    D.Execute();
    ASSERT_TRUE(R.WaitIdle(1));
    // Clear drops the lines but leaves Completes standing, so the waits go on counting: 2 for the
    // second pass, 3 for the third.
    R.Clear();
    D.SetFileMask("");
    D.Execute();
    ASSERT_TRUE(R.WaitIdle(2));
    // The recorder joins directory and mask with a space, so an empty mask leaves the line ending
    // in one.
    EXPECT_EQ(R.Lines(), (Strings{"progress " + T / "Sub" + " ", "complete worker"}));
    R.Clear();
    D.SetInitialDir("");  // an emptied start directory searches nothing, not the root
    D.Execute();
    ASSERT_TRUE(R.WaitIdle(3));
    EXPECT_EQ(R.Lines(), Strings{"complete worker"});
}

}  // namespace
