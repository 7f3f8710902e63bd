// Directories that vanish, turn into files, move or grow while the walk is inside them or about to
// enter them. The change is made from an event handler, which runs on the worker in the middle of
// the walk, so the point of the change is exact. Whatever exists from start to end is reported
// exactly once; nothing is reported that never existed; values are from some moment of the pass;
// a directory moved while the walk is inside it is walked on as it was; the walk ends.

#include <sys/resource.h>

#include <mutex>
#include <set>

#include "platform/rtl/Find.h"
#include "platform/rtl/FindReadAhead.h"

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
// Trusting: the process has said its handlers change no tree, so the walk takes what the helpers
// read as they read it; a change made all the same (as by another process) must still leave
// nothing reported twice and nothing that never existed.
class ChangingTree : public ::testing::TestWithParam<std::tuple<size_t, bool, bool>> {};

// Says for as long as it lives whether handlers may change the trees walked.
class TCallersChangeTrees {
public:
    explicit TCallersChangeTrees(bool MayChange) { SysUtils::SetCallersChangeTrees(MayChange); }
    ~TCallersChangeTrees() { SysUtils::SetCallersChangeTrees(true); }
    TCallersChangeTrees(const TCallersChangeTrees&) = delete;
    TCallersChangeTrees& operator=(const TCallersChangeTrees&) = delete;
};

