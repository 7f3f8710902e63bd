// The component's life: one pass per Execute, starts that are ignored, the first start with
// missing settings, and destruction while idle or during a pass.

#include <thread>

#include "tests/search/SearchTestSupport.h"

namespace {

using namespace std::chrono_literals;
using SearchTest::TRecorder;
using SearchTest::TTempTree;
using TestSupport::TLatch;
using Strings = std::vector<std::string>;

// A tree with a few matches spread over two levels.
void MakeTree(const TTempTree& T) {
    // Three files match *.txt, none of them in the root itself and one two levels down, so a count
    // of 3 per pass also shows that subdirectories were searched.
    T.Dir("A/B");
    T.File("A/1.txt");
    T.File("A/2.txt");
    T.File("A/B/3.txt");
}

// D calls into R for as long as it lives, so callers declare R before D, or delete D first; locals
// are destroyed in reverse order.
void Prepare(Dowser::TDowser& D, TRecorder& R, const TTempTree& T) {
    R.Attach(D);
    D.SetInitialDir(T.Root);
    D.SetFileMask("*.txt");
    D.SetSearchSubDirs(true);
}

// rfind with start position 0 can match only at the front, which makes this a starts-with test.
long Count(const Strings& Lines, const std::string& Prefix) {
    return std::count_if(Lines.begin(), Lines.end(), [&](const std::string& L) { return L.rfind(Prefix, 0) == 0; });
}

TEST(Life, AFreshComponentHoldsEmptySettingsAndItsThreadStartsAtTheFirstExecute) {
    const int Before = TestSupport::SettledThreadCount();
    {
        Dowser::TDowser D(nullptr);
        EXPECT_EQ(TestSupport::ThreadCount(), Before);
        EXPECT_EQ(D.GetFileMask(), "");
        EXPECT_EQ(D.GetInitialDir(), "");
        EXPECT_FALSE(D.GetSearchSubDirs());
        EXPECT_FALSE(D.GetOnComplete().Assigned());
        EXPECT_FALSE(D.GetOnMatchFound().Assigned());
        EXPECT_FALSE(D.GetOnProgress().Assigned());
        TRecorder R;
        R.Attach(D);
        EXPECT_EQ(D.GetOnComplete(), System::Bind<&TRecorder::Complete>(&R));
        Dowser::TDowser E(nullptr), F(nullptr);
        E.Execute();  // no settings: its run ends at once, and its thread with it
        EXPECT_TRUE(E.WaitForIdle(20000));
        D.SetInitialDir("/nonexistent");
        D.SetFileMask("*");
        D.Execute();
        EXPECT_TRUE(D.WaitForIdle(20000));
        EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before + 1));  // D's, parked; F was never started
    }
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before));
}

TEST(Life, EachExecuteRunsOnePass) {
    TTempTree T;
    MakeTree(T);
    TRecorder R;
    Dowser::TDowser D(nullptr);
    Prepare(D, R, T);
    for (int Pass = 1; Pass <= 3; ++Pass) {
        D.Execute();
        // Waiting for idle matters here, since an Execute made during a pass is ignored. The
        // recorded lines are not cleared between passes, so the match total grows 3, 6, 9.
        ASSERT_TRUE(R.WaitIdle(Pass));
        EXPECT_EQ(Count(R.Lines(), "match "), 3 * Pass);
    }
    // Gives a surplus pass or a late queued call time to show up before the final count is
    // checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(Classes::CheckSynchronize(10));
    EXPECT_EQ(R.Completes, 3);
}

TEST(Life, AnExecuteDuringAPassIsIgnored) {
    TTempTree T;
    MakeTree(T);
    TRecorder R;
    Dowser::TDowser D(nullptr);
    Prepare(D, R, T);
    TLatch Hold, Reached;
    // This handler has to run off the main thread, which is itself blocked in Reached.Wait() until
    // the first match arrives. Holding that match keeps the pass open while the two extra Executes
    // are made. Once opened, Hold stays open, so the other two matches go straight through.
    R.OnMatch = [&](const std::string&) {
        Reached.Open();
        Hold.Wait();
    };
    D.Execute();
    ASSERT_TRUE(Reached.Wait());
    D.Execute();
    D.Execute();
    Hold.Open();
    ASSERT_TRUE(R.WaitIdle(1));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(R.Completes, 1);
    EXPECT_EQ(Count(R.Lines(), "match "), 3);
}

TEST(Life, AnExecuteFromAHandlerIsIgnored) {
    TTempTree T;
    MakeTree(T);
    TRecorder R;
    Dowser::TDowser D(nullptr);
    Prepare(D, R, T);
    // Both handlers run in the middle of a pass, so these starts must be dropped; one that was
    // remembered would lead to a second completion and 6 matches.
    R.OnMatch = [&](const std::string&) { D.Execute(); };
    R.OnProgress = [&](const std::string&) { D.Execute(); };
    D.Execute();
    ASSERT_TRUE(R.WaitIdle(1));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(R.Completes, 1);
    EXPECT_EQ(Count(R.Lines(), "match "), 3);
}

