// Directories that vanish or turn into files while the walk is inside them or about to enter them.
// The change is made from an event handler, which runs on the worker in the middle of the walk,
// so the point of the change is exact. Whatever exists from start to end is reported exactly
// once; nothing is reported that never existed; the walk ends.

#include <mutex>
#include <set>

#include "tests/search/faults/FaultSupport.h"

namespace {

using namespace FaultTest;

// The top-level directory that a path below Root lies in ("d1" for Root/d1/d0/f0.txt), and the
// depth of the path below Root (1 for Root/d1).
std::string TopOf(const std::string& Root, const std::string& Path) {
    const std::string Rel = Path.substr(Root.size() + 1);
    return Rel.substr(0, Rel.find('/'));
}
int DepthOf(const std::string& Root, const std::string& Path) {
    const std::string Rel = Path.substr(Root.size() + 1);
    return 1 + static_cast<int>(std::count(Rel.begin(), Rel.end(), '/'));
}

// What a case sees when its hook runs: the tree, the event's path, and the top-level
// directories the walk has entered so far.
struct TPoint {
    const TScratch& Tree;
    const std::string& Path;
    const std::set<std::string>& EnteredTops;
};

struct TChangeCase {
    const char* Name;
    bool OnMatch;  // the hook watches OnMatchFound, else OnProgress
    // Makes the change when the event is the chosen point; true once it acted.
    std::function<bool(const TPoint&)> Act;
};

// A top-level directory the walk has not entered yet, other than the current one.
std::string LaterSibling(const TPoint& P) {
    for (const char* Name : {"d0", "d1", "d2", "d3"})
        if (!P.EnteredTops.count(Name) && Name != TopOf(P.Tree.Root, P.Path)) return Name;
    return {};
}

const std::vector<TChangeCase>& Cases() {
    static const std::vector<TChangeCase> All = {
        {"LaterSiblingRemoved", false,
         [](const TPoint& P) {
             if (DepthOf(P.Tree.Root, P.Path) != 1) return false;
             const std::string Later = LaterSibling(P);
             if (Later.empty()) return false;
             RemoveTree(P.Tree / Later);
             return true;
         }},
        {"LaterSiblingReplacedByFile", false,
         [](const TPoint& P) {
             if (DepthOf(P.Tree.Root, P.Path) != 1) return false;
             const std::string Later = LaterSibling(P);
             if (Later.empty()) return false;
             RemoveTree(P.Tree / Later);
             P.Tree.File(Later, "now a file");
             return true;
         }},
        {"DirectoryReplacedByFileBeforeEntering", false,
         [](const TPoint& P) {
             if (DepthOf(P.Tree.Root, P.Path) != 1) return false;
             RemoveTree(P.Path);
             MakeFileAt(AT_FDCWD, P.Path, "now a file");
             return true;
         }},
        {"DirectoryReplacedByFileWhileListingItsMatches", true,
         [](const TPoint& P) {
             // The first match directly inside a top-level directory: its listing is open.
             if (DepthOf(P.Tree.Root, P.Path) != 2) return false;
             const std::string Top = P.Tree / TopOf(P.Tree.Root, P.Path);
             RemoveTree(Top);
             MakeFileAt(AT_FDCWD, Top, "now a file");
             return true;
         }},
        {"DirectoryRemovedWhileWalkingItsSubdirectories", false,
         [](const TPoint& P) {
             // Entering a directory two levels down: the walk of its parent's subdirectories is open.
             if (DepthOf(P.Tree.Root, P.Path) != 2) return false;
             RemoveTree(P.Tree / TopOf(P.Tree.Root, P.Path));
             return true;
         }},
        {"DeepDirectoryRemovedWhileListingItsMatches", true,
         [](const TPoint& P) {
             if (DepthOf(P.Tree.Root, P.Path) != 3) return false;
             RemoveTree(P.Path.substr(0, P.Path.rfind('/')));
             return true;
         }},
        {"EntriesAddedAheadOfTheWalk", false,
         [](const TPoint& P) {
             if (DepthOf(P.Tree.Root, P.Path) != 1) return false;
             const std::string Later = LaterSibling(P);
             if (Later.empty()) return false;
             P.Tree.Dir(Later + "/added");
             P.Tree.File(Later + "/added/new.txt");
             P.Tree.File(Later + "/new.txt");
             return true;
         }},
    };
    return All;
}

// Settled: the tree is older than the enumeration's clock margin, so a directory listed again
// straight away may be served from the listing just read; fresh: it is always read anew.
class ChangingTree : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(ChangingTree, WhatExistsThroughoutIsReportedOnce) {
    const TChangeCase& Case = Cases()[std::get<0>(GetParam())];
    const bool Settled = std::get<1>(GetParam());
    TScratch Tree;
    BuildTree(Tree.Root, 3, 4, 3);
    if (Settled) std::this_thread::sleep_for(300ms);
    const TWalkModel Before = Model(Tree.Root);