TEST_P(ChangingTree, WhatExistsThroughoutIsReportedOnce) {
    const TChangeCase& Case = Cases()[std::get<0>(GetParam())];
    const bool Settled = std::get<1>(GetParam());
    const TCallersChangeTrees Trust(!std::get<2>(GetParam()));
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
    const int Fds = BaselineFdCount();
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
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()), ::testing::Bool(), ::testing::Bool()),
                         [](const auto& Info) {
                             return std::string(Cases()[std::get<0>(Info.param)].Name) +
                                    (std::get<1>(Info.param) ? "_Settled" : "_Fresh") +
                                    (std::get<2>(Info.param) ? "_Trusting" : "");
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

// A directory moved away while the walk is inside it is walked on under its old contents, at its
// old path: the walk holds it open, so what it lists next is what the directory held, not what
// now has that name (find walks on the same way). Nothing of the new place is reported.
TEST(ChangingTreeWalk, ADirectoryMovedWhileTheWalkIsInsideIsWalkedOnAsItWas) {
    TScratch Tree;
    BuildTree(Tree.Root, 3, 3, 2);
    const TWalkModel Before = Model(Tree.Root);
    TRecorder R;
    bool Moved = false;
    R.OnProgress = [&](const std::string& Path) {
        // The first directory two levels down: its parent's subdirectories are being walked.
        if (Moved || DepthOf(Tree.Root, Path) != 2) return;
        Moved = true;
        const std::string Top = Tree / TopOf(Tree.Root, Path);
        if (::rename(Top.c_str(), (Tree / "moved").c_str()) != 0) Fail("rename");
    };
    WalkOnce(Tree.Root, R);
    ASSERT_TRUE(Moved);
    EXPECT_EQ("", CompareOnce(R.SortedProgress(), Before.Progress, Before.Progress));
    EXPECT_EQ("", CompareOnce(R.SortedMatches(), Before.Matches, Before.Matches));
}

// A file that grows during the pass is reported with a size it had at some moment of it: the
// new one where the walk stats it after the change, which the walk alone always does; the old
// one too where a read-ahead helper stat'ed it before (up to the walk's lead over it).
TEST(ChangingTreeWalk, AFileGrownAheadOfTheWalkShowsASizeItHadDuringThePass) {
    TScratch Tree;
    BuildTree(Tree.Root, 2, 3, 1);
    std::this_thread::sleep_for(300ms);  // settled: the helpers may serve what they read
    struct TSizes {
        explicit TSizes(const TScratch& T) : Tree(T) {}
        const TScratch& Tree;
        std::string Grown;
        std::map<std::string, int32_t> Sizes;
        std::atomic<bool> Done{false};
        void Progress(System::TObject*, const std::string& Path, const std::string&) {
            // At the first directory entered, a file in another top-level one grows from 1 byte
            // to 100.
            if (!Grown.empty()) return;
            Grown = Tree / ((TopOf(Tree.Root, Path) == "d2" ? "d0" : "d2") + std::string("/d1/f0.txt"));
            MakeFileAt(AT_FDCWD, Grown, std::string(100, 'x'));
        }
        void Match(System::TObject*, int32_t, int32_t Size, int32_t, const std::string& Name) { Sizes[Name] = Size; }
        void Complete(System::TObject*) { Done = true; }
    } R(Tree);
    {
        Dowser::TDowser D(nullptr);
        D.SetOnProgress(System::Bind<&TSizes::Progress>(&R));
        D.SetOnMatchFound(System::Bind<&TSizes::Match>(&R));
        D.SetOnComplete(System::Bind<&TSizes::Complete>(&R));
        D.SetInitialDir(Tree.Root);
        D.SetFileMask("*");
        D.SetSearchSubDirs(true);
        D.Execute();
        if (!ServiceUntil([&] { return R.Done.load(); })) HangAbort("the pass did not complete");
    }
    ASSERT_FALSE(R.Grown.empty());
    ASSERT_EQ(R.Sizes.count(R.Grown), 1u) << R.Grown << " not reported";
    if (SysUtils::ReadAheadAvailable())
        EXPECT_TRUE(R.Sizes[R.Grown] == 1 || R.Sizes[R.Grown] == 100) << R.Sizes[R.Grown];
    else
        EXPECT_EQ(R.Sizes[R.Grown], 100);
}

// A directory the walk has not entered yet changes while its parent stays as it was: the helpers
// may have read both already, and the walk takes the parent as they read it, but what it reports
// of the changed one is what that directory holds when the walk enters it (an entry removed before
// then is not reported, one made before then is).
TEST(ChangingTreeWalk, ADirectoryChangedAheadOfTheWalkIsWalkedAsItIsWhenEntered) {
    for (int Round = 0; Round < 3; ++Round) {
        SCOPED_TRACE("round " + std::to_string(Round));
        TScratch Tree;
        BuildTree(Tree.Root, 2, 3, 1);
        std::this_thread::sleep_for(300ms);  // settled: the helpers may serve what they read
        TRecorder R;
        std::set<std::string> EnteredTops;
        std::string Changed;
        R.OnProgress = [&](const std::string& Path) {
            EnteredTops.insert(TopOf(Tree.Root, Path));
            // At the first directory two levels down, well after the helpers were given the top
            // level: one directory below another top-level one loses its file and gets a new one.
            if (!Changed.empty() || DepthOf(Tree.Root, Path) != 2) return;
            const std::string Later = LaterSibling(TPoint{Tree, Path, EnteredTops});
            ASSERT_FALSE(Later.empty());
            Changed = Tree / (Later + "/d1");
            ASSERT_EQ(::unlink((Changed + "/f0.txt").c_str()), 0);
            MakeFileAt(AT_FDCWD, Changed + "/fresh.txt", "x");
        };
        WalkOnce(Tree.Root, R);
        ASSERT_FALSE(Changed.empty()) << "the change was never made";
        std::vector<std::string> Files;
        for (const std::string& M : R.SortedMatches())
            if (M.rfind(Changed + "/f", 0) == 0) Files.push_back(M);
        EXPECT_EQ(Files, std::vector<std::string>{Changed + "/fresh.txt"});
    }
}

// Under a small descriptor limit the walk lets go of the directories it entered first and, going
// back up, reaches them again by their paths. A directory on that path replaced by a link to a
// tree of the same shape while the walk is far below it must not lead the walk into that tree:
// the walk enters no link, and what lies below the moved directory is no longer at those paths.
TEST(ChangingTreeWalk, ADirectoryLetGoOfAndReplacedByALinkIsNotEnteredThroughIt) {
    constexpr int Depth = 30, SwapAt = 3;
    TScratch Tree, Other;
    // Three subdirectories a level; the chain goes on in the one listed first, so that the walk
    // comes back up to the others after it reached the bottom.
    for (const std::string& Top : {Tree.Root, Other.Root})
        for (const char* Name : {"a", "b", "c"}) MakeDirAt(AT_FDCWD, Top + "/" + Name);
    const int TopFd = OpenDirAt(AT_FDCWD, Tree.Root);
    const std::vector<std::string> Order = NamesAt(TopFd);
    ::close(TopFd);
    ASSERT_EQ(Order.size(), 3u);
    std::string Level = Tree.Root, OtherLevel = Other.Root, Swapped;
    for (int I = 1; I <= Depth; ++I) {
        Level += "/" + Order[0];
        OtherLevel += "/" + Order[0];
        MakeFileAt(AT_FDCWD, Level + "/f.txt");
        MakeFileAt(AT_FDCWD, OtherLevel + "/other.txt");
        if (I == SwapAt) Swapped = Level;
        if (I == Depth) break;
        for (const std::string& Name : Order) {
            MakeDirAt(AT_FDCWD, Level + "/" + Name);
            MakeDirAt(AT_FDCWD, OtherLevel + "/" + Name);
            if (Name == Order[0]) continue;
            MakeFileAt(AT_FDCWD, Level + "/" + Name + "/f.txt");
            MakeFileAt(AT_FDCWD, OtherLevel + "/" + Name + "/other.txt");
        }
    }
    const TWalkModel Before = Model(Tree.Root);

    TRecorder R;
    bool Swap = false;
    R.OnProgress = [&](const std::string& Path) {
        if (Swap || DepthOf(Tree.Root, Path) != Depth) return;
        Swap = true;
        if (::rename(Swapped.c_str(), (Tree / "moved").c_str()) != 0) Fail("rename");
        if (::symlink((Other.Root + Swapped.substr(Tree.Root.size())).c_str(), Swapped.c_str()) != 0) Fail("symlink");
    };
    rlimit Was;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &Was), 0);
    rlimit Small = Was;
    Small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Small), 0);
    WalkOnce(Tree.Root, R);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Was), 0);
    ASSERT_TRUE(Swap);

    const TWalkModel After = Model(Tree.Root);
    EXPECT_EQ("", CompareOnce(R.SortedProgress(), Common(Before.Progress, After.Progress), Union(Before.Progress, After.Progress)))
        << "subdirectories entered";
    EXPECT_EQ("", CompareOnce(R.SortedMatches(), Common(Before.Matches, After.Matches), Union(Before.Matches, After.Matches)))
        << "matches";
}

}  // namespace
