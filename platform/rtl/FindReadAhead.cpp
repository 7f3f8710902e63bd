#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/find/ThreadContext.h"
#include "platform/rtl/find/SpinThenSleep.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "platform/rtl/Find.h"
#include "platform/rtl/find/DescriptorBudget.h"
#include "platform/rtl/find/Entries.h"
#include "platform/rtl/find/FileSystemKinds.h"
#include "platform/rtl/find/WaitingSignal.h"
#include "platform/rtl/find/readahead/Counts.h"
#include "platform/rtl/find/readahead/GivenBack.h"
#include "platform/rtl/find/readahead/Node.h"
#include "platform/rtl/find/readahead/Places.h"
#include "platform/rtl/find/readahead/ReadForWalk.h"
#include "platform/rtl/find/readahead/Retiring.h"
#include "platform/rtl/find/readahead/Schedule.h"
#include "platform/rtl/find/readahead/ServedWalks.h"
#include "platform/rtl/find/readahead/HelperCrew.h"
#include "platform/rtl/find/readahead/HelperWakeup.h"
#include "platform/rtl/ThreadPlacement.h"

namespace SysUtils {

namespace {

using Classes::UsableCores;

// One core less than the process may use, for the walk itself. On two cores the one helper and the
// walk take turns at the directories and the stats (see SharesWithWalkLocked): one thread alone
// makes every call at half the machine. Past twelve another helper gains a big walk little and
// costs every walk that starts it (bench/results.md has the figures).
size_t HelpersFor(unsigned Cores) { return Cores <= 1 ? 0 : std::min<size_t>(Cores - 1, 12); }

// How long a helper beyond those the cores give sleeps idle before it ends: a walk that waited on
// its file system started it, and a long-lived program keeps no threads for nothing.
constexpr auto IdleBeforeRetiring = std::chrono::seconds(3);

// How long an idle helper looks out for work before it sleeps (see SpinForWork): longer than the
// walk takes for a few directories, short enough that a helper with nothing to do soon gives its
// core back.
constexpr auto SpinTime = std::chrono::microseconds(50);

// Whether a helper ever started in this process: only then is there anything of theirs to give
// back or count. A walk short of descriptors asks for them back at every turn of its wait, and
// with a thousand walks waiting that is a thousand takes of the helpers' lock a millisecond.
alignas(64) std::atomic<bool> AnyHelpers{false};
std::atomic<uint64_t> GiveBackEpoch{0};  // counts the walks' requests to give descriptors back

// Set in a child the process forked: its pool must start afresh before it is used.
alignas(64) std::atomic<bool> Forked{false};  // read at every take of the lock



size_t HelpersWanted(std::chrono::nanoseconds Wait);

class TReadAheadPool : public TReadForWalkPool {
public:
    static TReadAheadPool& Instance() {
        static TReadAheadPool Pool;
        return Pool;
    }

    TReadAheadPool() {
        // A child the process forks has none of the helpers: the pool is not left locked by one
        // of them there, and starts afresh before the child uses it.
        ::pthread_atfork([] { Instance().Lock.lock(); }, [] { Instance().Lock.unlock(); },
                         [] {
                             Forked.store(true, std::memory_order_relaxed);
                             Instance().Lock.unlock();
                         });
    }

    ~TReadAheadPool() {
        {
            auto G = Hold();
            Stopping = true;
        }
        Wakeup.WakeAll();
        Crew.JoinAll();
    }

    TWalkId Begin(size_t Helpers) {
        auto G = Hold();
        if (Stopping) return 0;
        FdBudget.store(DescriptorBudget(AnyWaitsLocked()), std::memory_order_relaxed);
        if (FdBudget.load(std::memory_order_relaxed) == 0) return 0;  // this walk goes without helpers
        // Nor where none runs and none can start: what it queued would wait for nobody.
        if (Crew.Running() == 0 && (Crew.NoneCouldStart() || !MemoryAllowsAnotherHelper())) return 0;
        if (Helpers > Wanted) SetWantedLocked(Helpers);
        return Walks.Add();
    }

    void End(TWalkId Id) {
        auto G = Hold();
        const TServedWalk* W = Walks.Find(Id);
        if (!W) return;
        // The walk held every node it may still enter; what is queued of it is gone or soon is.
        Schedule.DropWalk(*W);
        const bool Slow = W->Slow();
        Walks.Remove(Id);
        if (Slow) RefreshSharingLocked();
    }

    // Sets the walk's filter. With Start, also gives a directory the walk read without a node a
    // place of its own (false when there is none left): the walk enters what lies below it before
    // anything it held before, so that place comes before every place the walk had so far.
    bool SetFilter(TWalkId Id, std::shared_ptr<const TFilter> Filter, std::string* Start) {
        auto G = Hold();
        TServedWalk* W = Walks.Find(Id);
        if (!W || (Start && !W->NewStart(*Start))) return false;
        W->Follow(std::move(Filter));
        return true;
    }

    void SetAlso(TWalkId Id, const TMaskMatcher& Also) {
        auto G = Hold();
        if (TServedWalk* W = Walks.Find(Id)) W->StatAlso(Also);
    }

    // Waiting: the walk trusts the helpers because it waits on its file system.
    void SetTrust(TWalkId Id, bool Waiting) {
        auto G = Hold();
        TServedWalk* W = Walks.Find(Id);
        if (!W) return;
        W->Trust(Waiting);
        if (Waiting) {
            FdBudget.store(DescriptorBudget(true), std::memory_order_relaxed);
            RefreshSharingLocked();
        }
    }

    bool AnyWaitsLocked() const { return Walks.AnyWaits(); }

