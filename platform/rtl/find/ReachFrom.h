#pragma once
// Where the open of a directory below one this thread enumerates starts from, the one above held
// or let go of. Internal to the enumeration.

#include <fcntl.h>

#include <string>

#include "platform/rtl/find/Cursor.h"
#include "platform/rtl/find/ThreadState.h"

namespace SysUtils {

// Where an open of a directory starts from: Base, and the rest of the directory's path below it.
// Parent, when set, is the directory it must turn out to be in: it was let go of, and the path
// from further up that stands in for it may lead elsewhere since.
struct TStart {
    int Base = AT_FDCWD;
    const char* From = nullptr;
    const TFindState* Parent = nullptr;
    bool ReachedAgain = false;  // Base is the directory above, reached again for this (its path too long)
};

// Where to open the directory Dir from, given Above, the newest enumeration of a directory above
// it (or null): Above's descriptor while it holds one; else the nearest directory above that holds
// one, or where the walk began, by the path from there (no descriptor spent on Above); Above
// reached again when that path is too long for the kernel. False, with errno set, when Above
// cannot be reached again.
bool Reach(TOpenDirs& List, TFindState* Above, const std::string& Dir, TStart& Start);

}  // namespace SysUtils
