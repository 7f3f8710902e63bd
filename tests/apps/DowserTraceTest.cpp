// The finder as a user runs it: the real binary on a real tree.

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/Find.h"
#include "tests/search/SearchTestSupport.h"

namespace {

using SearchTest::TTempTree;
using Strings = std::vector<std::string>;

struct TRun {
    int Status = -1;
    std::string Out, Err;
};

// Single quotes keep the shell from expanding anything, so a mask such as *.txt reaches the
// program as written. A quote inside S closes the string, adds an escaped quote and reopens it:
// a'b becomes 'a'\''b'. An empty S gives '', which still counts as an argument.
std::string Quote(const std::string& S) {
    std::string Q = "'";
    for (char C : S) Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Q + "'";
}

// A file that cannot be opened reads as empty text, just like an empty one.
std::string ReadAll(const std::string& Path) {
    std::string Text;
    if (FILE* F = std::fopen(Path.c_str(), "rb")) {
        std::array<char, 65536> Buf;
        for (size_t N; (N = std::fread(Buf.data(), 1, Buf.size(), F)) > 0;) Text.append(Buf.data(), N);
        std::fclose(F);
    }
    return Text;
}

// Runs the program through the shell and collects both streams from files at the top of Scratch.
// Tests therefore search a directory below that top, or the two files could turn up as matches.
TRun Dowser(const TTempTree& Scratch, const std::vector<std::string>& Args) {
    std::string Cmd = Quote(DOWSER_BINARY);
    for (const std::string& A : Args) Cmd += " " + Quote(A);
    const std::string Out = Scratch / "out.txt", Err = Scratch / "err.txt";
    Cmd += " >" + Quote(Out) + " 2>" + Quote(Err);
    TRun R;
    const int Raw = std::system(Cmd.c_str());
    // A run without a normal exit gives -1, which no real exit status (0 to 255) can equal.
    R.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    R.Out = ReadAll(Out);
    R.Err = ReadAll(Err);
    return R;
}

// Text after the last newline is not returned but fails the expectation. For "a\nb\n" Start ends
// at 4, the size; for "a\nb" it stops at 2 of 3.
Strings Lines(const std::string& Text) {
    Strings L;
    size_t Start = 0;
    for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1)
        L.push_back(Text.substr(Start, End - Start));
    EXPECT_EQ(Start, Text.size()) << "the output ends without a newline";
    return L;
}

// Takes time and size from the file itself but fixes the attributes at faArchive, so it suits
// plain files, not directories.
std::string MatchLine(const std::string& Path) {
    struct stat St;
    EXPECT_EQ(::stat(Path.c_str(), &St), 0) << Path;
    return "match\t" + std::to_string(SysUtils::DateTimeToFileDate(St.st_mtime)) + "\t" +
           std::to_string(St.st_size) + "\t" + std::to_string(SysUtils::faArchive) + "\t" + Path;
}

// One walkable name on each level, so that the order is fixed.
void MakeTree(const TTempTree& T) {
    T.Dir("Data/Sub/Deep");
    // The walk asks for "*.", names without an extension, so it never enters Old.Files and o.txt
    // must not appear in a recursive listing.
    T.Dir("Data/Old.Files");
    T.File("Data/a.txt");
    T.File("Data/Sub/b.txt", "hello");
    T.File("Data/Sub/Deep/c.txt", "hi");
    T.File("Data/Sub/Deep/x.dat");
    T.File("Data/Old.Files/o.txt");
}

TEST(DowserApp, TracePrintsTheRawEventsInArrivalOrder) {
    TTempTree T;
    MakeTree(T);
    const std::string Data = T / "Data";
    const TRun R = Dowser(T, {"--trace", "-r", Data, "*.txt"});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    // The order follows the walk: a directory's progress event, its matches, then its
    // subdirectories. a.txt is absent because LocateSubDirs lists only what lies below its start.
    EXPECT_EQ(Lines(R.Out), (Strings{"progress\t" + Data + "/Sub\t*.txt", MatchLine(Data + "/Sub/b.txt"),
                                     "progress\t" + Data + "/Sub/Deep\t*.txt", MatchLine(Data + "/Sub/Deep/c.txt"),
                                     "complete\tworker"}));
}

