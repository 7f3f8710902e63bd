#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/rtl/Exception.h"
#include "platform/rtl/MainThreadQueue.h"
#include "platform/rtl/Thread.h"
#include "tests/rtl/ThreadTestSupport.h"

namespace {

using namespace std::chrono_literals;
using TestSupport::Eventually;
using TestSupport::TLatch;

// A thread that counts its run steps: one step per start, parked in between, the way a worker
// serving one request per start is written.
class TStepper : public Classes::TThread {
public:
    TStepper() : TThread(true) {}

    std::atomic<int> Steps{0};
    std::atomic<int> AfterPark{0};    // steps that went on after a Suspend returned
    std::atomic<bool>* Unwound = nullptr;  // set when a local of Execute is destroyed on the way out
    TLatch* Hold = nullptr;           // when set, each step waits here before it ends
    TLatch* Entered = nullptr;        // opened when a step has begun
    bool Throw = false;
    bool ResumeSelf = false;

protected:
    void Execute() override {
        struct TLocal {
            std::atomic<bool>* Flag;
            ~TLocal() {
                if (Flag) *Flag = true;
            }
        } Local{Unwound};
        for (;;) {
            ++Steps;
            if (Entered) Entered->Open();
            if (ResumeSelf) Resume();
            if (Hold) Hold->Wait();
            if (Throw) throw std::runtime_error("step failed");
            if (Terminated()) return;
            Suspend();
            ++AfterPark;
            if (Terminated()) return;
        }
    }
};

// Records the end-of-run events and where they ran.
struct TEndWatcher {
    int Calls = 0;
    bool OnMain = false;
    System::TObject* Sender = nullptr;
    void Ended(System::TObject* S) {
        ++Calls;
        OnMain = Classes::IsMainThread();
        Sender = S;
    }
};

bool ParkedAfter(TStepper& T, int Steps) {
    return Eventually([&] { return T.Steps == Steps && T.Suspended(); });
}

TEST(Thread, ExistsParkedFromConstructionAndEndsQuietlyWhenReleasedUnstarted) {
    const int Before = TestSupport::SettledThreadCount();
    TEndWatcher W;
    auto* T = new TStepper;
    T->SetOnTerminate(System::Bind<&TEndWatcher::Ended>(&W));
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before + 1));
    EXPECT_TRUE(T->Suspended());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(T->Steps, 0);
    delete T;
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before));
    EXPECT_FALSE(Classes::CheckSynchronize(20));
    EXPECT_EQ(W.Calls, 0);
}

