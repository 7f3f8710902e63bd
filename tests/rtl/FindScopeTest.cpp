// One thread's enumeration settings (TFindScope): a sink of its own, a cancel that ends its walk
// from another thread, and the whole entry the enumeration fills in its records.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Find.h"
#include "platform/rtl/FindErrors.h"
#include "platform/rtl/FindScope.h"
#include "platform/rtl/find/ThreadContext.h"
#include "tests/support/TempTree.h"

namespace {

using namespace SysUtils;
using TestSupport::TTempTree;

// The directories a sink was told of, in order.
struct TDirsSeen {
    std::mutex Lock;
    std::vector<std::string> Dirs;
    TFindErrorSink Sink() {
        return [this](const TFindError& E) {
            std::lock_guard G(Lock);
            Dirs.push_back(E.Dir);
        };
    }
};

// Asks for the entries of Dir, which cannot be opened (a link to itself): a failure to report.
void FailToOpen(const std::string& Dir) {
    TSearchRec F;
    EXPECT_EQ(FindFirst(Dir + "/*", faAnyFile, F), ELOOP);
    FindClose(F);
}

TEST(FindScope, AScopedSinkTakesThisThreadsFailuresAndTheProcessSinkAnothers) {
    TTempTree T;
    for (const char* Name : {"mine", "theirs", "inner", "outer"})
        ASSERT_EQ(::symlink(Name, T.Path(Name).c_str()), 0);
    TDirsSeen Process, Scoped, Inner;
    const TFindErrorSink Before = SetFindErrorSink(Process.Sink());
    {
        TFindScope Scope(TFindContext{Scoped.Sink(), std::nullopt, nullptr});
        FailToOpen(T.Path("mine"));
        std::thread([&] { FailToOpen(T.Path("theirs")); }).join();
        {
            // An inner scope that sets no sink leaves the outer one's; one that sets one wins.
            TFindScope NoSink(TFindContext{{}, false, nullptr});
            FailToOpen(T.Path("outer"));
            TFindScope WithSink(TFindContext{Inner.Sink(), std::nullopt, nullptr});
            FailToOpen(T.Path("inner"));
        }
    }
    FailToOpen(T.Path("theirs"));  // the scope gone, the process's sink again
    SetFindErrorSink(Before);
    EXPECT_EQ(Scoped.Dirs, (std::vector<std::string>{T.Path("mine"), T.Path("outer")}));
    EXPECT_EQ(Inner.Dirs, std::vector<std::string>{T.Path("inner")});
    EXPECT_EQ(Process.Dirs, (std::vector<std::string>{T.Path("theirs"), T.Path("theirs")}));
}

// A tree of Fanout^Depth leaf directories, each with a few files.
void MakeTree(const std::string& Root, int Depth, int Fanout) {
    if (Depth == 0) {
        for (int I = 0; I < 4; ++I) ::close(::open((Root + "/f" + std::to_string(I) + ".txt").c_str(), O_CREAT | O_WRONLY, 0644));
        return;
    }
    for (int I = 0; I < Fanout; ++I) {
        const std::string Sub = Root + "/d" + std::to_string(I);
        ASSERT_EQ(::mkdir(Sub.c_str(), 0755), 0);
        MakeTree(Sub, Depth - 1, Fanout);
    }
}

// The walk a search makes: the matches of each directory, then its subdirectories. Counts the
// entries it got and keeps the first result that was neither 0 nor ENOENT.
struct TWalk {
    std::function<void()> OnEntry;
    int Entries = 0;
    int Ended = 0;
    void Run(const std::string& Dir) {
        TSearchRec F;
        for (int R = FindFirst(Dir + "/*.txt", faAnyFile, F);; R = FindNext(F)) {
            if (R != 0) {
                if (R != ENOENT && Ended == 0) Ended = R;
                break;
            }
            ++Entries;
            OnEntry();
        }
        FindClose(F);
        for (int R = FindFirst(Dir + "/*.", faDirectory, F);; R = FindNext(F)) {
            if (R != 0) {
                if (R != ENOENT && Ended == 0) Ended = R;
                break;
            }
            if (F.Name == "." || F.Name == "..") continue;
            ++Entries;
            OnEntry();
            Run(Dir + "/" + F.Name);
        }
        FindClose(F);
    }
};

TEST(FindScope, ACancelFromAnotherThreadEndsTheWalkAtOnce) {
    TTempTree T;
    MakeTree(T.Root, 3, 12);  // 1,872 directories, 6,912 files
    // The walk stops after some entries until the other thread has cancelled it; every call
    // after that must give ECANCELED, and nothing more may be reported.
    TFindCancel Cancel;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Paused = false, Cancelled = false;
    TWalk Walk;
    int AtCancel = -1;
    TDirsSeen Reports;
    std::thread Walker([&] {
        TFindScope Scope(TFindContext{Reports.Sink(), std::nullopt, &Cancel});
        Walk.OnEntry = [&] {
            if (Walk.Entries != 500) return;
            std::unique_lock G(Lock);
            Paused = true;
            Changed.notify_all();
            Changed.wait(G, [&] { return Cancelled; });
            AtCancel = Walk.Entries;
        };
        Walk.Run(T.Root);
    });
    {
        std::unique_lock G(Lock);
        Changed.wait(G, [&] { return Paused; });
    }
    EXPECT_FALSE(Cancel.Cancelled());
    Cancel.Cancel();
    Cancel.Cancel();  // idempotent
    {
        std::lock_guard G(Lock);
        Cancelled = true;
    }
    Changed.notify_all();
    Walker.join();
    EXPECT_TRUE(Cancel.Cancelled());
    EXPECT_EQ(Walk.Ended, ECANCELED);
    EXPECT_EQ(Walk.Entries, AtCancel);  // not one entry more
    EXPECT_TRUE(Reports.Dirs.empty());

    // Reset, the same token lets a walk run whole again; a thread without it was never stopped.
    Cancel.Reset();
    TWalk Again;
    Again.OnEntry = [] {};
    {
        TFindScope Scope(TFindContext{{}, std::nullopt, &Cancel});
        Again.Run(T.Root);
    }
    EXPECT_EQ(Again.Ended, 0);
    EXPECT_EQ(Again.Entries, 12 + 144 + 1728 + 1728 * 4);
}

// A wait the enumeration makes for a helper, on a word that does not change, and a sleep for
// descriptors: a cancel from another thread ends both long before their time.
TEST(FindScope, ACancelWakesTheWaitsOfTheThreadsItNames) {
    TFindCancel Cancel;
    std::atomic<uint32_t> Word{7};
    std::atomic<bool> WaitEnded{false}, SleepEnded{false};
    bool Slept = true;
    uint32_t Seen = 0;
    const auto Began = std::chrono::steady_clock::now();
    std::thread Waiter([&] {
        TFindScope Scope(TFindContext{{}, std::nullopt, &Cancel});
        Seen = WaitWhileEqual(Word, 7u);
        WaitEnded = true;
    });
    std::thread Sleeper([&] {
        Slept = Cancel.SleepFor(std::chrono::seconds(60));
        SleepEnded = true;
    });
    // A change to another word wakes nobody for good: the waiter looks again and waits on.
    std::atomic<uint32_t> Other{0};
    Other.store(1);
    WakeFindWaiters();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(WaitEnded);
    EXPECT_FALSE(SleepEnded);
    Cancel.Cancel();
    Waiter.join();
    Sleeper.join();
    EXPECT_EQ(Seen, 7u);
    EXPECT_FALSE(Slept);
    EXPECT_LT(std::chrono::steady_clock::now() - Began, std::chrono::seconds(30));

    // Without a cancel the wait ends on the word's change, told through WakeFindWaiters.
    TFindCancel Idle;
    std::thread Changer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Word.store(8);
        Word.notify_all();
        WakeFindWaiters();
    });
    {
        TFindScope Scope(TFindContext{{}, std::nullopt, &Idle});
        EXPECT_EQ(WaitWhileEqual(Word, 7u), 8u);
    }
    Changer.join();
}