TEST(DowserApp, TraceOfAnEmptyMaskShowsOnlyTheEndOfTheRunOnTheMainThread) {
    TTempTree T;
    MakeTree(T);
    const TRun R = Dowser(T, {"--trace", "-r", T / "Data", ""});
    EXPECT_EQ(R.Status, 0) << R.Err;
    // With an empty mask the worker returns before its loop, so the completion call that follows a
    // pass on the worker thread is never made. Only the one for the end of the run remains.
    EXPECT_EQ(R.Out, "complete\tmain\n");
}

// Output that cannot be written is a failure, named on stderr, with status 2, raw events or not:
// 1 would say that nothing matched.
TEST(DowserApp, OutputThatCannotBeWrittenEndsWithTwo) {
    TTempTree T;
    MakeTree(T);
    for (const Strings& Args : {Strings{"-r", T / "Data", "*.txt"}, Strings{"--trace", "-r", T / "Data", "*.txt"}}) {
        std::string Cmd = Quote(DOWSER_BINARY);
        for (const std::string& A : Args) Cmd += " " + Quote(A);
        Cmd += " >/dev/full 2>" + Quote(T / "err.txt");
        const int Raw = std::system(Cmd.c_str());
        EXPECT_TRUE(WIFEXITED(Raw) && WEXITSTATUS(Raw) == 2) << Cmd;
        EXPECT_NE(ReadAll(T / "err.txt").find("dowser: cannot write"), std::string::npos) << Cmd;
    }
    for (const char* Option : {"--help", "--version"}) {
        const std::string Cmd = Quote(DOWSER_BINARY) + " " + Option + " >/dev/full 2>" + Quote(T / "err.txt");
        const int Raw = std::system(Cmd.c_str());
        EXPECT_TRUE(WIFEXITED(Raw) && WEXITSTATUS(Raw) == 2) << Cmd;
        EXPECT_EQ(ReadAll(T / "err.txt"), "dowser: cannot write the output: No space left on device\n") << Cmd;
    }
}

TEST(DowserApp, PrintsEachMatchsFullPath) {
    TTempTree T;
    MakeTree(T);
    const std::string Data = T / "Data";
    TRun R = Dowser(T, {"-r", Data, "*.txt"});  // DIR's own entries, then the walk below it
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(Lines(R.Out), (Strings{Data + "/a.txt", Data + "/Sub/b.txt", Data + "/Sub/Deep/c.txt"}));
    // --below leaves out the start directory's own entries, so a.txt drops out of the list.
    R = Dowser(T, {"--below", Data, "*.txt"});
    EXPECT_EQ(Lines(R.Out), (Strings{Data + "/Sub/b.txt", Data + "/Sub/Deep/c.txt"}));

    R = Dowser(T, {Data + "/Sub"});  // every entry, without the directory's "." and ".."
    Strings Got = Lines(R.Out);
    // The order of entries within one directory is not fixed, so the lines are sorted before the
    // comparison.
    std::sort(Got.begin(), Got.end());
    EXPECT_EQ(Got, (Strings{Data + "/Sub/Deep", Data + "/Sub/b.txt"}));
}

TEST(DowserApp, ADirectoryThatCannotBeReadIsAnError) {
    TTempTree T;
    const TRun R = Dowser(T, {"-r", T / "missing", "*"});
    // Must be 2 and not 1, which would claim that the search ran and nothing matched.
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err.find(T / "missing"), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("No such file or directory"), std::string::npos) << R.Err;
}

TEST(DowserApp, ManyMatchesAllArrive) {
    TTempTree T;
    T.Dir("Big");
    Strings Expected;
    for (int I = 0; I < 5000; ++I) {
        const std::string Name = "file" + std::to_string(I) + ".txt";
        T.File("Big/" + Name);
        Expected.push_back(T / ("Big/" + Name));
    }
    const TRun R = Dowser(T, {T / "Big", "*.txt"});
    EXPECT_EQ(R.Status, 0) << R.Err;
    Strings Got = Lines(R.Out);
    std::sort(Got.begin(), Got.end());
    // Expected was built in numeric order, but as text file10.txt sorts before file2.txt, so both
    // lists need the same sort. Comparing whole lists also catches a doubled or damaged line.
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Got, Expected);
}

}  // namespace
