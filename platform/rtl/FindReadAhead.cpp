#include "platform/rtl/FindReadAhead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/rtl/Find.h"

namespace SysUtils {

namespace {

using TClock = std::chrono::steady_clock;

// Whether directories come from the disk is told by the block reads the kernel counts for a
// helper's thread, looked at every few directories. Timing the reads instead mistakes a busy
// machine for a cold cache.
constexpr unsigned LookEvery = 4;                          // directories read between looks
constexpr auto StayCold = std::chrono::milliseconds(500);  // all helpers read this long after
std::atomic<int64_t> ColdUntil{0};                         // steady clock, nanoseconds

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count(); }

bool Cold() { return NowNs() < ColdUntil.load(std::memory_order_relaxed); }

// Called by a helper after reading a directory.
void NoteRead() {
    thread_local unsigned Reads = 0;
    thread_local long BlockReads = -1;
    if (++Reads % LookEvery != 0 && BlockReads >= 0) return;
    struct rusage Usage;
    if (::getrusage(RUSAGE_THREAD, &Usage) != 0) return;
    if (BlockReads >= 0 && Usage.ru_inblock > BlockReads)
        ColdUntil.store(NowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(StayCold).count(), std::memory_order_relaxed);
    BlockReads = Usage.ru_inblock;
}

// Helpers reading at once on a warm cache: there one does in about three times the walk's time
// what the walk then takes from it, and more only contend for the locks, theirs and the kernel's.
constexpr size_t WarmReaders = 3;

// One core less than the machine has, for the walk itself; more than eight only added contention
// in the kernel when measured.
size_t HelpersFor(unsigned Cores) { return Cores <= 2 ? 0 : std::min<size_t>(Cores - 1, 8); }

// Descriptors the prepared directories may hold open at once: a small share of what the process
// may open, so that the walk's own opens and the program's never run short.
size_t DescriptorBudget() {
    struct rlimit L;
    rlim_t Soft = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &L) == 0 && L.rlim_cur != RLIM_INFINITY) Soft = L.rlim_cur;
    return std::clamp<size_t>(static_cast<size_t>(Soft / 8), 8, 512);
}

std::atomic<size_t> OpenFds{0};  // descriptors the helpers opened that are still open

// Shares a descriptor a helper opened; it counts against the budget until it is closed.
TSharedFd Share(int Fd) {
    OpenFds.fetch_add(1, std::memory_order_relaxed);
    return TSharedFd(new TOwnedFd(Fd), [](const TOwnedFd* F) {
        delete F;
        OpenFds.fetch_sub(1, std::memory_order_relaxed);
    });
}

struct TFilter {
    TMaskMatcher Mask;  // the subdirectories the walk enters
    int32_t Excluded;
    TMaskMatcher Also;  // the other entries it stats, when known
    bool KnowsAlso;
};

struct TKey {
    dev_t Device;
    ino_t Inode;
    bool operator==(const TKey&) const = default;
};
struct TKeyHash {
    size_t operator()(const TKey& K) const { return std::hash<uint64_t>()(static_cast<uint64_t>(K.Inode) * 1000003u ^ K.Device); }
};

// A directory's place in its walk's order: the walk's own three bytes, then for each level the
// directory's index among its parent's subdirectories, three bytes big-endian, so that byte order
// is the walk's order (pre-order) and every place of a walk shares its first three bytes.
std::string ChildPlace(const std::string& Parent, size_t Index) {
    const size_t I = std::min<size_t>(Index, 0xFFFFFF);
    std::string P = Parent;
    P += static_cast<char>((I >> 16) & 0xFF);
    P += static_cast<char>((I >> 8) & 0xFF);
    P += static_cast<char>(I & 0xFF);
    return P;
}

// The first place after every place that starts with Prefix.
std::string PastPrefix(std::string Prefix) {
    while (!Prefix.empty() && static_cast<unsigned char>(Prefix.back()) == 0xFF) Prefix.pop_back();
    if (!Prefix.empty()) Prefix.back() = static_cast<char>(static_cast<unsigned char>(Prefix.back()) + 1);
    return Prefix;
}

class TReadAheadPool {
public:
    static TReadAheadPool& Instance() {
        static TReadAheadPool Pool;
        return Pool;
    }

    ~TReadAheadPool() {
        {
            std::lock_guard G(Lock);
            Stopping = true;
        }
        Wake.notify_all();
        for (auto& T : Threads) T.join();
    }

    TWalkId Begin() {
        std::lock_guard G(Lock);
        if (Stopping) return 0;
        if (Threads.size() < Wanted) Start();
        const TWalkId Id = ++LastWalk;
        TWalk& W = Walks[Id];
        W.Root = ChildPlace(std::string(), static_cast<size_t>(Id & 0xFFFFFF));
        return Id;
    }

