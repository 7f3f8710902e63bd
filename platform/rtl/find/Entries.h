#pragma once
// An entry as the enumeration reports it: its kind and attributes from the listing's type or
// from a stat, and the one way it is stat'ed. Internal to the enumeration.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/rtl/Find.h"
#include "platform/rtl/Wildcard.h"
#include "platform/rtl/find/Listing.h"

namespace SysUtils {

// "." or "..": listed in every directory, never hidden, never entered by a walk.
inline bool IsDotOrDotDot(const char* Name) {
    return Name[0] == '.' && (Name[1] == 0 || (Name[1] == '.' && Name[2] == 0));
}

// The attribute bits that d_type already tells, before any stat.
inline int32_t AttrFromType(unsigned char Type) {
    switch (Type) {
        case DT_DIR: return faDirectory;
        case DT_CHR:
        case DT_BLK:
        case DT_FIFO:
        case DT_SOCK: return faSysFile;
        default: return 0;
    }
}

// The attribute bits an entry's type in the listing tells, for an entry no stat could look at.
inline int32_t AttrFromListedType(unsigned char Type) {
    switch (Type) {
        case DT_REG: return faArchive;
        case DT_LNK: return faSymLink;
        default: return AttrFromType(Type);
    }
}

// A type that can never be opened as a directory, whatever a link would lead to.
inline bool NeverADirectory(unsigned char Type) {
    return Type == DT_REG || Type == DT_CHR || Type == DT_BLK || Type == DT_FIFO || Type == DT_SOCK;
}

// The attribute bits a stat's mode tells.
inline int32_t AttrFromMode(mode_t Mode) {
    int32_t A = 0;
    if (S_ISDIR(Mode))
        A |= faDirectory;
    else if (S_ISREG(Mode))
        A |= faArchive;
    else if (S_ISCHR(Mode) || S_ISBLK(Mode) || S_ISFIFO(Mode) || S_ISSOCK(Mode))
        A |= faSysFile;
    if ((Mode & S_IWUSR) == 0) A |= faReadOnly;
    return A;
}

// Dir as a request names it in a report: without its trailing separator ("/" stays).
inline std::string ReportedName(const std::string& Dir) {
    return Dir.size() > 1 && Dir.back() == PathDelim ? Dir.substr(0, Dir.size() - 1) : Dir;
}

// Stats the entry Name as it is reported: a link followed, a dangling one as itself; Link says
// whether it is a link. Stat(Name, St, Flags) is one stat with fstatat's contract. Returns 0, or
// the errno of the stat of the name itself.
template <class TStat>
int StatFollowingLinks(TStat&& Stat, const char* Name, struct stat& St, bool& Link) {
    Link = false;
    if (Stat(Name, &St, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(St.st_mode)) {
        Link = true;
        struct stat Target;
        if (Stat(Name, &Target, 0) == 0) St = Target;  // else dangling: the link itself
    }
    return 0;
}

// The same, for an entry of the directory open as Fd.
inline int StatFollowingLinks(int Fd, const char* Name, struct stat& St, bool& Link) {
    return StatFollowingLinks([Fd](const char* N, struct stat* S, int Flags) { return ::fstatat(Fd, N, S, Flags); }, Name, St, Link);
}

// Which entries a request looks at, as far as the name and the listed type tell.
struct TEntryFilter {
    TMaskMatcher Mask;
    int32_t Excluded = 0;  // the inclusion bits the request lacks: entries carrying any are skipped

    // Whether an entry with this record may be returned (a stat may still leave it out).
    bool Passes(const dirent64* D) const { return Passes(D, Mask, Excluded); }
    static bool Passes(const dirent64* D, const TMaskMatcher& Mask, int32_t Excluded) {
        const char* Name = D->d_name;
        if (!Mask.Matches(NameOf(D))) return false;
        if (Name[0] == '.' && !IsDotOrDotDot(Name) && (Excluded & faHidden)) return false;
        return !(AttrFromType(D->d_type) & Excluded);
    }
};

}  // namespace SysUtils