    // Queues the nodes of the directories the walk will enter next (made outside the lock).
    void Enqueue(std::vector<TNodeRef>& Nodes) {
        bool WakeHelper = false;
        TQueue New = Staged(Nodes, [](const TReadAheadNode&) { return true; });
        {
            auto G = Hold();
            if (Stopping || !Walks.Has(Nodes.empty() ? 0 : Nodes.front()->Walk)) return;
            // The helpers start with the first directory there is for them to read: a walk of a
            // directory without subdirectories starts none.
            if (Crew.Running() < Wanted) Start();
            Schedule.QueueDirs(New);
            WakeHelper = ShouldWakeLocked();
        }
        if (WakeHelper) Wakeup.WakeOne();
    }

    // Gives back what the helpers hold for every walk and can let go of from here: what waits
    // to be closed, and the parents held open for the directories queued, which are no longer
    // read (their walks read them themselves). From now on the helpers keep at most half of what
    // they have open now. True when something was let go.
    bool GiveBack() {
        // Queued ranges and stats hold their directory open, also those the enumeration took
        // back to do itself; what no helper has started, the enumerations do themselves.
        TGivenBack Given;
        {
            auto G = Hold();
            const size_t Ceiling = OpenFds.load(std::memory_order_relaxed) / 2;
            LowerBudgetCeiling(Ceiling);
            FdBudget.store(std::min(FdBudget.load(std::memory_order_relaxed), DescriptorBudget(AnyWaitsLocked())), std::memory_order_relaxed);
            Given.Done.swap(Retired);
            Schedule.GiveBack(Given);
        }
        return Given.Release();
    }

    // How long the helpers' opens for Walk wait, once most of them do (see HelpersWait).
    std::chrono::nanoseconds WaitOf(TWalkId Walk) {
        // Asked each time a walk waited for a helper: without the lock while no walk's opens waited.
        if (!AnyOpensWait.load(std::memory_order_relaxed)) return std::chrono::nanoseconds(0);
        auto G = Hold();
        const TServedWalk* W = Walks.Find(Walk);
        return W ? W->Wait : std::chrono::nanoseconds(0);
    }

    // Reads Node on the walk's own thread, as a helper would (see PreparedIdentity); Node is
    // Reading, by that thread. Returns how long its open took.
    std::chrono::nanoseconds ReadHere(TReadAheadNode& Node) {
        OpenTook = {};
        std::shared_ptr<const TFilter> Filter;
        {
            auto G = Hold();
            if (Stopping) {
                Node.State.store(TNodeState::Failed, std::memory_order_release);
                return {};
            }
            if (const TServedWalk* W = Walks.Find(Node.Walk)) Filter = W->Latest;
        }
        Ahead.fetch_add(1, std::memory_order_relaxed);  // as a helper counts what it takes
        constexpr size_t BufferSize = 64 * 1024;
        thread_local const auto Buffer = std::make_unique_for_overwrite<char[]>(BufferSize);
        std::vector<TNodeRef> Children;
        ReadNode(Node, Filter.get(), Buffer.get(), BufferSize, Children);
        const std::chrono::nanoseconds Took = OpenTook;
        bool WakeHelper = false;
        TQueue New = Staged(Children, [](const TReadAheadNode& C) { return !C.QueuedEarly; });
        {
            auto G = Hold();
            if (Stopping || !Walks.Has(Node.Walk)) return Took;
            WakeHelper = !New.empty();
            Schedule.QueueDirs(New);
            WakeHelper = WakeHelper && ShouldWakeLocked();
        }
        if (WakeHelper) Wakeup.WakeOne();
        return Took;
    }

    void MadeRoom() {
        // Waking a helper for every directory the walk takes would cost the walk a system call
        // each time: only once there is room for a good few.
        size_t Was = Ahead.load(std::memory_order_relaxed);
        while (!Ahead.compare_exchange_weak(Was, Was > 0 ? Was - 1 : 0, std::memory_order_relaxed)) {
        }
        if (Was != Lookahead() - Lookahead() / 4 + 1) return;
        bool WakeHelper;
        {
            auto G = Hold();
            WakeHelper = ShouldWakeLocked();
        }
        if (WakeHelper) Wakeup.WakeOne();
    }

    void QueueRanges(const TSharedFd& Dir, const std::vector<TListingRangeRef>& Ranges) {
        {
            auto G = Hold();
            if (Stopping) return;
            if (Crew.Running() == 0) Start();
            // None to read them, or no descriptor for one to read them with: the enumeration
            // reads them itself.
            if (Crew.Running() == 0 || FdBudget.load(std::memory_order_relaxed) == 0) return;
            Schedule.QueueRanges(Dir, Ranges);
            if (!Wakeup.WakeFor(true)) return;
        }
        Wakeup.WakeOne();  // that helper wakes the next
    }

    void QueueStats(const std::vector<TStatBatchRef>& Batches) {
        {
            auto G = Hold();
            if (Stopping) return;
            if (Crew.Running() == 0) Start();
            if (Crew.Running() == 0) return;  // none to stat them: the enumeration stats them itself
            Schedule.QueueStats(Batches);
            if (!Wakeup.WakeFor(true)) return;
        }
        Wakeup.WakeOne();  // that helper wakes the next
    }

    // Takes what From holds for a helper to release; leaves it there where none runs.
    void TakeRetired(std::vector<TRetiredDir>& From) {
        {
            auto G = Hold();
            if (Stopping || Crew.Running() == 0) return;
            for (auto& D : From) Retired.push_back(std::move(D));
            // A helper at work releases them at its next turn: the walk wakes none for them.
            if (Wakeup.Waiting() < Crew.Running() || !Wakeup.WakeFor(true)) return;
        }
        Wakeup.WakeOne();
    }

    // Starts more helpers, up to Helpers in all.
    void Grow(size_t Helpers) {
        auto G = Hold();
        if (Stopping || Helpers <= Wanted) return;
        SetWantedLocked(Helpers);
        if (Crew.Running() > 0) Start();
    }

    // Whether a helper may take the first directory queued now, with an idle one woken for it.
    bool MayTakeNow() {
        bool May, WakeHelper;
        {
            auto G = Hold();
            May = !Stopping && Crew.Running() > 0 && MayTakeNodeLocked();
            WakeHelper = May && Wakeup.AnyIdle() && Wakeup.WakeFor(true);
        }
        if (WakeHelper) Wakeup.WakeOne();
        return May;
    }

