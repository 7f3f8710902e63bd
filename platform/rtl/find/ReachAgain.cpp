#include "platform/rtl/find/ReachAgain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/rtl/Find.h"
#include "platform/rtl/find/Listing.h"

namespace SysUtils {

namespace {

constexpr int Flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr size_t StepLimit = PATH_MAX - 2;  // the bytes of one step, its terminating zero aside

}  // namespace

int ReopenDirectory(int Base, std::string_view Path, dev_t Device, ino_t Inode) {
    std::string Step;
    TOwnedFd Here;  // the step reached last; Base before the first
    int At = Base;
    while (!Path.empty()) {
        // The longest run of whole parts that fits one step; a single part is never longer
        // than NAME_MAX, so every step gets somewhere.
        size_t Take = Path.size();
        if (Take > StepLimit) {
            Take = Path.rfind(PathDelim, StepLimit);
            if (Take == std::string_view::npos || Take == 0) {
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        Step.assign(Path.substr(0, Take));
        Path.remove_prefix(Take);
        while (!Path.empty() && Path.front() == PathDelim) Path.remove_prefix(1);
        const int Fd = ::openat(At, Step.c_str(), Flags);
        if (Fd < 0) return -1;
        Here.Reset(Fd);
        At = Fd;
    }
    if (At == Base) {  // an empty path: the base itself, for a descriptor of its own
        const int Fd = ::openat(Base, ".", Flags);
        if (Fd < 0) return -1;
        Here.Reset(Fd);
    }
    struct stat St;
    if (StatOpen(Here.Get(), &St) != 0 || St.st_dev != Device || St.st_ino != Inode) {
        errno = ENOENT;
        return -1;
    }
    return Here.Release();
}

}  // namespace SysUtils