    void End(TWalkId Id) {
        std::lock_guard G(Lock);
        auto It = Walks.find(Id);
        if (It == Walks.end()) return;
        EraseLocked(Nodes.lower_bound(It->second.Root), Nodes.lower_bound(PastPrefix(It->second.Root)));
        Walks.erase(It);
    }

    void WalkerAt(TWalkId Id, const std::string& Dir, dev_t Device, ino_t Inode, const std::vector<TReadAheadChild>& Children,
                  const std::shared_ptr<const TFilter>& Filter) {
        {
            std::lock_guard G(Lock);
            auto WIt = Walks.find(Id);
            if (WIt == Walks.end()) return;
            TWalk& W = WIt->second;
            W.Latest = Filter;  // the walk's latest word on what it enters and stats
            std::string Place;
            if (!W.Started) {
                W.Started = true;
                Place = W.Root;
                W.Known.insert(TKey{Device, Inode});
            } else if (auto N = W.ByDir.find(Dir); N != W.ByDir.end() && N->second->State == TNode::TState::WalkReads) {
                Place = N->second->Place;
                EraseLocked(Nodes.find(Place));
            } else {
                return;  // a directory the helpers never met (reached by a second path): nothing to order it by
            }
            PassLocked(W, Place);
            for (size_t I = 0; I < Children.size(); ++I)
                AddLocked(W, Id, ChildPlace(Place, I), Dir, Children[I].Name, Device, Children[I].Inode, nullptr);
            if (Idle == 0 || !MayTakeLocked()) return;
        }
        Wake.notify_one();  // that helper wakes the next if there is more (no herd on every call)
    }

    void SetAlso(TWalkId Id, const TMaskMatcher& Also) {
        std::lock_guard G(Lock);
        auto WIt = Walks.find(Id);
        if (WIt == Walks.end() || !WIt->second.Latest) return;
        TFilter F = *WIt->second.Latest;
        F.Also = Also;
        F.KnowsAlso = true;
        WIt->second.Latest = std::make_shared<const TFilter>(std::move(F));
    }

    bool Take(TWalkId Id, const std::string& Dir, TPreparedDir& Into) {
        if (Live.load(std::memory_order_relaxed) == 0) return false;
        bool WakeHelper = false;
        {
            std::unique_lock G(Lock);
            for (;;) {
                auto WIt = Walks.find(Id);
                if (WIt == Walks.end()) return false;
                TWalk& W = WIt->second;
                auto N = W.ByDir.find(Dir);
                if (N == W.ByDir.end()) return false;
                TNode& Node = *N->second;
                if (Node.State == TNode::TState::Reading) {  // nearly there: reading it again would only queue behind
                    ++Waiting;
                    ReadyCv.wait(G);
                    --Waiting;
                    continue;  // anything may have happened meanwhile
                }
                if (Node.State == TNode::TState::WalkReads) return false;
                PassLocked(W, Node.Place);
                if (Node.State == TNode::TState::Queued) {// the helpers are behind: the walk reads it
                    Queue.erase(Node.Place);
                    Node.State = TNode::TState::WalkReads;
                    return false;
                }
                ReadyBytes -= Node.Data.Listing.Size();
                --Ahead;
                Into = std::move(Node.Data);
                Node.State = TNode::TState::WalkReads;  // nothing of it is counted any more
                EraseLocked(Nodes.find(Node.Place));
                WakeHelper = ShouldWakeLocked();
                break;
            }
        }
        if (WakeHelper) Wake.notify_one();
        return true;
    }

    void TakeRetired(std::vector<TPreparedDir>& From) {
        {
            std::lock_guard G(Lock);
            if (Stopping) return;
            for (auto& D : From) Retired.push_back(std::move(D));
            if (Idle == 0) return;
        }
        Wake.notify_one();
    }

    size_t Running() {
        std::lock_guard G(Lock);
        return Threads.size();
    }

    const size_t Wanted = HelpersFor(std::thread::hardware_concurrency());

private:
    // Directories read ahead of the walk: enough to keep the disk busy on a cold cache, and as many
    // as can stay open (with the parents the queued ones are opened relative to).
    const size_t FdBudget = DescriptorBudget();
    const size_t Lookahead = FdBudget / 2;
    static constexpr size_t MaxKnown = 1 << 18;    // directories a walk's helpers remember
    static constexpr size_t MaxNodes = 1 << 16;    // beyond it the ones the walk reaches last are dropped
    static constexpr size_t MaxOffered = 256 * 1024;  // a bigger directory the walk reads itself
    static constexpr size_t MaxReadyBytes = 32 << 20;