    TRecorder R;
    std::mutex Lock;
    std::set<std::string> EnteredTops;
    bool Acted = false;
    auto Hook = [&](bool IsMatch, const std::string& Path) {
        std::lock_guard G(Lock);
        if (!IsMatch) EnteredTops.insert(TopOf(Tree.Root, Path));
        if (Acted || IsMatch != Case.OnMatch) return;
        Acted = Case.Act(TPoint{Tree, Path, EnteredTops});
    };
    R.OnProgress = [&](const std::string& Path) { Hook(false, Path); };
    R.OnMatch = [&](const std::string& Path) { Hook(true, Path); };
    const int Fds = OpenFdCount();
    WalkOnce(Tree.Root, R);
    EXPECT_EQ(OpenFdsSettled(Fds), Fds) << "an enumeration was left open";

    ASSERT_TRUE(Acted) << "the change was never made";
    const TWalkModel After = Model(Tree.Root);
    EXPECT_EQ("", CompareOnce(R.SortedProgress(), Common(Before.Progress, After.Progress),
                              Union(Before.Progress, After.Progress)))
        << "subdirectories entered";
    EXPECT_EQ("", CompareOnce(R.SortedMatches(), Common(Before.Matches, After.Matches),
                              Union(Before.Matches, After.Matches)))
        << "matches";
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangingTree,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()), ::testing::Bool()),
                         [](const auto& Info) {
                             return std::string(Cases()[std::get<0>(Info.param)].Name) +
                                    (std::get<1>(Info.param) ? "_Settled" : "_Fresh");
                         });

// The same walk twice on one component while a handler of the first pass replaces the start
// directory's subdirectories: the second pass sees the new tree whole, nothing of the old one.
TEST(ChangingTreeBetweenPasses, SecondPassReportsTheTreeAsItIsThen) {
    TScratch Tree;
    BuildTree(Tree.Root, 2, 3, 2);
    std::this_thread::sleep_for(300ms);  // settled: listings may be kept between passes
    TRecorder First;
    bool Replaced = false;
    First.OnProgress = [&](const std::string&) {
        if (Replaced) return;
        Replaced = true;
        for (const char* Name : {"d0", "d1", "d2"}) {
            RemoveTree(Tree / Name);
            Tree.Dir(std::string(Name) + "/other");
            Tree.File(std::string(Name) + "/other/new.txt");
        }
    };
    TRecorder Second;  // outlives the component: its end-of-run event arrives at the destruction
    {
        Dowser::TDowser D(nullptr);
        First.Attach(D);
        D.SetInitialDir(Tree.Root);
        D.SetFileMask("*");
        D.SetSearchSubDirs(true);
        D.Execute();
        if (!First.WaitPasses(1)) HangAbort("the first pass did not complete");
        // Wait until the worker is parked, then run a second pass with a fresh recorder.
        const auto End = std::chrono::steady_clock::now() + 20s;
        while (!First.TheWorker()->Suspended())
            if (std::chrono::steady_clock::now() > End) HangAbort("the worker did not go idle");
        Second.Attach(D);
        D.Execute();
        if (!Second.WaitPasses(1)) HangAbort("the second pass did not complete");
        const TWalkModel Now = Model(Tree.Root);
        EXPECT_EQ("", CompareOnce(Second.SortedProgress(), Now.Progress, Now.Progress));
        EXPECT_EQ("", CompareOnce(Second.SortedMatches(), Now.Matches, Now.Matches));
    }
}

}  // namespace
