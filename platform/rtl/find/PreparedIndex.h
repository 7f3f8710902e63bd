#pragma once
// What a helper prepared of a directory beside its records (see TPreparedDir), as the cursor
// that took it uses it: the stats the helper made, and the records whose names the walk's masks
// match, so that a request with one of those masks looks at its own records only. Internal to
// the enumeration.
//
// Both are by offset, ascending, and a request looks at the records in listing order: StatPos
// and IndexPos only move on within a request, and go back to the start with the next one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/Wildcard.h"
#include "platform/rtl/find/Listing.h"

namespace SysUtils {

class TPreparedIndex {
public:
    // Takes the stats and the records matched from what a helper prepared.
    void Take(TPreparedDir& P);
    // Hands them back into Done, for the helpers to release.
    void GiveBack(TPreparedDir& Done);
    // Forgets them: they are offsets in a listing that was replaced.
    void Forget();

    // The stat the helper made of the entry whose record is at Offset, if it made one.
    const TEntryStat* StatAt(size_t Offset) {
        while (StatPos < Stats.size() && Stats[StatPos].Offset < Offset) ++StatPos;
        return StatPos < Stats.size() && Stats[StatPos].Offset == Offset ? &Stats[StatPos] : nullptr;
    }
    // Begins a request: its stats are looked up from the start again.
    void Rewind() { StatPos = 0; }

    // Begins a request with Mask over Listing (whole, looked at from its start): it looks at the
    // records of one of the walk's masks only, where Mask is one of them.
    void Use(const TMaskMatcher& Mask, const TListing& Listing);
    // Ends that: the request looks at every record.
    void Unuse() {
        Index = nullptr;
        IndexPos = 0;
    }
    // Whether the request under way looks at the records of one mask only.
    bool Indexing() const { return Index != nullptr; }
    // The offset of the next record the request looks at, or NoEntry after the last (and the
    // request then looks at no other).
    size_t Next() {
        if (IndexPos < Index->size()) return (*Index)[IndexPos++];
        Index = nullptr;
        return NoEntry;
    }

private:
    std::vector<TEntryStat> Stats;  // stats a helper made of entries of the listing, by offset
    size_t StatPos = 0;             // the first of Stats not behind the record looked at
    std::optional<TMaskMatcher> MatchMask, WalkMask;  // the walk's masks of its matches and of its subdirectories, where known
    std::vector<uint32_t> Matching, Walked;           // the records each of those masks matches, by offset
    const std::vector<uint32_t>* Index = nullptr;     // one of the two, for a request with its mask; null: every record
    size_t IndexPos = 0;                              // the next of Index the request looks at
};

}  // namespace SysUtils
