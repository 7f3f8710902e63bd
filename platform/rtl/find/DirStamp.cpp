#include "platform/rtl/find/DirStamp.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/rtl/find/FileSystemKinds.h"

namespace SysUtils {

namespace {

inline bool Before(const timespec& A, const timespec& B) {
    return A.tv_sec < B.tv_sec || (A.tv_sec == B.tv_sec && A.tv_nsec < B.tv_nsec);
}

}  // namespace

int StatOpen(int Fd, struct stat* St) { return static_cast<int>(::syscall(SYS_fstat, Fd, St)); }

bool TDirStamp::Of(int Fd, TDirStamp& S, struct stat& St) {
    timespec Now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &Now);  // the clock the file systems stamp changes with
    S = TDirStamp{};
    if (StatOpen(Fd, &St) != 0) return false;
    S = FromStat(St, Now, Fd);
    return true;
}

TDirStamp TDirStamp::FromStat(const struct stat& St, const timespec& Taken, int Fd) {
    TDirStamp S{St.st_dev, St.st_ino, St.st_mtim, St.st_ctim, false};
    // Times with nanoseconds come from a file system stamping at the kernel's clock tick (a few
    // milliseconds at most); whole seconds may be a coarser one.
    const bool Fine = St.st_mtim.tv_nsec != 0 || St.st_ctim.tv_nsec != 0;
    timespec Margin = Fine ? timespec{0, 100'000'000} : timespec{2, 0};
    timespec Limit{Taken.tv_sec - Margin.tv_sec, Taken.tv_nsec - Margin.tv_nsec};
    if (Limit.tv_nsec < 0) {
        Limit.tv_nsec += 1'000'000'000;
        --Limit.tv_sec;
    }
    S.Settled = Before(S.Modified, Limit) && Before(S.Changed, Limit) && TrustsDirectoryTimes(Fd, St.st_dev);
    return S;
}

bool TDirStamp::Same(const struct stat& St) const {
    return Settled && S_ISDIR(St.st_mode) && St.st_dev == Device && St.st_ino == Inode &&
           St.st_mtim.tv_sec == Modified.tv_sec && St.st_mtim.tv_nsec == Modified.tv_nsec &&
           St.st_ctim.tv_sec == Changed.tv_sec && St.st_ctim.tv_nsec == Changed.tv_nsec;
}

}  // namespace SysUtils
