#include "platform/rtl/find/FileSystemKinds.h"

#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

#include <utility>
#include <vector>

namespace SysUtils {

namespace {

// The type of the file system Device (open as Fd), remembered per thread; 0 where fstatfs failed.
unsigned long FileSystemType(int Fd, dev_t Device) {
    thread_local std::vector<std::pair<dev_t, unsigned long>> Known;
    for (const auto& [D, Type] : Known)
        if (D == Device) return Type;
    struct statfs Fs;
    const unsigned long Type = ::fstatfs(Fd, &Fs) == 0 ? static_cast<unsigned long>(Fs.f_type) : 0;
    if (Known.size() < 64) Known.emplace_back(Device, Type);
    return Type;
}

}  // namespace

bool TrustsDirectoryTimes(int Fd, dev_t Device) {
    switch (FileSystemType(Fd, Device)) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC: return true;
        default: return false;
    }
}

bool ListsIdentities(int Fd, dev_t Device) {
    // Not btrfs: its subvolumes are devices of their own below one file system.
    switch (FileSystemType(Fd, Device)) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case TMPFS_MAGIC: return true;
        default: return false;
    }
}

bool ListsByHash(int Fd) {
    static_assert(sizeof(off_t) == 8, "positions are 64-bit hashes only to a 64-bit reader");
    struct statfs Fs;
    if (::fstatfs(Fd, &Fs) != 0 || static_cast<unsigned long>(Fs.f_type) != EXT4_SUPER_MAGIC) return false;
    long Flags = 0;
    return ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0 && (Flags & FS_INDEX_FL) != 0;
}

}  // namespace SysUtils
