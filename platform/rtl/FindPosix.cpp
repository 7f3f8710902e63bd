// The directory enumeration on POSIX: getdents64 on a directory descriptor, the type taken from
// d_type, and fstatat relative to that descriptor only for entries that are returned.
//
// A walk enumerates a directory while it enumerates the ones below it, so each thread keeps the
// enumerations it has open, and a directory below one of them is opened relative to it (openat on
// the remaining part of the path) instead of resolving the whole path from the root again.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/rtl/Find.h"
#include "platform/rtl/Wildcard.h"

namespace SysUtils {

namespace {

constexpr size_t ReadChunk = 32 * 1024;  // what one getdents64 call may fill

// Buffers for getdents64, kept per thread so that a walk does not allocate one per directory.
class TBufferPool {
public:
    std::unique_ptr<char[]> Take() {
        if (Spare.empty()) return std::make_unique_for_overwrite<char[]>(ReadChunk);
        auto B = std::move(Spare.back());
        Spare.pop_back();
        return B;
    }
    void Give(std::unique_ptr<char[]> B) {
        if (B && Spare.size() < MaxSpare) Spare.push_back(std::move(B));
    }

private:
    static constexpr size_t MaxSpare = 8;
    std::vector<std::unique_ptr<char[]>> Spare;
};

TBufferPool& Pool() {
    thread_local TBufferPool P;
    return P;
}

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

struct TOpenDirs;
TOpenDirs& ThisThreadOpenDirs();

}  // namespace

struct TFindState {
    int Fd = -1;
    std::string Dir;                      // an absolute directory, ending in '/'; empty when relative
    std::shared_ptr<TOpenDirs> OpenedOn;  // the thread list this enumeration is on, while it is
    std::string Mask;
    int32_t Excluded = 0;  // the inclusion bits the request lacks: entries carrying any are skipped
    std::unique_ptr<char[]> Buffer;
    size_t Pos = 0, End = 0;
    bool AtEnd = false;

    ~TFindState();

    // The next raw entry of the directory, or null at its end (or on a read error).
    const dirent64* NextRaw() {
        if (Pos >= End) {
            if (AtEnd) return nullptr;
            const ssize_t N = ::getdents64(Fd, Buffer.get(), ReadChunk);
            if (N <= 0) {
                AtEnd = true;
                return nullptr;
            }
            Pos = 0;
            End = static_cast<size_t>(N);
        }
        auto* D = reinterpret_cast<const dirent64*>(Buffer.get() + Pos);
        Pos += D->d_reclen;
        return D;
    }

