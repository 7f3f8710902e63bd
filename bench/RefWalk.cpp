// refwalk: the finder's search done with the fewest system calls, as the floor to measure
// against and as an independent oracle for its output.
//
//   refwalk [--below | -r] [-a] DIR MASK
//
// Without a mode flag it lists the entries of DIR that match MASK. --below is the component's
// subdirectory mode: the walk enters only names without an extension (so never a hidden one),
// DIR's own entries are not searched, and the matches of every directory it enters are listed,
// depth first, a directory's matches before anything below it. -r is DIR's own matches followed
// by --below. "." and ".." are left out unless -a. One path a line, like the finder.
//
// Per directory: one openat relative to its parent, getdents64 until the end, fstatat only for
// the matches (the finder reports time, size and attributes, so the floor pays for them too),
// close. Types come from d_type; an unknown type is opened to see whether it is a directory. A
// symbolic link is listed where its name matches but never entered (the start directory may be
// one). Output leaves in 1 MiB blocks.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "bench/DescriptorLimit.h"
#include "bench/RefMask.h"
#include "bench/WalkRules.h"
#include "bench/WriteAll.h"

namespace {

class TOutput {
public:
    TOutput() { Buffer.reserve(Capacity); }
    ~TOutput() { Flush(); }

    void Line(std::string_view Dir, std::string_view Name) {
        if (Buffer.size() + Dir.size() + Name.size() + 1 > Capacity) Flush();
        Buffer.append(Dir);
        Buffer.append(Name);
        Buffer.push_back('\n');
    }

    void Flush() {
        Bench::WriteAll(Buffer.data(), Buffer.size(), "refwalk");
        Buffer.clear();
    }

private:
    static constexpr size_t Capacity = 1 << 20;
    std::string Buffer;
};

struct TChild {
    size_t NameOffset;
    unsigned char Type;
    ino64_t Inode;
};

// What one level of the walk keeps while it visits its children; reused from one directory to
// the next at the same depth.
struct TLevel {
    std::string Names;  // NUL-separated
    std::vector<TChild> Children;
};

struct TIdentity {
    dev_t Device;
    ino64_t Inode;
};

class TWalker {
public:
    TWalker(std::string Mask, bool All) : Mask(std::move(Mask)), All(All) {}

    // Lists Fd (the directory named by Path, which ends in '/'), matching its entries when Match
    // and then walking into its subdirectories when Walk.
    void Visit(int Fd, size_t Depth, bool Match, bool Walk) {
        if (Levels.size() <= Depth) Levels.emplace_back();
        TLevel& Level = Levels[Depth];  // a deque: stays put while deeper levels are added
        Level.Names.clear();
        Level.Children.clear();
        Bench::ForEachEntry(Fd, Entries, [&](const dirent64& Entry) {
            std::string_view Name(Entry.d_name);
            if (Match && (All || !Bench::IsDots(Name)) && Bench::MaskMatches(Name, Mask)) {
                struct stat St;
                Bench::StatMatch(Fd, Entry.d_name, St);
                Out.Line(Path, Name);
            }
            if (Walk && Bench::Descends(Name, Entry.d_type)) {
                Level.Children.push_back(TChild{Level.Names.size(), Entry.d_type, Entry.d_ino});
                Level.Names.append(Name);
                Level.Names.push_back('\0');
            }
        });
        if (!Walk) return;
        for (size_t i = 0; i < Levels[Depth].Children.size(); ++i) {
            const TChild Child = Levels[Depth].Children[i];
            const char* Name = Levels[Depth].Names.c_str() + Child.NameOffset;
            int ChildFd = openat(Fd, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (ChildFd < 0 && (errno == EMFILE || errno == ENFILE)) {
                // One descriptor a level: a tree this deep needs a higher limit, not a short answer.
                std::fprintf(stderr, "refwalk: out of descriptors %zu levels down in %s: raise ulimit -n\n", Depth + 1,
                             Path.c_str());
                std::exit(2);
            }
            if (ChildFd < 0) continue;
            TIdentity Id{Ancestors.back().Device, Child.Inode};
            if (Child.Type != DT_DIR) {
                // A file system that gives no types may give no usable d_ino either: take the
                // identity from the directory itself. (Where d_type is given the walk trusts d_ino
                // and the parent's device, which a bind mount of an ancestor below itself would
                // fool; a generated tree has none.)
                struct stat St;
                if (fstat(ChildFd, &St) != 0) {
                    close(ChildFd);
                    continue;
                }
                Id = TIdentity{St.st_dev, St.st_ino};
                if (OnPath(Id)) {
                    close(ChildFd);
                    continue;
                }
            }
            size_t PathSize = Path.size();
            Path.append(Name);
            Path.push_back('/');
            Ancestors.push_back(Id);
            Visit(ChildFd, Depth + 1, true, true);
            Ancestors.pop_back();
            Path.resize(PathSize);
            close(ChildFd);
        }
    }

    bool OnPath(const TIdentity& Id) const {
        for (const TIdentity& A : Ancestors)
            if (A.Device == Id.Device && A.Inode == Id.Inode) return true;
        return false;
    }

    std::string Mask;
    bool All;
    std::string Path;
    std::vector<TIdentity> Ancestors;
    std::deque<TLevel> Levels;
    std::vector<char> Entries = std::vector<char>(256 * 1024);
    TOutput Out;
};

[[noreturn]] void Usage(const char* Message) {
    std::fprintf(stderr, "refwalk: %s\nusage: refwalk [--below | -r] [-a] DIR MASK\n", Message);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    bool Below = false, Recursive = false, All = false;
    std::vector<std::string> Args;
    for (int i = 1; i < argc; ++i) {
        std::string A = argv[i];
        if (A == "--below") Below = true;
        else if (A == "-r" || A == "--recursive") Recursive = true;
        else if (A == "-a" || A == "--all") All = true;
        else if (A.size() > 1 && A[0] == '-') Usage(("unknown option " + A).c_str());
        else Args.push_back(A);
    }
    if (Args.size() != 2) Usage("DIR and MASK are both needed");
    signal(SIGPIPE, SIG_IGN);
    Bench::RaiseDescriptorLimit();

    TWalker Walker(Args[1], All);
    int Fd = open(Args[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) {
        std::fprintf(stderr, "refwalk: cannot read %s: %s\n", Args[0].c_str(), std::strerror(errno));
        return 2;
    }
    struct stat St;
    if (fstat(Fd, &St) != 0) return 2;
    Walker.Path = Args[0];
    if (Walker.Path.back() != '/') Walker.Path.push_back('/');
    Walker.Ancestors.push_back(TIdentity{St.st_dev, St.st_ino});
    bool Walk = Below || Recursive;
    Walker.Visit(Fd, 0, !Walk || Recursive, Walk);
    close(Fd);
    return 0;
}
