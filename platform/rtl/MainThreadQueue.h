#pragma once
// The main-thread queue: calls posted from any thread, run on the main thread when it services
// the queue (CheckSynchronize, the application's message pump, the modal loop, TThread::WaitFor).

#include <functional>

namespace Classes {

// True on the main thread: the thread that started the process (the one that initialised the
// runtime's statics).
bool IsMainThread();

// Posts a call to run on the main thread and returns at once. Calls run in the order posted.
void QueueOnMainThread(std::function<void()> Call);

// Runs every call posted so far; main thread only. When nothing is pending it first waits up to
// TimeoutMs for a post. Returns true when it ran anything. An exception from a call propagates
// to the caller after that call; the calls behind it stay queued.
bool CheckSynchronize(int TimeoutMs = 0);

// Called after every post, on the posting thread, so that an event loop sleeping elsewhere
// (the window toolkit's) wakes and services the queue. Returns the previous hook.
using TWakeMainThread = void (*)();
TWakeMainThread SetWakeMainThread(TWakeMainThread Hook);

// Sets the function called, on the posting thread, whenever work is posted to the queue (and
// whenever the main thread is woken without a post), so that a program whose main thread runs
// another event loop learns that it should call CheckSynchronize: the function writes to a pipe
// or an eventfd that loop polls, say. It must not block or service the queue itself; empty for
// none (the default). Returns the one set before. Called beside the hook above, not instead.
std::function<void()> SetMainThreadWakeup(std::function<void()> Wakeup);

// Wakes the main thread as a post would (a waiting CheckSynchronize returns, the hook is
// called) without posting anything: for a waiter whose condition changed outside the queue,
// such as a thread that has finished.
void SignalMainThread();

}  // namespace Classes
