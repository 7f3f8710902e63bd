#include "platform/rtl/FindReadAhead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/rtl/Find.h"

namespace SysUtils {

namespace {

using TClock = std::chrono::steady_clock;

// Whether the walk's reads go to the disk is told by the block reads the kernel counts for its
// thread, looked at every few directories (one system call for several). Timing the reads instead
// mistakes a busy machine, or a tracer, for a cold cache. While read-ahead is off the helpers
// still read what they queued, so a cold walk that has caught up with them turns it back on within
// a few directories.
constexpr unsigned LookEvery = 4;                          // first reads of a directory between looks
constexpr auto StayCold = std::chrono::milliseconds(500);  // read-ahead stays on this long after
std::atomic<int64_t> ColdUntil{0};                         // steady clock, nanoseconds
std::atomic<bool> Forced{false};

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count(); }

// One core less than the machine has, for the walk itself; more than eight only added contention
// in the kernel when measured.
size_t HelpersFor(unsigned Cores) { return Cores <= 2 ? 0 : std::min<size_t>(Cores - 1, 8); }

struct TFilter {
    TMaskMatcher Mask;  // the subdirectories the walk enters
    int32_t Excluded;
    TMaskMatcher Also;  // the other entries it stats, when known
    bool KnowsAlso;
};

struct TJob {
    std::string Dir;  // absolute, ending in '/'
    dev_t Device;
    std::shared_ptr<const TFilter> Filter;
};

struct TKey {
    dev_t Device;
    ino_t Inode;
    bool operator==(const TKey&) const = default;
};
struct TKeyHash {
    size_t operator()(const TKey& K) const { return std::hash<uint64_t>()(static_cast<uint64_t>(K.Inode) * 1000003u ^ K.Device); }
};

// A directory's place in the walk's order: the place of its parent followed by its own index among
// the parent's subdirectories, three bytes big-endian, so that byte order is pre-order.
std::string ChildPlace(const std::string& Parent, size_t Index) {
    const size_t I = std::min<size_t>(Index, 0xFFFFFF);
    std::string P = Parent;
    P += static_cast<char>((I >> 16) & 0xFF);
    P += static_cast<char>((I >> 8) & 0xFF);
    P += static_cast<char>(I & 0xFF);
    return P;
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

    void WalkerAt(const std::string& Dir, dev_t Device, ino_t Inode, const std::vector<TReadAheadChild>& Children,
                  const std::shared_ptr<const TFilter>& Filter) {
        {
            std::lock_guard G(Lock);
            if (Stopping) return;
            if (Threads.size() < Wanted) Start();
            const auto Now = TClock::now();
            if (Now - LastWalker > NewSession || Known.size() > MaxKnown) {  // a new walk: forget the old one
                Queue.clear();
                Known.clear();
                Ready.clear();
                ReadyBytes = 0;
                ReadyCount.store(0, std::memory_order_relaxed);
            }
            LastWalker = Now;
            Latest = Filter;  // the walk's latest word on what it enters and stats
            auto Here = Known.find(TKey{Device, Inode});
            std::string Place;
            if (Here == Known.end()) {
                Place = ChildPlace(std::string(), NextRoot++);
                Known.emplace(TKey{Device, Inode}, Place);
            } else {
                Place = Here->second;
            }
            // What lies before this directory in the walk's order has been passed already.
            const std::string Root = Place.substr(0, 3);
            Queue.erase(Queue.lower_bound(Root), Queue.lower_bound(Place));
            ++WalkerListed;
            for (size_t I = 0; I < Children.size(); ++I) AddLocked(ChildPlace(Place, I), Dir + Children[I].Name + PathDelim, Device, Children[I].Inode, Filter);
            if (Idle == 0 || !MayTakeLocked()) return;
        }
        Wake.notify_one();  // that helper wakes the next if there is more (no herd on every call)
    }

    size_t Running() {
        std::lock_guard G(Lock);
        return Threads.size();
    }

    const size_t Wanted = HelpersFor(std::thread::hardware_concurrency());

private:
    static constexpr size_t Lookahead = 4096;            // directories read beyond what the walk has asked for
    static constexpr size_t MaxKnown = 1 << 18;          // directories remembered
    static constexpr size_t MaxQueued = 1 << 16;         // beyond it the ones the walk reaches last are dropped
    static constexpr auto NewSession = std::chrono::seconds(2);

    void Start() {
        while (Threads.size() < Wanted) Threads.emplace_back([this] { Run(); });
    }

    void AddLocked(std::string Place, std::string Dir, dev_t Device, ino_t Inode, const std::shared_ptr<const TFilter>& Filter) {
        if (!Known.emplace(TKey{Device, Inode}, Place).second) return;  // queued or read already
        Queue.emplace(std::move(Place), TJob{std::move(Dir), Device, Filter});
        if (Queue.size() > MaxQueued) Queue.erase(std::prev(Queue.end()));
    }

    bool MayTakeLocked() const { return !Queue.empty() && Fetched < WalkerListed + Lookahead; }

    void Run() {
        std::vector<char> Buffer(64 * 1024);
        std::vector<TReadAheadChild> Children;
        for (;;) {
            std::string Place;
            TJob Job;
            bool WakeAnother = false;
            {
                std::unique_lock G(Lock);
                ++Idle;
                Wake.wait(G, [&] { return Stopping || MayTakeLocked(); });
                --Idle;
                if (Stopping) return;
                auto First = Queue.begin();  // the one the walk will reach first
                Place = First->first;
                Job = std::move(First->second);
                Job.Filter = Latest;
                Queue.erase(First);
                ++Fetched;
                WakeAnother = Idle > 0 && MayTakeLocked();
            }
            if (WakeAnother) Wake.notify_one();
            Children.clear();
            Read(Job, Buffer, Children);
            if (!Children.empty()) {
                std::lock_guard G(Lock);
                if (Stopping) return;
                for (size_t I = 0; I < Children.size(); ++I)
                    AddLocked(ChildPlace(Place, I), Job.Dir + Children[I].Name + PathDelim, Job.Device, Children[I].Inode, Job.Filter);
                WakeAnother = Idle > 0 && MayTakeLocked();
            }
            if (WakeAnother) Wake.notify_one();
        }
    }

    // Lists the directory and stats the entries the walk will stat, which brings its blocks and
    // those inodes into the caches; collects the subdirectories the filter lets through, in listing
    // order; and keeps the listing for the walk when the directory has settled.
    void Read(const TJob& Job, std::vector<char>& Buffer, std::vector<TReadAheadChild>& Children) {
        const int Fd = ::open(Job.Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0) return;
        TReadListing Listing;
        struct stat Self;
        bool Offer = TDirStamp::Of(Fd, Listing.Stamp, Self) && Listing.Stamp.Settled;
        ssize_t N;
        for (bool First = true; (N = ::getdents64(Fd, Buffer.data(), Buffer.size())) > 0; First = false) {
            if (First) NoteFirstRead();  // a helper reading from the disk keeps read-ahead on
            if (Offer && Listing.Records.size() + static_cast<size_t>(N) <= MaxOffered)
                Listing.Records.insert(Listing.Records.end(), Buffer.data(), Buffer.data() + N);
            else
                Offer = false;
            for (ssize_t Pos = 0; Pos < N;) {
                const auto* D = reinterpret_cast<const dirent64*>(Buffer.data() + Pos);
                Pos += D->d_reclen;
                const char* Name = D->d_name;
                if (Name[0] == '.' && (Name[1] == 0 || (Name[1] == '.' && Name[2] == 0))) continue;
                // Only what the walk will stat: the entries it enters or looks at next, and its
                // matches. Every inode read costs the kernel a global lock, so fewer is faster.
                const TFilter& F = *Job.Filter;
                const bool Enters = !(Name[0] == '.' && (F.Excluded & faHidden)) && F.Mask.Matches(Name);
                if (!Enters && F.KnowsAlso && !F.Also.Matches(Name)) continue;
                struct stat St;
                if (::fstatat(Fd, Name, &St, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (!Enters) continue;
                if (S_ISLNK(St.st_mode) && ::fstatat(Fd, Name, &St, 0) != 0) continue;
                if (!S_ISDIR(St.st_mode)) continue;
                Children.push_back(TReadAheadChild{Name, St.st_ino});
            }
        }
        ::close(Fd);
        if (!Offer || N < 0) return;
        std::lock_guard G(Lock);
        if (Ready.size() >= MaxReady || ReadyBytes + Listing.Records.size() > MaxReadyBytes) return;
        ReadyBytes += Listing.Records.size();
        const TKey Key{Listing.Stamp.Device, Listing.Stamp.Inode};
        if (auto Old = Ready.find(Key); Old != Ready.end()) {
            ReadyBytes -= Old->second.Records.size();
            Ready.erase(Old);
        }
        Ready.emplace(Key, std::move(Listing));
        ReadyCount.store(Ready.size(), std::memory_order_relaxed);
    }

public:
    bool Take(const struct stat& St, TListing& Into) {
        if (ReadyCount.load(std::memory_order_relaxed) == 0) return false;
        TReadListing Listing;
        {
            std::lock_guard G(Lock);
            auto It = Ready.find(TKey{St.st_dev, St.st_ino});
            if (It == Ready.end()) return false;
            Listing = std::move(It->second);
            ReadyBytes -= Listing.Records.size();
            Ready.erase(It);
            ReadyCount.store(Ready.size(), std::memory_order_relaxed);
        }
        if (!Listing.Stamp.Same(St)) return false;  // changed since the helper read it
        Into.Fill(Listing.Records.data(), Listing.Records.size());
        return true;
    }

private:
    struct TReadListing {
        TDirStamp Stamp;  // taken before the records were read
        std::vector<char> Records;
    };
    static constexpr size_t MaxOffered = 256 * 1024;       // a bigger directory the walk reads itself
    static constexpr size_t MaxReady = 8192;               // listings waiting for the walk
    static constexpr size_t MaxReadyBytes = 32 << 20;
    std::unordered_map<TKey, TReadListing, TKeyHash> Ready;
    size_t ReadyBytes = 0;
    std::atomic<size_t> ReadyCount{0};

    std::mutex Lock;
    std::condition_variable Wake;
    bool Stopping = false;
    std::shared_ptr<const TFilter> Latest;
    std::map<std::string, TJob> Queue;                    // by place in the walk's order
    std::unordered_map<TKey, std::string, TKeyHash> Known;  // queued or read, with its place
    size_t NextRoot = 0;
    size_t WalkerListed = 0, Fetched = 0;
    size_t Idle = 0;  // helpers waiting for work
    TClock::time_point LastWalker{};
    std::vector<std::thread> Threads;
};

}  // namespace

bool ReadAheadAvailable() {
    static const bool Available = HelpersFor(std::thread::hardware_concurrency()) > 0;  // asking costs system calls
    return Available;
}

void NoteFirstRead() {
    thread_local unsigned Reads = 0;
    thread_local long BlockReads = -1;
    if (++Reads % LookEvery != 0 && BlockReads >= 0) return;
    struct rusage Usage;
    if (::getrusage(RUSAGE_THREAD, &Usage) != 0) return;
    if (BlockReads >= 0 && Usage.ru_inblock > BlockReads)
        ColdUntil.store(NowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(StayCold).count(), std::memory_order_relaxed);
    BlockReads = Usage.ru_inblock;
}

bool ReadAheadWanted() {
    return ReadAheadAvailable() && (Forced.load(std::memory_order_relaxed) || NowNs() < ColdUntil.load(std::memory_order_relaxed));
}

void ForceReadAhead(bool On) { Forced.store(On, std::memory_order_relaxed); }

void ReadAhead(const std::string& Dir, dev_t Device, ino_t Inode, const std::vector<TReadAheadChild>& Children,
               const TMaskMatcher& Mask, int32_t Excluded, const TMaskMatcher* AlsoStats) {
    if (!ReadAheadAvailable()) return;
    auto Filter = std::make_shared<const TFilter>(TFilter{Mask, Excluded, AlsoStats ? *AlsoStats : TMaskMatcher(), AlsoStats != nullptr});
    TReadAheadPool::Instance().WalkerAt(Dir, Device, Inode, Children, Filter);
}

bool TakeReadListing(const struct stat& St, TListing& Into) {
    return ReadAheadAvailable() && TReadAheadPool::Instance().Take(St, Into);
}

size_t ReadAheadHelpers() { return ReadAheadAvailable() ? TReadAheadPool::Instance().Running() : 0; }

}  // namespace SysUtils
