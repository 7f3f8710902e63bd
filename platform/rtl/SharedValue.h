#pragma once
// TSharedValue: a setting that one thread may write while another reads it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace System {

// Every read returns a whole value that some write stored (never a torn mix), and a read made
// after a write has returned sees that write. Values are copied in and out under a small lock,
// so a reader keeps its copy however the setting changes afterwards.
template <class T>
class TSharedValue {
public:
    TSharedValue() = default;
    explicit TSharedValue(T Initial) : Value(std::move(Initial)) {}
    TSharedValue(const TSharedValue&) = delete;
    TSharedValue& operator=(const TSharedValue&) = delete;

    T Get() const {
        std::lock_guard Guard(Lock);
        return Value;
    }
    void Set(T NewValue) {
        std::lock_guard Guard(Lock);
        // The old value is released outside the lock.
        std::swap(Value, NewValue);
        Writes.fetch_add(1, std::memory_order_release);
    }

private:
    template <class>
    friend class TCachedRead;

    mutable std::mutex Lock;
    T Value{};
    std::atomic<uint64_t> Writes{0};  // changed under Lock, read without it
};

// One thread's copy of a TSharedValue, copied again only where a write has happened since: while
// the setting stands still a read costs one load, not the lock (a walk reads its handler for
// every match). It sees what a TSharedValue::Get at the same moment would.
template <class T>
class TCachedRead {
public:
    explicit TCachedRead(const TSharedValue<T>& Source) : Source(Source) {}

    // The value now; the reference holds until the next Get.
    const T& Get() {
        if (Source.Writes.load(std::memory_order_acquire) != Seen) {
            std::lock_guard Guard(Source.Lock);
            Value = Source.Value;
            Seen = Source.Writes.load(std::memory_order_relaxed);
        }
        return Value;
    }

private:
    const TSharedValue<T>& Source;
    uint64_t Seen = ~uint64_t{0};  // no write count: the first Get copies
    T Value{};
};

}  // namespace System