TEST(Thread, EachStartWhileParkedRunsOneStepAndStartsWhileRunningAreIgnored) {
    auto T = std::make_unique<TStepper>();
    TLatch Hold, Entered;
    T->Hold = &Hold;
    T->Entered = &Entered;
    T->Resume();
    ASSERT_TRUE(Entered.Wait());
    T->Resume();  // running: ignored and not remembered
    T->Resume();
    EXPECT_FALSE(T->Suspended());
    Hold.Open();
    ASSERT_TRUE(ParkedAfter(*T, 1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(T->Steps, 1);
    T->Resume();
    ASSERT_TRUE(ParkedAfter(*T, 2));
    EXPECT_EQ(T->AfterPark, 1);
}

TEST(Thread, AStartFromTheRunningThreadItselfIsIgnored) {
    auto T = std::make_unique<TStepper>();
    T->ResumeSelf = true;
    T->Resume();
    ASSERT_TRUE(ParkedAfter(*T, 1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(T->Steps, 1);
}

TEST(Thread, EveryStartOfAParkedThreadBeginsAStep) {
    // A start that arrives as soon as the thread has parked must never be lost.
    auto T = std::make_unique<TStepper>();
    for (int I = 1; I <= 3000; ++I) {
        T->Resume();
        ASSERT_TRUE(ParkedAfter(*T, I)) << "start " << I << " was lost";
    }
}

TEST(Thread, TheRunEndsWithTheEndOfRunEventOnTheMainThread) {
    TEndWatcher W;
    auto T = std::make_unique<TStepper>();
    T->SetOnTerminate(System::Bind<&TEndWatcher::Ended>(&W));
    T->Resume();
    ASSERT_TRUE(ParkedAfter(*T, 1));
    T->Terminate();
    EXPECT_TRUE(T->Terminated());
    EXPECT_TRUE(T->Suspended());  // the request alone wakes nothing
    T->Resume();                  // the start finds the request and ends the run
    T->WaitFor();
    EXPECT_TRUE(T->Finished());
    EXPECT_EQ(W.Calls, 1);
    EXPECT_TRUE(W.OnMain);
    EXPECT_EQ(W.Sender, T.get());
    EXPECT_EQ(T->Steps, 1);
    T->Resume();  // ended: ignored
    EXPECT_FALSE(Classes::CheckSynchronize(20));
    EXPECT_EQ(W.Calls, 1);
    EXPECT_EQ(T->FatalException(), nullptr);
}

TEST(Thread, AnExceptionEscapingTheRunIsKeptAndTheEventStillArrives) {
    TEndWatcher W;
    const int Before = TestSupport::SettledThreadCount();
    std::atomic<bool> Unwound{false};
    auto* T = new TStepper;
    T->Unwound = &Unwound;
    T->Throw = true;
    T->SetOnTerminate(System::Bind<&TEndWatcher::Ended>(&W));
    T->Resume();
    T->WaitFor();
    ASSERT_NE(T->FatalException(), nullptr);
    try {
        std::rethrow_exception(T->FatalException());
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "step failed");
    }
    EXPECT_EQ(W.Calls, 1);
    EXPECT_TRUE(Unwound);
    delete T;
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before));
}

TEST(Thread, ReleasingAParkedThreadRunsNoMoreOfItsRunAndRaisesNoEvent) {
    TEndWatcher W;
    const int Before = TestSupport::SettledThreadCount();
    std::atomic<bool> Unwound{false};
    auto* T = new TStepper;
    T->Unwound = &Unwound;
    T->SetOnTerminate(System::Bind<&TEndWatcher::Ended>(&W));
    T->Resume();
    ASSERT_TRUE(ParkedAfter(*T, 1));
    delete T;
    EXPECT_TRUE(Unwound);  // the run was unwound from where it parked, without going on
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before));
    EXPECT_FALSE(Classes::CheckSynchronize(20));
    EXPECT_EQ(W.Calls, 0);
}

TEST(Thread, ReleasingARunningThreadWaitsForTheRunAndItsEvent) {
    TEndWatcher W;
    auto* T = new TStepper;
    TLatch Hold, Entered;
    T->Hold = &Hold;
    T->Entered = &Entered;
    T->SetOnTerminate(System::Bind<&TEndWatcher::Ended>(&W));
    T->Resume();
    ASSERT_TRUE(Entered.Wait());
    std::thread Opener([&] {
        std::this_thread::sleep_for(30ms);
        Hold.Open();
    });
    delete T;  // asks for termination; the step ends, the run ends, the event runs here
    Opener.join();
    EXPECT_EQ(W.Calls, 1);
    EXPECT_TRUE(W.OnMain);
}

TEST(Thread, ReleasingJustAsAStepEndsNeitherHangsNorLeavesAThread) {
    // The release's termination request can come just after the thread last looked at it; the
    // thread then parks and the release must end it quietly.
    const int Before = TestSupport::SettledThreadCount();
    for (int I = 0; I < 300; ++I) {
        TEndWatcher W;
        auto* T = new TStepper;
        TLatch Entered;
        T->Entered = &Entered;
        T->SetOnTerminate(System::Bind<&TEndWatcher::Ended>(&W));
        T->Resume();
        ASSERT_TRUE(Entered.Wait());
        delete T;
        ASSERT_LE(W.Calls, 1);
    }
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before));
    Classes::CheckSynchronize();
}

TEST(Thread, OnlySuspendedCreationIsOfferedAndAThreadCannotWaitForItself) {
    struct TNotStarted : Classes::TThread {
        TNotStarted() : TThread(false) {}
        void Execute() override {}
    };
    EXPECT_THROW(TNotStarted{}, SysUtils::Exception);

    struct TSelfWaiter : Classes::TThread {
        TSelfWaiter() : TThread(true) {}
        std::exception_ptr Caught;
        void Execute() override {
            try {
                WaitFor();
            } catch (const SysUtils::Exception&) {
                Caught = std::current_exception();
            }
        }
    };
    auto T = std::make_unique<TSelfWaiter>();
    T->Resume();
    T->WaitFor();
    EXPECT_NE(T->Caught, nullptr);
}

}  // namespace
