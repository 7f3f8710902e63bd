// floorwalk: the finder's subdirectory search done as fast as the machine allows, in no order,
// as the parallel floor to measure against.
//
//   floorwalk [--threads N] DIR MASK
//   floorwalk [--threads N] --pass-loop MASK DIR...
//
// Lists what `dowser -r --below DIR MASK` and `refwalk --below DIR MASK` list (the matches of
// every directory the walk enters below DIR; it enters names without a '.', never a symbolic
// link), one path a line, in whatever order the threads come to them.
//
// N threads (default: one for each core the process may use) share a stack of directories to
// read; the first starts the others once it has a subdirectory for them, and one that finds the
// stack empty looks out for a directory a moment before it sleeps. A directory is opened by the
// thread that reads it, relative to its parent, which stays open while any of its subdirectories
// is still to be opened; the thread reads it with getdents64 to the end, stats only the matches
// (the finder reports their time, size and attributes, so the floor pays for that too) and pushes
// the subdirectories it found. Under a low descriptor limit
// subdirectories are opened by path instead; nothing is left out. Nothing is ordered and nothing
// guards against a loop through a bind mount: a generated tree has none. Each thread writes its
// lines in 1 MiB blocks. A thread that starts on the first thread's core moves to another one, as
// the finder's threads do (platform/rtl/ThreadPlacement.h).

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/DescriptorLimit.h"
#include "bench/PassRounds.h"
#include "bench/RefMask.h"
#include "bench/SpinHint.h"
#include "bench/UsableCores.h"
#include "bench/WalkRules.h"
#include "bench/WriteAll.h"
#include "platform/rtl/ThreadPlacement.h"

namespace {

// How many directories are held open for subdirectories still to be opened relative to them, and
// how many may be: past that, subdirectories are queued by path, so that a wide tree or a low
// descriptor limit costs opens by path, never entries. Descriptors in use stay within HoldLimit,
// one for each thread's directory being read, and stdio.
std::atomic<long> Held{0};
long HoldLimit = 512;

// An open directory that its subdirectories are opened relative to; closed with its last user.
class TDirFd {
public:
    explicit TDirFd(int Fd) : Fd(Fd) {}
    ~TDirFd() {
        close(Fd);
        if (Kept == EKept::Yes) Held.fetch_sub(1);
    }
    TDirFd(const TDirFd&) = delete;
    TDirFd& operator=(const TDirFd&) = delete;

    // Whether this directory may stay open for its subdirectories: asked by the thread that reads
    // it, decided at the first subdirectory and kept for the rest.
    bool Hold() {
        if (Kept == EKept::Undecided) {
            Kept = Held.fetch_add(1) < HoldLimit ? EKept::Yes : EKept::No;
            if (Kept == EKept::No) Held.fetch_sub(1);
        }
        return Kept == EKept::Yes;
    }

    const int Fd;

private:
    enum class EKept { Undecided, Yes, No };
    EKept Kept = EKept::Undecided;
};

// A directory still to read: its name in Parent (the start directory has none and is opened by
// its path, following a link), its path as printed, ending in '/', and whether its own entries
// are searched (all but the start directory's).
struct TWork {
    std::shared_ptr<TDirFd> Parent;
    std::string Name;
    std::string Path;
    bool Match = true;
};

// Every write to stdout is one whole block of lines, so that the threads' lines never mix.
std::mutex OutputLock;

void WriteOut(const std::string& Block) {
    std::lock_guard<std::mutex> Hold(OutputLock);
    Bench::WriteAll(Block.data(), Block.size(), "floorwalk");
}

class TFloorWalk {
public:
    TFloorWalk(std::string Mask, unsigned Threads) : Mask(std::move(Mask)), Threads(Threads) {}
    ~TFloorWalk() {
        {
            std::lock_guard<std::mutex> Hold(Lock);
            Stopping = true;
        }
        Ready.notify_all();
        for (auto& T : Pool) T.join();
    }

    // Walks from Root with every thread; returns when it is done, the other threads idle again.
    // The other threads start once there is a subdirectory for them: the first walk that finds one
    // starts them, as it goes on, so that a walk of a directory without any starts none.
    void Walk(TWork Root) {
        {
            std::lock_guard<std::mutex> Hold(Lock);
            Stack.push_back(std::move(Root));
            Pending = 1;
            Queued.store(1, std::memory_order_relaxed);
            Open.store(1, std::memory_order_relaxed);
            ++Pass;
            Active = Started ? Threads - 1 : 0;
        }
        if (Started) Ready.notify_all();
        Work();
        std::unique_lock<std::mutex> Hold(Lock);
        Finished.wait(Hold, [this] { return Active == 0; });
    }