TEST(Life, AFirstExecuteWithAMissingSettingEndsTheWorkerForGood) {
    TTempTree T;
    MakeTree(T);
    for (const bool MissingDir : {true, false}) {
        TRecorder R;
        Dowser::TDowser D(nullptr);
        R.Attach(D);
        D.SetSearchSubDirs(true);
        (MissingDir ? D.SetFileMask("*.txt") : D.SetInitialDir(T.Root));
        D.Execute();
        // One round lacks the directory, the other the mask. The run ends instead of parking for
        // another start, so the only record is "complete main", with no "complete worker" before
        // it.
        ASSERT_TRUE(R.WaitCompletes(1));
        EXPECT_EQ(R.Lines(), Strings{"complete main"});
        // Settings still read and write, but nothing searches again.
        D.SetInitialDir(T.Root);
        D.SetFileMask("*.txt");
        EXPECT_EQ(D.GetFileMask(), "*.txt");
        D.Execute();
        std::this_thread::sleep_for(30ms);
        EXPECT_FALSE(Classes::CheckSynchronize(10));
        EXPECT_EQ(R.Lines(), Strings{"complete main"});
    }
}

TEST(Life, DestroyingAnIdleComponentRaisesNothingAndLeavesNoThread) {
    TTempTree T;
    MakeTree(T);
    const int Before = TestSupport::SettledThreadCount();
    TRecorder R;
    {
        Dowser::TDowser Never(nullptr);
        R.Attach(Never);
    }
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before));
    {
        Dowser::TDowser D(nullptr);
        Prepare(D, R, T);
        D.Execute();
        ASSERT_TRUE(R.WaitIdle(1));
    }
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before));
    EXPECT_FALSE(Classes::CheckSynchronize(20));
    EXPECT_EQ(R.Completes, 1);
    // The last line is still the pass's own completion: destroying the idle component added no
    // "complete main" after it.
    EXPECT_EQ(R.Lines().back(), "complete worker");
}

TEST(Life, DestroyingDuringAPassReturnsAfterAllItsMatchesAndBothCompletions) {
    TTempTree T;
    MakeTree(T);
    const int Before = TestSupport::SettledThreadCount();
    TRecorder R;
    auto* D = new Dowser::TDowser(nullptr);
    Prepare(*D, R, T);
    TLatch Hold, Reached;
    R.OnMatch = [&](const std::string&) {
        Reached.Open();
        Hold.Wait();
    };
    D->Execute();
    ASSERT_TRUE(Reached.Wait());
    // The delete below blocks the main thread while the worker is held in the handler, so another
    // thread has to open the latch. The 30 ms delay gives the delete time to begin first.
    std::thread Opener([&] {
        std::this_thread::sleep_for(30ms);
        Hold.Open();
    });
    delete D;
    Opener.join();
    const Strings Lines = R.Lines();
    // The held match and the two after it are all present: destruction lets the pass finish rather
    // than cutting it short.
    EXPECT_EQ(Count(Lines, "match "), 3);
    ASSERT_GE(Lines.size(), 2u);
    EXPECT_EQ(Lines[Lines.size() - 2], "complete worker");
    EXPECT_EQ(Lines.back(), "complete main");
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before));
}

TEST(Life, ManyQuickPassesNeverLoseAStart) {
    TTempTree T;
    T.Dir("A");
    T.File("A/1.txt");
    TRecorder R;
    Dowser::TDowser D(nullptr);
    Prepare(D, R, T);
    for (int Pass = 1; Pass <= 1000; ++Pass) {
        D.Execute();
        // The next start follows as soon as idle is reported, which is when one could slip between
        // the end of a pass and the worker parking.
        ASSERT_TRUE(R.WaitIdle(Pass)) << "pass " << Pass << " never came";
    }
    EXPECT_EQ(Count(R.Lines(), "match "), 1000);
}

TEST(Life, AComponentOwnedByAnotherIsDestroyedWithIt) {
    TTempTree T;
    MakeTree(T);
    const int Before = TestSupport::SettledThreadCount();
    TRecorder R;
    auto* Owner = new Classes::TComponent(nullptr);
    auto* D = new Dowser::TDowser(Owner);
    Prepare(*D, R, T);
    D->Execute();
    ASSERT_TRUE(R.WaitIdle(1));
    // Deleting the owner is what destroys D, so the test must not delete D as well. Completes
    // stays at 1 because the component was idle by then.
    delete Owner;
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before));
    EXPECT_EQ(R.Completes, 1);
}

}  // namespace
