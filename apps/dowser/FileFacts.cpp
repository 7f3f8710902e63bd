#include "apps/dowser/FileFacts.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Finder {

namespace {

// An open directory on the way down a long path, closed when the next one is open.
class TStep {
public:
    TStep() = default;
    ~TStep() { Reset(AT_FDCWD); }
    TStep(const TStep&) = delete;
    TStep& operator=(const TStep&) = delete;

    int Fd() const { return Current; }
    void Reset(int Fd) {
        if (Current >= 0) ::close(Current);
        Current = Fd;
    }

private:
    int Current = AT_FDCWD;
};

// fstatat of Path, which may be longer than the kernel takes in one call: the directories on the
// way are opened a piece at a time (each piece shorter than PATH_MAX), the last name stat'ed
// below the last of them.
int StatPath(const std::string& Path, int Flags, struct stat& St) {
    if (::fstatat(AT_FDCWD, Path.c_str(), &St, Flags) == 0) return 0;
    if (errno != ENAMETOOLONG) return errno;
    TStep Dir;
    size_t Start = 0;
    constexpr size_t Piece = PATH_MAX - 1;
    while (Path.size() - Start > Piece) {
        const size_t Slash = Path.rfind('/', Start + Piece);
        if (Slash == std::string::npos || Slash < Start) return ENAMETOOLONG;  // one name too long
        if (Slash == Start && Start > 0) {  // "//": an empty name, nothing to open
            Start = Slash + 1;
            continue;
        }
        const std::string Part = Slash == 0 ? std::string("/") : Path.substr(Start, Slash - Start);
        const int Fd = ::openat(Dir.Fd(), Part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0) return errno;
        Dir.Reset(Fd);
        Start = Slash + 1;
    }
    return ::fstatat(Dir.Fd(), Path.c_str() + Start, &St, Flags) == 0 ? 0 : errno;
}

}  // namespace

TFileFacts ReadFileFacts(const std::string& Path) {
    struct stat St;
    int R = StatPath(Path, 0, St);
    // A link that leads nowhere, only round in a loop, or somewhere this user may not look is
    // shown as itself, as its attributes show it. For anything but a link the second look fails
    // as the first did.
    if (R != 0) R = StatPath(Path, AT_SYMLINK_NOFOLLOW, St);
    if (R != 0) return {};
    return {true, static_cast<int64_t>(St.st_size), static_cast<int64_t>(St.st_mtim.tv_sec),
            static_cast<int32_t>(St.st_mtim.tv_nsec)};
}

}  // namespace Finder
