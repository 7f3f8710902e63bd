#pragma once
// Which entries of a big directory the helpers stat ahead of its enumeration, and how far the
// enumeration got in their results. Internal to the enumeration.
//
//   Batches: [0 .. BatchPos)  used, let go | BatchPos: the one stats are taken from | queued
//   records: [.. PlannedUpTo) in a batch   | [PlannedUpTo .. the listing's end) not yet
//
// Batches hold the entries that will be stat'ed in listing order, so both only move on. The
// first batch of a plan is the enumeration's own: it needs it at once.

#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/find/Listing.h"
#include "platform/rtl/find/NoteCall.h"
#include "platform/rtl/find/ThreadContext.h"

namespace SysUtils {

inline constexpr size_t MinStatAhead = 128;  // fewer stats in a read are this thread's own
inline constexpr size_t StatBatchSize = 32;  // stats a helper takes at a time
inline constexpr size_t StatWindow = 64;     // batches planned ahead of the enumeration at most

class TStatPlan {
public:
    // Plans nothing: the records before End are stat'ed by the enumeration itself.
    void Clear(size_t End);
    // Takes back from the helpers what they have not started (see TakeBackStats), then Clear.
    void TakeBack(size_t End);
    // Whether the records of Listing from From on hold enough entries that WillStat(record) to be
    // worth planning.
    template <class FWillStat>
    static bool Worth(const TListing& Listing, size_t From, const FWillStat& WillStat);
    // Plans the entries of Listing from From on that WillStat, a window ahead, on Dir.
    template <class FWillStat>
    void Start(const TListing& Listing, size_t From, const TSharedFd& Dir, const FWillStat& WillStat);
    // The stat of the entry whose record is at Offset, if it is in a batch (null: the caller stats
    // it). Moves the window on. While a helper stats the batch, ReadOn(batch) may read on; where
    // the batch is stat'ed here, NoteCalls tells the walk of it as one call.
    template <class FWillStat, class FReadOn>
    const TEntryStat* At(size_t Offset, const TListing& Listing, const TSharedFd& Dir, const FWillStat& WillStat,
                         const FReadOn& ReadOn, bool NoteCalls);
    // The batches planned, for a caller that lets go of them.
    const std::vector<TStatBatchRef>& Planned() const { return Batches; }

private:
    // Plans the next window of batches after what is planned already (Dir null: none, the
    // enumeration stats the rest itself). OwnFirst: the first is not handed to the helpers.
    template <class FWillStat>
    void More(const TListing& Listing, const TSharedFd& Dir, const FWillStat& WillStat, bool OwnFirst);

    std::vector<TStatBatchRef> Batches;  // the entries of the last records read that helpers stat ahead
    size_t BatchPos = 0;                 // the batch the next stat is taken from
    size_t InBatch = 0;                  // the entry of that batch the next stat is taken from
    bool BatchFinished = false;          // Batches[BatchPos] has its results
    size_t PlannedUpTo = 0;              // the first record not in a batch yet
};

template <class FWillStat>
bool TStatPlan::Worth(const TListing& Listing, size_t From, const FWillStat& WillStat) {
    size_t Count = 0;
    for (size_t P = From; P < Listing.Size() && Count < MinStatAhead; P += Listing.At(P)->d_reclen) Count += WillStat(Listing.At(P));
    return Count >= MinStatAhead;
}

template <class FWillStat>
void TStatPlan::Start(const TListing& Listing, size_t From, const TSharedFd& Dir, const FWillStat& WillStat) {
    PlannedUpTo = From;
    More(Listing, Dir, WillStat, true);
}

template <class FWillStat>
void TStatPlan::More(const TListing& Listing, const TSharedFd& Dir, const FWillStat& WillStat, bool OwnFirst) {
    if (!Dir) {
        PlannedUpTo = Listing.Size();
        return;
    }
    std::vector<TStatBatchRef> New;
    size_t P = PlannedUpTo;
    while (P < Listing.Size() && New.size() < StatWindow) {
        auto B = std::make_shared<TStatBatch>();
        B->Dir = Dir;
        B->Names.reserve(StatBatchSize);
        B->Results.reserve(StatBatchSize);
        for (; P < Listing.Size() && B->Names.size() < StatBatchSize; P += Listing.At(P)->d_reclen) {
            const dirent64* D = Listing.At(P);
            if (!WillStat(D)) continue;
            B->Names.emplace_back(D->d_name);
            B->Results.push_back(TEntryStat{P, false, false, {}});
        }
        if (!B->Names.empty()) New.push_back(std::move(B));
    }
    PlannedUpTo = P;
    Batches.insert(Batches.end(), New.begin(), New.end());
    StatAhead(OwnFirst && !New.empty() ? std::vector<TStatBatchRef>(New.begin() + 1, New.end()) : New);
}

template <class FWillStat, class FReadOn>
const TEntryStat* TStatPlan::At(size_t Offset, const TListing& Listing, const TSharedFd& Dir, const FWillStat& WillStat,
                                const FReadOn& ReadOn, bool NoteCalls) {
    for (;;) {
        if (BatchPos == Batches.size()) {
            if (PlannedUpTo >= Listing.Size() || Batches.empty()) return nullptr;
            More(Listing, Dir, WillStat, false);
            if (BatchPos == Batches.size()) return nullptr;
        }
        TStatBatch& B = *Batches[BatchPos];
        if (InBatch == B.Results.size()) {
            Batches[BatchPos++].reset();  // used: let it go
            InBatch = 0;
            BatchFinished = false;
            if (Batches.size() - BatchPos <= StatWindow / 2 && PlannedUpTo < Listing.Size()) More(Listing, Dir, WillStat, false);
            continue;
        }
        if (B.Results[InBatch].Offset < Offset) {
            ++InBatch;
            continue;
        }
        if (B.Results[InBatch].Offset != Offset) return nullptr;
        if (!BatchFinished) {
            ReadOn(B);
            // A batch stat'ed here is one call as the walk sees its file system: a cold disk's
            // stats wait on it, and then more helpers are worth it, stat batches among them.
            const auto Began = std::chrono::steady_clock::now();
            if (FinishStats(B) && NoteCalls) NoteCall(Began, StatsWork(B.Names.size()));
            if (FindCancelled()) return nullptr;  // a helper may still be at it: stat here
            BatchFinished = true;
        }
        return &B.Results[InBatch++];
    }
}

}  // namespace SysUtils
