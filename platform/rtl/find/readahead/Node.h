#pragma once
// A directory the helpers know of, queued, being read or read, and what a helper prepared of it.
// The walk holds every node it may still enter from the directory above; a node it lets go of
// unentered is never read, or its result is dropped. Internal to the read-ahead.

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/FindReadAhead.h"

namespace SysUtils {

// A node's state: Queued -> Reading (a helper, or the walk reading it as one) -> Ready or Failed,
// Ready -> Taken by the walk; the walk takes a node back as Claimed from Queued or Reading. A
// node made for a directory the walk read itself starts as Taken.
enum class TNodeState : uint32_t {
    Queued,   // waiting for a helper
    Reading,  // a helper is at it
    Ready,    // prepared, waiting for the walk
    Failed,   // a helper could not prepare it: the walk reads it itself
    Claimed,  // the walk came first and reads it itself
    Taken,    // the walk took what was prepared
};

struct TReadAheadNode : std::enable_shared_from_this<TReadAheadNode> {
    std::atomic<TNodeState> State{TNodeState::Queued};
    TWalkId Walk = 0;
    std::string Place, Dir, Name;  // Dir is as the walk names it, ending in '/'; Name is its last part
    dev_t Device = 0;              // the directory's identity, as its parent's helper saw it
    ino_t Inode = 0;
    ino_t ParentInode = 0;         // the directory it was listed in; 0 where unknown
    std::weak_ptr<TReadAheadNode> Parent;
    TSharedFd ParentFd;  // the parent, open, for opening this one relative to it
    bool QueuedEarly = false;  // queued while its parent was still being read
    // The no-follow stat its parent's helper made of it by name, read at ListedAt (the coarse
    // clock, before that stat); Listed false where there was none.
    bool Listed = false;
    struct stat ListedStat {};
    timespec ListedAt{};
    TPreparedDir Data;   // while Ready

    // Prepared for nothing, where it is still Ready: what it counted is let go of.
    ~TReadAheadNode();
};

}  // namespace SysUtils
