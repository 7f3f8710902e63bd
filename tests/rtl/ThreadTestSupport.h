#pragma once
// What thread tests look at: the process's threads and open descriptors, and a latch.

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/rtl/FindReadAhead.h"

namespace TestSupport {

// Entries of a /proc/self directory, "." and ".." not counted.
inline int CountEntries(const char* Dir) {
    DIR* D = ::opendir(Dir);
    if (!D) return -1;
    int N = 0;
    while (dirent* E = ::readdir(D))
        if (std::string(E->d_name) != "." && std::string(E->d_name) != "..") ++N;
    ::closedir(D);
    return N;
}

// The process's operating-system threads, as the kernel counts them ("Threads:" in
// /proc/self/status; a listing of /proc/self/task can come out short while a thread goes away).
inline int ProcessThreadCount() {
    std::ifstream In("/proc/self/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind("Threads:", 0) == 0) return std::atoi(Line.c_str() + 8);
    return -1;
}

// The threads that belong to components and tests. A thread is started once first, because some
// runtimes (ThreadSanitizer's) add a helper thread of their own at the first thread a process
// starts. The enumeration's read-ahead helpers belong to no component: they start when a walk
// meets a cold cache and stay for the life of the process, so they are not counted.
inline int ThreadCount() {
    static const bool Warm = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)Warm;
    for (;;) {
        const size_t Helpers = SysUtils::ReadAheadHelpers();
        const int All = ProcessThreadCount();
        if (SysUtils::ReadAheadHelpers() == Helpers) return All - static_cast<int>(Helpers);
    }
}
// The process's open descriptors (the one counting them is closed again before it returns).
inline int OpenFdCount() { return CountEntries("/proc/self/fd") - 1; }

// A thread that has been joined can still be listed for a moment while the kernel reaps it.
// The count once it has stopped changing:
inline int SettledThreadCount() {
    int Last = ThreadCount(), Same = 0;
    for (int I = 0; I < 500 && Same < 5; ++I) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int Now = ThreadCount();
        Same = Now == Last ? Same + 1 : 0;
        Last = Now;
    }
    return Last;
}
// True when the count comes to N (threads being reaped are waited for).
inline bool ThreadCountBecomes(int N) {
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadCount() != N)
        if (std::chrono::steady_clock::now() > End) return false;
    return true;
}

// A gate one thread waits at until another opens it.
class TLatch {
public:
    void Open() {
        {
            std::lock_guard G(M);
            IsOpen = true;
        }
        Cv.notify_all();
    }
    // False when it did not open within the time.
    bool Wait(std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
        std::unique_lock G(M);
        return Cv.wait_for(G, Timeout, [&] { return IsOpen; });
    }

private:
    std::mutex M;
    std::condition_variable Cv;
    bool IsOpen = false;
};

// Waits until Condition holds, checking often; false when it did not within the time.
inline bool Eventually(const std::function<bool()>& Condition,
                       std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    const auto End = std::chrono::steady_clock::now() + Timeout;
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > End) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace TestSupport
