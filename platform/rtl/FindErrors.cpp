#include "platform/rtl/FindErrors.h"

#include "platform/rtl/find/ThreadContext.h"

#include <memory>
#include <mutex>
#include <utility>

namespace SysUtils {

namespace {

// Read by every enumerating thread, set rarely: each report takes a reference to the current sink,
// so a sink replaced meanwhile finishes the call it is in.
std::mutex SinkLock;
std::shared_ptr<const TFindErrorSink> CurrentSink;

}  // namespace

TFindErrorSink SetFindErrorSink(TFindErrorSink Sink) {
    auto New = Sink ? std::make_shared<const TFindErrorSink>(std::move(Sink)) : nullptr;
    std::lock_guard G(SinkLock);
    auto Old = std::exchange(CurrentSink, std::move(New));
    return Old ? *Old : TFindErrorSink();
}

void ReportFindError(const TFindError& Error) {
    // A walk cancelled is ending: what it could not finish reading is no failure of the tree.
    if (FindCancelled()) return;
    if (const TFindErrorSink* Scoped = ThisThreadSink()) {
        (*Scoped)(Error);
        return;
    }
    std::shared_ptr<const TFindErrorSink> Sink;
    {
        std::lock_guard G(SinkLock);
        Sink = CurrentSink;
    }
    if (Sink) (*Sink)(Error);
}

}  // namespace SysUtils
