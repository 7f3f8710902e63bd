#include "apps/dowser/ArgumentOrder.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace Finder {

namespace {

bool HasWildcard(const std::string& Text) { return Text.find_first_of("*?") != std::string::npos; }

bool IsDirectory(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

}  // namespace

void TakeLoneMask(TOptions& O) {
    if (O.Arguments != 1 || !HasWildcard(O.Dirs.front()) || IsDirectory(O.Dirs.front())) return;
    O.Mask = std::exchange(O.Dirs.front(), std::string(1, '.'));
}

std::string ArgumentOrderHint(const TOptions& O, const std::string& Dir, int Error) {
    // A directory that exists but may not be read is no matter of order, nor is a plain typo.
    if (Error != ENOENT && Error != ENOTDIR) return {};
    const bool MaskGiven = O.Arguments >= 2;
    if (!HasWildcard(Dir) && !(MaskGiven && IsDirectory(O.Mask))) return {};
    return std::string("dowser: DIR comes first, then MASK: dowser [OPTIONS] [DIR] [MASK]\n");
}

}  // namespace Finder