// The whole entry beside the packed fields: FileSize, WriteTimeNs and Mode as stat gives them.
TEST(FindScope, TheWholeEntryIsTheStatsOwn) {
    TTempTree T;
    const std::string Big = T.Path("big.bin"), Late = T.Path("late.txt");
    ASSERT_EQ(::close(::open(Big.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(::truncate(Big.c_str(), int64_t{5} << 30), 0);  // sparse: 5 GiB that take no room
    ASSERT_EQ(::close(::open(Late.c_str(), O_CREAT | O_WRONLY, 0444)), 0);
    struct tm Tm {};
    Tm.tm_year = 2200 - 1900;
    Tm.tm_mon = 0;
    Tm.tm_mday = 1;
    Tm.tm_isdst = -1;
    const struct timespec Times[2] = {{::mktime(&Tm), 0}, {::mktime(&Tm), 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Late.c_str(), Times, 0), 0);
    ASSERT_EQ(::symlink("late.txt", T.Path("link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", T.Path("dangling").c_str()), 0);
    ASSERT_EQ(::mkdir(T.Path("sub").c_str(), 0755), 0);

    struct TCase {
        const char* Name;
        bool FollowLink;
    };
    for (const TCase& C : {TCase{"big.bin", true}, TCase{"late.txt", true}, TCase{"link", true}, TCase{"dangling", false},
                           TCase{"sub", true}}) {
        SCOPED_TRACE(C.Name);
        struct stat St;
        ASSERT_EQ(::fstatat(AT_FDCWD, T.Path(C.Name).c_str(), &St, C.FollowLink ? 0 : AT_SYMLINK_NOFOLLOW), 0);
        TSearchRec F;
        ASSERT_EQ(FindFirst(T.Path(C.Name), faAnyFile, F), 0);
        EXPECT_EQ(F.FileSize, St.st_size);
        EXPECT_EQ(F.Size, static_cast<int32_t>(static_cast<uint32_t>(St.st_size)));
        EXPECT_EQ(F.WriteTimeNs, St.st_mtim.tv_sec * int64_t{1'000'000'000} + St.st_mtim.tv_nsec);
        EXPECT_EQ(F.Mode, St.st_mode);
        FindClose(F);

        // Names only: none of it.
        ASSERT_EQ(FindFirst(T.Path(C.Name), faAnyFile | faNamesOnly, F), 0);
        EXPECT_EQ(F.FileSize, 0);
        EXPECT_EQ(F.WriteTimeNs, 0);
        EXPECT_EQ(F.Mode, 0u);
        FindClose(F);
    }
    TSearchRec F;
    ASSERT_EQ(FindFirst(Big, faAnyFile, F), 0);
    EXPECT_EQ(F.FileSize, int64_t{5} << 30);
    EXPECT_EQ(F.Size, 1 << 30);
    ASSERT_EQ(FindFirst(Late, faAnyFile, F), 0);
    EXPECT_EQ(F.WriteTimeNs % 1'000'000'000, 123456789);
    EXPECT_GT(F.WriteTimeNs / 1'000'000'000, int64_t{7'258'000'000});  // past 2199
    EXPECT_EQ(F.Time, DateTimeToFileDate(F.WriteTimeNs / 1'000'000'000));  // clamped to 2107
    EXPECT_EQ(F.Mode & 07777, 0444u);
    ASSERT_EQ(FindFirst(T.Path("dangling"), faAnyFile, F), 0);
    EXPECT_TRUE(S_ISLNK(F.Mode));
    // A record moved keeps the whole entry.
    ASSERT_EQ(FindFirst(Big, faAnyFile, F), 0);
    TSearchRec Moved;
    Moved = std::move(F);
    EXPECT_EQ(Moved.FileSize, int64_t{5} << 30);
    EXPECT_NE(Moved.Mode, 0u);
    EXPECT_NE(Moved.WriteTimeNs, 0);
}

}  // namespace