    struct TNode {
        enum class TState : uint8_t {
            Queued,     // waiting for a helper
            Reading,    // a helper is at it
            Ready,      // prepared, waiting for the walk
            WalkReads,  // the walk came first and reads it itself
        };
        TWalkId Walk;
        std::string Place, Dir;
        dev_t Device;
        TState State = TState::Queued;
        TSharedFd ParentFd;  // the parent as a helper read it, when it is kept open
        std::string Name;    // the last part of Dir
        TPreparedDir Data;
    };

    struct TWalk {
        std::string Root;  // the walk's first three bytes of a place
        bool Started = false;
        std::shared_ptr<const TFilter> Latest;
        std::unordered_map<std::string, TNode*> ByDir;  // the walk's nodes by directory
        std::unordered_set<TKey, TKeyHash> Known;       // directories queued or read, so none twice
    };

    struct TJob {
        TWalkId Walk;
        std::string Place, Dir;
        dev_t Device;
        std::shared_ptr<const TFilter> Filter;
        TSharedFd ParentFd;
        std::string Name;
    };

    void Start() {
        while (Threads.size() < Wanted) Threads.emplace_back([this] { Run(); });
    }

    void AddLocked(TWalk& W, TWalkId Id, std::string Place, const std::string& Parent, const std::string& Name, dev_t Device,
                   ino_t Inode, const TSharedFd& ParentFd) {
        if (W.Known.size() >= MaxKnown || !W.Known.insert(TKey{Device, Inode}).second) return;  // queued or read already
        if (Nodes.size() >= MaxNodes) return;
        auto Node = std::make_unique<TNode>();
        Node->Walk = Id;
        Node->Place = std::move(Place);
        Node->Dir.reserve(Parent.size() + Name.size() + 1);
        Node->Dir.append(Parent).append(Name) += PathDelim;
        if (W.ByDir.count(Node->Dir)) return;
        Node->Device = Device;
        Node->ParentFd = ParentFd;
        Node->Name = Name;
        TNode* N = Node.get();
        auto [It, Added] = Nodes.emplace(N->Place, std::move(Node));
        if (!Added) return;
        W.ByDir.emplace(N->Dir, N);
        Queue.emplace(N->Place, N);
        Live.store(Nodes.size(), std::memory_order_relaxed);
    }

    using TNodeIt = std::map<std::string, std::unique_ptr<TNode>>::iterator;

    // Drops nodes: a queued one leaves the queue, a prepared one closes, one a helper is reading
    // is left to the helper to find gone.
    void EraseLocked(TNodeIt From, TNodeIt To) {
        for (auto It = From; It != To;) {
            TNode& N = *It->second;
            if (N.State == TNode::TState::Queued) Queue.erase(N.Place);
            if (N.State == TNode::TState::Ready) {
                ReadyBytes -= N.Data.Listing.Size();
                --Ahead;
            }
            if (auto W = Walks.find(N.Walk); W != Walks.end()) W->second.ByDir.erase(N.Dir);
            It = Nodes.erase(It);
        }
        Live.store(Nodes.size(), std::memory_order_relaxed);
    }
    void EraseLocked(TNodeIt At) {
        if (At != Nodes.end()) EraseLocked(At, std::next(At));
    }

    // The walk has reached Place: what lies before it in the walk's order, it has passed.
    void PassLocked(const TWalk& W, const std::string& Place) {
        EraseLocked(Nodes.lower_bound(W.Root), Nodes.lower_bound(Place));
    }

    bool MayTakeLocked() const {
        return !Queue.empty() && Ahead < Lookahead && Reading < (Cold() ? Wanted : std::min(Wanted, WarmReaders));
    }

    // Whether to wake an idle helper: only with room for a good few directories, so that a walk
    // taking them one by one does not wake a helper for each.
    bool ShouldWakeLocked() const { return Idle > 0 && MayTakeLocked() && Ahead + Lookahead / 4 <= Lookahead; }

