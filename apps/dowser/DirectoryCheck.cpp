#include "apps/dowser/DirectoryCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Finder {

TDirectoryCheck CheckDirectory(const std::string& Dir) {
    TDirectoryCheck Check;
    const int Fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) {
        Check.OpenError = errno;
        return Check;
    }
    // Looking at "." through the descriptor needs the search permission that every entry's look needs.
    struct stat St;
    if (::fstatat(Fd, ".", &St, 0) != 0) Check.SearchError = errno;
    ::close(Fd);
    return Check;
}

}  // namespace Finder
