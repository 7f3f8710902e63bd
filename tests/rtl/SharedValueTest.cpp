#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/rtl/SharedValue.h"

namespace {

// A write that has returned is what the cached read gives next, whichever thread wrote it; and
// a value written before the reader was made is read too.
TEST(CachedRead, SeesEveryWriteThatHasReturned) {
    System::TSharedValue<std::string> Setting(std::string("first"));
    System::TCachedRead<std::string> Read(Setting);
    EXPECT_EQ(Read.Get(), "first");
    EXPECT_EQ(Read.Get(), "first");
    std::thread([&] { Setting.Set("second"); }).join();
    EXPECT_EQ(Read.Get(), "second");
    Setting.Set("third");
    Setting.Set("fourth");
    EXPECT_EQ(Read.Get(), "fourth");
}

// Read while another thread writes: every value read is one the writer stored whole, and the
// values read never go back to an older one.
TEST(CachedRead, ReadsWholeValuesInTheOrderWritten) {
    // Long enough to live outside the string object, so that a torn copy would show.
    auto ValueOf = [](int N) { return std::to_string(N) + ":" + std::string(64, static_cast<char>('a' + N % 26)); };
    System::TSharedValue<std::string> Setting(ValueOf(0));
    System::TCachedRead<std::string> Read(Setting);
    constexpr int Writes = 20000;
    std::atomic<bool> Done{false};
    std::thread Writer([&] {
        for (int N = 1; N <= Writes; ++N) Setting.Set(ValueOf(N));
        Done.store(true);
    });
    int Last = 0, Seen = 0;
    bool Whole = true, Ordered = true;
    for (bool Finished = false; !Finished;) {
        Finished = Done.load();  // one more read once the writer is done
        const std::string& V = Read.Get();
        const int N = std::stoi(V);
        Whole = Whole && V == ValueOf(N);
        Ordered = Ordered && N >= Last;
        Seen += N != Last;
        Last = N;
    }
    Writer.join();
    EXPECT_TRUE(Whole);
    EXPECT_TRUE(Ordered);
    EXPECT_EQ(Last, Writes);
    EXPECT_GT(Seen, 0);
}

}  // namespace
