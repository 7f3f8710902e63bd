#pragma once
// Reaching a directory again after its descriptor was let go: by a path of any length, in steps
// short enough for the kernel, checked against the directory's identity. Internal to the
// enumeration.

#include <sys/types.h>

#include <string_view>

namespace SysUtils {

// Opens the directory Path names relative to Base (an open directory, or AT_FDCWD), in steps of
// less than PATH_MAX, and keeps it only if it is the directory Device/Inode. Returns the
// descriptor, or -1 with errno set: ENOENT when Path now names another directory or none;
// EMFILE or ENFILE when the descriptors ran out on the way (nothing is left open then).
int ReopenDirectory(int Base, std::string_view Path, dev_t Device, ino_t Inode);

}  // namespace SysUtils
