// A walk with one descriptor to spare: it ends, walks whole what it can reach with that one, and
// names on the error sink what it cannot (a directory whose path is longer than the kernel takes
// needs a directory above held open and one more for itself).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "platform/rtl/Find.h"
#include "platform/rtl/FindErrors.h"
#include "tests/rtl/FindTestWalk.h"
#include "tests/support/TempTree.h"

namespace {

using namespace SysUtils;

void Walk(const std::string& Dir, std::string& Out) { TestSupport::WalkPrinted(Dir, Out); }

// The walk of Root in a forked child that may open Spare descriptors beyond those it has, with
// what the sink was told after a line "--"; "timed out" where it did not end within a minute.
std::string WalkWithSpare(const std::string& Root, int Spare) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return "no pipe";
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        // Descriptors 0 to 3 in use (3 the pipe), nothing above: the limit leaves Spare free.
        ::dup2(Pipe[1], 3);
        for (int Fd = 4; Fd < 1024; ++Fd) ::close(Fd);
        const struct rlimit L{static_cast<rlim_t>(4 + Spare), static_cast<rlim_t>(4 + Spare)};
        if (::setrlimit(RLIMIT_NOFILE, &L) != 0) ::_exit(100);
        std::string Out, Told;
        SetFindErrorSink([&](const TFindError& E) { Told += E.Dir + " " + std::strerror(E.Error) + "\n"; });
        Walk(Root, Out);
        Out += "--\n" + Told;
        for (size_t At = 0; At < Out.size();) {
            const ssize_t N = ::write(3, Out.data() + At, Out.size() - At);
            if (N <= 0) ::_exit(101);
            At += static_cast<size_t>(N);
        }
        ::_exit(0);
    }
    ::close(Pipe[1]);
    std::thread Watch([Pid] {
        for (int I = 0; I < 600 && ::kill(Pid, 0) == 0; ++I) {
            int Status;
            if (::waitpid(Pid, &Status, WNOHANG) == Pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(Pid, SIGKILL);
    });
    std::string Got;
    char Buf[65536];
    for (ssize_t N; (N = ::read(Pipe[0], Buf, sizeof Buf)) > 0;) Got.append(Buf, static_cast<size_t>(N));
    ::close(Pipe[0]);
    Watch.join();
    ::waitpid(Pid, nullptr, 0);
    return Got.empty() ? "timed out" : Got;
}

// Levels of directories below Root, each named Name(Level) and holding a file "f<Level>": made
// and removed a level at a time relative to the one above, as no path to the deepest is taken.
class TDeepTree {
public:
    TDeepTree(const std::string& Root, int Levels) : Root(Root), Levels(Levels) {
        int At = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int Level = 1; Level <= Levels && At >= 0; ++Level) {
            ::mkdirat(At, Name(Level).c_str(), 0755);
            const int Below = ::openat(At, Name(Level).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(At);
            At = Below;
            if (At >= 0) ::close(::openat(At, ("f" + std::to_string(Level)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        }
        if (At >= 0) ::close(At);
    }
    ~TDeepTree() { Remove(::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 1); }
    static std::string Name(int Level) { return std::string(250, static_cast<char>('a' + Level % 26)); }
    // The path of Level's directory, without a trailing separator.
    std::string Path(int Level) const {
        std::string P = Root;
        for (int L = 1; L <= Level; ++L) P += "/" + Name(L);
        return P;
    }

private:
    void Remove(int At, int Level) {
        if (At < 0) return;
        if (Level <= Levels) {
            Remove(::openat(At, Name(Level).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), Level + 1);
            ::unlinkat(At, Name(Level).c_str(), AT_REMOVEDIR);
        }
        if (Level > 1) ::unlinkat(At, ("f" + std::to_string(Level - 1)).c_str(), 0);
        ::close(At);
    }
    std::string Root;
    int Levels;
};

TEST(FindDescriptors, AWalkWithOneSpareEndsAndNamesWhatItCannotReach) {
    TestSupport::TTempTree T;
    // 17 levels of 250-byte names: the last is further from the root than the kernel takes.
    const TDeepTree Deep(T.Root, 17);
    const std::string Deepest = Deep.Path(17);
    ASSERT_GT(Deepest.size(), size_t{PATH_MAX});
    std::string Whole;
    Walk(T.Root + "/", Whole);
    Whole += "--\n";
    // With two to spare the walk holds a directory above and opens one below it: all of it.
    EXPECT_EQ(WalkWithSpare(T.Root + "/", 2), Whole);
    // With one the deepest cannot be opened: it is listed in the one above, nothing in it is,
    // and the sink names it (once for its matches, once for its subdirectories).
    std::string Reachable;
    for (size_t At = 0, End; At < Whole.size(); At = End + 1) {
        End = Whole.find('\n', At);
        if (Whole.compare(At, Deepest.size() + 1, Deepest + "/") != 0 || End == At + Deepest.size() + 1) Reachable += Whole.substr(At, End - At + 1);
    }
    ASSERT_EQ(Whole.size() - Reachable.size(), 2 * (Deepest.size() + 5) + 1);  // "f17" and "f17/" (a name without an extension)
    const std::string Said = Deepest + " " + std::strerror(EMFILE) + "\n";
    EXPECT_EQ(WalkWithSpare(T.Root + "/", 1), Reachable + Said + Said);
}

TEST(FindDescriptors, AWalkWithOneSpareWalksABigDirectoryAndGoesOnWhole) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer supports no threads in a child forked from a threaded process";
#endif
    TestSupport::TTempTree T({"big", "after/below", "zz/last"});
    // Big enough to be read in ranges and its stats made ahead by the helpers: what they hold of
    // it must not keep the one descriptor from the directories that come after it.
    for (int I = 0; I < 30000; ++I) {
        char Name[64];
        std::snprintf(Name, sizeof Name, "big/entry-with-a-name-long-enough-to-fill-%06d", I);
        ::close(::open(T.Path(Name).c_str(), O_CREAT | O_WRONLY, 0644));
    }
    T.AddFile("after/below/x.txt");
    T.AddFile("zz/last/y.txt");
    // Siblings on both sides of it, whatever order the directory lists them in.
    for (int I = 0; I < 20; ++I) {
        const std::string Sub = "s" + std::to_string(I);
        ASSERT_EQ(::mkdir(T.Path(Sub).c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(T.Path(Sub + "/sub").c_str(), 0755), 0);
        T.AddFile(Sub + "/sub/z.txt");
    }
    std::string Whole;
    Walk(T.Root + "/", Whole);
    Whole += "--\n";
    EXPECT_EQ(WalkWithSpare(T.Root + "/", 1), Whole);
}

}  // namespace
