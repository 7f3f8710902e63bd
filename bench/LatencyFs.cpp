// latencyfs: a file system that mirrors a directory read-only and makes every lookup, getattr and
// directory read wait a set time, as a file server across a network does. It lets the benchmark
// time a walk where each round trip costs what it costs there.
//
//   latencyfs [--delay-us N] [--threads N] [--debug] SOURCE MOUNTPOINT
//
// Runs in the foreground until it is sent SIGINT, SIGTERM or SIGHUP, or its parent ends; then
// unmounts. Prints "ready" on stdout once the mount is in place.
//
// Nothing is cached in the kernel: entries, attributes and missing names time out at once and
// listings are not kept, so every walk over the mount waits for every round trip it makes. The
// kernel is asked for plain directory reads (no attributes with the listing), one page of
// records each, and every read waits: a big directory costs many round trips, as it does on a
// network file system. Requests are served by up to --threads threads at once (default 128), so
// a walk that keeps many requests in flight waits for them side by side.

#define FUSE_USE_VERSION 314

#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::string Source;           // the mirrored directory, without a trailing '/'
long DelayNs = 500 * 1000;    // what every lookup, getattr and directory read waits

void Wait() {
    struct timespec T {DelayNs / 1000000000L, DelayNs % 1000000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &T, &T) == EINTR) {
    }
}

std::string Mirror(const char* Path) { return Source + Path; }

void* Init(struct fuse_conn_info* Conn, struct fuse_config* Config) {
    Config->entry_timeout = 0;
    Config->attr_timeout = 0;
    Config->negative_timeout = 0;
    Config->use_ino = 1;  // the source's inode numbers, so that identities hold across the mirror
    Config->kernel_cache = 0;
    Conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    if (Conn->capable & FUSE_CAP_PARALLEL_DIROPS) Conn->want |= FUSE_CAP_PARALLEL_DIROPS;
    return nullptr;
}

// A lookup reaches the file system as a getattr of the path, so this one wait serves both.
int GetAttr(const char* Path, struct stat* St, struct fuse_file_info*) {
    Wait();
    return lstat(Mirror(Path).c_str(), St) == 0 ? 0 : -errno;
}

int ReadLink(const char* Path, char* Buffer, size_t Size) {
    ssize_t N = readlink(Mirror(Path).c_str(), Buffer, Size - 1);
    if (N < 0) return -errno;
    Buffer[N] = '\0';
    return 0;
}