    // The matches listed by the walks so far.
    long Matches() const { return Listed.load(); }

private:
    // A thread other than the first: takes part in each walk.
    void Serve() {
        uint64_t Seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> Hold(Lock);
                Ready.wait(Hold, [&] { return Stopping || Pass != Seen; });
                if (Stopping) return;
                Seen = Pass;
            }
            Work();
            std::lock_guard<std::mutex> Hold(Lock);
            if (--Active == 0) Finished.notify_all();
        }
    }

    // Takes directories off the stack until none is left and none is being read.
    void Work() {
        // As big as the finder's helpers read with, and below the C library's threshold for
        // mapping a block of its own: above it every thread of every walk would map one afresh
        // and fault its pages in.
        std::vector<char> Entries(64 * 1024);
        std::string Out;
        std::vector<TWork> Found;
        long Lines = 0;
        for (;;) {
            TWork Item;
            LookOut();
            {
                std::unique_lock<std::mutex> Hold(Lock);
                Ready.wait(Hold, [this] { return !Stack.empty() || Pending == 0; });
                if (Stack.empty()) break;
                Item = std::move(Stack.back());
                Stack.pop_back();
                Queued.store(Stack.size(), std::memory_order_relaxed);
            }
            Found.clear();
            Lines += Read(Item, Entries, Out, Found);
            std::unique_lock<std::mutex> Hold(Lock);
            Pending += Found.size();
            --Pending;
            for (auto& F : Found) Stack.push_back(std::move(F));
            Queued.store(Stack.size(), std::memory_order_relaxed);
            Open.store(Pending, std::memory_order_relaxed);
            if (!Found.empty() && !Started && Threads > 1) {
                Started = true;
                Active = Threads - 1;
                Hold.unlock();
                StartPool();
                continue;
            }
            if (!Found.empty()) Ready.notify_all();
            else if (Pending == 0) Ready.notify_all();
        }
        if (!Out.empty()) WriteOut(Out);
        Listed += Lines;
    }

    // Starts the threads other than the first, from the first (the only one there is until then).
    void StartPool() {
        // A thread put on the first thread's core would take turns with it there.
        const int From = Classes::CurrentCore();
        for (unsigned i = 1; i < Threads; ++i)
            Pool.emplace_back([this, From, i] {
                Classes::LeaveCreatorsCore(From, i);
                Serve();
            });
    }

    // Waits a moment for a directory to take, or the walk's end, without the lock or the kernel:
    // a thread put to sleep on the condition takes some tens of microseconds to wake, and a small
    // tree's walk, level by level, would wait that long at each level.
    void LookOut() {
        if (Threads > Cores) return;  // then a thread that looks out keeps another from its core
        const auto Until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        for (unsigned Look = 0;; ++Look) {
            if (Queued.load(std::memory_order_relaxed) != 0 || Open.load(std::memory_order_relaxed) == 0) return;
            Bench::SpinHint();
            if ((Look & 63) == 63 && std::chrono::steady_clock::now() >= Until) return;
        }
    }

    // Reads one directory; returns the matches it listed.
    long Read(TWork& Item, std::vector<char>& Entries, std::string& Out, std::vector<TWork>& Found) {
        // Only the start directory may be a link.
        const int Flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (Item.Match ? O_NOFOLLOW : 0);
        int Fd;
        for (;;) {
            Fd = Item.Parent ? openat(Item.Parent->Fd, Item.Name.c_str(), Flags) : open(Item.Name.c_str(), Flags);
            if (Fd >= 0 || (errno != EMFILE && errno != ENFILE)) break;
            // Out of descriptors: let go of the parent and open by path once another thread has
            // closed one of its own.
            if (Item.Parent) {
                Item.Parent.reset();
                Item.Name = Item.Path.substr(0, Item.Path.size() - 1);
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        Item.Parent.reset();
        if (Fd < 0) {  // not a directory after all (a link, a file of unknown type), or unreadable
            if (!Item.Match) {
                std::fprintf(stderr, "floorwalk: cannot read %s: %s\n", Item.Name.c_str(), std::strerror(errno));
                StartFailed = true;
            }
            return 0;
        }
        long Lines = 0;
        auto Dir = std::make_shared<TDirFd>(Fd);
        const bool Match = Item.Match;
        Bench::ForEachEntry(Fd, Entries, [&](const dirent64& Entry) {
            std::string_view Name(Entry.d_name);
            if (Bench::IsDots(Name)) return;
            if (Match && Bench::MaskMatches(Name, Mask)) {
                struct stat St;
                Bench::StatMatch(Fd, Entry.d_name, St);
                if (Out.size() + Item.Path.size() + Name.size() + 1 > OutCapacity) {
                    WriteOut(Out);
                    Out.clear();
                }
                Out.append(Item.Path);
                Out.append(Name);
                Out.push_back('\n');
                ++Lines;
            }
            if (Bench::Descends(Name, Entry.d_type)) {
                std::string Path = Item.Path;
                Path.append(Name);
                Path.push_back('/');
                if (Dir->Hold())
                    Found.push_back(TWork{Dir, std::string(Name), std::move(Path)});
                else
                    Found.push_back(TWork{nullptr, Path.substr(0, Path.size() - 1), Path});
            }
        });
        return Lines;
    }

public:
    std::atomic<bool> StartFailed{false};

private:
    static constexpr size_t OutCapacity = 1 << 20;
    const std::string Mask;
    const unsigned Threads;
    const unsigned Cores = Bench::UsableCores();
    std::vector<std::thread> Pool;
    std::atomic<long> Listed{0};
    std::mutex Lock;
    std::condition_variable Ready;     // a directory to read, the end of a walk, or a new walk
    std::condition_variable Finished;  // every other thread done with the walk
    std::vector<TWork> Stack;
    size_t Pending = 0;  // directories on the stack or being read
    // Stack.size() and Pending as last written under Lock, for a look without it.
    alignas(64) std::atomic<size_t> Queued{0};
    std::atomic<size_t> Open{0};
    uint64_t Pass = 0;   // walks begun
    unsigned Active = 0; // threads other than the first still in the walk under way
    bool Stopping = false;
    bool Started = false; // whether the other threads were started (Pool is the first thread's)
};

[[noreturn]] void Usage(const char* Message) {
    std::fprintf(stderr, "floorwalk: %s\nusage: floorwalk [--threads N] DIR MASK\n"
                         "       floorwalk [--threads N] --pass-loop MASK DIR...\n", Message);
    std::exit(2);
}

// The item a walk from Dir starts with.
TWork Start(const std::string& Dir) {
    std::string Path = Dir;
    if (Path.back() != '/') Path.push_back('/');
    return TWork{nullptr, Dir, Path, false};
}

// The walks over the trees, over and over in one process, timed as bench_pass times the finder's
// passes (PassRounds.h), the threads kept from one walk to the next. The listings go to /dev/null,
// the times to stdout.
int PassLoop(const std::string& Mask, const std::vector<std::string>& Dirs, unsigned Threads) {
    const int Report = dup(STDOUT_FILENO);
    const int Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (Report < 0 || Null < 0 || dup2(Null, STDOUT_FILENO) < 0) {
        std::perror("floorwalk");
        return 2;
    }
    std::vector<Bench::TPassTree> Trees;
    for (const auto& D : Dirs) Trees.push_back({D, 0, -1, {}});
    TFloorWalk Walk(Mask, Threads);
    const bool Agreed = Bench::PassRounds(
        Trees,
        [&](const Bench::TPassTree& Tree) {
            const long Before = Walk.Matches();
            const auto Began = std::chrono::steady_clock::now();
            Walk.Walk(Start(Tree.Dir));
            const double Ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Began).count();
            return Bench::TPass{Ns, Walk.StartFailed ? -1 : Walk.Matches() - Before};
        },
        "floorwalk");
    if (!Agreed) return 1;
    FILE* Out = fdopen(Report, "w");
    Bench::PrintPassMedians(Trees, Out);
    std::fclose(Out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned Threads = Bench::UsableCores();
    bool Loop = false;
    std::vector<std::string> Args;
    for (int i = 1; i < argc; ++i) {
        std::string A = argv[i];
        if (A == "--threads" && i + 1 < argc) {
            int N = std::atoi(argv[++i]);
            if (N < 1 || N > 1024) Usage("--threads takes 1 to 1024");
            Threads = static_cast<unsigned>(N);
        } else if (A == "--pass-loop") {
            Loop = true;
        } else if (A.size() > 1 && A[0] == '-') {
            Usage(("unknown option " + A).c_str());
        } else {
            Args.push_back(A);
        }
    }
    if (Loop ? Args.size() < 2 : Args.size() != 2) Usage(Loop ? "MASK and a DIR at least are needed" : "DIR and MASK are both needed");
    signal(SIGPIPE, SIG_IGN);
    // Leave one descriptor for each thread's directory being read, stdio and a margin.
    if (const rlim_t Limit = Bench::RaiseDescriptorLimit(); Limit != RLIM_INFINITY)
        HoldLimit = std::max(0L, static_cast<long>(Limit) - static_cast<long>(Threads) - 8);

    if (Loop) return PassLoop(Args[0], std::vector<std::string>(Args.begin() + 1, Args.end()), Threads);
    TFloorWalk Walk(Args[1], Threads);
    Walk.Walk(Start(Args[0]));
    return Walk.StartFailed ? 2 : 0;
}
