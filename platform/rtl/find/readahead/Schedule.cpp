#include "platform/rtl/find/readahead/Schedule.h"

#include <iterator>

#include "platform/rtl/find/DescriptorBudget.h"
#include "platform/rtl/find/readahead/Counts.h"

namespace SysUtils {

size_t Lookahead() { return FdBudget.load(std::memory_order_relaxed) / 2; }

// With a search for the first only: a directory's subdirectories are queued together and come one
// after another in the walk's order with nothing queued between them (what lies below them is not
// read yet), so each goes in right after the one before. (Were that not so, each would still go
// where it belongs, found by a search.)
void TSchedule::QueueDirs(TQueue& New) {
    auto Hint = Dirs.end();
    while (!New.empty()) {
        auto Entry = New.extract(New.begin());
        Hint = std::next(Dirs.insert(Hint, std::move(Entry)));
    }
}

void TSchedule::QueueStats(const std::vector<TStatBatchRef>& Batches) {
    for (const TStatBatchRef& B : Batches) Stats.push_back(B);
}

void TSchedule::QueueRanges(const TSharedFd& Dir, const std::vector<TListingRangeRef>& Queued) {
    for (const TListingRangeRef& R : Queued) Ranges.emplace_back(Dir, R);
}

void TSchedule::DropWalk(const TServedWalk& W) {
    Dirs.erase(Dirs.lower_bound(W.Root), Dirs.lower_bound(W.PastRoot));
    AheadPlaces.erase(AheadPlaces.lower_bound(W.Root), AheadPlaces.lower_bound(W.PastRoot));
}

bool TSchedule::MayTakeNode(const TTakeRules& Rules) {
    // Nothing more is opened while the budget is spent.
    if (Dirs.size() <= (Rules.Shares ? 1u : 0u) || OpenFds.load(std::memory_order_relaxed) >= FdBudget.load(std::memory_order_relaxed) ||
        ReadyBytes.load(std::memory_order_relaxed) >= MaxReadyBytes)
        return false;
    if (Rules.CoresBusy && FirstTakeable(Rules, Dirs.begin()) == Dirs.end()) return false;
    return Ahead.load(std::memory_order_relaxed) < Lookahead() || NearerThanAhead(Rules);
}

bool TSchedule::MayTakeRange() const {
    return !Ranges.empty() && OpenFds.load(std::memory_order_relaxed) < FdBudget.load(std::memory_order_relaxed);
}

std::pair<TSharedFd, TListingRangeRef> TSchedule::TakeRange() {
    while (MayTakeRange()) {
        auto R = std::move(Ranges.front());
        Ranges.pop_front();
        TRangeState Expected = TRangeState::Queued;
        if (R.second->State.compare_exchange_strong(Expected, TRangeState::Taken, std::memory_order_acq_rel)) return R;
    }
    return {};
}

TStatBatchRef TSchedule::TakeStats(bool Shares) {
    while (!Stats.empty()) {
        TStatBatchRef B = std::move(Shares ? Stats.back() : Stats.front());
        if (Shares) Stats.pop_back();
        else Stats.pop_front();
        TBatchState Expected = TBatchState::Queued;
        if (B->State.compare_exchange_strong(Expected, TBatchState::Taken, std::memory_order_acq_rel)) return B;
    }
    return nullptr;
}

// A helper sharing the cores with the walk leaves the first directory still queued, the one the
// walk reaches next, to the walk, and takes the one after: the two then read every other one,
// where otherwise the walk would only wait for the helper a directory at a time.
TNodeRef TSchedule::TakeNode(const TTakeRules& Rules, std::vector<TNodeRef>& Skipped, std::vector<TQueue::node_type>& Taken) {
    bool LeaveOne = Rules.Shares;
    for (auto It = Dirs.begin(); It != Dirs.end() && MayTakeNode(Rules);) {
        if (Rules.CoresBusy && (It = FirstTakeable(Rules, It)) == Dirs.end()) break;
        TNodeRef N = It->second.lock();
        if (N && LeaveOne && N->State.load(std::memory_order_acquire) == TNodeState::Queued) {
            LeaveOne = false;
            ++It;
            continue;
        }
        const auto This = It++;
        Taken.push_back(Dirs.extract(This));
        if (!N) continue;  // let go of by the walk
        TNodeState Expected = TNodeState::Queued;
        if (!N->State.compare_exchange_strong(Expected, TNodeState::Reading, std::memory_order_acq_rel)) {
            Skipped.push_back(std::move(N));  // the walk got there first
            continue;
        }
        Ahead.fetch_add(1, std::memory_order_relaxed);
        const TServedWalk* W = Rules.Walks.Find(N->Walk);
        if (W && W->Waits) {  // only such a walk's are ever counted
            AheadPlaces.emplace(N->Place, N);
            PruneAhead();
        }
        return N;
    }
    return nullptr;
}

void TSchedule::GiveBack(TGivenBack& Into) {
    for (auto& [Place, Weak] : Dirs) {
        TNodeRef N = Weak.lock();
        if (!N) continue;
        // Whoever moves a node out of Queued owns its parent's hold (see TakePrepared).
        TNodeState Expected = TNodeState::Queued;
        if (N->State.compare_exchange_strong(Expected, TNodeState::Claimed, std::memory_order_acq_rel)) Into.Dropped.push_back(std::move(N));
    }
    Dirs.clear();
    DropStatsAndRanges(Into);
}

void TSchedule::DropStatsAndRanges(TGivenBack& Into) {
    Into.Stats.swap(Stats);
    Into.Ranges.swap(Ranges);
}

void TSchedule::Clear() {
    Dirs.clear();
    AheadPlaces.clear();
    Stats.clear();
    Ranges.clear();
}

// The first entry from It on that a helper may take while Rules.CoresBusy: one of a walk that is
// Slow, or one let go of (taking it only drops it). A walk's places share its root, so its entries
// come together and are passed over at once.
TQueue::iterator TSchedule::FirstTakeable(const TTakeRules& Rules, TQueue::iterator It) {
    while (It != Dirs.end()) {
        const TNodeRef N = It->second.lock();
        if (!N) return It;
        const TServedWalk* W = Rules.Walks.Find(N->Walk);
        if (!W || W->Slow()) return It;
        It = Dirs.lower_bound(W->PastRoot);
    }
    return It;
}

// Lets go of the first of AheadPlaces while they are taken or let go of: the walks take
// directories in order, so what is left stays about as big as what is ahead.
void TSchedule::PruneAhead() {
    while (!AheadPlaces.empty()) {
        const TNodeRef A = AheadPlaces.begin()->second.lock();
        const TNodeState S = A ? A->State.load(std::memory_order_acquire) : TNodeState::Taken;
        if (S == TNodeState::Reading || S == TNodeState::Ready) return;
        AheadPlaces.erase(AheadPlaces.begin());
    }
}

// Whether the first directory queued belongs to a walk waiting on its file system and comes, in
// that walk's order, before all but a few of the directories read ahead and not yet taken. Such a
// walk makes the round trips of a directory no helper has read one after another, so what it
// enters next goes before what it will enter later, however much of that is read already (within
// the budget of descriptors and bytes). A tree that goes deep below its first directories would
// otherwise be read one level at a time by the walk itself, while the helpers' lookahead is full
// of directories it reaches only later.
bool TSchedule::NearerThanAhead(const TTakeRules& Rules) {
    const auto First = Dirs.begin();
    const TNodeRef N = First->second.lock();
    if (!N) return true;  // let go of: taking it only drops it
    const TServedWalk* W = Rules.Walks.Find(N->Walk);
    if (!W || !W->Waits) return false;
    size_t Before = 0;
    for (auto It = AheadPlaces.begin(); It != AheadPlaces.end() && It->first < First->first;) {
        const TNodeRef A = It->second.lock();
        const TNodeState S = A ? A->State.load(std::memory_order_acquire) : TNodeState::Taken;
        if (S != TNodeState::Reading && S != TNodeState::Ready) {  // taken, or let go of, since
            It = AheadPlaces.erase(It);
            continue;
        }
        if (++Before >= Lookahead() / 2) return false;
        ++It;
    }
    return true;
}

}  // namespace SysUtils
