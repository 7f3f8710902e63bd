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
    if (O.Arguments != 1 || !HasWildcard(O.Dir) || IsDirectory(O.Dir)) return;
    O.Mask = std::exchange(O.Dir, std::string(1, '.'));
}

std::string ArgumentOrderHint(const TOptions& O, int Error) {
    // A directory that exists but may not be read is no matter of order.
    if (Error != ENOENT && Error != ENOTDIR) return {};
    if (O.Arguments == 0) return {};
    return std::string("dowser: DIR comes first, then MASK: dowser [OPTIONS] [DIR] [MASK]\n");
}

}  // namespace Finder
