/*
 * Pairs the device with the inode from one stat call, since inode numbers repeat across file
 * systems.
 */
#include "platform/rtl/FileIdentity.h"

#include <sys/stat.h>

namespace SysUtils {

std::optional<TFileIdentity> GetFileIdentity(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0) return std::nullopt;
    return TFileIdentity{static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)};
}

}  // namespace SysUtils
