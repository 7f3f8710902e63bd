// Stopping a pass and waiting for it: Cancel at any moment cuts the pass short with its events
// up to that moment and one OnComplete after them; WaitForIdle returns when the pass is over and
// keeps the main-thread queue going meanwhile.

#include <random>
#include <thread>

#include "tests/search/SearchTestSupport.h"

namespace {

using namespace std::chrono_literals;
using SearchTest::TRecorder;
using SearchTest::TTempTree;
using TestSupport::TLatch;
using Strings = std::vector<std::string>;

// Two levels of three directories, three matches in each.
void MakeTree(const TTempTree& T) {
    for (const char* A : {"a", "b", "c"})
        for (const char* B : {"", "/x", "/y", "/z"}) {
            const std::string Dir = std::string(A) + B;
            T.Dir(Dir);
            for (const char* F : {"1.txt", "2.txt", "3.txt"}) T.File(Dir + "/" + F);
        }
}

void Prepare(Dowser::TDowser& D, TRecorder& R, const TTempTree& T) {
    R.Attach(D);
    D.SetInitialDir(T.Root);
    D.SetFileMask("*.txt");
    D.SetSearchSubDirs(true);
}

// The events of one whole pass, as the recorder writes them.
Strings WholePass(const TTempTree& T) {
    TRecorder R;
    Dowser::TDowser D(nullptr);
    Prepare(D, R, T);
    D.Execute();
    EXPECT_TRUE(R.WaitIdle(1));
    return R.Lines();
}

TEST(StopAndWait, ACancelFromAHandlerEndsThePassRightThereAndTheNextPassIsWhole) {
    TTempTree T;
    MakeTree(T);
    const Strings Whole = WholePass(T);
    ASSERT_EQ(Whole.size(), 12u + 36u + 1u);
    ASSERT_EQ(Whole.back(), "complete worker");
    TRecorder R;
    Dowser::TDowser D(nullptr);
    Prepare(D, R, T);
    // Cancelled at the K-th event, a pass has reported exactly its first K events, then completes.
    for (size_t K = 1; K < Whole.size(); ++K) {
        SCOPED_TRACE("cancelled at event " + std::to_string(K));
        std::atomic<size_t> Seen{0};
        R.OnMatch = R.OnProgress = [&](const std::string&) {
            if (++Seen == K) D.Cancel();
        };
        R.Clear();
        const int Before = R.Completes;
        D.Execute();
        ASSERT_TRUE(D.WaitForIdle(20000));
        EXPECT_EQ(R.Completes, Before + 1);
        Strings Want(Whole.begin(), Whole.begin() + static_cast<long>(K));
        Want.push_back("complete worker");
        EXPECT_EQ(R.Lines(), Want);
        EXPECT_TRUE(D.Cancelled());
        EXPECT_FALSE(D.Busy());
        if (HasFailure()) break;
    }
    // A cancel while idle touches neither the pass before nor the next one.
    R.OnMatch = R.OnProgress = nullptr;
    R.Clear();
    D.Cancel();
    D.Execute();
    ASSERT_TRUE(D.WaitForIdle(20000));
    EXPECT_EQ(R.Lines(), Whole);
    EXPECT_FALSE(D.Cancelled());
    D.Cancel();
    EXPECT_FALSE(D.Cancelled());
}

TEST(StopAndWait, ACancelAtARandomMomentLeavesAPrefixOfThePassAndNothingAfterOnComplete) {
    TTempTree T;
    MakeTree(T);
    const Strings Whole = WholePass(T);
    std::mt19937 Random(20270103);
    TRecorder R;
    Dowser::TDowser D(nullptr);
    Prepare(D, R, T);
    // Each event takes a little while, so that a cancel lands anywhere in the pass.
    R.OnMatch = R.OnProgress = [](const std::string&) { std::this_thread::sleep_for(50us); };
    for (int Round = 0; Round < 40; ++Round) {
        const auto Delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(Random));
        SCOPED_TRACE("round " + std::to_string(Round) + ", cancelled after " + std::to_string(Delay.count()) + " us");
        R.Clear();
        D.Execute();
        std::this_thread::sleep_for(Delay);
        D.Cancel();
        ASSERT_TRUE(D.WaitForIdle(20000));
        std::this_thread::sleep_for(1ms);  // anything that would still come after OnComplete
        const Strings Got = R.Lines();
        ASSERT_FALSE(Got.empty());
        EXPECT_EQ(Got.back(), "complete worker");
        ASSERT_LE(Got.size(), Whole.size());
        EXPECT_TRUE(std::equal(Got.begin(), Got.end() - 1, Whole.begin())) << "not a prefix of the whole pass";
        // A pass that reported everything may still have been cancelled right after its last event.
        if (Got.size() < Whole.size()) {
            EXPECT_TRUE(D.Cancelled());
        }
        if (HasFailure()) break;
    }
    R.OnMatch = R.OnProgress = nullptr;
    R.Clear();
    D.Execute();
    ASSERT_TRUE(D.WaitForIdle(20000));
    EXPECT_EQ(R.Lines(), Whole);
}

