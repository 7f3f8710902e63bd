#pragma once
// The stamp that tells whether a directory is certainly still as it was when it was read.
// Internal to the enumeration.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace SysUtils {

// What identifies a directory and its entries' state: device, inode, change and modification
// times. It only vouches for an unchanged directory when both times lie clearly before the time it
// was taken, on a local file system whose times move on with every change of an entry; otherwise a
// change within the same clock tick could leave them equal.
struct TDirStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    timespec Modified{}, Changed{};
    bool Settled = false;

    // The stamp of the directory open as Fd, and its stat in St; Settled false when it cannot
    // vouch for anything. False when the stat failed.
    static bool Of(int Fd, TDirStamp& Stamp, struct stat& St);
    // The stamp a stat St of the directory gives, taken at Taken (CLOCK_REALTIME_COARSE, read
    // before the stat), the directory open as Fd: where St came from a stat by name just before
    // Fd was opened by that name, it vouches for Fd only where a later stat of Fd matches it.
    static TDirStamp FromStat(const struct stat& St, const timespec& Taken, int Fd);
    // True when St (a fresh stat of the same path) shows the directory unchanged since the stamp.
    bool Same(const struct stat& St) const;
    // True when St is a stat of this very directory, changed or not.
    bool SameDirectory(const struct stat& St) const {
        return (Device != 0 || Inode != 0) && St.st_dev == Device && St.st_ino == Inode;
    }
};

// fstat straight to the kernel: the C library's goes through fstatat with an empty path, which
// costs a path copy on every call.
int StatOpen(int Fd, struct stat* St);

}  // namespace SysUtils
