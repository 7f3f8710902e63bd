#include "platform/rtl/find/PreparedIndex.h"

#include <utility>

namespace SysUtils {

void TPreparedIndex::Take(TPreparedDir& P) {
    Stats = std::move(P.Stats);
    StatPos = 0;
    MatchMask = std::move(P.MatchMask);
    WalkMask = std::move(P.WalkMask);
    Matching = std::move(P.Matching);
    Walked = std::move(P.Walked);
    // The first of what the requests read next, written on a helper's core: on its way here
    // while the request gets going (so are the prefetches in Use).
    if (!Matching.empty()) __builtin_prefetch(Matching.data());
    if (!Walked.empty()) __builtin_prefetch(Walked.data());
    if (!Stats.empty()) __builtin_prefetch(Stats.data());
}

void TPreparedIndex::GiveBack(TPreparedDir& Done) {
    Done.Stats = std::move(Stats);
    Done.Matching = std::move(Matching);
    Done.Walked = std::move(Walked);
}

void TPreparedIndex::Forget() {
    MatchMask.reset();
    WalkMask.reset();
    Index = nullptr;
    Stats.clear();
    StatPos = 0;
}

void TPreparedIndex::Use(const TMaskMatcher& Mask, const TListing& Listing) {
    Unuse();
    if (MatchMask && *MatchMask == Mask) Index = &Matching;
    else if (WalkMask && *WalkMask == Mask) Index = &Walked;
    // A helper wrote these records on its own core: asked for all at once, they come over
    // side by side rather than one after the other as the request gets to each.
    if (Index)
        for (size_t I = 0; I < Index->size() && I < 16; ++I) __builtin_prefetch(Listing.At((*Index)[I]));
}

}  // namespace SysUtils