    size_t Running() {
        auto G = Hold();
        return Crew.Running();
    }

    size_t TakeMostReading() {
        auto G = Hold();
        return std::exchange(MostReadingForCores, 0);
    }

    // The helpers the cores give. Walks that wait on their file system start more, which retire
    // once idle for IdleBeforeRetiring; but a walk that does not wait is read by no more than
    // these at once however many there are: more of them only wait for each other, on the lock
    // and in the kernel, and once a process had walked a network or a cold disk every warm walk
    // after it would pay.
    const size_t ForCores = HelpersFor(UsableCores());
    size_t Wanted = ForCores;  // under Lock; fewer where helpers could not be started or ran out of memory
    size_t ReadingForCores = 0;  // helpers reading for walks that do not wait, under Lock
    size_t MostReadingForCores = 0;  // the most of them at once since it was last asked for
    TOwnLine<bool> Sharing{ForCores == 1};  // see SharesWithWalkLocked; written under Lock, read at every directory
    void SetWantedLocked(size_t Helpers) {
        Wanted = Helpers;
        RefreshSharingLocked();
    }
    void RefreshSharingLocked() {
        Sharing.store(ForCores == 1 && (Wanted == 1 || !Walks.AnySlow()), std::memory_order_relaxed);
    }
    // Whether the one helper there is shares the directories with the walk (see Run), as far as a
    // look without the lock tells.
    bool SharesWithWalk() const override { return Sharing.load(std::memory_order_relaxed); }
    // Notes how long a helper's open for Walk, a walk that trusts the helpers, waited (zero: it
    // did not).
    void NoteOpenLocked(TWalkId Walk, std::chrono::nanoseconds Waited) {
        TServedWalk* W = Walks.Find(Walk);
        if (!W || !W->NoteOpen(Waited)) return;
        AnyOpensWait.store(true, std::memory_order_relaxed);
        RefreshSharingLocked();
        const size_t Helpers = HelpersWanted(W->Wait);
        if (Stopping || Helpers <= Wanted) return;
        SetWantedLocked(Helpers);
        Start();
    }

private:


    using THelper = THelperCrew::THelper;

    // Starts helpers up to Wanted. Where the system gives no more threads, or no memory for one,
    // the walks go on with those there are (none at all, too): Wanted comes down to them.
    void Start() {
        if (Crew.WouldStart(Wanted)) AnyHelpers.store(true, std::memory_order_relaxed);
        const size_t Can = Crew.Start(Wanted, [this](THelper& H, int From, unsigned Place) { Serve(H, From, Place); });
        if (Can < Wanted) SetWantedLocked(Can);
    }

    // A helper's whole life: it serves the walks until the pool stops, it is idle for long beyond
    // what the cores give, or it cannot allocate what its work needs.
    void Serve(THelper& H, int From, unsigned Place) {
        bool Retired = false;
        const bool Reserved = ReserveHelperMemory();
        {
            auto G = Acquire();
            if (Crew.StartedOne() && Reserved && !Stopping) Start();  // the next, where one is wanted
        }
        try {
            if (Reserved) {
                Classes::LeaveCreatorsCore(From, Place);
                Retired = Run(H);
            }
        } catch (const std::bad_alloc&) {
            // What it held Run gave back; the walks read that themselves.
        }
        TGivenBack Left;  // released once the lock is let go of
        auto G = Acquire();
        if (Crew.End(H) && !Retired && !Stopping) SetWantedLocked(std::min(Wanted, Crew.Running()));  // none to stand in for it
        if (Crew.Running() == 0) {  // what is queued waits for nobody now: the enumerations do it themselves
            Schedule.DropStatsAndRanges(Left);
        }
        THelperCrew::Gone(H);
        G.unlock();  // the last hold of a descriptor closes it
    }

    // Whether the idle helper H retires now, taking itself off the Live: only one beyond those
    // the cores give, and never the last of them.
    bool RetireLocked(THelper& H) {
        if (Stopping || Crew.Running() <= ForCores) return false;
        Crew.End(H);
        if (Wanted > Crew.Running()) SetWantedLocked(std::max(Crew.Running(), ForCores));
        return true;
    }

    // The lock, looked at again for a moment before sleeping on it. It is held for some hundreds
    // of nanoseconds at a time, by the walk and every helper: a thread that finds it taken gets it
    // sooner by looking again than by asking the kernel to wake it, and then neither it nor the
    // thread letting go makes a system call for it.
    std::unique_lock<std::mutex> Acquire() {
        for (unsigned Look = 0; Look < 256; ++Look) {
            if (Lock.try_lock()) return std::unique_lock<std::mutex>(Lock, std::adopt_lock);
            SpinHint();
        }
        Slept = true;  // as far as it tells, it may have
        return std::unique_lock<std::mutex>(Lock);
    }

    // The lock, with the pool started afresh first in a forked child.
    std::unique_lock<std::mutex> Hold() {
        std::unique_lock G = Acquire();
        if (Forked.load(std::memory_order_relaxed) && Forked.exchange(false, std::memory_order_relaxed)) StartAfresh();
        return G;
    }

    // In a forked child: the parent's helpers do not run here, so they are neither waited for
    // nor joined (their threads and the condition they waited on are left as they are, never
    // to be touched again); what they held, queued and counted is let go of, and new helpers
    // start on first use. What the parent's other threads held stays with them, unreleased.
    void StartAfresh() {
        Crew.Orphan();
        Wakeup.Orphan();
        ReadingForCores = 0;
        Schedule.Clear();
        Retired.clear();
        OpenFds.store(0, std::memory_order_relaxed);
        Ahead.store(0, std::memory_order_relaxed);
        ReadyBytes.store(0, std::memory_order_relaxed);
    }

public:
    // Stats every name of Batch relative to its directory, links followed (a dangling one as
    // itself), as an enumeration would.
    static void StatAll(TStatBatch& Batch) {
        const int Fd = Batch.Dir->Get();
        for (size_t I = 0; I < Batch.Names.size(); ++I) {
            TEntryStat& E = Batch.Results[I];
            E.Error = StatFollowingLinks(Fd, Batch.Names[I].c_str(), E.St, E.Link);
            E.Found = E.Error == 0;
        }
    }

