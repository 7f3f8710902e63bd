#pragma once
// The walks the helpers read for: each walk's places in the queue, what it asked them to read and
// stat, whether it trusts what they prepare, and how its file system makes them wait. Every call
// is made under the pool's lock. Internal to the read-ahead.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/find/WaitingSignal.h"
#include "platform/rtl/find/readahead/ReadForWalk.h"

namespace SysUtils {

// One walk. Trust, once given, stays: Trusts only goes from false to true, and with it every
// Latest after.
struct TServedWalk {
    std::string Root;      // the walk's first three bytes of a place
    std::string PastRoot;  // the first place past all of the walk's
    size_t Starts = 0;     // directories it read without a node, each the start of places below
    bool Trusts = false;   // it takes what is prepared without a look of its own
    bool Waits = false;    // it waits on its file system (and trusts the helpers)
    std::shared_ptr<const TFilter> Latest;  // what the helpers read and stat for it now; null before its first
    // How the helpers' opens for it wait. A walk that trusts the helpers takes what is prepared
    // without a call of its own, so only theirs show that its file system waits (a cold disk),
    // and that more of them are worth it.
    TWaitingSignal Opens;
    std::chrono::nanoseconds Wait{0};  // Opens' typical wait, once most of them waited

    // Whether it waits on its file system, as its own calls or the helpers' opens show: more
    // helpers than the cores give read for it.
    bool Slow() const { return Waits || Wait.count() != 0; }
    // The place of one more directory the walk read without a node, before every place it had so
    // far (it enters what lies below that one first); false when there is none left.
    bool NewStart(std::string& Start);
    // Makes Filter what the helpers follow for it, trusting where the walk trusts already.
    void Follow(std::shared_ptr<const TFilter> Filter);
    // From now on the helpers stat the entries Also matches (once it has a filter).
    void StatAlso(const TMaskMatcher& Also);
    // It trusts the helpers from now on; Waiting: because it waits on its file system.
    void Trust(bool Waiting);
    // Notes how long a helper's open for it waited (zero: it did not). True once that makes Wait
    // known, which happens once: more helpers make each one's opens wait longer where the cores
    // are few, which would call for more again.
    bool NoteOpen(std::chrono::nanoseconds Waited);
};

// The walks by id.
class TServedWalks {
public:
    // A new walk's id (never zero), with its places.
    TWalkId Add();
    TServedWalk* Find(TWalkId Id);  // null where it ended (or never began)
    const TServedWalk* Find(TWalkId Id) const;
    bool Has(TWalkId Id) const { return Walks.count(Id) != 0; }
    void Remove(TWalkId Id) { Walks.erase(Id); }
    // Whether any walk waits on its file system.
    bool AnyWaits() const;
    // Whether any walk is Slow.
    bool AnySlow() const;

private:
    std::unordered_map<TWalkId, TServedWalk> Walks;  // every walk begun and not ended
    TWalkId Last = 0;                                // the last id given
};

}  // namespace SysUtils
