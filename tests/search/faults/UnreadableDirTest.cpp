// Directories the walk may not read. Root ignores permissions, so the walk runs in a forked child
// that has become nobody; it reports what it saw through a pipe and the parent judges.

#include <mutex>
#include <sstream>

#include "platform/rtl/FindErrors.h"

#include "tests/search/faults/FaultSupport.h"

namespace {

using namespace FaultTest;

// Lines a child wrote, split by kind: "P path" (entered), "M path" (match), "p"/"m" the same for
// the model the child read with its own rights.
struct TSplit {
    std::vector<std::string> Progress, Matches, ModelProgress, ModelMatches, Errors, Other;
};
TSplit Split(const std::string& Output) {
    TSplit S;
    size_t Start = 0;
    while (Start < Output.size()) {
        const size_t End = std::min(Output.find('\0', Start), Output.size());
        const std::string Rec = Output.substr(Start, End - Start);
        Start = End + 1;
        if (Rec.size() < 2 || Rec[1] != ' ') {
            S.Other.push_back(Rec);
            continue;
        }
        const std::string Path = Rec.substr(2);
        switch (Rec[0]) {
            case 'P': S.Progress.push_back(Path); break;
            case 'M': S.Matches.push_back(Path); break;
            case 'p': S.ModelProgress.push_back(Path); break;
            case 'm': S.ModelMatches.push_back(Path); break;
            case 'E': S.Errors.push_back(Path); break;
            default: S.Other.push_back(Rec);
        }
    }
    for (auto* V : {&S.Progress, &S.Matches, &S.ModelProgress, &S.ModelMatches}) std::sort(V->begin(), V->end());
    return S;
}
// Writes one record, NUL-terminated (paths may hold newlines).
void Record(int Out, char Kind, const std::string& Path) {
    const std::string R = std::string(1, Kind) + " " + Path + '\0';
    (void)!::write(Out, R.data(), R.size());
}

// Walks Root as nobody and writes the walk's events and nobody's model of the tree.
TChildResult WalkAsNobody(const std::string& Root, const std::string& MustBeUnreadable) {
    return RunInChild(
        [&](int Out) {
            if (::access(MustBeUnreadable.c_str(), R_OK) == 0) {
                Say(Out, "privileges did not bind: " + MustBeUnreadable + " is readable");
                return 104;
            }
            TRecorder R;
            WalkOnce(Root, R);
            for (const std::string& P : R.SortedProgress()) Record(Out, 'P', P);
            for (const std::string& M : R.SortedMatches()) Record(Out, 'M', M);
            const TWalkModel Seen = Model(Root);
            for (const std::string& P : Seen.Progress) Record(Out, 'p', P);
            for (const std::string& M : Seen.Matches) Record(Out, 'm', M);
            return 0;
        },
        /*AsNobody=*/true);
}

bool Has(const std::vector<std::string>& V, const std::string& Item) {
    return std::find(V.begin(), V.end(), Item) != V.end();
}

// A tree with a directory nobody may neither list nor enter, one nobody may enter but not list,
// and readable siblings around them. The walk names both (they are entries of a readable
// directory), reports nothing of what they hold, and reports everything else once.
TEST(UnreadableDirectory, IsSkippedAndEverythingElseIsReportedOnce) {
    TScratch Tree;
    for (const char* Dir : {"before", "locked", "enteronly", "after"}) {
        Tree.Dir(std::string(Dir) + "/inner");
        Tree.File(std::string(Dir) + "/a.txt");
        Tree.File(std::string(Dir) + "/inner/b.txt");
    }
    Tree.Dir("after/deeper/locked2");
    Tree.File("after/deeper/locked2/c.txt");
    ASSERT_EQ(::chmod((Tree / "locked").c_str(), 0000), 0);
    ASSERT_EQ(::chmod((Tree / "enteronly").c_str(), 0111), 0);
    ASSERT_EQ(::chmod((Tree / "after/deeper/locked2").c_str(), 0300), 0);  // owner's w+x, no r

    const TChildResult Child = WalkAsNobody(Tree.Root, Tree / "locked");
    ASSERT_TRUE(Child.Exited && Child.Status == 0) << Child.Describe();
    const TSplit S = Split(Child.Output);
    EXPECT_TRUE(S.Other.empty()) << Child.Output;

    // What nobody can see, read with nobody's own rights, and the walk agree exactly.
    EXPECT_EQ("", CompareOnce(S.Progress, S.ModelProgress, S.ModelProgress));
    EXPECT_EQ("", CompareOnce(S.Matches, S.ModelMatches, S.ModelMatches));
    // And that is what it should be: the locked directories are named, their contents are not.
    for (const char* Entered : {"before", "before/inner", "locked", "enteronly", "after", "after/deeper/locked2"})
        EXPECT_TRUE(Has(S.Progress, Tree / Entered)) << Entered;
    for (const char* Match : {"before/a.txt", "before/inner/b.txt", "after/inner/b.txt", "after/deeper/locked2"})
        EXPECT_TRUE(Has(S.Matches, Tree / Match)) << Match;
    for (const char* Hidden : {"locked/a.txt", "locked/inner", "enteronly/a.txt", "enteronly/inner/b.txt",
                               "after/deeper/locked2/c.txt", "locked/.", "enteronly/."}) {
        EXPECT_FALSE(Has(S.Matches, Tree / Hidden)) << Hidden;
        EXPECT_FALSE(Has(S.Progress, Tree / Hidden)) << Hidden;
    }
}

// Directories nobody may list but not search (modes 444 and 644): the walk reports the names their
// listings give, as find and ls do, with the kinds the listings tell; the program learns that
// their entries could not be stat'ed, and that what lies below could not be opened.
TEST(UnreadableDirectory, ListedButNotSearchableStillGivesItsNames) {
    TScratch Tree;
    for (const char* Dir : {"r444", "r644"}) {
        Tree.Dir(std::string(Dir) + "/inner");
        Tree.File(std::string(Dir) + "/a.txt", "bytes");
        Tree.File(std::string(Dir) + "/plain");
        Tree.File(std::string(Dir) + "/inner/deep.txt");
    }
    ASSERT_EQ(::chmod((Tree / "r444").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((Tree / "r644").c_str(), 0644), 0);
    const TChildResult Child = RunInChild(
        [&](int Out) {
            struct stat St;
            if (::stat((Tree / "r444/a.txt").c_str(), &St) == 0) {
                Say(Out, "privileges did not bind");
                return 104;
            }
            std::mutex Lock;
            std::vector<std::string> Errors;
            const SysUtils::TFindErrorSink Old = SysUtils::SetFindErrorSink([&](const SysUtils::TFindError& E) {
                const char* What = E.What == SysUtils::TFindFailure::Open ? "open" : E.What == SysUtils::TFindFailure::List ? "list" : "stat";
                std::lock_guard G(Lock);
                Errors.push_back(std::string(What) + " " + E.Dir + " " + std::to_string(E.Error));
            });
            TRecorder R;
            WalkOnce(Tree.Root, R);
            SysUtils::SetFindErrorSink(Old);
            for (const std::string& P : R.SortedProgress()) Record(Out, 'P', P);
            for (const std::string& M : R.SortedMatches()) Record(Out, 'M', M);
            std::sort(Errors.begin(), Errors.end());
            for (const std::string& E : Errors) Record(Out, 'E', E);
            return 0;
        },
        /*AsNobody=*/true);
    ASSERT_TRUE(Child.Exited && Child.Status == 0) << Child.Describe();
    const TSplit S = Split(Child.Output);
    std::vector<std::string> WantProgress, WantMatches, WantErrors;
    const std::string Denied = std::to_string(EACCES);
    for (const char* Dir : {"r444", "r644"}) {
        const std::string D = Tree / Dir;
        for (const char* Sub : {"", "/inner", "/plain"}) WantProgress.push_back(D + Sub);
        for (const char* Name : {"/.", "/..", "/a.txt", "/inner", "/plain"}) WantMatches.push_back(D + Name);
        // Its entries could not be stat'ed, by the matching and by the subdirectory enumeration;
        // inner could be opened by neither. plain is a file by the listing: no directory that
        // could not be read.
        WantErrors.push_back("open " + D + "/inner " + Denied);
        WantErrors.push_back("open " + D + "/inner " + Denied);
        WantErrors.push_back("stat " + D + " " + Denied);
        WantErrors.push_back("stat " + D + " " + Denied);
    }
    std::sort(WantProgress.begin(), WantProgress.end());
    std::sort(WantMatches.begin(), WantMatches.end());
    std::sort(WantErrors.begin(), WantErrors.end());
    EXPECT_EQ(S.Progress, WantProgress);
    EXPECT_EQ(S.Matches, WantMatches);
    EXPECT_EQ(S.Errors, WantErrors);
    EXPECT_TRUE(S.Other.empty()) << Child.Output;
}

// The start directory itself unreadable: a pass without events, then OnComplete; no hang.
TEST(UnreadableDirectory, AsTheStartGivesAnEmptyPass) {
    TScratch Tree;
    Tree.Dir("start/sub");
    Tree.File("start/sub/a.txt");
    ASSERT_EQ(::chmod((Tree / "start").c_str(), 0000), 0);
    for (const bool SubDirs : {true, false}) {
        const TChildResult Child = RunInChild(
            [&](int Out) {
                TRecorder R;
                WalkOnce(Tree / "start", R, SubDirs);
                for (const std::string& P : R.SortedProgress()) Record(Out, 'P', P);
                for (const std::string& M : R.SortedMatches()) Record(Out, 'M', M);
                return R.Worker_Completes() == 1 ? 0 : 1;
            },
            true);
        EXPECT_TRUE(Child.Exited && Child.Status == 0) << Child.Describe();
        EXPECT_EQ(Child.Output, "") << "events from an unreadable start, subdirectories " << SubDirs;
    }
}

#ifdef DOWSER_FINDER
// The finder names a start directory it cannot read and ends with status 2.
TEST(UnreadableDirectory, FinderNamesItAndExitsWithTwo) {
    TScratch Tree;
    Tree.Dir("start/sub");
    Tree.File("start/sub/a.txt");
    ASSERT_EQ(::chmod((Tree / "start").c_str(), 0000), 0);
    for (const bool Recursive : {true, false}) {
        std::vector<std::string> Args = {DOWSER_FINDER};
        if (Recursive) Args.push_back("-r");
        Args.push_back(Tree / "start");
        Args.push_back("*");
        const TProgramResult R = RunProgram(Args, 60s, /*AsNobody=*/true);
        EXPECT_FALSE(R.TimedOut);
        EXPECT_EQ(R.Status, 2) << "stderr: " << R.Err;
        EXPECT_NE(R.Err.find(Tree / "start"), std::string::npos) << "stderr: " << R.Err;
        EXPECT_EQ(R.Out, "");
    }
}
#endif

}  // namespace