    // Moves F to the next entry that matches and that the request includes.
    int Advance(TSearchRec& F) {
        while (const dirent64* D = NextRaw()) {
            const char* Name = D->d_name;
            if (!MatchesMask(Name, Mask)) continue;
            const bool Hidden = Name[0] == '.' && !IsDotOrDotDot(Name);
            if (Hidden && (Excluded & faHidden)) continue;
            if (AttrFromType(D->d_type) & Excluded) continue;

            struct stat St;
            int32_t Link = 0;
            if (D->d_type == DT_LNK || D->d_type == DT_UNKNOWN) {
                if (::fstatat(Fd, Name, &St, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since it was listed
                if (S_ISLNK(St.st_mode)) {
                    Link = faSymLink;
                    struct stat Target;
                    if (::fstatat(Fd, Name, &Target, 0) == 0) St = Target;  // else dangling: the link itself
                }
            } else if (::fstatat(Fd, Name, &St, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            int32_t A = AttrFromMode(St.st_mode) | Link;
            if (S_ISLNK(St.st_mode)) A &= ~faReadOnly;  // a link's own mode means nothing
            if (Hidden) A |= faHidden;
            if (A & Excluded) continue;

            F.Attr = A;
            F.Time = DateTimeToFileDate(St.st_mtim.tv_sec);
            F.Size = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(St.st_size)));
            F.Name.assign(Name);
            return 0;
        }
        return ENOENT;
    }
};

namespace {

// The enumerations open on one thread, newest last. Only that thread looks them up; the lock is
// there for a record that was moved to another thread and is closed there.
struct TOpenDirs {
    std::mutex Lock;
    std::vector<TFindState*> States;

    void Add(TFindState* S) {
        std::lock_guard G(Lock);
        States.push_back(S);
    }
    void Remove(TFindState* S) {
        std::lock_guard G(Lock);
        for (size_t I = States.size(); I-- > 0;)
            if (States[I] == S) {
                States.erase(States.begin() + static_cast<std::ptrdiff_t>(I));
                return;
            }
    }
    // Opens Dir, relative to the newest open enumeration of a directory above it when there is one.
    int Open(const std::string& Dir) {
        constexpr int Flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        if (Dir.front() == PathDelim) {
            std::lock_guard G(Lock);
            for (size_t I = States.size(); I-- > 0;) {
                const TFindState& S = *States[I];
                if (S.Dir.size() < Dir.size() && Dir.compare(0, S.Dir.size(), S.Dir) == 0)
                    return ::openat(S.Fd, Dir.c_str() + S.Dir.size(), Flags);
            }
        }
        return ::open(Dir.c_str(), Flags);
    }
};

std::shared_ptr<TOpenDirs>& ThisThreadOpenDirsPtr() {
    thread_local std::shared_ptr<TOpenDirs> P = std::make_shared<TOpenDirs>();
    return P;
}
TOpenDirs& ThisThreadOpenDirs() { return *ThisThreadOpenDirsPtr(); }

}  // namespace

TFindState::~TFindState() {
    if (OpenedOn) OpenedOn->Remove(this);
    if (Fd >= 0) ::close(Fd);
    Pool().Give(std::move(Buffer));
}

TSearchRec::TSearchRec() = default;
TSearchRec::TSearchRec(TSearchRec&&) noexcept = default;
TSearchRec& TSearchRec::operator=(TSearchRec&& Other) noexcept {
    if (this != &Other) {
        FindClose(*this);
        Time = Other.Time;
        Size = Other.Size;
        Attr = Other.Attr;
        Name = std::move(Other.Name);
        FindHandle = std::move(Other.FindHandle);
    }
    return *this;
}
TSearchRec::~TSearchRec() { FindClose(*this); }

int FindFirst(const std::string& Path, int32_t Attr, TSearchRec& F) {
    FindClose(F);
    const size_t Slash = Path.rfind(PathDelim);
    const std::string Dir = Slash == std::string::npos ? std::string(".") : Path.substr(0, Slash + 1);
    if (Slash + 1 == Path.size()) return ENOENT;  // no pattern: nothing can match

    TOpenDirs& OpenDirs = ThisThreadOpenDirs();
    const int Fd = OpenDirs.Open(Dir);
    if (Fd < 0) return errno;
    auto State = std::make_unique<TFindState>();
    State->Fd = Fd;
    if (Dir.front() == PathDelim) {
        State->Dir = Dir;
        State->OpenedOn = ThisThreadOpenDirsPtr();
        OpenDirs.Add(State.get());
    }
    State->Mask = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    State->Excluded = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    State->Buffer = Pool().Take();
    F.FindHandle = std::move(State);
    return F.FindHandle->Advance(F);
}

int FindNext(TSearchRec& F) {
    if (!F.FindHandle) return EBADF;
    TFindState& S = *F.FindHandle;
    if (S.OpenedOn && S.OpenedOn.get() != &ThisThreadOpenDirs()) {  // moved to another thread
        S.OpenedOn->Remove(&S);
        S.OpenedOn.reset();
    }
    return S.Advance(F);
}

void FindClose(TSearchRec& F) { F.FindHandle.reset(); }

}  // namespace SysUtils
