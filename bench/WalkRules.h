#pragma once
// The rules every bench walker follows, written once here and apart from the product's code, so
// that the walkers stay an independent check of the finder: how a directory is listed, which
// names are walked into, and how a match is stat'ed.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>
#include <vector>

namespace Bench {

// "." and "..": every directory lists them; no walker enters them.
inline bool IsDots(std::string_view Name) { return Name == "." || Name == ".."; }

// The walk enters only names without a '.', which leaves out ".", ".." and hidden names.
inline bool WalkedInto(std::string_view Name) { return Name.find('.') == std::string_view::npos; }

// Of those, what the listing says may be a directory: a directory, or a type the file system does
// not give (opened to see). A plain file, a device or a symbolic link is never entered.
inline bool Descends(std::string_view Name, unsigned char Type) {
    return WalkedInto(Name) && (Type == DT_DIR || Type == DT_UNKNOWN);
}

// Stats a match as the finder reports it: a link's target, the link itself where it dangles.
inline bool StatMatch(int DirFd, const char* Name, struct stat& St) {
    return fstatat(DirFd, Name, &St, 0) == 0 || fstatat(DirFd, Name, &St, AT_SYMLINK_NOFOLLOW) == 0;
}

// Lists the open directory Fd with getdents64 into Buffer until the end, calling Each with every
// record. A directory that cannot be read ends its listing as its end does: it has no more
// entries.
template <class TEach>
void ForEachEntry(int Fd, std::vector<char>& Buffer, TEach&& Each) {
    for (;;) {
        const ssize_t N = getdents64(Fd, Buffer.data(), Buffer.size());
        if (N <= 0) return;
        for (ssize_t Offset = 0; Offset < N;) {
            const auto* Entry = reinterpret_cast<const dirent64*>(Buffer.data() + Offset);
            Offset += Entry->d_reclen;
            Each(*Entry);
        }
    }
}

}  // namespace Bench