int Open(const char* Path, struct fuse_file_info* Info) {
    if ((Info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    int Fd = open(Mirror(Path).c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return -errno;
    Info->fh = static_cast<uint64_t>(Fd);
    return 0;
}

int Read(const char*, char* Buffer, size_t Size, off_t Offset, struct fuse_file_info* Info) {
    ssize_t N = pread(static_cast<int>(Info->fh), Buffer, Size, Offset);
    return N < 0 ? -errno : static_cast<int>(N);
}

int Release(const char*, struct fuse_file_info* Info) {
    close(static_cast<int>(Info->fh));
    return 0;
}

// A directory's records, taken from the source when it is opened and handed out page by page.
struct TListing {
    struct TRecord {
        std::string Name;
        ino_t Inode;
        unsigned char Type;
    };
    std::vector<TRecord> Records;
};

int OpenDir(const char* Path, struct fuse_file_info* Info) {
    DIR* D = opendir(Mirror(Path).c_str());
    if (D == nullptr) return -errno;
    auto* L = new TListing;
    while (const dirent* E = readdir(D)) L->Records.push_back({E->d_name, E->d_ino, E->d_type});
    closedir(D);
    Info->fh = reinterpret_cast<uint64_t>(L);
    return 0;
}

// One directory read of the kernel's: the records from Offset on, as many as fit.
int ReadDir(const char*, void* Buffer, fuse_fill_dir_t Fill, off_t Offset, struct fuse_file_info* Info,
            enum fuse_readdir_flags) {
    Wait();
    const auto* L = reinterpret_cast<const TListing*>(Info->fh);
    for (size_t i = static_cast<size_t>(Offset); i < L->Records.size(); ++i) {
        struct stat St {};
        St.st_ino = L->Records[i].Inode;
        St.st_mode = DTTOIF(L->Records[i].Type);
        if (Fill(Buffer, L->Records[i].Name.c_str(), &St, static_cast<off_t>(i + 1), static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    return 0;
}

int ReleaseDir(const char*, struct fuse_file_info* Info) {
    delete reinterpret_cast<TListing*>(Info->fh);
    return 0;
}

int StatFs(const char* Path, struct statvfs* St) { return statvfs(Mirror(Path).c_str(), St) == 0 ? 0 : -errno; }

[[noreturn]] void Usage(const char* Message) {
    std::fprintf(stderr,
                 "latencyfs: %s\nusage: latencyfs [--delay-us N] [--threads N] [--debug] SOURCE MOUNTPOINT\n",
                 Message);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned Threads = 128;
    bool Debug = false;
    std::vector<std::string> Paths;
    for (int i = 1; i < argc; ++i) {
        std::string A = argv[i];
        auto Number = [&](long Low, long High) {
            if (i + 1 >= argc) Usage(("missing value after " + A).c_str());
            char* End = nullptr;
            long V = std::strtol(argv[++i], &End, 10);
            if (*End != '\0' || V < Low || V > High) Usage(("bad value for " + A).c_str());
            return V;
        };
        if (A == "--delay-us") DelayNs = Number(0, 10 * 1000 * 1000) * 1000;
        else if (A == "--threads") Threads = static_cast<unsigned>(Number(1, 4096));
        else if (A == "--debug") Debug = true;
        else if (A.size() > 1 && A[0] == '-') Usage(("unknown option " + A).c_str());
        else Paths.push_back(A);
    }
    if (Paths.size() != 2) Usage("SOURCE and MOUNTPOINT are both needed");
    char* Real = realpath(Paths[0].c_str(), nullptr);
    if (Real == nullptr) {
        std::fprintf(stderr, "latencyfs: cannot read %s: %s\n", Paths[0].c_str(), std::strerror(errno));
        return 2;
    }
    Source = Real;
    std::free(Real);
    if (Source == "/") Source.clear();
    // A fixture left mounted by a runner that died would hang every walk that meets it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Waits of half a millisecond must not be stretched by the default timer slack.
    prctl(PR_SET_TIMERSLACK, 1UL);

    struct fuse_operations Ops {};
    Ops.init = Init;
    Ops.getattr = GetAttr;
    Ops.readlink = ReadLink;
    Ops.open = Open;
    Ops.read = Read;
    Ops.release = Release;
    Ops.opendir = OpenDir;
    Ops.readdir = ReadDir;
    Ops.releasedir = ReleaseDir;
    Ops.statfs = StatFs;

    std::vector<std::string> Options{argv[0], "-o", "ro,fsname=latencyfs,subtype=latencyfs"};
    if (Debug) Options.push_back("-d");
    std::vector<char*> Argv;
    for (auto& O : Options) Argv.push_back(O.data());
    struct fuse_args Args = FUSE_ARGS_INIT(static_cast<int>(Argv.size()), Argv.data());
    struct fuse* Fs = fuse_new(&Args, &Ops, sizeof Ops, nullptr);
    if (Fs == nullptr) {
        std::fprintf(stderr, "latencyfs: cannot set up the file system\n");
        return 1;
    }
    if (fuse_mount(Fs, Paths[1].c_str()) != 0) {
        std::fprintf(stderr, "latencyfs: cannot mount on %s\n", Paths[1].c_str());
        fuse_destroy(Fs);
        return 1;
    }
    int Status = 1;
    if (fuse_set_signal_handlers(fuse_get_session(Fs)) == 0) {
        std::printf("ready\n");
        std::fflush(stdout);
        struct fuse_loop_config* Loop = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(Loop, Threads);
        fuse_loop_cfg_set_idle_threads(Loop, Threads);  // threads that wait stay, ready for the next burst
        // Ended by a signal is the normal end; a negative value is an error of the loop.
        Status = fuse_loop_mt(Fs, Loop) < 0 ? 1 : 0;
        fuse_loop_cfg_destroy(Loop);
        fuse_remove_signal_handlers(fuse_get_session(Fs));
    }
    fuse_unmount(Fs);
    fuse_destroy(Fs);
    fuse_opt_free_args(&Args);
    return Status;
}
