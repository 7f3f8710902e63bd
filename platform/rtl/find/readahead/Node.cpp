#include "platform/rtl/find/readahead/Node.h"

#include "platform/rtl/find/readahead/Counts.h"

namespace SysUtils {

// Helpers waiting for room are woken by the walk's next take, or by what it queues next.
TReadAheadNode::~TReadAheadNode() {
    if (State.load(std::memory_order_acquire) == TNodeState::Ready) {
        CountDown(ReadyBytes, Data.Listing.Size());
        CountDown(Ahead, 1);
    }
}

}  // namespace SysUtils