    void Run() {
        std::vector<char> Buffer(64 * 1024);
        std::vector<TReadAheadChild> Children;
        TJob Job;
        TPreparedDir Prepared;
        bool Have = false, Offer = false;
        for (;;) {
            bool WakeAnother = false;
            std::vector<TPreparedDir> Done;
            TPreparedDir Leftover;
            {
                // One lock for handing on the last directory and taking the next.
                std::unique_lock G(Lock);
                if (Stopping) return;
                if (Have) {
                    PublishLocked(Job, Prepared, Offer, Children);
                    --Reading;
                    Leftover = std::move(Prepared);  // what was not handed on
                }
                Have = false;
                if (!MayTakeLocked()) {
                    if (Leftover.Fd || !Retired.empty()) {
                        // A helper holds nothing open while it waits.
                        Done.swap(Retired);
                        G.unlock();
                        continue;
                    }
                    ++Idle;
                    Wake.wait(G, [&] { return Stopping || MayTakeLocked() || !Retired.empty(); });
                    --Idle;
                    if (Stopping) return;
                }
                Done.swap(Retired);
                if (MayTakeLocked()) {
                    TNode& N = *Queue.begin()->second;  // the one the walk will reach first
                    Queue.erase(Queue.begin());
                    N.State = TNode::TState::Reading;
                    auto W = Walks.find(N.Walk);
                    Job = TJob{N.Walk, N.Place, N.Dir, N.Device, W != Walks.end() ? W->second.Latest : nullptr, std::move(N.ParentFd),
                               std::move(N.Name)};
                    ++Ahead;
                    ++Reading;
                    Have = true;
                    WakeAnother = ShouldWakeLocked();
                }
            }
            if (WakeAnother) Wake.notify_one();
            // What was handed back, and what of the last directory was not handed on, is released
            // here, outside the lock.
            Done.clear();
            Leftover = TPreparedDir{};
            Children.clear();
            if (!Have) continue;
            Offer = Job.Filter && Read(Job, Buffer, Prepared, Children);
            NoteRead();
            // Kept open only within the budget; the walk opens the others itself.
            if (Prepared.Fd && OpenFds.load(std::memory_order_relaxed) > FdBudget) Prepared.Fd.reset();
        }
    }

    // Hands a directory a helper has read to its walk, and queues what lies below it.
    void PublishLocked(const TJob& Job, TPreparedDir& Prepared, bool Offer, const std::vector<TReadAheadChild>& Children) {
        if (Waiting > 0) ReadyCv.notify_all();
        auto It = Nodes.find(Job.Place);
        if (It == Nodes.end() || It->second->State != TNode::TState::Reading || It->second->Walk != Job.Walk) {
            --Ahead;  // passed or dropped meanwhile
            return;
        }
        if (auto WIt = Walks.find(Job.Walk); WIt != Walks.end())
            for (size_t I = 0; I < Children.size(); ++I)
                AddLocked(WIt->second, Job.Walk, ChildPlace(Job.Place, I), Job.Dir, Children[I].Name, Job.Device, Children[I].Inode, Prepared.Fd);
        if (Offer && ReadyBytes + Prepared.Listing.Size() <= MaxReadyBytes) {
            TNode& N = *It->second;
            ReadyBytes += Prepared.Listing.Size();
            N.Data = std::move(Prepared);
            N.State = TNode::TState::Ready;
        } else {
            --Ahead;
            It->second->State = TNode::TState::WalkReads;
            EraseLocked(It);  // the walk reads it itself
        }
    }

    // Lists the directory and stats the entries the walk will stat, which brings its blocks and
    // those inodes into the caches; collects the subdirectories the filter lets through, in listing
    // order. True when the result may be handed to the walk: the directory had settled before it
    // was read, and every record was read.
    bool Read(TJob& Job, std::vector<char>& Buffer, TPreparedDir& Out, std::vector<TReadAheadChild>& Children) {
        // Relative to the parent saves resolving the whole path again.
        constexpr int Flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        const int Fd = Job.ParentFd ? ::openat(Job.ParentFd->Get(), Job.Name.c_str(), Flags) : ::open(Job.Dir.c_str(), Flags);
        Job.ParentFd.reset();  // not held any longer than needed
        if (Fd < 0) return false;
        Out.Fd = Share(Fd);
        struct stat Self;
        bool Offer = TDirStamp::Of(Fd, Out.Stamp, Self) && Out.Stamp.Settled;
        std::vector<char> Records;
        const TFilter& F = *Job.Filter;
        ssize_t N;
        while ((N = ::getdents64(Fd, Buffer.data(), Buffer.size())) > 0) {
            const size_t Base = Records.size();
            if (Offer && Base + static_cast<size_t>(N) <= MaxOffered)
                Records.insert(Records.end(), Buffer.data(), Buffer.data() + N);
            else
                Offer = false;
            for (ssize_t Pos = 0; Pos < N;) {
                const auto* D = reinterpret_cast<const dirent64*>(Buffer.data() + Pos);
                const size_t Offset = Base + static_cast<size_t>(Pos);
                Pos += D->d_reclen;
                const char* Name = D->d_name;
                if (Name[0] == '.' && (Name[1] == 0 || (Name[1] == '.' && Name[2] == 0))) continue;
                // Only what the walk will stat: the subdirectories it enters (a plain file it looks
                // at needs no stat) and its matches. Every inode read costs the kernel a global
                // lock, so fewer is faster.
                const bool MayEnter = D->d_type == DT_DIR || D->d_type == DT_LNK || D->d_type == DT_UNKNOWN;
                const bool Enters = MayEnter && !(Name[0] == '.' && (F.Excluded & faHidden)) && F.Mask.Matches(Name);
                if (!Enters && F.KnowsAlso && !F.Also.Matches(Name)) continue;
                TEntryStat E{Offset, false, false, {}};
                if (::fstatat(Fd, Name, &E.St, AT_SYMLINK_NOFOLLOW) == 0) {
                    E.Found = true;
                    if (S_ISLNK(E.St.st_mode)) {
                        E.Link = true;
                        struct stat Target;
                        if (::fstatat(Fd, Name, &Target, 0) == 0) E.St = Target;  // else dangling: the link itself
                    }
                }
                if (Offer) Out.Stats.push_back(E);
                if (Enters && E.Found && S_ISDIR(E.St.st_mode)) Children.push_back(TReadAheadChild{Name, E.St.st_ino});
            }
        }
        if (!Offer || N < 0) return false;
        auto Owned = std::make_unique_for_overwrite<char[]>(Records.size());
        std::memcpy(Owned.get(), Records.data(), Records.size());
        Out.Listing.Adopt(std::move(Owned), Records.size());
        return true;
    }

