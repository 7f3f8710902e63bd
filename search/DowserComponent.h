#pragma once
// TDowser: the non-visual file-search component. It owns one worker (TDowserThread) from its
// construction to its destruction; every property reads or writes the worker's setting.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/rtl/Component.h"
#include "platform/rtl/NotifyEvent.h"
#include "search/DowserApi.h"
#include "search/DowserEvents.h"

namespace Dowser {

class TDowserThread;

class DOWSER_API TDowser : public Classes::TComponent {
public:
    // Creates the component and its idle worker, whose operating-system thread starts at the
    // first Execute.
    explicit TDowser(Classes::TComponent* AOwner);
    // Requests the worker's termination and releases it: a running pass finishes first, with
    // the main-thread queue serviced meanwhile; an idle worker ends without an event. What the
    // main-thread OnComplete throws meanwhile comes out of the next servicing of the queue.
    ~TDowser() override;

    // Published: FileMask, InitialDir, OnComplete, OnMatchFound, OnProgress, SearchSubDirectories.
    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // Starts one pass on an idle worker. Does nothing while a pass runs, and nothing once the
    // worker's run has ended (Ended): after a first Execute without InitialDir or FileMask, or
    // after a handler threw. The first one starts the worker's thread; where the system cannot
    // start one it throws SysUtils::Exception naming the component and the cause.
    void Execute();
    // True once the worker's run has ended for good; the component can still be read, written
    // and destroyed.
    bool Ended() const;
    // The exception a handler threw that ended the worker's run, or null.
    std::exception_ptr FatalException() const;

    // Ends the running pass early, from any thread: at the next entry it would report or the next
    // directory it would enter, and a wait inside the enumeration (a slow share) ends too. The
    // pass then completes as any does: OnComplete once on the worker thread, and no event of the
    // pass after it. While idle it does nothing (the next pass is not cancelled), nor once the
    // pass has walked everything (during its OnComplete): that pass is whole, not cancelled.
    void Cancel();
    // Whether the last pass (the running one, if any) was cancelled before its walk was over.
    bool Cancelled() const;
    // True while a pass runs: from the Execute that starts it until its OnComplete on the worker
    // has returned.
    bool Busy() const;
    // Waits up to Milliseconds until no pass runs; true at once when idle, false on time-out. On
    // the main thread it services the main-thread queue meanwhile, so handlers that post there
    // cannot deadlock it, and once the worker's run has ended it returns after the main-thread
    // OnComplete has run. Not from the component's own handlers (it throws there).
    bool WaitForIdle(unsigned Milliseconds);

    std::string GetFileMask() const;
    void SetFileMask(const std::string& Value);
    std::string GetInitialDir() const;
    void SetInitialDir(const std::string& Value);
    // OnComplete is the worker's end-of-run event: after each pass on the worker thread, and
    // once more on the main thread when the worker's run ends.
    Classes::TNotifyEvent GetOnComplete() const;
    void SetOnComplete(Classes::TNotifyEvent Value);
    TMatchFoundEvent GetOnMatchFound() const;
    void SetOnMatchFound(TMatchFoundEvent Value);
    TProgressEvent GetOnProgress() const;
    void SetOnProgress(TProgressEvent Value);
    bool GetSearchSubDirs() const;
    void SetSearchSubDirs(bool Value);

    // Any callable as a handler (a lambda with captures, a std::function): it takes the place of
    // the bound method, whose published property then reads unassigned (a form file stores no
    // callable), and a bound method set later takes its place. An empty one clears the event.
    void SetOnComplete(std::function<void(System::TObject* Sender)> Handler);
    void SetOnMatchFound(std::function<void(System::TObject* Sender, int32_t Time, int32_t Size, int32_t Attr,
                                            const std::string& FileName)> Handler);
    void SetOnProgress(std::function<void(System::TObject* Sender, const std::string& SearchDir,
                                          const std::string& SearchMask)> Handler);

    // Raised for each matching entry right after its OnMatchFound, on the worker thread, with
    // the whole entry (64-bit size, time to the nanosecond, st_mode). Not published.
    TFoundEvent GetOnFound() const;
    void SetOnFound(TFoundEvent Value);
    void SetOnFound(std::function<void(System::TObject* Sender, const TFoundEntry& Entry)> Handler);

    // Raised on the worker thread for each directory the pass could not read (once a pass), with
    // the worker as Sender. While it is assigned, the pass's failures go to it alone: the
    // process-wide find error sink, whatever another part of the program set there, hears none
    // of them, and keeps hearing them while it is unassigned. Not published.
    TSearchErrorEvent GetOnError() const;
    void SetOnError(TSearchErrorEvent Value);
    void SetOnError(std::function<void(System::TObject* Sender, const std::string& Dir, int Error,
                                       TSearchFailure What)> Handler);

private:
    TDowserThread* FThread;
};

}  // namespace Dowser
