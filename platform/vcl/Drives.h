#pragma once
// The drives of this system: the roots of its mounted real file systems.

#include <string>
#include <string_view>
#include <vector>

namespace FileCtrl {

// The drives a mount table (the text of /proc/self/mounts) names: "/" first, then the mount
// points of real file systems in name order, each once. Left out: pseudo file systems (proc,
// sysfs, tmpfs, cgroup, ...), anything below /proc, /sys or /dev, and mount points that
// are not directories (files bound over files).
std::vector<std::string> DrivesFromMountTable(std::string_view Table);

// This machine's drives, read from /proc/self/mounts ("/" alone when it cannot be read).
std::vector<std::string> GetDrives();

// The drive that holds Dir (an absolute path): the longest drive that is Dir or an ancestor.
std::string DriveOf(const std::vector<std::string>& Drives, const std::string& Dir);

}  // namespace FileCtrl
