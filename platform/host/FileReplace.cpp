#include "platform/host/FileReplace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

namespace Host {

namespace {

std::string Reason(int Error) { return std::strerror(Error); }

// A descriptor closed with the object.
class TFd {
public:
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// The new file beside the target, removed with the object unless it was renamed into place.
class TNewFile {
public:
    // Saving names the file being saved, for the message when no new file can be made.
    TNewFile(const std::string& Dir, const std::string& Base, mode_t Mode, const std::string& Saving) {
        std::random_device Seed;
        std::mt19937 Random(Seed());
        // Named after the file it replaces where that name fits the directory, else a short one.
        const std::string Stem = Base.size() + 12 <= NAME_MAX ? "." + Base : "";
        for (int Try = 0; Try < 100; ++Try) {
            char Suffix[16];
            std::snprintf(Suffix, sizeof Suffix, "%06x", static_cast<unsigned>(Random() & 0xFFFFFF));
            FPath = Dir + "/" + Stem + ".new-" + Suffix;
            const int Fd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Mode);
            if (Fd >= 0) {
                FFd = Fd;
                return;
            }
            if (errno != EEXIST) break;
        }
        const int Error = errno;
        FPath.clear();
        throw EFileError(Saving + "cannot make a new file in " + Dir + ": " + Reason(Error));
    }
    ~TNewFile() {
        if (FFd >= 0) ::close(FFd);
        if (!FPath.empty()) ::unlink(FPath.c_str());
    }
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    const std::string& Path() const { return FPath; }
    int Fd() const { return FFd; }
    // Closes it now, giving the error close found (a full disk may show only here).
    int Close() {
        const int Result = ::close(FFd);
        FFd = -1;
        return Result;
    }
    // It is in place now: nothing to remove.
    void Keep() { FPath.clear(); }

private:
    std::string FPath;
    int FFd = -1;
};

// An exclusive flock on the file at a path, released with the object. Every save takes it from
// its check that the file is as read to its rename, so two saves cannot both pass the check. It
// is on the file itself: a save that waited on a file renamed over meanwhile locks the new one.
class TFileLock {
public:
    // No file at Path locks nothing: a new file is made by a rename that replaces none.
    TFileLock(const std::string& Path, const std::string& Saving) {
        using namespace std::chrono;
        const auto GiveUp = steady_clock::now() + seconds(10);
        auto Pause = milliseconds(1);
        for (;;) {
            FFd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (FFd < 0) {
                if (errno == ENOENT) return;
                throw EFileError(Saving + "cannot lock it: " + Reason(errno));
            }
            struct stat Locked {};
            if (::fstat(FFd, &Locked) != 0 || !S_ISREG(Locked.st_mode)) {
                Release();
                throw EFileError(Saving + "it is not a regular file");
            }
            if (::flock(FFd, LOCK_EX | LOCK_NB) == 0) {
                struct stat Now {};
                if (::stat(Path.c_str(), &Now) == 0 && Now.st_dev == Locked.st_dev && Now.st_ino == Locked.st_ino) return;
                Release();  // renamed over while we waited: the lock that counts is the new file's
                continue;
            }
            const int Error = errno;
            Release();
            if (Error != EWOULDBLOCK && Error != EINTR) throw EFileError(Saving + "cannot lock it: " + Reason(Error));
            if (steady_clock::now() > GiveUp)
                throw EFileError(Saving + "another program has held its lock for 10 s; nothing was saved");
            std::this_thread::sleep_for(Pause);
            Pause = std::min(Pause * 2, milliseconds(50));
        }
    }
    ~TFileLock() { Release(); }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    void Release() {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
    }
    int FFd = -1;
};

std::string DirName(const std::string& Path) {
    const size_t Slash = Path.rfind('/');
    if (Slash == std::string::npos) return ".";
    return Slash == 0 ? "/" : Path.substr(0, Slash);
}

std::string BaseName(const std::string& Path) {
    const size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

void Fill(TFileState& State, const struct stat& St) {
    State.Exists = true;
    State.Device = St.st_dev;
    State.Inode = St.st_ino;
    State.Size = St.st_size;
    State.Modified = St.st_mtim;
}

// 0, or the error that stopped the write.
int WriteAll(int Fd, std::string_view Text) {
    size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) return errno;
        Done += static_cast<size_t>(N);
    }
    return 0;
}

// What differs between the file as it was read and as it is now; empty when nothing does.
std::string Difference(const TFileState& Was, const TFileState& Now) {
    if (Was.Exists != Now.Exists) return Now.Exists ? "a file of that name appeared" : "it was removed";
    if (!Now.Exists) return "";
    if (Was.Device != Now.Device || Was.Inode != Now.Inode) return "it was replaced by another file";
    if (Was.Size != Now.Size) return "its size changed";
    if (Was.Modified.tv_sec != Now.Modified.tv_sec || Was.Modified.tv_nsec != Now.Modified.tv_nsec)
        return "it was modified";
    if (Was.Content != Now.Content) return "its content changed";
    return "";
}

// Moves the new file to Target, failing when a file is there already; EEXIST when one is.
int RenameNoReplace(const std::string& From, const std::string& Target) {
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a hard link is made only where no name is.
    if (::link(From.c_str(), Target.c_str()) != 0) return errno;
    ::unlink(From.c_str());
    return 0;
}

void SyncDirectory(const std::string& Dir) {
    // Makes the rename itself last; a failure here loses nothing that is not already safe.
    TFd Fd(::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Fd.Get() >= 0) ::fsync(Fd.Get());
}

}  // namespace

