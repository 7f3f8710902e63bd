#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(Thread, IsParkedFromConstructionWithoutAThreadAndEndsQuietlyWhenReleasedUnstarted) {
    const int Before = TestSupport::SettledThreadCount();
    TEndWatcher W;
    auto* T = new TStepper;
    T->SetOnTerminate(System::Bind<&TEndWatcher::Ended>(&W));
    EXPECT_TRUE(T->Suspended());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(T->Steps, 0);
    EXPECT_EQ(TestSupport::ThreadCount(), Before);  // the operating-system thread waits for the first start
    delete T;
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before));
    EXPECT_FALSE(Classes::CheckSynchronize(20));
    EXPECT_EQ(W.Calls, 0);
}

TEST(Thread, TheFirstStartStartsTheThreadWhichStaysUntilReleased) {
    const int Before = TestSupport::SettledThreadCount();
    auto* T = new TStepper;
    EXPECT_TRUE(T->Resume());
    EXPECT_TRUE(ParkedAfter(*T, 1));
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before + 1));
    EXPECT_TRUE(T->Resume());
    EXPECT_TRUE(ParkedAfter(*T, 2));
    EXPECT_EQ(TestSupport::ThreadCount(), Before + 1);  // one thread for every step
    delete T;
    EXPECT_TRUE(TestSupport::ThreadCountBecomes(Before));
}

TEST(Thread, AFirstStartTheSystemRefusesSaysWhyAndLeavesTheObjectUnstarted) {
    // A child process limited to the threads it has: the start cannot make another.
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        rlimit L{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &L) != 0) ::_exit(10);
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(11);  // root is not held to the limit
        auto* T = new TStepper;
        int Rc = 12;
        try {
            T->Resume();
        } catch (const SysUtils::Exception& E) {
            Rc = std::string(E.what()).find("cannot start a thread: Resource temporarily unavailable") == 0 ? 0 : 13;
        }
        if (Rc == 0 && (!T->Suspended() || T->Finished() || T->Steps != 0)) Rc = 14;
        delete T;
        ::_exit(Rc);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0);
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
