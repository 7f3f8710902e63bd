#pragma once
// How a walk on this thread takes the read-ahead helpers on: when it asks for them, what it tells
// them of its requests, which directories it hands them, and when it lets them go. The helpers
// themselves are started and run in FindReadAhead and find/readahead/. Internal to the
// enumeration.
//
// A thread's walk goes: no helpers -> asked (BeginWalk; Walk set, or none given) -> ended
// (EndWalk, when its outermost enumeration closes). It asks again only where the one before gave
// none and its file system was not seen waiting then but is now.

#include "platform/rtl/find/Cursor.h"
#include "platform/rtl/find/ThreadState.h"

namespace SysUtils {

// Tells the helpers of T's walk the mask of State's request where it asks for every kind of
// entry: they stat what that mask matches in the directories they read.
void NoteAnyFileMask(TThreadState& T, const TFindState& State);
// Where State's request asks for subdirectories (a walk looking for where to go next), hands the
// helpers those it will return, asking for helpers first where the walk has none and the cores or
// its file system make them worth it.
void ReadAheadForWalk(TThreadState& T, TFindState& State);
// Ends T's walk once its outermost enumeration is closed: the helpers' work for it is let go.
void EndThreadWalk(TThreadState& T);

}  // namespace SysUtils
