// The read-ahead helpers within what the process may have: under an address-space limit a walk
// lists what it lists without one (with the system's allocator and with one that aborts where
// it cannot allocate), and helpers started beyond what the cores give end once idle.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Find.h"
#include "platform/rtl/find/Listing.h"
#include "platform/rtl/FindReadAhead.h"
#include "tests/rtl/ThreadTestSupport.h"
#include "tests/rtl/FindTestWalk.h"
#include "tests/support/TempTree.h"

namespace {

using namespace SysUtils;

void Walk(const std::string& Dir, std::string& Out) { TestSupport::WalkPrinted(Dir, Out, faAnyFile); }

// Run as a child (see WalkUnderLimit): the walk of the tree the environment names under the
// address-space limit it names, printed; the process ends here, before the tests.
const bool ChildWalked = [] {
    const char* Root = std::getenv("FIND_HELPERS_TEST_WALK");
    const char* Limit = std::getenv("FIND_HELPERS_TEST_LIMIT");
    if (!Root || !Limit) return false;
    const struct rlimit L{std::strtoull(Limit, nullptr, 10), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &L) != 0) std::_Exit(100);
    std::string Out;
    Walk(Root, Out);
    std::fwrite(Out.data(), 1, Out.size(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
}();

// What this very program prints as such a child, with Preload (if any) loaded first; Status is
// how it ended.
std::string WalkUnderLimit(const std::string& Root, size_t Limit, const char* Preload, int& Status) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return "no pipe";
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::dup2(Pipe[1], 1);
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        ::setenv("FIND_HELPERS_TEST_WALK", Root.c_str(), 1);
        ::setenv("FIND_HELPERS_TEST_LIMIT", std::to_string(Limit).c_str(), 1);
        if (Preload) ::setenv("LD_PRELOAD", Preload, 1);
        ::execl("/proc/self/exe", "rtl_tests", static_cast<char*>(nullptr));
        ::_exit(101);
    }
    ::close(Pipe[1]);
    std::string Out;
    char Buf[65536];
    for (ssize_t N; (N = ::read(Pipe[0], Buf, sizeof Buf)) > 0;) Out.append(Buf, static_cast<size_t>(N));
    ::close(Pipe[0]);
    ::waitpid(Pid, &Status, 0);
    return Out;
}

// A tree of Fanout^Depth leaf directories, each with a few files: enough for the helpers to start.
void MakeTree(const std::string& Root, int Depth, int Fanout) {
    for (int I = 0; I < 3; ++I) ::close(::open((Root + "/f" + std::to_string(I) + ".txt").c_str(), O_CREAT | O_WRONLY, 0644));
    if (Depth == 0) return;
    for (int I = 0; I < Fanout; ++I) {
        const std::string Sub = Root + "/d" + std::to_string(I);
        ASSERT_EQ(::mkdir(Sub.c_str(), 0755), 0);
        MakeTree(Sub, Depth - 1, Fanout);
    }
}

TEST(FindHelpers, AWalkUnderAnAddressSpaceLimitListsWhatItListsWithout) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any such limit";
#endif
    TestSupport::TTempTree T;
    MakeTree(T.Root, 3, 12);
    std::string Want;
    Walk(T.Root + "/", Want);
    ASSERT_GT(Want.size(), 100000u);
    struct TCase {
        const char* Allocator;
        const char* Preload;
    };
    std::vector<TCase> Cases{{"the system's", nullptr}};
    // An allocator built as C aborts where operator new cannot have memory.
    if (void* M = ::dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
        ::dlclose(M);
        Cases.push_back({"mimalloc", "libmimalloc.so.2"});
    }
    for (const TCase& C : Cases)
        for (size_t Limit : {size_t{100} << 20, size_t{400} << 20}) {
            SCOPED_TRACE(std::string(C.Allocator) + " allocator, limit " + std::to_string(Limit >> 20) + " MiB");
            int Status = 0;
            const std::string Got = WalkUnderLimit(T.Root + "/", Limit, C.Preload, Status);
            ASSERT_TRUE(WIFEXITED(Status)) << "signal " << (WIFSIGNALED(Status) ? WTERMSIG(Status) : 0);
            EXPECT_EQ(WEXITSTATUS(Status), 0);
            EXPECT_TRUE(Got == Want) << Got.size() << " bytes listed, " << Want.size() << " without a limit";
        }
}

// A walk that waits on its file system asks for more helpers than the cores give; once idle for a
// few seconds those end, and the process's thread count comes back down.
TEST(FindHelpers, IdleHelpersBeyondTheCoresRetire) {
    if (!ReadAheadAvailable()) GTEST_SKIP() << "no helpers on one core";
    TestSupport::TTempTree T;
    const int Base = TestSupport::ProcessThreadCount();
    const TWalkId Walk = BeginWalk(std::chrono::milliseconds(1));  // as a walk whose calls wait a millisecond
    ASSERT_NE(Walk, 0u);
    // A batch of stats is work for the first helper, which makes them all start.
    auto Batch = std::make_shared<TStatBatch>();
    Batch->Dir = std::make_shared<const TOwnedFd>(::open(T.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Batch->Names = {"."};
    Batch->Results.resize(1);
    StatAhead({Batch});
    FinishStats(*Batch);
    EndWalk(Walk);
    const size_t Started = ReadAheadHelpers();
    const size_t ForCores = ReadAheadHelpersForCores();
    ASSERT_GT(Started, ForCores) << "the waiting walk started no more than the cores give";
    EXPECT_GE(TestSupport::ProcessThreadCount(), Base + static_cast<int>(Started));
    const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadAheadHelpers() > ForCores && std::chrono::steady_clock::now() < GiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadAheadHelpers(), ForCores);
    // An ended thread counts in the kernel until it has returned. A sanitizer's runtime may start
    // one thread of its own meanwhile.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int Slack = 1;
#else
    const int Slack = 0;
#endif
    const int Settled = Base + static_cast<int>(ForCores) + Slack;
    while (TestSupport::ProcessThreadCount() > Settled && std::chrono::steady_clock::now() < GiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(TestSupport::ProcessThreadCount(), Settled);
}

}  // namespace