    std::mutex Lock;
    std::condition_variable Wake;     // helpers waiting for work
    std::condition_variable ReadyCv;  // walks waiting for a directory a helper is reading
    bool Stopping = false;
    std::map<std::string, std::unique_ptr<TNode>> Nodes;  // every walk's, by place
    std::map<std::string, TNode*> Queue;                  // the queued ones, by place
    std::unordered_map<TWalkId, TWalk> Walks;
    std::atomic<size_t> Live{0};  // nodes, read without the lock
    TWalkId LastWalk = 0;
    size_t Ahead = 0;    // directories being read or prepared and not yet taken
    size_t Reading = 0;  // helpers reading one
    size_t Idle = 0, Waiting = 0;
    size_t ReadyBytes = 0;
    std::vector<TPreparedDir> Retired;  // handed back by walks, for a helper to release
    std::vector<std::thread> Threads;
};

}  // namespace

bool ReadAheadAvailable() {
    static const bool Available = HelpersFor(std::thread::hardware_concurrency()) > 0;  // asking costs system calls
    return Available;
}


namespace {
// What this thread's walk retired and has not handed on yet: handed on a few at a time, which
// takes the lock once for all of them.
thread_local std::vector<TPreparedDir> Retiring;
constexpr size_t RetireBatch = 32;
}  // namespace

void Retire(TPreparedDir&& Done) {
    Retiring.push_back(std::move(Done));
    if (Retiring.size() >= RetireBatch) {
        TReadAheadPool::Instance().TakeRetired(Retiring);
        Retiring.clear();
    }
}

TWalkId BeginWalk() { return ReadAheadAvailable() ? TReadAheadPool::Instance().Begin() : 0; }

void EndWalk(TWalkId Walk) {
    Retiring.clear();  // nothing of the walk is left open after it
    if (Walk != 0) TReadAheadPool::Instance().End(Walk);
}

void ReadAhead(TWalkId Walk, const std::string& Dir, dev_t Device, ino_t Inode, const std::vector<TReadAheadChild>& Children,
               const TMaskMatcher& Mask, int32_t Excluded, const TMaskMatcher* AlsoStats) {
    if (Walk == 0) return;
    auto Filter = std::make_shared<const TFilter>(TFilter{Mask, Excluded, AlsoStats ? *AlsoStats : TMaskMatcher(), AlsoStats != nullptr});
    TReadAheadPool::Instance().WalkerAt(Walk, Dir, Device, Inode, Children, Filter);
}

void ReadAheadStats(TWalkId Walk, const TMaskMatcher& AlsoStats) {
    if (Walk != 0) TReadAheadPool::Instance().SetAlso(Walk, AlsoStats);
}

bool TakePrepared(TWalkId Walk, const std::string& Dir, TPreparedDir& Into) {
    return Walk != 0 && TReadAheadPool::Instance().Take(Walk, Dir, Into);
}

size_t ReadAheadHelpers() { return ReadAheadAvailable() ? TReadAheadPool::Instance().Running() : 0; }

}  // namespace SysUtils
