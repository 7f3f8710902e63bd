#pragma once
// What the fault and load tests share: scratch trees built and removed through descriptors (so
// depth and permissions never stop them), a model of what a walk must report, a recorder of a
// component's events, a forked child runner that can drop root's privileges, and counters of
// the process's descriptors, threads and memory.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/UsableCores.h"

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/MainThreadQueue.h"
#include "platform/rtl/Thread.h"
#include "search/Dowser.h"

namespace FaultTest {

using namespace std::chrono_literals;

// True in the sanitizer builds, where the big fixtures are scaled down.
#ifdef DOWSER_FAULTS_SCALED_DOWN
inline constexpr bool ScaledDown = true;
#else
inline constexpr bool ScaledDown = false;
#endif

[[noreturn]] inline void Fail(const std::string& What) {
    throw std::runtime_error(What + ": " + std::strerror(errno));
}

// ---- Descriptor-relative tree operations -------------------------------------------------------

// Opens the directory Name below Dir (a descriptor, or AT_FDCWD for a path).
inline int OpenDirAt(int Dir, const std::string& Name) {
    const int Fd = ::openat(Dir, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (Fd < 0) Fail("cannot open directory " + Name);
    return Fd;
}
inline void MakeDirAt(int Dir, const std::string& Name, mode_t Mode = 0755) {
    if (::mkdirat(Dir, Name.c_str(), Mode) != 0) Fail("cannot make directory " + Name);
}
inline void MakeFileAt(int Dir, const std::string& Name, const std::string& Content = "") {
    const int Fd = ::openat(Dir, Name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0) Fail("cannot create file " + Name);
    if (!Content.empty() && ::write(Fd, Content.data(), Content.size()) != static_cast<ssize_t>(Content.size()))
        Fail("cannot write " + Name);
    ::close(Fd);
}

// The names in the directory open as Dir, "." and ".." left out.
inline std::vector<std::string> NamesAt(int Dir) {
    std::vector<std::string> Names;
    const int Copy = ::openat(Dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Copy < 0) return Names;
    DIR* D = ::fdopendir(Copy);
    if (!D) {
        ::close(Copy);
        return Names;
    }
    while (dirent* E = ::readdir(D))
        if (std::strcmp(E->d_name, ".") != 0 && std::strcmp(E->d_name, "..") != 0) Names.emplace_back(E->d_name);
    ::closedir(D);
    return Names;
}

// Removes Name below Dir with everything in it, at any depth and whatever its permissions.
// Iterative, so a tree far deeper than the stack allows goes too.
inline void RemoveTreeAt(int Dir, const std::string& Name) {
    struct TLevel {
        int Fd;
        std::string Name;  // the directory's name in the level above
    };
    struct stat St;
    if (::fstatat(Dir, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(St.st_mode)) {
        ::unlinkat(Dir, Name.c_str(), 0);
        return;
    }
    ::fchmodat(Dir, Name.c_str(), 0700, 0);
    std::vector<TLevel> Stack;
    Stack.push_back({OpenDirAt(Dir, Name), Name});
    while (!Stack.empty()) {
        const int Fd = Stack.back().Fd;
        bool Descended = false;
        for (const std::string& Entry : NamesAt(Fd)) {
            if (::fstatat(Fd, Entry.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(St.st_mode)) {
                ::fchmodat(Fd, Entry.c_str(), 0700, 0);
                const int Sub = ::openat(Fd, Entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                if (Sub >= 0) {
                    Stack.push_back({Sub, Entry});
                    Descended = true;
                    break;
                }
            }
            ::unlinkat(Fd, Entry.c_str(), 0);
        }
        if (Descended) continue;
        const std::string Done = Stack.back().Name;
        ::close(Fd);
        Stack.pop_back();
        ::unlinkat(Stack.empty() ? Dir : Stack.back().Fd, Done.c_str(), AT_REMOVEDIR);
    }
}
inline void RemoveTree(const std::string& Path) { RemoveTreeAt(AT_FDCWD, Path); }

// Where scratch trees go: $TMPDIR when a child running as nobody can reach it, else /tmp.
inline std::string ScratchBase() {
    const char* Tmp = std::getenv("TMPDIR");
    if (!Tmp || Tmp[0] != '/') return "/tmp";
    const std::string Path = Tmp;
    for (size_t Pos = 0;;) {
        Pos = Path.find('/', Pos + 1);
        struct stat St;
        if (::stat(Path.substr(0, Pos).c_str(), &St) != 0 || !(St.st_mode & S_IXOTH)) return "/tmp";
        if (Pos == std::string::npos) return Path;
    }
}

// A scratch directory that anyone may traverse, removed with everything in it.
class TScratch {
public:
    TScratch() {
        std::string Template = ScratchBase() + "/dowserfault.XXXXXX";
        if (!::mkdtemp(Template.data())) Fail("mkdtemp");
        Root = Template;
        ::chmod(Root.c_str(), 0755);  // a child running as nobody must reach the tree
    }
    ~TScratch() { RemoveTree(Root); }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    std::string operator/(const std::string& Rel) const { return Root + "/" + Rel; }
    // Makes the directories of Rel ("a/b/c") as needed.
    void Dir(const std::string& Rel) const {
        std::string Path = Root;
        size_t Start = 0;
        while (Start <= Rel.size()) {
            const size_t Slash = std::min(Rel.find('/', Start), Rel.size());
            Path += "/" + Rel.substr(Start, Slash - Start);
            if (::mkdir(Path.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make " + Path);
            Start = Slash + 1;
        }
    }
    void File(const std::string& Rel, const std::string& Content = "") const {
        MakeFileAt(AT_FDCWD, *this / Rel, Content);
    }

    std::string Root;
};

// ---- What a walk over "*" must report -----------------------------------------------------------

// Everything a subdirectory walk with the mask "*" reports over a tree of plain files and
// directories: each name without a '.' below the start is entered (OnProgress) and its entries,
// "." and ".." included, are matches; names with a '.' are reported but not entered. Read
// through descriptors, so depth is no limit.
struct TWalkModel {
    std::vector<std::string> Progress;  // sorted
    std::vector<std::string> Matches;   // sorted
};

inline void ModelInto(int Fd, const std::string& Path, TWalkModel& M) {
    for (const std::string& Name : NamesAt(Fd)) {
        if (Name.find('.') != std::string::npos) continue;
        const std::string Sub = Path + "/" + Name;
        M.Progress.push_back(Sub);
        struct stat St;
        if (::fstatat(Fd, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(St.st_mode)) continue;
        const int SubFd = ::openat(Fd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (SubFd < 0) continue;
        M.Matches.push_back(Sub + "/.");
        M.Matches.push_back(Sub + "/..");
        for (const std::string& Entry : NamesAt(SubFd)) M.Matches.push_back(Sub + "/" + Entry);
        ModelInto(SubFd, Sub, M);
        ::close(SubFd);
    }
}

inline TWalkModel Model(const std::string& Root) {
    TWalkModel M;
    const int Fd = OpenDirAt(AT_FDCWD, Root);
    ModelInto(Fd, Root, M);
    ::close(Fd);
    std::sort(M.Progress.begin(), M.Progress.end());
    std::sort(M.Matches.begin(), M.Matches.end());
    return M;
}

// How often each item occurs.
inline std::map<std::string, int> Counts(const std::vector<std::string>& Items) {
    std::map<std::string, int> C;
    for (const std::string& I : Items) ++C[I];
    return C;
}

// Describes what Got lacks or repeats of Want (each expected exactly once), and what it has that
// Allowed (a superset of Want: what existed at some point) lacks. Empty when all is well.
inline std::string CompareOnce(const std::vector<std::string>& Got, const std::vector<std::string>& Want,
                               const std::vector<std::string>& Allowed) {
    std::string Problems;
    const auto G = Counts(Got);
    const auto A = Counts(Allowed);
    int Shown = 0;
    auto Note = [&](const std::string& Line) {
        if (++Shown <= 20) Problems += Line + "\n";
    };
    for (const auto& [Item, N] : Counts(Want)) {
        const auto It = G.find(Item);
        const int Seen = It == G.end() ? 0 : It->second;
        if (Seen != N) Note("reported " + std::to_string(Seen) + " times, expected once: " + Item);
    }
    for (const auto& [Item, N] : G) {
        if (!A.count(Item)) Note("reported but never existed: " + Item);
        else if (N > 1) Note("reported " + std::to_string(N) + " times: " + Item);
    }
    if (Shown > 20) Problems += "... and " + std::to_string(Shown - 20) + " more\n";
    return Problems;
}

// The items present in both sorted lists.
inline std::vector<std::string> Common(const std::vector<std::string>& A, const std::vector<std::string>& B) {
    std::vector<std::string> Out;
    std::set_intersection(A.begin(), A.end(), B.begin(), B.end(), std::back_inserter(Out));
    return Out;
}
inline std::vector<std::string> Union(const std::vector<std::string>& A, const std::vector<std::string>& B) {
    std::vector<std::string> Out;
    std::set_union(A.begin(), A.end(), B.begin(), B.end(), std::back_inserter(Out));
    return Out;
}

// ---- A component's events -----------------------------------------------------------------------

// Records a component's events. The hooks run inside the handlers, on the worker thread, where a
// test changes the tree at a chosen point or throws.
class TRecorder {
public:
    void Attach(Dowser::TDowser& D) {
        D.SetOnProgress(System::Bind<&TRecorder::Progress>(this));
        D.SetOnMatchFound(System::Bind<&TRecorder::Match>(this));
        D.SetOnComplete(System::Bind<&TRecorder::Complete>(this));
    }

    void Progress(System::TObject* Sender, const std::string& Dir, const std::string&) {
        Note(Sender);
        {
            std::lock_guard G(Lock);
            ProgressDirs.push_back(Dir);
        }
        if (OnProgress) OnProgress(Dir);
    }
    void Match(System::TObject* Sender, int32_t, int32_t, int32_t, const std::string& Name) {
        Note(Sender);
        {
            std::lock_guard G(Lock);
            MatchNames.push_back(Name);
        }
        if (OnMatch) OnMatch(Name);
    }
    void Complete(System::TObject* Sender) {
        Note(Sender);
        {
            std::lock_guard G(Lock);
            if (Classes::IsMainThread())
                ++MainCompletes;
            else
                ++WorkerCompletes;
        }
        Changed.notify_all();
    }

    // Waits until Count passes have completed on the worker (bounded).
    bool WaitPasses(int Count, std::chrono::milliseconds Timeout = 60s) {
        std::unique_lock G(Lock);
        return Changed.wait_for(G, Timeout, [&] { return WorkerCompletes >= Count; });
    }
    // Waits, servicing the main-thread queue, until the worker's run has ended and its end-of-run
    // event has arrived (bounded).
    bool WaitRunEnded(std::chrono::milliseconds Timeout = 60s) {
        const auto End = std::chrono::steady_clock::now() + Timeout;
        for (;;) {
            Classes::CheckSynchronize(5);
            {
                std::lock_guard G(Lock);
                if (Worker && Worker->Finished() && MainCompletes > 0) return true;
            }
            if (std::chrono::steady_clock::now() > End) return false;
        }
    }

    std::vector<std::string> SortedProgress() const {
        std::lock_guard G(Lock);
        std::vector<std::string> V = ProgressDirs;
        std::sort(V.begin(), V.end());
        return V;
    }
    std::vector<std::string> SortedMatches() const {
        std::lock_guard G(Lock);
        std::vector<std::string> V = MatchNames;
        std::sort(V.begin(), V.end());
        return V;
    }
    int Worker_Completes() const {
        std::lock_guard G(Lock);
        return WorkerCompletes;
    }
    int Main_Completes() const {
        std::lock_guard G(Lock);
        return MainCompletes;
    }
    // The worker, as the events name it (null before the first event).
    Classes::TThread* TheWorker() const {
        std::lock_guard G(Lock);
        return Worker;
    }

    std::function<void(const std::string&)> OnProgress, OnMatch;  // set before the pass starts

private:
    void Note(System::TObject* Sender) {
        std::lock_guard G(Lock);
        if (!Worker) Worker = dynamic_cast<Classes::TThread*>(Sender);
    }

    mutable std::mutex Lock;
    std::condition_variable Changed;
    Classes::TThread* Worker = nullptr;
    std::vector<std::string> ProgressDirs, MatchNames;
    int WorkerCompletes = 0, MainCompletes = 0;
};

// ---- The process ---------------------------------------------------------------------------------

inline int CountEntries(const char* Dir) {
    DIR* D = ::opendir(Dir);
    if (!D) return -1;
    int N = 0;
    while (dirent* E = ::readdir(D))
        if (std::strcmp(E->d_name, ".") != 0 && std::strcmp(E->d_name, "..") != 0) ++N;
    ::closedir(D);
    return N;
}
// The process's open descriptors (the one that counts them not included).
inline int OpenFdCount() { return CountEntries("/proc/self/fd") - 1; }
// The process's threads, as the kernel counts them (the "Threads" line of /proc/self/status: a
// listing of /proc/self/task can come out short while a thread is going away). One thread is
// started first because some runtimes (ThreadSanitizer's) add a helper of their own when the
// process starts its first thread.
inline long StatusKb(const std::string& Field);
inline int ThreadCount() {
    static const bool Warm = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)Warm;
    return static_cast<int>(StatusKb("Threads"));
}
// The open descriptors once the read-ahead helpers hold none (or after a few seconds, what they are
// then): the baseline to compare with after a walk. Counted right after a walk, it would take in
// directories the helpers are still letting go of.
inline int BaselineFdCount() {
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (SysUtils::HelpersHoldDescriptors() && std::chrono::steady_clock::now() < End)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return OpenFdCount();
}
// The open descriptors once they are back to Baseline, or after a few seconds what they are then:
// the enumeration's read-ahead helpers may still hold a directory open for a moment after a walk.
inline int OpenFdsSettled(int Baseline) {
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int N = OpenFdCount();
    while (N != Baseline && std::chrono::steady_clock::now() < End) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        N = OpenFdCount();
    }
    return N;
}

// The process's threads other than the enumeration's read-ahead helpers, which are shared by every
// walk, start on first use and stay until the process ends. Counted until the helpers stand still.
inline int WorkerThreadCount() {
    for (;;) {
        const size_t Before = SysUtils::ReadAheadHelpers();
        const int All = ThreadCount();
        if (SysUtils::ReadAheadHelpers() == Before) return All - static_cast<int>(Before);
    }
}
// A thread that was joined may stay listed for a moment until the kernel has reaped it, and one
// going away while /proc lists the threads can hide others from that listing. So a count that must
// be exact is read until it holds still (a baseline) or until it is back to Baseline (a check).
inline int SteadyWorkerThreadCount() {
    int Last = WorkerThreadCount(), Same = 0;
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (Same < 3 && std::chrono::steady_clock::now() < End) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int N = WorkerThreadCount();
        Same = N == Last ? Same + 1 : 0;
        Last = N;
    }
    return Last;
}
inline int WorkerThreadsSettled(int Baseline) {
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int N = WorkerThreadCount();
    while (N != Baseline && std::chrono::steady_clock::now() < End) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        N = WorkerThreadCount();
    }
    return N;
}
// A number field of /proc/self/status: "VmRSS", "VmHWM" (kilobytes), "Threads".
inline long StatusKb(const std::string& Field) {
    std::ifstream In("/proc/self/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind(Field + ":", 0) == 0) return std::strtol(Line.c_str() + Field.size() + 1, nullptr, 10);
    return -1;
}
// Resets the peak resident size to the current one (Linux 4.0 on), so VmHWM measures from here.
inline bool ResetPeakRss() {
    std::ofstream Out("/proc/self/clear_refs");
    Out << "5";
    Out.flush();
    return static_cast<bool>(Out);
}

// What a forked child did: its exit status (or the signal that ended it) and what it wrote.
struct TChildResult {
    bool Exited = false;
    int Status = -1;
    int Signal = 0;
    bool TimedOut = false;
    std::string Output;

    std::string Describe() const {
        if (TimedOut) return "child timed out; it wrote:\n" + Output;
        if (!Exited) return "child killed by signal " + std::to_string(Signal) + "; it wrote:\n" + Output;
        return "child exited " + std::to_string(Status) + "; it wrote:\n" + Output;
    }
};

// Runs Body in a forked child (optionally as the user and group nobody) and returns its exit
// status and what it wrote to the descriptor it is given. The child never returns into the test
// runner: an exception or an uncaught failure ends it with a non-zero status. Bounded: a child
// that does not end within Timeout is killed.
inline TChildResult RunInChild(const std::function<int(int Out)>& Body, bool AsNobody,
                               std::chrono::milliseconds Timeout = 120s) {
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0) Fail("pipe");
    std::fflush(nullptr);
    const pid_t Pid = ::fork();
    if (Pid < 0) Fail("fork");
    if (Pid == 0) {
        ::close(Pipe[0]);
        int Rc = 100;
        try {
            // Only root needs to drop its rights for permissions to bind; anyone else has none to drop.
            if (AsNobody && ::geteuid() == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                    const char Msg[] = "cannot drop privileges\n";
                    (void)!::write(Pipe[1], Msg, sizeof Msg - 1);
                    ::_exit(101);
                }
            }
            Rc = Body(Pipe[1]);
        } catch (const std::exception& E) {
            const std::string Msg = std::string("exception: ") + E.what() + "\n";
            (void)!::write(Pipe[1], Msg.data(), Msg.size());
            Rc = 102;
        } catch (...) {
            Rc = 103;
        }
        ::_exit(Rc);
    }
    ::close(Pipe[1]);
    ::fcntl(Pipe[0], F_SETFL, O_NONBLOCK);
    TChildResult R;
    const auto End = std::chrono::steady_clock::now() + Timeout;
    int WaitStatus = 0;
    for (;;) {
        char Buf[4096];
        ssize_t N;
        while ((N = ::read(Pipe[0], Buf, sizeof Buf)) > 0) R.Output.append(Buf, static_cast<size_t>(N));
        const pid_t Done = ::waitpid(Pid, &WaitStatus, WNOHANG);
        if (Done == Pid) break;
        if (std::chrono::steady_clock::now() > End) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, &WaitStatus, 0);
            R.TimedOut = true;
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    char Buf[4096];
    ssize_t N;
    while ((N = ::read(Pipe[0], Buf, sizeof Buf)) > 0) R.Output.append(Buf, static_cast<size_t>(N));
    ::close(Pipe[0]);
    if (!R.TimedOut) {
        R.Exited = WIFEXITED(WaitStatus);
        R.Status = R.Exited ? WEXITSTATUS(WaitStatus) : -1;
        R.Signal = WIFSIGNALED(WaitStatus) ? WTERMSIG(WaitStatus) : 0;
    }
    return R;
}

// Writes a line to a child's output.
inline void Say(int Out, const std::string& Line) {
    const std::string L = Line + "\n";
    (void)!::write(Out, L.data(), L.size());
}

// What a program wrote and how it ended.
struct TProgramResult {
    int Status = -1;  // exit status; -1 when killed or timed out
    bool TimedOut = false;
    std::string Out, Err;
};

// The first N of the cores this process may run on (none when N is 0), as `taskset` would pick.
inline cpu_set_t FirstCores(unsigned N) {
    cpu_set_t Cores;
    CPU_ZERO(&Cores);
    if (N == 0) return Cores;
    const std::vector<int> First = Bench::FirstUsableCores(N);
    if (First.empty()) Fail("sched_getaffinity");
    for (int C : First) CPU_SET(C, &Cores);
    return Cores;
}

// What a program is started under, as `ulimit -n` and `taskset` would: a soft limit on its
// descriptors (0: the test's own) and how many of the test's cores it may run on (0: all).
struct TProgramLimits {
    rlim_t Descriptors = 0;
    unsigned Cores = 0;
};

// Runs a program with arguments (no shell), bounded in time.
inline TProgramResult RunProgram(const std::vector<std::string>& Args, std::chrono::milliseconds Timeout = 60s,
                                 bool AsNobody = false, TProgramLimits Limits = {}) {
    // The cores are picked here: between fork and exec only system calls are safe.
    const cpu_set_t Cores = FirstCores(Limits.Cores);
    int OutPipe[2], ErrPipe[2];
    if (::pipe2(OutPipe, O_CLOEXEC) != 0 || ::pipe2(ErrPipe, O_CLOEXEC) != 0) Fail("pipe");
    std::fflush(nullptr);
    const pid_t Pid = ::fork();
    if (Pid < 0) Fail("fork");
    if (Pid == 0) {
        ::dup2(OutPipe[1], 1);
        ::dup2(ErrPipe[1], 2);
        if (AsNobody && ::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
        if (Limits.Cores && ::sched_setaffinity(0, sizeof Cores, &Cores) != 0) ::_exit(125);
        if (Limits.Descriptors) {
            rlimit L;
            if (::getrlimit(RLIMIT_NOFILE, &L) != 0) ::_exit(125);
            L.rlim_cur = Limits.Descriptors;
            if (::setrlimit(RLIMIT_NOFILE, &L) != 0) ::_exit(125);
        }
        std::vector<char*> Argv;
        for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    ::close(OutPipe[1]);
    ::close(ErrPipe[1]);
    ::fcntl(OutPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(ErrPipe[0], F_SETFL, O_NONBLOCK);
    TProgramResult R;
    const auto End = std::chrono::steady_clock::now() + Timeout;
    auto Drain = [&] {
        char Buf[65536];
        ssize_t N;
        while ((N = ::read(OutPipe[0], Buf, sizeof Buf)) > 0) R.Out.append(Buf, static_cast<size_t>(N));
        while ((N = ::read(ErrPipe[0], Buf, sizeof Buf)) > 0) R.Err.append(Buf, static_cast<size_t>(N));
    };
    int WaitStatus = 0;
    for (;;) {
        Drain();
        if (::waitpid(Pid, &WaitStatus, WNOHANG) == Pid) break;
        if (std::chrono::steady_clock::now() > End) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, &WaitStatus, 0);
            R.TimedOut = true;
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    Drain();
    ::close(OutPipe[0]);
    ::close(ErrPipe[0]);
    if (!R.TimedOut && WIFEXITED(WaitStatus)) R.Status = WEXITSTATUS(WaitStatus);
    return R;
}

#ifdef DOWSER_WALK_PROBE
// What walk_probe reported of Components components walking Root at once under Limits.
struct TProbeRun {
    std::string Failure;             // how the probe failed; empty when it ran and ended well
    size_t Helpers = 0;              // the read-ahead helpers that ran in it
    std::vector<std::string> Walks;  // each distinct walk, "PROGRESS MATCHES DIGEST xCOUNT", most first
};

inline TProbeRun RunWalkProbe(const std::string& Root, int Components, TProgramLimits Limits) {
    const TProgramResult R = RunProgram({DOWSER_WALK_PROBE, Root, std::to_string(Components)}, 280s, false, Limits);
    TProbeRun Run;
    if (R.TimedOut || R.Status != 0) {
        Run.Failure = "walk_probe " + (R.TimedOut ? std::string("timed out") : "exited " + std::to_string(R.Status)) +
                      ": " + R.Out + R.Err;
        return Run;
    }
    size_t At = 0;
    for (size_t End; (End = R.Out.find('\n', At)) != std::string::npos; At = End + 1) {
        const std::string Line = R.Out.substr(At, End - At);
        if (Line.rfind("helpers ", 0) == 0)
            Run.Helpers = std::stoul(Line.substr(8));
        else
            Run.Walks.push_back(Line);
    }
    return Run;
}

// The cores to start walk_probe on: one, where the walk has no read-ahead helpers (unless it is
// seen waiting on its file system); two, where one helper shares the calls with the walk; and,
// where the test may use more, all of them.
inline std::vector<unsigned> HelperModes() {
    std::vector<unsigned> Modes{1};
    if (Bench::UsableCores() >= 2) Modes.push_back(2);
    if (Bench::UsableCores() > 2) Modes.push_back(0);
    return Modes;
}
inline std::string DescribeMode(unsigned Cores) { return Cores ? "on " + std::to_string(Cores) + " cores" : "on every core"; }
#endif

// Ends the test binary when something hangs: waiting on would block the runner, and destroying a
// component whose pass never ends would wait for it.
[[noreturn]] inline void HangAbort(const std::string& What) {
    ADD_FAILURE() << What;
    std::fprintf(stderr, "HANG: %s\n", What.c_str());
    std::fflush(nullptr);
    std::_Exit(3);
}

// Waits until Condition holds (checking every millisecond); false when it did not within Timeout.
inline bool TestWait(const std::function<bool()>& Condition, std::chrono::milliseconds Timeout = 60s) {
    const auto End = std::chrono::steady_clock::now() + Timeout;
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > End) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
// The same, servicing the main-thread queue meanwhile (main thread only).
inline bool ServiceUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Timeout = 60s) {
    const auto End = std::chrono::steady_clock::now() + Timeout;
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > End) return false;
        Classes::CheckSynchronize(5);
    }
    return true;
}

// Builds a tree below Root (which exists): at every level Dirs directories d0, d1 ... down to
// Depth levels, and in every directory Files files f0.txt ... plus one plain file without an
// extension ("plain", which the walk enters and finds empty).
inline void BuildTree(const std::string& Root, int Depth, int Dirs, int Files) {
    const int Fd = OpenDirAt(AT_FDCWD, Root);
    std::function<void(int, int)> Fill = [&](int At, int Level) {
        for (int F = 0; F < Files; ++F) MakeFileAt(At, "f" + std::to_string(F) + ".txt", "x");
        MakeFileAt(At, "plain");
        if (Level == Depth) return;
        for (int D = 0; D < Dirs; ++D) {
            const std::string Name = "d" + std::to_string(D);
            MakeDirAt(At, Name);
            const int Sub = OpenDirAt(At, Name);
            Fill(Sub, Level + 1);
            ::close(Sub);
        }
    };
    Fill(Fd, 0);
    ::close(Fd);
}

// Runs a subdirectory walk with the mask "*" over Root on a fresh component and records it;
// Prepare may set hooks on the recorder first. Fails the test on a hang.
inline void WalkOnce(const std::string& Root, TRecorder& R, bool SubDirs = true) {
    {
        Dowser::TDowser D(nullptr);
        R.Attach(D);
        D.SetInitialDir(Root);
        D.SetFileMask("*");
        D.SetSearchSubDirs(SubDirs);
        D.Execute();
        if (!R.WaitPasses(1)) HangAbort("the pass over " + Root + " did not complete");
    }
}

}  // namespace FaultTest