    // Reads Range of the directory Dir on a descriptor of its own, so as not to move Dir's
    // position under the enumeration; where it can have none, the enumeration reads the range.
    static void ReadRangeAside(const TOwnedFd& Dir, TListingRange& Range) {
        const int Fd = ::openat(Dir.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0) Range.Error = errno;
        else ReadRange(Share(Fd)->Get(), Range.From, Range);  // counted against the budget while open
        Range.State.store(TRangeState::Done, std::memory_order_release);
        Range.State.notify_all();
        WakeFindWaiters();
    }

private:

    bool MayTakeNodeLocked() { return Schedule.MayTakeNode(RulesLocked()); }
    // Whether as many helpers as the cores give read for walks that do not wait (TServedWalk::Slow), more
    // having been started for walks that do: another helper then reads only for those.
    bool CoresBusyLocked() const { return Wanted > ForCores && ReadingForCores >= ForCores; }
    TTakeRules RulesLocked() const { return TTakeRules{Walks, SharesWithWalkLocked(), CoresBusyLocked()}; }
    // Whether the only helper the cores give shares the process's two cores with the walk: the
    // walk's own thread then does its share of the calls rather than wait for the helper's. Not
    // while a walk waits on its file system and more helpers were started for it.
    bool SharesWithWalkLocked() const { return Sharing.load(std::memory_order_relaxed); }  // exact here
    bool MayTakeLocked() { return Schedule.MayTake(RulesLocked()); }
    // Whether to wake an idle helper: only with room for a good few directories.
    bool ShouldWakeLocked() {
        return Wakeup.AnyIdle() && Wakeup.WakeFor(MayTakeNodeLocked() && Ahead.load(std::memory_order_relaxed) + Lookahead() / 4 <= Lookahead());
    }
    // Looks out for work for a moment before the helper sleeps, where every helper and the walk
    // have a core of their own: a helper put to sleep must be woken by a system call, which the
    // thread making the work pays (with many helpers, a good part of the walk's time), and the
    // woken one gets its core back only some microseconds later. Takes G's lock off while it
    // looks, and back. True when there is work now.
    bool SpinForWork(std::unique_lock<std::mutex>& G) {
        if (Crew.Running() + 1 > Cores) return false;
        Wakeup.LookOut(G, SpinTime, [this] { return Acquire(); });
        return !Stopping && MayTakeLocked();
    }


    // Serves the walks until the pool stops (false) or H retires (true). Where an allocation
    // fails it gives back what it took and lets the std::bad_alloc go on.
    bool Run(THelper& H) {
        // Not written over: only what a read fills is ever touched.
        constexpr size_t BufferSize = 64 * 1024;
        const auto Buffer = std::make_unique_for_overwrite<char[]>(BufferSize);
        std::vector<TNodeRef> Children;
        TNodeRef Node;
        TStatBatchRef Batch;
        std::pair<TSharedFd, TListingRangeRef> Range;
        bool ForCoresRead = false;  // Node is read for a walk that does not wait (see ReadingForCores)
        try {
            return Turns(H, Buffer.get(), BufferSize, Children, Node, Batch, Range, ForCoresRead);
        } catch (const std::bad_alloc&) {
            GiveBackTurn(Node, Batch, Range, ForCoresRead);
            throw;
        }
    }

    // What a helper that could not finish its turn held: the node it was reading goes to the walk
    // to read (Failed), a batch of stats is made (that takes no memory), a range is told failed.
    void GiveBackTurn(TNodeRef& Node, TStatBatchRef& Batch, std::pair<TSharedFd, TListingRangeRef>& Range, bool ForCoresRead) {
        if (Node) {
            TNodeState Expected = TNodeState::Reading;
            if (Node->State.compare_exchange_strong(Expected, TNodeState::Failed, std::memory_order_acq_rel)) MadeRoom();
        }
        if (ForCoresRead) {
            auto G = Acquire();
            if (ReadingForCores > 0) --ReadingForCores;
        }
        if (Batch && Batch->State.load(std::memory_order_acquire) == TBatchState::Taken) {
            StatAll(*Batch);
            Batch->State.store(TBatchState::Done, std::memory_order_release);
            Batch->State.notify_all();
            WakeFindWaiters();
        }
        if (Range.second && Range.second->State.load(std::memory_order_acquire) == TRangeState::Taken) {
            Range.second->Error = ENOMEM;
            Range.second->State.store(TRangeState::Done, std::memory_order_release);
            Range.second->State.notify_all();
            WakeFindWaiters();
        }
    }

