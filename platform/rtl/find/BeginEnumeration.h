#pragma once
// Where FindFirst gets the cursor of the directory it enumerates: the listing kept from the last
// enumeration of it, a directory a helper prepared, or the directory opened (see
// find/OpenDirectory.h), each checked against the directory as it is now. Internal to the
// enumeration.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/find/Cursor.h"
#include "platform/rtl/find/ThreadState.h"

namespace SysUtils {

// Opens Dir (ending in '/' or ".") for a new enumeration, on thread T's state (null: none), of
// the entries that match Pattern and carry none of the Excluded bits, or takes the one kept from
// the last, into State. NoFollow: a link as Dir's last part is refused; Relist: the request lists
// again what was just listed. Returns 0, or the errno of what failed.
int BeginEnumeration(TThreadState* T, const std::string& Dir, bool NoFollow, bool Relist, std::string_view Pattern,
                     int32_t Excluded, std::unique_ptr<TFindState>& State);

}  // namespace SysUtils
