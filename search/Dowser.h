#pragma once
// Unit Dowser: the file-search component TDowser, its worker TDowserThread and the event types.
//
// What a pass guarantees over a tree that changes while it runs (a handler writing to it, or
// another program):
//  - No duplicate: in one pass OnMatchFound never reports a path twice, nor OnProgress, unless a
//    name is removed and made again while its directory is being listed (then it is another entry).
//  - Nothing that exists throughout is missed: every entry the pass would report over the tree as
//    it is, and that is at the same path from the start of the pass to its end (and so is every
//    directory above it), is reported exactly once. Entries made, removed or moved during the pass
//    may be reported or not.
//  - Values from some moment of the pass: an entry's Time, Size and Attr are what it had at some
//    moment between the start of the pass and its event. Where the enumeration runs no read-ahead
//    helpers (a process that may use one core only, on a file system that answers at once)
//    that moment is when the walk reached the entry, after every event before it. With helpers it
//    can be when a helper read the entry, up to the walk's lead over it: a handler that grows a
//    file in a directory the walk has not entered yet can see the old size reported.
//  - Where the file system makes the walk wait (a network share, a cold disk), the helpers serve it
//    with what they read, unchecked: a directory's entries are those it had when a helper listed
//    it, after the walk listed the directory above; one renamed or replaced (by a link, say) since
//    is walked as the helper found it, under its old path. The same holds in a process that said
//    its handlers change no tree (SysUtils::SetCallersChangeTrees(false), as the finder does).
//  - A directory renamed while the walk is inside it is walked on under its old contents and its
//    old path, so later paths may name entries that are no longer there. (A walk that ran short of
//    descriptors and had let go of that directory finds it gone from its path, and skips what is
//    left of it.)
//  - A reported path is where the entry was found; by the time a handler looks it may be gone.

#include "search/DowserComponent.h"
#include "search/DowserEvents.h"
#include "search/DowserThread.h"