std::string LinkTarget(const std::string& Path) {
    std::string Current = Path;
    for (int Hops = 0; Hops < 40; ++Hops) {
        struct stat St {};
        if (::lstat(Current.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return Current;
        std::string To(PATH_MAX, '\0');
        const ssize_t N = ::readlink(Current.c_str(), To.data(), To.size());
        if (N <= 0) return Current;
        To.resize(static_cast<size_t>(N));
        Current = To.front() == '/' ? To : DirName(Current) + "/" + To;
    }
    throw EFileError("Cannot follow the links from " + Path + ": " + Reason(ELOOP));
}

TFileState ReadFileState(const std::string& Path) {
    TFileState State;
    // Non-blocking, so that opening a FIFO returns at once and is refused below unread.
    TFd Fd(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (Fd.Get() < 0) {
        if (errno == ENOENT) return State;
        throw EFileError("Cannot read " + Path + ": " + Reason(errno));
    }
    struct stat St {};
    if (::fstat(Fd.Get(), &St) != 0) throw EFileError("Cannot read " + Path + ": " + Reason(errno));
    if (!S_ISREG(St.st_mode)) throw EFileError("Cannot read " + Path + ": it is not a regular file");
    Fill(State, St);
    char Buffer[65536];
    for (;;) {
        const ssize_t N = ::read(Fd.Get(), Buffer, sizeof Buffer);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) throw EFileError("Cannot read " + Path + ": " + Reason(errno));
        if (N == 0) break;
        State.Content.append(Buffer, static_cast<size_t>(N));
    }
    return State;
}

TFileState ReplaceFile(const std::string& Path, std::string_view Text, const TFileState* Expected) {
    const std::string Target = LinkTarget(Path);
    const std::string Saving = "Cannot save " + Path + ": ";
    auto Fail = [&](const std::string& Why) { return EFileError(Saving + Why); };

    struct stat Old {};
    const bool Exists = ::stat(Target.c_str(), &Old) == 0;
    if (!Exists && errno != ENOENT) throw Fail(Reason(errno));
    if (Exists) {
        if (!S_ISREG(Old.st_mode)) throw Fail("it is not a regular file");
        char Mode[8];
        std::snprintf(Mode, sizeof Mode, "%04o", static_cast<unsigned>(Old.st_mode & 07777));
        if ((Old.st_mode & 0222) == 0) throw Fail(std::string("it is read-only (mode ") + Mode + ")");
        if (::faccessat(AT_FDCWD, Target.c_str(), W_OK, AT_EACCESS) != 0) throw Fail("you may not write it: " + Reason(errno));
    }

    // Private until it has the old file's owner and mode; a file made new gets the umask's.
    TNewFile New(DirName(Target), BaseName(Target), Exists ? 0600 : 0666, Saving);
    if (const int Error = WriteAll(New.Fd(), Text)) throw Fail("cannot write the new file: " + Reason(Error));
    if (Exists) {
        // The owner first: changing it clears the set-id bits that the mode then restores. Who
        // may not give the file away may still keep its group.
        if (::fchown(New.Fd(), Old.st_uid, Old.st_gid) != 0) (void)::fchown(New.Fd(), static_cast<uid_t>(-1), Old.st_gid);
        if (::fchmod(New.Fd(), Old.st_mode & 07777) != 0) throw Fail("cannot set the new file's mode: " + Reason(errno));
    }
    struct stat St {};
    if (::fsync(New.Fd()) != 0 || ::fstat(New.Fd(), &St) != 0 || New.Close() != 0)
        throw Fail("cannot write the new file: " + Reason(errno));

    const TFileLock Lock(Target, Saving);
    if (Expected) {
        const std::string Changed = Difference(*Expected, ReadFileState(Target));
        if (!Changed.empty())
            throw EFileChanged(Saving + "another program changed it since it was read (" + Changed + "); nothing was saved");
    }
    if (Expected && !Expected->Exists) {
        if (const int Error = RenameNoReplace(New.Path(), Target)) {
            if (Error == EEXIST) throw EFileChanged(Saving + "a file of that name appeared meanwhile; nothing was saved");
            throw Fail("cannot move the new file into place: " + Reason(Error));
        }
    } else if (::rename(New.Path().c_str(), Target.c_str()) != 0) {
        throw Fail("cannot move the new file into place: " + Reason(errno));
    }
    New.Keep();
    SyncDirectory(DirName(Target));
    TFileState Written;
    Fill(Written, St);
    Written.Content = Text;
    return Written;
}

}  // namespace Host
