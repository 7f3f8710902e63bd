#pragma once
// What the enumeration relies on from the kind of file system a directory lies on. Every file
// system it tells apart is named here, and nowhere else. Internal to the enumeration.

#include <sys/types.h>

namespace SysUtils {

// Whether the file system Device (open as Fd) moves a directory's times on with every change of
// an entry, at a fine grain: a stamp of those times then vouches for a listing kept.
bool TrustsDirectoryTimes(int Fd, dev_t Device);

// Whether the file system Device (open as Fd) lists every entry with the inode a stat of it
// shows, on the same device for all but a mount point, and lists "." and ".." of a directory as
// the directory and its parent (a file system's root as its own parent): there a directory's
// identity is known from its listing and its parent's.
bool ListsIdentities(int Fd, dev_t Device);

// Whether the directory open as Fd lists its entries by hash, with hashes for positions (a
// hash-indexed directory of ext4, as a 64-bit process reads it).
bool ListsByHash(int Fd);

}  // namespace SysUtils