    // The helper's turns: one a directory, a batch of stats or a range read.
    bool Turns(THelper& H, char* Buffer, size_t BufferSize, std::vector<TNodeRef>& Children, TNodeRef& Node, TStatBatchRef& Batch,
               std::pair<TSharedFd, TListingRangeRef>& Range, bool& ForCoresRead) {
        std::shared_ptr<const TFilter> Filter;
        std::optional<std::pair<TWalkId, std::chrono::nanoseconds>> OpenWaited;  // by the last directory read for a walk that trusts
        long Switches = 0;  // this thread's voluntary switches, as last seen
        // Let go of outside the lock, at the next turn or here: the last hold may close things.
        std::vector<TNodeRef> Skipped;
        std::vector<TQueue::node_type> Taken;
        Skipped.reserve(8);
        Taken.reserve(8);
        for (;;) {
            bool WakeAnother = false;
            std::vector<TRetiredDir> Done;
            Skipped.clear();
            Taken.clear();
            TQueue New = Staged(Children, [](const TReadAheadNode& C) { return !C.QueuedEarly; });
            {
                // One lock for queueing what lies below the last directory and taking the next.
                std::unique_lock G = Acquire();
                if (Stopping) return false;
                if (OpenWaited) NoteOpenLocked(OpenWaited->first, OpenWaited->second);
                OpenWaited.reset();
                if (Node) {
                    if (!New.empty() && Walks.Has(Node->Walk)) Schedule.QueueDirs(New);
                    Skipped.push_back(std::move(Node));
                    if (ForCoresRead) --ReadingForCores;
                    ForCoresRead = false;
                }
                if (!MayTakeLocked()) {
                    if (!Skipped.empty() || !Retired.empty()) {
                        Done.swap(Retired);
                        G.unlock();  // a helper holds nothing while it waits
                        Children.clear();
                        continue;
                    }
                    if (!SpinForWork(G)) {
                        if (Stopping) return false;
                        const bool Work =
                            Wakeup.Sleep(G, IdleBeforeRetiring, [&] { return Stopping || MayTakeLocked() || !Retired.empty(); });
                        Slept = true;
                        if (Stopping) return false;
                        if (!Work && RetireLocked(H)) return true;
                        if (!Work) continue;
                    }
                }
                Done.swap(Retired);
                // Stats an enumeration is about to need come before directories it will enter. A
                // helper sharing the cores with the walk starts from the far end of what is queued:
                // the walk stats from the near end itself as it gets there, and the two meet.
                const bool Shares = SharesWithWalkLocked();
                // A big directory's ranges come first: its listing is what everything else of it
                // waits for.
                Range = Schedule.TakeRange();
                if (!Range.second) Batch = Schedule.TakeStats(Shares);
                if (!Range.second && !Batch) Node = Schedule.TakeNode(RulesLocked(), Skipped, Taken);
                if (Node) {
                    const TServedWalk* W = Walks.Find(Node->Walk);
                    Filter = W ? W->Latest : nullptr;
                    ForCoresRead = !W || !W->Slow();
                    if (ForCoresRead) MostReadingForCores = std::max(MostReadingForCores, ++ReadingForCores);
                }
                WakeAnother = (Node || Batch || Range.second) &&
                              (ShouldWakeLocked() || (Wakeup.AnyIdle() && Wakeup.WakeFor(Schedule.StatsQueued() || Schedule.MayTakeRange())));
            }
            if (WakeAnother) Wakeup.WakeOne();
            Done.clear();
            Skipped.clear();
            Taken.clear();
            Children.clear();
            if (Range.second) {
                ReadRangeAside(*Range.first, *Range.second);
                Range = {};
                continue;
            }
            if (Batch) {
                StatAll(*Batch);
                Batch->State.store(TBatchState::Done, std::memory_order_release);
                Batch->State.notify_all();  // no call unless the enumeration sleeps on it
                WakeFindWaiters();
                Batch.reset();
                continue;
            }
            if (!Node) continue;
            // A call that took long only because the helper lost its core waited for nothing the
            // file system does: only one that gave the core away counts. So the switches are
            // counted from just before the open: a helper that slept since (on the lock, or for
            // want of work) gave its core away for nothing the open did.
            if (Filter && Filter->Trusts && Slept) {
                struct rusage U;
                if (::getrusage(RUSAGE_THREAD, &U) == 0) Switches = U.ru_nvcsw;
                Slept = false;
            }
            OpenTook = {};
            ReadNode(*Node, Filter.get(), Buffer, BufferSize, Children);
            if (Filter && Filter->Trusts && OpenTook > std::chrono::nanoseconds(0)) {
                bool Gave = false;
                if (OpenTook >= WaitingCall) {
                    struct rusage U;
                    Gave = ::getrusage(RUSAGE_THREAD, &U) != 0 || U.ru_nvcsw != Switches;
                    if (Gave) Switches = U.ru_nvcsw;
                }
                OpenWaited.emplace(Node->Walk, Gave ? OpenTook : std::chrono::nanoseconds(0));
            }
        }
    }

    // Reads Node, which this thread moved to Reading, and makes it Ready, or Failed where it
    // could not be read as the walk would take it; Children receives the subdirectories found,
    // those not queued yet among them to be queued.
    void ReadNode(TReadAheadNode& Node, const TFilter* Filter, char* Buffer, size_t BufferSize, std::vector<TNodeRef>& Children) {
        TPreparedDir Prepared;
        const bool Offer = Filter && ReadForWalk(Node, *Filter, Buffer, BufferSize, Prepared, Children, *this, ChildOffsets, OpenTook);
        if (Offer) {
            // Kept open only within the budget; the walk opens the others itself.
            if (Prepared.Fd && OpenFds.load(std::memory_order_relaxed) > FdBudget.load(std::memory_order_relaxed)) Prepared.Fd.reset();
            for (const TNodeRef& C : Children)
                if (!C->QueuedEarly) C->ParentFd = Prepared.Fd;  // one queued early may be at a helper's already
            Prepared.Children.reserve(Children.size());
            for (const TNodeRef& C : Children) Prepared.Children.push_back(TChildNode{0, C});
            FillOffsets(Prepared);
            ReadyBytes.fetch_add(Prepared.Listing.Size(), std::memory_order_relaxed);
            Node.Data = std::move(Prepared);
        }
        // The walk may have taken the directory back meanwhile: then what was read is dropped
        // (here, by this helper) and the walk queues what lies below itself.
        TNodeState Expected = TNodeState::Reading;
        if (!Offer || !Node.State.compare_exchange_strong(Expected, Offer ? TNodeState::Ready : TNodeState::Failed, std::memory_order_acq_rel)) {
            if (Offer) CountDown(ReadyBytes, Node.Data.Listing.Size());
            Prepared = std::move(Node.Data);  // released here, before the node's hold
            if (!Offer) Node.State.compare_exchange_strong(Expected, TNodeState::Failed, std::memory_order_acq_rel);
            Children.clear();
            MadeRoom();
        }
    }

