#pragma once
// What one thread keeps between its enumerations: those it has open, the listing it read last,
// its walk's claim on the helpers, and how the file system answers its calls. Internal to the
// enumeration.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/Wildcard.h"
#include "platform/rtl/find/Cursor.h"
#include "platform/rtl/find/DescriptorBudget.h"
#include "platform/rtl/find/Entries.h"
#include "platform/rtl/find/WaitingSignal.h"

namespace SysUtils {

// The enumerations open on one thread, newest last. Only that thread looks them up; the lock is
// there for a record that was moved to another thread and is closed there.
struct TOpenDirs {
    std::recursive_mutex Lock;  // an open may reach a directory above again, which looks them up too
    std::vector<TFindState*> States;

    void Add(TFindState* S);
    // True when no enumeration is left open on the list.
    bool Remove(TFindState* S);
    // The newest open enumeration of a directory above the directory Dir, or null; with Held,
    // only one that holds its descriptor. Called with Lock held.
    TFindState* Above(const std::string& Dir, bool Held = false) const {
        for (size_t I = States.size(); I-- > 0;) {
            TFindState* S = States[I];
            if (S->Dir.size() < Dir.size() && Dir.compare(0, S->Dir.size(), S->Dir) == 0 && (!Held || (!S->Released && S->Fd >= 0)))
                return S;
        }
        return nullptr;
    }
};

// What one thread keeps between its enumerations.
struct TThreadState {
    std::shared_ptr<TOpenDirs> OpenDirs = std::make_shared<TOpenDirs>();
    std::unique_ptr<TFindState> Kept;  // the directory enumerated completely last, still open
    std::optional<TMaskMatcher> AnyFileMask;  // the mask of the last request for every kind of entry
    std::optional<TEntryFilter> WalkDirs;  // what the walk under way asks for where it looks for subdirectories
    TWalkId Walk = 0;  // the read-ahead helpers' work for the walk under way on this thread
    // Whether the walk under way asked for helpers and got none (under a small descriptor limit),
    // and whether it was waiting on its file system then: it asks again only once it is. Asking
    // takes the helpers' lock, which a thousand walks would otherwise take at every directory.
    bool AskedForHelpers = false, AskedWaiting = false;
    uint64_t GiveBackSeen = 0;  // the helpers' last request to give descriptors back that was seen
    int FindCalls = 0;  // how deep this thread is in FindFirst and FindClose (see TInFindCall)
    TWaitingSignal Calls;  // how the file system answers this thread's own calls
    bool Trusting = false;  // the walk under way takes what the helpers prepared without a look
    bool SeenWaiting = false;  // the walk under way was seen waiting on its file system
    long VoluntarySwitches = 0;  // as the thread's usage told last (see GaveCoreAway)

    bool Waits() const { return Calls.Waits(); }  // the file system makes this thread wait
    // Whether the walk under way takes what the helpers prepared as it is. Not in a process that
    // ran short of descriptors: there what the helpers hold is given back and directories are
    // reached again by path, and the walk checks what it takes.
    bool Trusts() const { return Trusting && !RanShortOfDescriptors(); }
    // How long a helper is worth waiting for, rather than reading a directory here: what a helper
    // reading one for a walk that waits takes, an open, a few reads and the stats of what it holds.
    // (A walk that trusts them only because its callers change no tree has no wait to go by.)
    std::chrono::nanoseconds Patience() const { return Trusts() && SeenWaiting ? 32 * Calls.Typical() : std::chrono::nanoseconds(0); }

    ~TThreadState() { EndWalk(Walk); }
};

// This thread's state; null once it is gone (a record destroyed after it, at the thread's exit).
TThreadState* ThisThread();

// Whether code run between this thread's walk's calls may change the trees it walks: its scope's
// say where it gives one, else the process's (SetCallersChangeTrees).
bool CallersMayChangeTrees();

// Counts this thread among those inside FindFirst or FindClose while it lives (see
// ThreadsInFindCalls in ThreadState.cpp).
class TInFindCall {
public:
    explicit TInFindCall(TThreadState* T);
    ~TInFindCall();
    TInFindCall(const TInFindCall&) = delete;
    TInFindCall& operator=(const TInFindCall&) = delete;

private:
    TThreadState* T;
};

// Whether threads other than T's have enumerations open or are inside FindFirst or FindClose:
// they will let go of descriptors or take their turn.
bool OtherThreadsEnumerate(const TThreadState& T);

}  // namespace SysUtils
