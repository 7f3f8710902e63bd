#pragma once
// TSharedValue: a setting that one thread may write while another reads it.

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
    }

private:
    mutable std::mutex Lock;
    T Value{};
};

}  // namespace System
