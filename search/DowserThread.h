#pragma once
// TDowserThread: the worker behind every TDowser. It holds the search settings, runs one search
// pass per start on its own thread and raises the search events, with itself as Sender.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/rtl/FileIdentity.h"
#include "platform/rtl/FindErrors.h"
#include "platform/rtl/FindScope.h"
#include "platform/rtl/SharedValue.h"
#include "platform/rtl/Thread.h"
#include "search/DowserApi.h"
#include "search/DowserEvents.h"

namespace Dowser {

class DOWSER_API TDowserThread : public Classes::TThread {
public:
    explicit TDowserThread(bool CreateSuspended);

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // The settings. The component writes them from its thread while a pass may read them: each
    // read sees a whole value. A pass reads InitialDir and SearchSubDirs once at its start,
    // FileMask anew for every directory and each event just before each call.
    System::TSharedValue<std::string> InitialDir;     // start directory of every pass
    System::TSharedValue<std::string> FileMask;       // wildcard pattern of the reported entries
    System::TSharedValue<bool> SearchSubDirs;         // walk the tree below instead of one directory
    System::TSharedValue<TProgressHandler> OnProgress;      // each subdirectory entered
    System::TSharedValue<TMatchFoundHandler> OnMatchFound;  // each matching entry
    // Each directory the pass could not read. While it is assigned (at the start of a pass) the
    // pass's failures go to it alone, not to the process-wide find error sink.
    System::TSharedValue<TSearchErrorHandler> OnError;
    System::TSharedValue<TFoundHandler> OnFound;  // each matching entry, whole, after its OnMatchFound

    // Reports every entry of Dir whose name matches FileMask, "." and ".." included, each under
    // Dir, the mask's own directory part (if any), then its name. False when Dir turned out not
    // to be a directory at all (below the walk's start, a link counts as none).
    bool LocateMatchingFiles(std::string Dir);
    // Walks the names without an extension below Dir, depth first: for each, OnProgress, its
    // matches, then its own subdirectories. Dir itself is followed if it is a symbolic link; below
    // it no link to a directory is entered (no OnProgress, nothing below it; its name is still a
    // match where the mask takes it), and neither is a directory that became a link after it was
    // listed. A link to anything else is walked as a plain file is: OnProgress, nothing found. A
    // directory already on the current path (a bind mount of one above) is not entered again.
    void LocateSubDirs(std::string Dir);

    // Ends the running pass early (any thread): see TDowser::Cancel. Idle, or once the pass's
    // walk is over (its OnComplete runs): does nothing.
    void Cancel();
    // Whether the pass running now, or the last one, was cancelled.
    bool Cancelled() const;

protected:
    // The run: one pass per start, OnComplete after each, parked in between.
    void Execute() override;

private:
    // LocateMatchingFiles for Dir, which ends in a separator: Dir is the buffer the request and
    // each match's path are made in, and is as it was again on return.
    bool MatchingFilesIn(std::string& Dir);
    // True once the pass being walked is cancelled (worker only): checked before each entry is
    // reported and each directory entered.
    bool Cancelling() const { return FCancelStep.load(std::memory_order_relaxed) == FPassStep; }
    // Begins a pass (worker only): takes the step it runs in.
    void BeginPass();
    // Ends the pass's walk (worker only), before its OnComplete: a cancel from then on does nothing.
    void MarkWalkOver();
    // Raises OnError for the failures the enumeration reported since the last call (worker
    // only). They are kept until the walk is back in its own code, so a handler that throws
    // never unwinds through the enumeration.
    void TellErrors() {
        if (!FPendingErrors.empty()) DeliverErrors();
    }
    void DeliverErrors();

    // The pass's reads of the settings it reads over and over (worker only): FileMask for every
    // directory, the events for every entry.
    System::TCachedRead<std::string> MaskRead{FileMask};
    System::TCachedRead<TMatchFoundHandler> MatchRead{OnMatchFound};
    System::TCachedRead<TProgressHandler> ProgressRead{OnProgress};
    System::TCachedRead<TSearchErrorHandler> ErrorRead{OnError};
    System::TCachedRead<TFoundHandler> FoundRead{OnFound};
    TFoundEntry FFound;  // the entry OnFound is given, its buffers reused (worker only)

    // The failures waiting for TellErrors, and those told in this pass: a walk enumerates each
    // directory twice (its matches, then its subdirectories) and says it once (worker only).
    std::vector<SysUtils::TFindError> FPendingErrors;
    std::unordered_set<std::string> FToldErrors;  // the failure's kind, then the directory

    // The directories from the start of the walk down to the one being walked, and how deep
    // the walk is (worker only).
    std::vector<SysUtils::TFileIdentity> FWalkPath;
    int FWalkDepth = 0;

    // A cancel names the run step (the pass) it was meant for, so one that comes as a pass ends
    // never reaches the next. FCancelLock orders a cancel against the start of a pass.
    std::mutex FCancelLock;
    std::atomic<uint64_t> FCancelStep{0};  // the step last cancelled; 0: none
    std::atomic<uint64_t> FWalkedStep{0};  // the step whose walk is over; 0: none
    uint64_t FPassStep = ~uint64_t{0};      // the step of the pass being walked (worker only)
    // Ends the enumeration's own waits (for a read-ahead helper) when the pass is cancelled;
    // the worker's enumerations are scoped to it for the whole run.
    SysUtils::TFindCancel FFindCancel;
};

}  // namespace Dowser
