#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/MainThreadQueue.h"

namespace {

using namespace Classes;

std::atomic<int> Wakes{0};
void CountWake() { ++Wakes; }

TEST(MainThreadQueue, CallsPostedFromOtherThreadsRunOnTheMainThreadInOrder) {
    ASSERT_TRUE(IsMainThread());
    std::vector<int> Ran;
    bool AllOnMain = true;
    std::thread Poster([&] {
        EXPECT_FALSE(IsMainThread());
        for (int I = 0; I < 100; ++I)
            QueueOnMainThread([&, I] {
                AllOnMain = AllOnMain && IsMainThread();
                Ran.push_back(I);
            });
    });
    // Joining first means all 100 calls are pending, so a single CheckSynchronize has to run the
    // whole batch.
    Poster.join();
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_TRUE(AllOnMain);
    ASSERT_EQ(Ran.size(), 100u);
    for (int I = 0; I < 100; ++I) EXPECT_EQ(Ran[static_cast<size_t>(I)], I);
    EXPECT_FALSE(CheckSynchronize());
}

TEST(MainThreadQueue, WaitsForAPostOnlyWhenNothingIsPending) {
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CheckSynchronize(50));
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(45));

    bool Ran = false;
    std::thread Late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QueueOnMainThread([&] { Ran = true; });
    });
    // The 10 s limit is only a ceiling: the post comes after about 20 ms and must end the wait,
    // with the call already run on return.
    EXPECT_TRUE(CheckSynchronize(10000));
    EXPECT_TRUE(Ran);
    Late.join();

    // A signal wakes the waiter without anything to run.
    std::thread Signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SignalMainThread();
    });
    const auto Before = std::chrono::steady_clock::now();
    EXPECT_FALSE(CheckSynchronize(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - Before, std::chrono::seconds(5));
    Signaller.join();
}

TEST(MainThreadQueue, AThrowingCallLeavesTheCallsBehindItQueued) {
    std::vector<int> Ran;
    QueueOnMainThread([&] { Ran.push_back(1); });
    QueueOnMainThread([] { throw std::runtime_error("handler failed"); });
    QueueOnMainThread([&] { Ran.push_back(3); });
    EXPECT_THROW(CheckSynchronize(), std::runtime_error);
    // The throwing call is used up while call 3 stays queued; the next round runs it without
    // throwing again.
    EXPECT_EQ(Ran, std::vector<int>{1});
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(Ran, (std::vector<int>{1, 3}));
}

TEST(MainThreadQueue, ACallPostedByACallRunsInTheNextRound) {
    int Inner = 0;
    QueueOnMainThread([&] { QueueOnMainThread([&] { ++Inner; }); });
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(Inner, 0);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(Inner, 1);
}

TEST(MainThreadQueue, TheWakeHookRunsAfterEveryPostAndOnlyTheMainThreadServices) {
    Wakes = 0;
    TWakeMainThread Previous = SetWakeMainThread(&CountWake);
    std::thread Other([] {
        QueueOnMainThread([] {});
        QueueOnMainThread([] {});
        EXPECT_THROW(CheckSynchronize(), SysUtils::Exception);
    });
    Other.join();
    EXPECT_EQ(Wakes.load(), 2);
    EXPECT_EQ(SetWakeMainThread(Previous), &CountWake);
    // Runs the two empty calls left by the refused CheckSynchronize, so they cannot turn up in a
    // later test.
    CheckSynchronize();
}

}  // namespace

namespace {

// A main thread that runs its own loop: it sleeps in poll on an eventfd that the wake-up writes
// to, and services the queue when woken, as a program on another event loop would.
TEST(MainThreadQueue, TheWakeupLetsAPollLoopServiceTheQueue) {
    const int Fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(Fd, 0);
    std::atomic<int> OffMain{0}, OnMain{0};
    const std::function<void()> Before = SetMainThreadWakeup([Fd, &OffMain] {
        if (!IsMainThread()) ++OffMain;
        const uint64_t One = 1;
        (void)!::write(Fd, &One, sizeof One);
    });
    constexpr int Posts = 200;
    std::atomic<int> Ran{0};
    std::thread Poster([&] {
        for (int I = 0; I < Posts; ++I) {
            QueueOnMainThread([&] {
                if (IsMainThread()) ++OnMain;
                ++Ran;
            });
            if (I % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    int Sleeps = 0;
    while (Ran < Posts) {
        pollfd P{Fd, POLLIN, 0};
        // Only the wake-up ends this wait early: a generous bound that a lost wake-up would hit.
        ASSERT_EQ(::poll(&P, 1, 10000), 1) << "no wake-up after " << Ran << " calls";
        uint64_t Count;
        (void)!::read(Fd, &Count, sizeof Count);
        CheckSynchronize();
        ++Sleeps;
    }
    Poster.join();
    EXPECT_EQ(OnMain, Posts);
    EXPECT_EQ(OffMain, Posts);
    EXPECT_GE(Sleeps, 1);
    // Replacing it hands back the one set; with none set, posting calls nothing.
    EXPECT_TRUE(static_cast<bool>(SetMainThreadWakeup(Before)));
    QueueOnMainThread([] {});
    EXPECT_EQ(OffMain, Posts);
    CheckSynchronize();
    ::close(Fd);
}

}  // namespace
