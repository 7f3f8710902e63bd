#include "platform/rtl/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/rtl/Exception.h"
#include "platform/rtl/MainThreadQueue.h"
#include "platform/rtl/MetaClass.h"
#include "platform/rtl/ThreadPlacement.h"

namespace Classes {

namespace {

// Thrown out of Suspend when a parked thread is released; caught by the thread's own entry, so
// the release runs no more of Execute and raises no event. Deliberately not a std::exception.
struct TReleased {};

}  // namespace

// What the thread, its owner and a posted end-of-run event share. Held by a shared pointer so
// that an event still queued when the object is gone finds it marked orphaned.
struct TThread::TControl {
    enum class TState { Created, Running, Parked, Ended };

    std::mutex Lock;
    std::condition_variable Changed;
    TState State = TState::Created;
    bool Released = false;     // a parked thread is being released: end without an event
    bool Finished = false;     // the thread's entry has done everything but return
    bool EventPosted = false;  // the end-of-run event is in the main-thread queue
    bool EventTaken = false;   // ... and has been taken out of it (delivered or dropped)
    bool Orphaned = false;     // the object is gone: a late event does nothing
    uint64_t Step = 0;         // the run step running or run last; counted by Resume
    std::thread::id WorkerId;
    std::exception_ptr Fatal;
    std::atomic<bool> Terminated{false};
    TThread* Owner = nullptr;
};

TThread::TThread(bool CreateSuspended) : Control(std::make_shared<TControl>()) {
    if (!CreateSuspended)
        throw SysUtils::Exception("TThread must be created suspended and started with Resume once constructed");
    Control->Owner = this;
}

TThread::~TThread() { EndThread(); }

void TThread::operator delete(TThread* Thread, std::destroying_delete_t) {
    // The thread ends before any destructor runs, so Execute never sees a half-destroyed object.
    Thread->EndThread();
    void* Block = dynamic_cast<void*>(Thread);
    Thread->~TThread();
    ::operator delete(Block);
}

void* TThread::operator new(std::size_t Size) { return ::operator new(Size); }

void TThread::operator delete(void* Block) { ::operator delete(Block); }

const System::TMetaClass& TThread::StaticClass() {
    static const System::TMetaClass Info("TThread", &System::TObject::StaticClass(), nullptr);
    return Info;
}

const System::TMetaClass& TThread::ClassType() const { return StaticClass(); }

void TThread::Run() {
    TControl& C = *Control;
    {
        std::unique_lock Guard(C.Lock);
        C.WorkerId = std::this_thread::get_id();
        C.Changed.wait(Guard, [&] { return C.State != TControl::TState::Created || C.Released; });
        if (C.State == TControl::TState::Created) return;  // released without ever running
    }
    try {
        Execute();
    } catch (const TReleased&) {
        return;
    } catch (...) {
        std::lock_guard Guard(C.Lock);
        C.Fatal = std::current_exception();
    }
    {
        std::lock_guard Guard(C.Lock);
        C.State = TControl::TState::Ended;
    }
    try {
        DoTerminate();
    } catch (...) {
        std::lock_guard Guard(C.Lock);
        if (!C.Fatal) C.Fatal = std::current_exception();
    }
    {
        std::lock_guard Guard(C.Lock);
        C.Finished = true;
    }
    C.Changed.notify_all();
    SignalMainThread();
}

void TThread::DoTerminate() {
    std::shared_ptr<TControl> C = Control;
    {
        std::lock_guard Guard(C->Lock);
        C->EventPosted = true;
    }
    QueueOnMainThread([C] {
        TThread* Sender;
        TNotifyHandler Handler;
        {
            std::lock_guard Guard(C->Lock);
            if (C->EventTaken || C->Orphaned) return;
            C->EventTaken = true;
            Sender = C->Owner;
            Handler = Sender->FOnTerminate.Get();
        }
        if (Handler.Assigned()) Handler(Sender);
    });
}

bool TThread::Resume() {
    TControl& C = *Control;
    {
        std::lock_guard Guard(C.Lock);
        if (C.Released) return false;
        if (C.State != TControl::TState::Created && C.State != TControl::TState::Parked) return false;
        if (C.State == TControl::TState::Created) {
            // The operating-system thread starts here, at the first start: a thread object that
            // is never started costs no thread. It finds the state Running once it has the lock.
            try {
                Handle = std::thread([this, From = CurrentCore()] {
                    LeaveCreatorsCore(From, 1);
                    Run();
                });
            } catch (const std::system_error& E) {
                throw SysUtils::Exception(std::string("cannot start a thread: ") + E.code().message());
            }
        }
        C.State = TControl::TState::Running;
        ++C.Step;
    }
    C.Changed.notify_all();
    return true;
}

uint64_t TThread::CurrentStep() const {
    std::lock_guard Guard(Control->Lock);
    return Control->Step;
}

bool TThread::MarkRunningStep(std::atomic<uint64_t>& Mark) const {
    std::lock_guard Guard(Control->Lock);
    if (Control->State != TControl::TState::Running) return false;
    Mark.store(Control->Step, std::memory_order_release);
    return true;
}

void TThread::Suspend() {
    TControl& C = *Control;
    std::unique_lock Guard(C.Lock);
    if (std::this_thread::get_id() != C.WorkerId)
        throw SysUtils::Exception("TThread::Suspend must be called by the thread on itself");
    // Parked from here on: a Resume from now on, even one that comes before the wait below
    // begins, finds the state Parked and wakes us.
    C.State = TControl::TState::Parked;
    Guard.unlock();
    // A release waiting on another thread must see the thread park.
    C.Changed.notify_all();
    SignalMainThread();
    Guard.lock();
    C.Changed.wait(Guard, [&] { return C.State != TControl::TState::Parked || C.Released; });
    if (C.State == TControl::TState::Parked) throw TReleased{};
}

void TThread::Terminate() { Control->Terminated.store(true, std::memory_order_release); }

bool TThread::Terminated() const { return Control->Terminated.load(std::memory_order_acquire); }

void TThread::WaitFor() {
    TControl& C = *Control;
    {
        std::lock_guard Guard(C.Lock);
        if (std::this_thread::get_id() == C.WorkerId) throw SysUtils::Exception("A thread cannot wait for itself");
    }
    if (!IsMainThread()) {
        std::unique_lock Guard(C.Lock);
        C.Changed.wait(Guard, [&] { return C.Finished; });
        return;
    }
    for (;;) {
        {
            std::lock_guard Guard(C.Lock);
            if (C.Finished && (!C.EventPosted || C.EventTaken)) return;
        }
        // Woken by the event's post and by the thread's finish; the timeout is only a backstop.
        CheckSynchronize(1000);
    }
}

bool TThread::WaitWhileRunning(unsigned Milliseconds) {
    TControl& C = *Control;
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    const bool Main = IsMainThread();
    // Checked under C.Lock.
    auto Stopped = [&] {
        if (C.State == TControl::TState::Created || C.State == TControl::TState::Parked) return true;
        return C.Finished && (!Main || !C.EventPosted || C.EventTaken);
    };
    {
        std::lock_guard Guard(C.Lock);
        if (Stopped()) return true;
        if (std::this_thread::get_id() == C.WorkerId) throw SysUtils::Exception("A thread cannot wait for itself");
    }
    if (!Main) {
        std::unique_lock Guard(C.Lock);
        return C.Changed.wait_until(Guard, End, Stopped);
    }
    for (;;) {
        const auto Now = std::chrono::steady_clock::now();
        {
            std::lock_guard Guard(C.Lock);
            if (Stopped()) return true;
        }
        if (Now >= End) return false;
        // Woken by every post, by the thread parking and by its finish.
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(End - Now).count();
        CheckSynchronize(static_cast<int>(std::min<int64_t>(Left, 1000)));
    }
}

bool TThread::Suspended() const {
    std::lock_guard Guard(Control->Lock);
    return Control->State == TControl::TState::Created || Control->State == TControl::TState::Parked;
}

bool TThread::Finished() const {
    std::lock_guard Guard(Control->Lock);
    return Control->State == TControl::TState::Ended;
}

bool TThread::Running() const {
    std::lock_guard Guard(Control->Lock);
    return Control->State == TControl::TState::Running;
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard Guard(Control->Lock);
    return Control->Fatal;
}

TNotifyEvent TThread::GetOnTerminate() const { return FOnTerminate.Get().MethodPointer(); }

void TThread::SetOnTerminate(TNotifyEvent Handler) { FOnTerminate.Set(Handler); }

void TThread::SetOnTerminate(std::function<void(System::TObject*)> Handler) { FOnTerminate.Set(std::move(Handler)); }

TNotifyHandler TThread::OnTerminateHandler() const { return FOnTerminate.Get(); }

void TThread::EndThread() noexcept {
    TControl& C = *Control;
    {
        // Never started: there is no thread to end, and none can start any more.
        std::lock_guard Guard(C.Lock);
        if (!Handle.joinable()) {
            C.Released = true;
            C.Orphaned = true;
            return;
        }
    }
    Terminate();
    // A running thread may still park: its last look at Terminated can come just before the
    // request. So wait for either end, and release it quietly if it parks.
    auto IsParked = [&] { return C.State == TControl::TState::Created || C.State == TControl::TState::Parked; };
    const bool Main = IsMainThread();
    for (;;) {
        {
            std::unique_lock Guard(C.Lock);
            if (!Main) C.Changed.wait(Guard, [&] { return IsParked() || C.Finished; });
            if (IsParked()) {
                C.Released = true;
                Guard.unlock();
                C.Changed.notify_all();
                break;
            }
            if (C.Finished && (!Main || !C.EventPosted || C.EventTaken)) break;
        }
        // Woken by the event's post, by the thread's finish and by its parking. A release cannot
        // throw: what a call run here throws (the end-of-run event's handler, say) is posted
        // again, to come out of the next servicing of the queue, where it would have come from
        // had the call run there.
        try {
            CheckSynchronize(1000);
        } catch (...) {
            QueueOnMainThread([Error = std::current_exception()] { std::rethrow_exception(Error); });
        }
    }
    Handle.join();
    std::lock_guard Guard(C.Lock);
    C.Orphaned = true;
}

}  // namespace Classes
