#pragma once
// Where a walk opens a directory, and checks what it opened. Internal to the enumeration.

#include <sys/stat.h>

#include "platform/rtl/find/Listing.h"

namespace SysUtils {

// Opens the directory Rest below Base (an open directory, or AT_FDCWD); with NoFollow a link as
// its last part is refused as a plain file is (ENOTDIR). Returns the descriptor, or -1 with
// errno set.
int OpenDirAt(int Base, const char* Rest, bool NoFollow);

// A fresh stat of the directory Rest below Base, not following a link as its last part when
// NoFollow (the link's own stat then shows no directory). fstatat's result.
int StatDirAt(int Base, const char* Rest, struct stat* St, bool NoFollow);

// Whether the directory open as Fd lies in the directory Parent stamped (its ".." is Parent,
// across a mount point too).
bool InDirectory(int Fd, const TDirStamp& Parent);

}  // namespace SysUtils
