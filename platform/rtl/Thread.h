#pragma once
// TThread: an object with an operating-system thread of its own that runs Execute.
//
// The thread is parked from construction until the first Resume, which starts its operating-system
// thread (an object never started costs none). Execute may park
// the thread again with Suspend; the next Resume wakes it. When Execute returns (or throws) the
// run has ended and the end-of-run event, OnTerminate, is delivered on the main thread through
// the main-thread queue.
//
// Release (delete) is part of the contract and happens before the object is torn down, so a
// run never outlives the fields it reads:
//   - a parked thread (never started, or parked in Suspend) ends quietly: no event, no further
//     code of Execute runs; Suspend unwinds with an internal signal that Execute must let pass
//     (a catch (...) in Execute has to rethrow);
//   - a running thread is asked to terminate and waited for; on the main thread the wait keeps
//     servicing the main-thread queue, so the end-of-run event runs before delete returns (an
//     exception from a call run there is posted again, and comes out of the next servicing of
//     the queue instead of out of delete). If
//     it parks instead of ending (it last looked at Terminated just before the request), it is
//     ended quietly as a parked one.
// A thread must not release itself (delete it from its own Execute or from a handler it calls).
// Create threads with new and release them with delete (directly or through a smart pointer).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include "platform/rtl/NotifyEvent.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/SharedValue.h"

namespace Classes {

class TThread : public System::TObject {
public:
    // Creates the thread parked. Only CreateSuspended = true is supported: a thread cannot run
    // Execute before the derived class is constructed, so the creator starts it with Resume.
    explicit TThread(bool CreateSuspended);
    ~TThread() override;

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // Starts one run step: the first call starts the operating-system thread, which runs
    // Execute; a later one wakes a thread parked in Suspend. Ignored while the thread runs (from
    // any thread, itself included) and after the run has ended; an ignored start is not
    // remembered. True when this call started a step. Throws SysUtils::Exception, saying why,
    // when the system cannot start a thread (the object stays as it was, never started).
    bool Resume();
    // Requests termination. Execute decides when to look (Terminated); nothing is interrupted.
    void Terminate();
    bool Terminated() const;

    // Waits until the run has ended. On the main thread it keeps servicing the main-thread
    // queue and returns after the end-of-run event ran. A thread parked for good never ends,
    // so waiting for one that is not asked to go on blocks; a thread cannot wait for itself.
    void WaitFor();

    // Waits up to Milliseconds until no run step runs: the thread is parked, or its run has
    // ended (on the main thread, and its end-of-run event has run). On the main thread it keeps
    // servicing the main-thread queue meanwhile. True at once when no step runs; false on
    // time-out. A thread cannot wait for itself.
    bool WaitWhileRunning(unsigned Milliseconds);

    // True while the thread is parked: created and not yet started, or parked in Suspend.
    bool Suspended() const;
    // True once the run has ended.
    bool Finished() const;
    // True while a run step runs: started, and neither parked again nor ended.
    bool Running() const;
    // The exception that escaped Execute and ended the run, or null.
    std::exception_ptr FatalException() const;

    // The end-of-run event, called with the thread as Sender on the main thread. A callable
    // takes the place of a method pointer (which then reads unassigned), and the other way round.
    TNotifyEvent GetOnTerminate() const;
    void SetOnTerminate(TNotifyEvent Handler);
    void SetOnTerminate(std::function<void(System::TObject*)> Handler);
    // The end-of-run event's handler, whichever kind it is.
    TNotifyHandler OnTerminateHandler() const;

    // Release: ends or waits for the thread, then destroys the object (see above).
    static void operator delete(TThread* Thread, std::destroying_delete_t);
    // The plain allocation that release pairs with; the plain delete is used only when a
    // constructor throws inside new.
    // (Both are out of line: inline, they make the compiler misjudge release as a mismatch.)
    static void* operator new(std::size_t Size);
    static void operator delete(void* Block);

protected:
    // Runs on the thread when the run has ended; posts the end-of-run event to the main thread.
    virtual void DoTerminate();
    // The run, on the thread itself.
    virtual void Execute() = 0;
    // Called by the running thread on itself: parks until the next Resume. Unwinds instead of
    // returning when the thread is released while parked.
    void Suspend();
    // The number of the run step running now, or of the last one (the first is 1; 0 before it).
    uint64_t CurrentStep() const;
    // Stores the running step's number in Mark if a step runs, under the lock that starts and
    // parks steps, so a mark never lands on a step that has already parked. True if one ran.
    bool MarkRunningStep(std::atomic<uint64_t>& Mark) const;

private:
    struct TControl;
    void Run();
    // Ends the thread as release does: quietly when parked, else waits for the run's end.
    void EndThread() noexcept;

    std::shared_ptr<TControl> Control;
    System::TSharedValue<TNotifyHandler> FOnTerminate;
    std::thread Handle;
};

}  // namespace Classes
