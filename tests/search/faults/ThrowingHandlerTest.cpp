// A handler that throws at a random point of a pass (seeded, so a failure can be replayed): the
// exception leaves the walk, the thread facility keeps it and ends the run, every enumeration is
// closed, nothing leaks (AddressSanitizer's leak check runs at the end of the test process), and
// the component can still be destroyed.

#include <random>

#include "tests/search/faults/FaultSupport.h"

namespace {

using namespace FaultTest;

struct TInjected : std::runtime_error {
    explicit TInjected(int At) : std::runtime_error("injected at event " + std::to_string(At)), At(At) {}
    int At;
};

// Counts a pass's worker-side events (OnProgress, OnMatchFound, the pass's OnComplete) and throws
// at the ThrowAt-th. The end-of-run event on the main thread is only counted.
struct TThrower {
    void Progress(System::TObject* S, const std::string&, const std::string&) { Event(S); }
    void Match(System::TObject* S, int32_t, int32_t, int32_t, const std::string&) { Event(S); }
    void Complete(System::TObject* S) {
        if (Classes::IsMainThread()) {
            ++MainCompletes;
            return;
        }
        ++WorkerCompletes;
        Event(S);
    }
    void Event(System::TObject* S) {
        Worker = dynamic_cast<Classes::TThread*>(S);
        const int N = ++Seen;
        if (N == ThrowAt) {
            if (ThrowInt)
                throw N;  // not a std::exception: the facility keeps any exception
            throw TInjected(N);
        }
    }
    void Attach(Dowser::TDowser& D) {
        D.SetOnProgress(System::Bind<&TThrower::Progress>(this));
        D.SetOnMatchFound(System::Bind<&TThrower::Match>(this));
        D.SetOnComplete(System::Bind<&TThrower::Complete>(this));
    }

    int ThrowAt = 0;
    bool ThrowInt = false;
    std::atomic<int> Seen{0}, WorkerCompletes{0}, MainCompletes{0};
    std::atomic<Classes::TThread*> Worker{nullptr};
};

TEST(ThrowingHandler, AtARandomPointEndsTheRunCleanly) {
    TScratch Tree;
    BuildTree(Tree.Root, 3, 3, 3);
    // The events of a whole pass, counted once without throwing.
    int Total = 0;
    {
        TThrower Count;
        Dowser::TDowser D(nullptr);
        Count.Attach(D);
        D.SetInitialDir(Tree.Root);
        D.SetFileMask("*");
        D.SetSearchSubDirs(true);
        D.Execute();
        if (!TestWait([&] { return Count.WorkerCompletes == 1; })) HangAbort("the counting pass did not complete");
        Total = Count.Seen;
    }
    ASSERT_GT(Total, 100);

    // Threads first: the counting pass's worker closes what it kept open as it goes away.
    const int Threads = SteadyWorkerThreadCount();
    const int Fds = BaselineFdCount();
    std::mt19937 Random(20261222);
    const int Rounds = ScaledDown ? 25 : 100;
    for (int Round = 0; Round < Rounds; ++Round) {
        TThrower T;
        T.ThrowAt = std::uniform_int_distribution<int>(1, Total)(Random);
        T.ThrowInt = Round % 5 == 4;
        SCOPED_TRACE("round " + std::to_string(Round) + ", throwing at event " + std::to_string(T.ThrowAt) + " of " +
                     std::to_string(Total));
        {
            auto D = std::make_unique<Dowser::TDowser>(nullptr);
            T.Attach(*D);
            D->SetInitialDir(Tree.Root);
            D->SetFileMask("*");
            D->SetSearchSubDirs(true);
            D->Execute();
            // The run ends with the exception; its end-of-run event arrives on the main thread.
            if (!ServiceUntil([&] { return T.MainCompletes == 1; })) HangAbort("the run did not end after a throw");
            Classes::TThread* Worker = T.Worker;
            ASSERT_NE(Worker, nullptr);
            EXPECT_TRUE(Worker->Finished());
            EXPECT_EQ(T.Seen, T.ThrowAt) << "events after the throw";
            EXPECT_EQ(T.WorkerCompletes, T.ThrowAt == Total ? 1 : 0);
            const std::exception_ptr Kept = Worker->FatalException();
            ASSERT_TRUE(Kept);
            try {
                std::rethrow_exception(Kept);
            } catch (const TInjected& E) {
                EXPECT_FALSE(T.ThrowInt);
                EXPECT_EQ(E.At, T.ThrowAt);
            } catch (int N) {
                EXPECT_TRUE(T.ThrowInt);
                EXPECT_EQ(N, T.ThrowAt);
            }
            // The run has ended for good: a start does nothing.
            D->Execute();
            std::this_thread::sleep_for(1ms);
            EXPECT_EQ(T.Seen, T.ThrowAt);
            D.reset();  // returns: nothing left to wait for
        }
        EXPECT_EQ(T.MainCompletes, 1);
        EXPECT_EQ(OpenFdsSettled(Fds), Fds) << "a descriptor leaked";
        EXPECT_EQ(WorkerThreadsSettled(Threads), Threads) << "a thread was left behind";
        if (HasFailure()) break;
    }
}

}  // namespace
