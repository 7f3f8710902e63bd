#pragma once
// Where a walk on this thread gives descriptors back when an open found none left: the listing it
// kept, what the helpers prepared for it, then its own oldest directories (reached again later),
// or it waits for others to let go of theirs. The helpers' own give-back is the pool's
// (GiveBackDescriptors in FindReadAhead.h). Internal to the enumeration.

#include "platform/rtl/find/Cursor.h"
#include "platform/rtl/find/DescriptorBudget.h"
#include "platform/rtl/find/ThreadState.h"

namespace SysUtils {

// Makes room for one more descriptor after an open on this thread failed for want of them; false
// when nothing is left to try. Keep, when set, is not let go of: the caller opens from it and
// would only reach it again. The caller works out anew where to open from.
bool MakeRoom(TThreadState* T, TWaitForRoom& Wait, const TFindState* Keep = nullptr);

// Lets go of the descriptors of what the helpers prepared for this thread's walk when a walk
// somewhere asked for descriptors back.
void HeedGiveBack(TThreadState* T);

}  // namespace SysUtils