    // The records of the children, which Read left in ChildOffsets.
    void FillOffsets(TPreparedDir& P) {
        for (size_t I = 0; I < P.Children.size(); ++I) P.Children[I].Offset = ChildOffsets[I];
    }


    // Queues Children now, ahead of what their parent's reading still has to do.
    void QueueEarly(std::vector<TNodeRef>& Children) override {
        bool WakeHelper = false;
        TQueue New = Staged(Children, [](const TReadAheadNode&) { return true; });
        {
            auto G = Hold();
            if (Stopping || !Walks.Has(Children.front()->Walk)) return;
            for (TNodeRef& C : Children) C->QueuedEarly = true;
            Schedule.QueueDirs(New);
            WakeHelper = Wakeup.AnyIdle() && Wakeup.WakeFor(MayTakeNodeLocked());
        }
        if (WakeHelper) Wakeup.WakeAll();
    }

    static thread_local std::vector<size_t> ChildOffsets;  // the records of the children the last read found
    static thread_local std::chrono::nanoseconds OpenTook;  // by the last open of a directory to read
    static thread_local bool Slept;  // this thread may have gone to sleep since it last counted its switches

    std::mutex Lock;  // every field below, and those said to be under it above
    THelperWakeup Wakeup;  // how idle helpers wait for work and are woken
    bool Stopping = false;  // the process is ending: the helpers stop and nothing more is queued
    TSchedule Schedule;  // what the helpers take next
    TServedWalks Walks;  // the walks the helpers read for
    const unsigned Cores = UsableCores();  // the cores the process may use: a helper spins only where one is its own
    std::atomic<bool> AnyOpensWait{false};  // some walk's Wait was set (see WaitOf); stays set
    std::vector<TRetiredDir> Retired;  // handed back by walks, for a helper to release
    THelperCrew Crew;  // the helper threads, started and not joined yet
};

thread_local std::vector<size_t> TReadAheadPool::ChildOffsets;
thread_local std::chrono::nanoseconds TReadAheadPool::OpenTook{0};
thread_local bool TReadAheadPool::Slept = true;


}  // namespace

namespace {
bool PoolUsed() { return AnyHelpers.load(std::memory_order_relaxed); }
}  // namespace

bool ReadAheadAvailable() {
    static const bool Available = HelpersFor(UsableCores()) > 0;  // asking costs system calls
    return Available;
}

namespace {
// The helpers a walk wants: one core less than the process may use, or, when its calls wait on the
// file system, as many as keep calls in flight while they wait (threads waiting on a network or a
// disk need no core): some tens for a network's round trips, fewer for a disk's seeks.
size_t HelpersWanted(std::chrono::nanoseconds Wait) {
    const size_t ForCores = HelpersFor(UsableCores());
    if (Wait <= std::chrono::nanoseconds(0)) return ForCores;
    return std::clamp<size_t>(static_cast<size_t>(Wait / WaitPerHelper), std::max<size_t>(ForCores, 2), MaxWaitingHelpers);
}
}  // namespace

TWalkId BeginWalk(std::chrono::nanoseconds Wait) {
    const size_t Helpers = HelpersWanted(Wait);
    if (Helpers == 0) return 0;
    return TReadAheadPool::Instance().Begin(Helpers);
}

void TrustPrepared(TWalkId Walk, std::chrono::nanoseconds Wait) {
    if (Walk == 0) return;
    TReadAheadPool::Instance().SetTrust(Walk, Wait > std::chrono::nanoseconds(0));
    TReadAheadPool::Instance().Grow(HelpersWanted(Wait));
}

std::chrono::nanoseconds HelpersWait(TWalkId Walk) { return Walk == 0 ? std::chrono::nanoseconds(0) : TReadAheadPool::Instance().WaitOf(Walk); }

void EndWalk(TWalkId Walk) {
    TRetiring* R = TRetiring::ThisThread();
    // A cancelled walk returns at once: what is queued of it goes first, so that the helpers read
    // no more for it, and what it let go of (the prepared directories below the ones it had open,
    // hundreds of listings and descriptors) the helpers release; a helper still reading one of its
    // directories drops it when done.
    if (Walk != 0 && FindCancelled()) {
        TReadAheadPool& Pool = TReadAheadPool::Instance();
        Pool.End(Walk);
        if (R && !R->Waiting().empty()) Pool.TakeRetired(R->Waiting());
        if (R) R->Release();  // what the helpers did not take
        return;
    }
    if (R) R->Release();  // nothing of the walk is left open after it
    if (Walk != 0) TReadAheadPool::Instance().End(Walk);
}

void ReadAhead(TWalkId Walk, TNodeRef& Self, const std::string& Dir, const TSharedFd& DirFd, dev_t Device, ino_t Inode,
               const std::vector<TReadAheadChild>& Children, const TMaskMatcher& Mask, int32_t Excluded,
               const TMaskMatcher* AlsoStats, std::vector<TChildNode>& Nodes) {
    Nodes.clear();
    if (Walk == 0) return;
    TReadAheadPool& Pool = TReadAheadPool::Instance();
    // A directory without a node (where the walk starts, where it began to wait on its file system,
    // or one the helpers did not meet) becomes the start of what is read ahead below it.
    std::string Start;
    if (!Pool.SetFilter(Walk, std::make_shared<const TFilter>(TFilter{Mask, Excluded, AlsoStats ? *AlsoStats : TMaskMatcher(), AlsoStats != nullptr}),
                        Self ? nullptr : &Start))
        return;
    if (!Self) {
        Self = std::make_shared<TReadAheadNode>();
        Self->Walk = Walk;
        Self->Place = std::move(Start);
        Self->Dir = Dir;
        Self->Device = Device;
        Self->Inode = Inode;
        Self->State.store(TNodeState::Taken, std::memory_order_relaxed);
    }
    const TNodeRef& Here = Self;
    std::vector<TNodeRef> Queued;
    Queued.reserve(Children.size());
    for (size_t I = 0; I < Children.size(); ++I) {
        auto C = std::make_shared<TReadAheadNode>();
        C->Walk = Walk;
        C->Place = ChildPlace(Here->Place, I);
        C->Name = Children[I].Name;
        C->Dir = Dir + C->Name + PathDelim;
        // Known from the listing alone (a mount point's own would need a stat): enough for the
        // helpers not to go round in circles below it.
        C->Device = Device;
        C->Inode = Children[I].Inode;
        C->ParentInode = Inode;
        C->Parent = Here;
        C->ParentFd = DirFd;
        Nodes.push_back(TChildNode{Children[I].Offset, C});
        Queued.push_back(std::move(C));
    }
    Pool.Enqueue(Queued);
}

void ReadAheadStats(TWalkId Walk, const TMaskMatcher& AlsoStats) {
    if (Walk != 0) TReadAheadPool::Instance().SetAlso(Walk, AlsoStats);
}

namespace {
constexpr auto WaitForHelper = std::chrono::microseconds(300);
}  // namespace

// Waits up to Patience for Node to leave the state S (queued or being read); returns the state it
// is in then. The first moments spin, as a helper on a warm cache is done sooner than a sleep. A
// queued directory is waited for only while RoomAhead() says the helpers may take it, or while
// nothing is to be asked (Asked false: the pool said so already).
bool RoomAhead() {
    return Ahead.load(std::memory_order_relaxed) < Lookahead() &&
           OpenFds.load(std::memory_order_relaxed) < FdBudget.load(std::memory_order_relaxed);
}

TNodeState WaitWhile(const TReadAheadNode& Node, TNodeState S, std::chrono::nanoseconds Patience, bool Asked = true) {
    TNodeState Is = S;
    const TSpinPlan Plan{std::min<std::chrono::nanoseconds>(Patience, WaitForHelper), Patience};
    SpinThenSleep(
        Plan, [&] { return (Is = Node.State.load(std::memory_order_acquire)) != S; },
        [&] { return (S == TNodeState::Queued && Asked && !RoomAhead()) || FindCancelled(); });
    return Is;
}

bool TakePrepared(const TNodeRef& Node, TPreparedDir& Into, std::chrono::nanoseconds Patience, std::chrono::nanoseconds* Waited) {
    if (Waited) *Waited = {};
    if (!Node) return false;
    TNodeState S = Node->State.load(std::memory_order_acquire);
    // What was ready when the walk came cost it no wait; anything else is timed.
    struct TTimed {
        std::chrono::nanoseconds* Waited;
        std::chrono::steady_clock::time_point Began = std::chrono::steady_clock::now();
        ~TTimed() {
            if (Waited) *Waited = std::chrono::steady_clock::now() - Began;
        }
    };
    std::optional<TTimed> Timed;
    if (S != TNodeState::Ready) Timed.emplace(TTimed{Waited});
    // A walk that waits on its file system waits a little (a call or two) for a helper to get to
    // a directory still queued, as long as nothing holds the helpers back: meanwhile they read its
    // siblings too, where the walk would make the same round trips one after another.
    if (S == TNodeState::Queued && Patience > std::chrono::nanoseconds(0) && TReadAheadPool::Instance().MayTakeNow())
        S = WaitWhile(*Node, S, Patience / 16, /*Asked=*/false);
    for (;;) {
        switch (S) {
            case TNodeState::Queued:
                if (Node->State.compare_exchange_weak(S, TNodeState::Claimed, std::memory_order_acq_rel)) {
                    Node->ParentFd.reset();  // no helper will open it: the parent need not stay open for it
                    return false;
                }
                break;  // S holds what it became
            case TNodeState::Reading: {
                // Nearly there: reading it again would only queue behind the helper. A helper reads
                // a directory in some tens of microseconds, less than going to sleep and being woken
                // can take (or than a core given away with a yield may take to come back), so the
                // walk keeps looking, and after a while takes the directory back: a helper that is
                // held up (waiting for a core, say) must not hold the walk up with it. A walk that
                // waits on its file system waits up to Patience: the helper's round trips are under
                // way, and the walk's own would only come after them.
                S = WaitWhile(*Node, S, std::max<std::chrono::nanoseconds>(WaitForHelper, Patience));
                if (S == TNodeState::Reading && Node->State.compare_exchange_strong(S, TNodeState::Claimed, std::memory_order_acq_rel)) return false;
                break;  // S holds what it became
            }
            case TNodeState::Ready:
                CountDown(ReadyBytes, Node->Data.Listing.Size());
                Into = std::move(Node->Data);
                Node->State.store(TNodeState::Taken, std::memory_order_relaxed);
                TReadAheadPool::Instance().MadeRoom();
                return true;
            default: return false;
        }
    }
}

bool PreparedIdentity(const TNodeRef& Node, dev_t& Device, ino_t& Inode, std::chrono::nanoseconds& Waited,
                      std::chrono::nanoseconds Patience) {
    Waited = {};
    if (!Node) return false;
    const auto Began = std::chrono::steady_clock::now();
    TNodeState S = Node->State.load(std::memory_order_acquire);
    const bool ReadyAtOnce = S == TNodeState::Ready;
    // As TakePrepared waits: a walk that waits on its file system lets the helpers get to a
    // directory queued, rather than make its round trips here one after another.
    if (S == TNodeState::Queued && Patience > std::chrono::nanoseconds(0) && TReadAheadPool::Instance().MayTakeNow())
        S = WaitWhile(*Node, S, Patience / 16, /*Asked=*/false);
    if (S == TNodeState::Queued && Node->State.compare_exchange_strong(S, TNodeState::Reading, std::memory_order_acq_rel)) {
        Waited = TReadAheadPool::Instance().ReadHere(*Node);
        S = Node->State.load(std::memory_order_acquire);
    }
    if (S == TNodeState::Reading) S = WaitWhile(*Node, S, std::max<std::chrono::nanoseconds>(WaitForHelper, Patience));
    // What was ready when the walk came cost it no wait.
    if (Waited == std::chrono::nanoseconds(0) && !ReadyAtOnce) Waited = std::chrono::steady_clock::now() - Began;
    if (S != TNodeState::Ready) return false;
    Device = Node->Data.Stamp.Device;
    Inode = Node->Data.Stamp.Inode;
    return Device != 0 || Inode != 0;
}

const std::string& NodeName(const TNodeRef& Node) { return Node->Name; }

void Retire(TPreparedDir&& Done, TNodeRef&& Self) {
    TRetiring* R = TRetiring::ThisThread();
    if (!R) return;  // released here and now
    // The one helper there is reads every other directory as the walk does: handed its releases
    // as well, it would be the one the walk waits for.
    // A cancelled walk waits for nothing more: it hands everything on.
    if (TReadAheadPool::Instance().SharesWithWalk() && !FindCancelled()) return;
    if (R->Add(std::move(Done), std::move(Self))) {
        TReadAheadPool::Instance().TakeRetired(R->Waiting());
        R->Release();
    }
}

void StatAhead(const std::vector<TStatBatchRef>& Batches) {
    if (ReadAheadAvailable() && !Batches.empty()) TReadAheadPool::Instance().QueueStats(Batches);
}

void ReadRangesAhead(const TSharedFd& Dir, const std::vector<TListingRangeRef>& Ranges) {
    if (ReadAheadAvailable() && !Ranges.empty()) TReadAheadPool::Instance().QueueRanges(Dir, Ranges);
}

bool FinishRange(TListingRange& Range, int OwnFd, uint64_t Start) {
    TRangeState S = Range.State.load(std::memory_order_acquire);
    if (S == TRangeState::Queued && Range.State.compare_exchange_strong(S, TRangeState::Own, std::memory_order_acq_rel)) {
        ReadRange(OwnFd, Start, Range);
        return true;
    }
    // A helper has it: a range may wait on the disk a good while, so this sleeps.
    while (S == TRangeState::Taken && !FindCancelled()) S = WaitWhileEqual(Range.State, S);
    if (S == TRangeState::Taken) return false;  // cancelled: the caller looks no further
    if (Range.Error != 0) {  // the helper could not read it: read here
        ReadRange(OwnFd, Start, Range);
        return true;
    }
    return false;
}

bool RangeReady(const TListingRange& Range) { return Range.State.load(std::memory_order_acquire) == TRangeState::Done && Range.Error == 0; }

void TakeBackStats(const std::vector<TStatBatchRef>& Batches) {
    for (const TStatBatchRef& B : Batches) {
        TBatchState S = TBatchState::Queued;
        // A helper touches a batch's directory only once it moved it out of TBatchState::Queued.
        if (B && B->State.compare_exchange_strong(S, TBatchState::Own, std::memory_order_acq_rel)) B->Dir.reset();
    }
}

bool StatsUnderWay(const TStatBatch& Batch) { return Batch.State.load(std::memory_order_acquire) == TBatchState::Taken; }

// A helper's batch of stats is done within this, warm.
constexpr auto SpinForStats = std::chrono::microseconds(50);

bool FinishStats(TStatBatch& Batch) {
    TBatchState S = Batch.State.load(std::memory_order_acquire);
    if (S == TBatchState::Queued && Batch.State.compare_exchange_strong(S, TBatchState::Own, std::memory_order_acq_rel)) {
        TReadAheadPool::StatAll(Batch);
        return true;
    }
    // A helper has it: a few dozen stats, warm over before sleeping and waking would be. On a
    // cold disk they wait on it, and a thread spinning meanwhile takes a core the helpers need.
    if (S == TBatchState::Taken)
        SpinThenSleep(
            TSpinPlan{SpinForStats, SpinForStats}, [&] { return (S = Batch.State.load(std::memory_order_acquire)) != TBatchState::Taken; },
            [] { return FindCancelled(); });
    while (S == TBatchState::Taken && !FindCancelled()) S = WaitWhileEqual(Batch.State, S);
    return false;
}

size_t ReadAheadHelpers() { return PoolUsed() ? TReadAheadPool::Instance().Running() : 0; }

size_t ReadAheadHelpersForCores() { return HelpersFor(UsableCores()); }

size_t ReadAheadMostReading() { return PoolUsed() ? TReadAheadPool::Instance().TakeMostReading() : 0; }

bool GiveBackDescriptors() {
    if (!PoolUsed()) return false;
    GiveBackEpoch.fetch_add(1, std::memory_order_relaxed);
    bool LetGo = false;
    if (TRetiring* R = TRetiring::ThisThread()) LetGo = R->Release();
    return TReadAheadPool::Instance().GiveBack() || LetGo;
}

bool GiveBackAsked(uint64_t& Seen) {
    const uint64_t Now = GiveBackEpoch.load(std::memory_order_relaxed);
    if (Now == Seen) return false;
    Seen = Now;
    if (TRetiring* R = TRetiring::ThisThread()) R->Release();
    return true;
}

bool DropPreparedDescriptors(std::vector<TChildNode>& Nodes) {
    bool LetGo = false;
    for (TChildNode& C : Nodes) {
        // A prepared directory is the walk's alone once it is Ready: no helper touches it again.
        if (!C.Node || C.Node->State.load(std::memory_order_acquire) != TNodeState::Ready) continue;
        TPreparedDir& P = C.Node->Data;
        if (P.Fd) {
            LetGo = LetGo || P.Fd.use_count() == 1;
            P.Fd.reset();
        }
        LetGo = DropPreparedDescriptors(P.Children) || LetGo;
    }
    return LetGo;
}

bool RanShortOfDescriptors() { return GiveBackEpoch.load(std::memory_order_relaxed) != 0; }

bool HelpersHoldDescriptors() { return OpenFds.load(std::memory_order_relaxed) > 0; }

}  // namespace SysUtils
