#include "platform/rtl/find/RangedListing.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/rtl/find/NoteCall.h"
#include "platform/rtl/find/ThreadContext.h"

namespace SysUtils {

TRangedListing::TRangedListing(off_t DirSize)
    : Expected(static_cast<size_t>(std::max<off_t>(DirSize, 0))),
      Count(std::clamp<size_t>(Expected / RangeBytes, 2, size_t{1} << 16)),
      Ranges(Count) {}

TRangedListing::~TRangedListing() { Disown(); }

void TRangedListing::Disown() {
    for (const TListingRangeRef& R : Ranges) {
        TRangeState S = TRangeState::Queued;
        if (R) R->State.compare_exchange_strong(S, TRangeState::Own, std::memory_order_acq_rel);
    }
}

TRangedRead TRangedListing::Read(TListing& Listing, int Fd, const TSharedFd& Shared, size_t MaxBytes, bool InPlace,
                                 bool NoteCalls) {
    for (;;) {
        if (Current) {
            TListingRange& C = *Current;
            if (Taken < C.Size) {
                const size_t N = Listing.Append(C.Records.get() + Taken, C.Size - Taken, Expected, MaxBytes, InPlace);
                Taken += N;
                if (Taken == C.Size) FinishCurrent(Listing);
                return N > 0 ? TRangedRead::Records : TRangedRead::None;
            }
            FinishCurrent(Listing);
        }
        if (Listing.Finished()) return TRangedRead::None;
        constexpr uint64_t End = (uint64_t{1} << 63) - 1;  // the position past the last record
        if (At >= End) {
            Listing.EndAt(0);
            return TRangedRead::None;
        }
        // The range that holds the next record; those before it that were not reached hold none.
        const size_t K = RangeHolding(At, Count);
        for (; Passed < K; ++Passed) Ranges[Passed].reset();
        Queue(K, Shared);
        if (!Ranges[K]) Ranges[K] = Make(K);
        TListingRangeRef Next = Ranges[K];
        if (InPlace && !RangeReady(*Next)) return TRangedRead::None;  // reading on does not wait
        const auto Began = std::chrono::steady_clock::now();
        const bool Own = FinishRange(*Next, Fd, At);
        if (FindCancelled()) return TRangedRead::None;  // a helper may still be at it: nothing of it is looked at
        if (Next->Error != 0) {
            // Read on from there as any listing; a failure again ends it.
            Disown();
            if (::lseek(Fd, static_cast<off_t>(At), SEEK_SET) < 0) Listing.EndAt(errno);
            return TRangedRead::Abandoned;
        }
        if (Own && NoteCalls && Next->Size > 0) NoteCall(Began, ListingWork(Next->Size));
        Ranges[K].reset();
        Current = std::move(Next);
        Taken = 0;
    }
}

TListingRangeRef TRangedListing::Make(size_t K) const {
    auto Range = std::make_shared<TListingRange>();
    Range->From = RangeStart(K, Count);
    Range->To = K + 1 < Count ? RangeStart(K + 1, Count) : UINT64_MAX;
    return Range;
}

void TRangedListing::FinishCurrent(TListing& Listing) {
    At = Current->Next;
    if (Current->AtEnd) Listing.EndAt(0);
    Current.reset();
    Taken = 0;
}

void TRangedListing::Queue(size_t K, const TSharedFd& Shared) {
    const size_t Upto = std::min(Count, K + 1 + RangesAhead);
    std::vector<TListingRangeRef> New;
    for (size_t I = std::max(Queued, K); I < Upto; ++I) {
        TListingRangeRef Range = Make(I);
        Ranges[I] = Range;
        // The one needed now is this thread's, unless a helper took it earlier.
        if (I != K) New.push_back(std::move(Range));
    }
    Queued = std::max(Queued, Upto);
    ReadRangesAhead(Shared, New);
}

}  // namespace SysUtils