// Once the walk is over there is nothing left to cut short: a cancel during OnComplete, from
// the handler itself or from another thread, leaves a whole pass that says it was not cancelled.
TEST(StopAndWait, ACancelDuringOnCompleteLeavesTheWholePassUncancelled) {
    TTempTree T;
    MakeTree(T);
    const Strings Whole = WholePass(T);
    for (const bool FromHandler : {true, false}) {
        SCOPED_TRACE(FromHandler ? "from OnComplete" : "from the main thread during OnComplete");
        Dowser::TDowser D(nullptr);
        TRecorder R;
        Prepare(D, R, T);
        TLatch InComplete, Cancelled;
        D.SetOnComplete([&](System::TObject* Sender) {
            if (Classes::IsMainThread()) return;
            R.Complete(Sender);
            if (FromHandler) {
                D.Cancel();
            } else {
                InComplete.Open();
                Cancelled.Wait();
            }
        });
        D.Execute();
        if (!FromHandler) {
            ASSERT_TRUE(InComplete.Wait());
            EXPECT_TRUE(D.Busy());
            D.Cancel();
            Cancelled.Open();
        }
        ASSERT_TRUE(D.WaitForIdle(20000));
        EXPECT_EQ(R.Lines(), Whole);
        EXPECT_FALSE(D.Cancelled());
        // Nor does it reach the next pass (whose OnComplete finds the gates open).
        R.Clear();
        D.Execute();
        ASSERT_TRUE(D.WaitForIdle(20000));
        EXPECT_EQ(R.Lines(), Whole);
        EXPECT_FALSE(D.Cancelled());
    }
}

TEST(StopAndWait, WaitForIdleServicesTheMainThreadQueueWhileHandlersWaitOnIt) {
    TTempTree T;
    MakeTree(T);
    TRecorder R;
    Dowser::TDowser D(nullptr);
    Prepare(D, R, T);
    EXPECT_TRUE(D.WaitForIdle(0));  // never started: idle at once
    // Every match posts to the main thread and waits until the post has run there: without the
    // queue serviced, the pass could never end.
    std::atomic<int> Ran{0};
    R.OnMatch = [&](const std::string&) {
        auto Done = std::make_shared<TLatch>();
        Classes::QueueOnMainThread([&Ran, Done] {
            EXPECT_TRUE(Classes::IsMainThread());
            ++Ran;
            Done->Open();
        });
        EXPECT_TRUE(Done->Wait(20s));
    };
    D.Execute();
    EXPECT_TRUE(D.Busy());
    ASSERT_TRUE(D.WaitForIdle(20000));
    EXPECT_FALSE(D.Busy());
    EXPECT_EQ(Ran, 36);
    EXPECT_EQ(R.Completes, 1);
}

TEST(StopAndWait, WaitForIdleTimesOutWhileAPassHoldsAndReturnsOnceItEnds) {
    TTempTree T;
    MakeTree(T);
    TRecorder R;
    Dowser::TDowser D(nullptr);
    Prepare(D, R, T);
    TLatch Hold, Reached;
    R.OnMatch = [&](const std::string&) {
        Reached.Open();
        Hold.Wait();
    };
    D.Execute();
    ASSERT_TRUE(Reached.Wait());
    EXPECT_FALSE(D.WaitForIdle(30));
    EXPECT_TRUE(D.Busy());
    // Off the main thread the wait is a plain one.
    std::atomic<int> OtherThread{-1};
    std::thread Waiter([&] { OtherThread = D.WaitForIdle(20000) ? 1 : 0; });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(OtherThread, -1);
    Hold.Open();
    EXPECT_TRUE(D.WaitForIdle(20000));
    Waiter.join();
    EXPECT_EQ(OtherThread, 1);
    EXPECT_EQ(R.Completes, 1);
}

TEST(StopAndWait, AfterTheRunEndedWaitForIdleReturnsOnceTheMainThreadOnCompleteRan) {
    // A first start without settings ends the run; its OnComplete comes on the main thread.
    TRecorder R;
    Dowser::TDowser D(nullptr);
    R.Attach(D);
    D.Execute();
    ASSERT_TRUE(D.WaitForIdle(20000));
    EXPECT_EQ(R.Lines(), Strings{"complete main"});
    EXPECT_FALSE(D.Busy());
}

}  // namespace
