#include "platform/rtl/find/OpenDirectory.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "platform/rtl/Find.h"

namespace SysUtils {

namespace {

constexpr int OpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Rest without its trailing separators, which would make the kernel follow a link as the last
// part whatever the flags say.
const char* WithoutTrailingDelim(const char* Rest) {
    thread_local std::string Name;
    Name.assign(Rest);
    while (Name.size() > 1 && Name.back() == PathDelim) Name.pop_back();
    return Name.c_str();
}

}  // namespace

int OpenDirAt(int Base, const char* Rest, bool NoFollow) {
    if (!NoFollow) return ::openat(Base, Rest, OpenFlags);
    const char* Name = WithoutTrailingDelim(Rest);
    const int Fd = ::openat(Base, Name, OpenFlags | O_NOFOLLOW);
    if (Fd < 0 && errno == ELOOP) {
        struct stat St;
        if (::fstatat(Base, Name, &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(St.st_mode)) errno = ENOTDIR;
    }
    return Fd;
}

int StatDirAt(int Base, const char* Rest, struct stat* St, bool NoFollow) {
    return NoFollow ? ::fstatat(Base, WithoutTrailingDelim(Rest), St, AT_SYMLINK_NOFOLLOW) : ::fstatat(Base, Rest, St, 0);
}

bool InDirectory(int Fd, const TDirStamp& Parent) {
    struct stat St;
    return ::fstatat(Fd, "..", &St, 0) == 0 && Parent.SameDirectory(St);
}

}  // namespace SysUtils
