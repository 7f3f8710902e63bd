/*
 * Finds the mounted file systems worth offering as drives and tells which of them holds a
 * directory. GetDrives reads the kernel's mount table and hands its text to DrivesFromMountTable,
 * which filters it line by line. DriveOf then searches such a list, using the same ancestor test
 * that filters out the system trees.
 */
#include "platform/vcl/Drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace FileCtrl {

namespace {

// Kernel and service file systems that hold no user files.
constexpr std::array<std::string_view, 28> PseudoTypes{
    "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "cgroup", "cgroup2", "securityfs",
    "pstore", "debugfs", "tracefs", "mqueue", "hugetlbfs", "configfs", "fusectl", "bpf", "autofs",
    "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs", "selinuxfs", "nfsd", "sockfs", "pipefs",
    "fuse.gvfsd-fuse", "fuse.portal"};

constexpr std::array<std::string_view, 3> SystemTrees{"/proc", "/sys", "/dev"};

bool IsUnder(std::string_view Path, std::string_view Root) {
    // The root needs its own case: the test below would look for a second '/' right after the
    // first.
    if (Root == "/") return Path.starts_with('/');
    // The character after Root must end a name, so "/dev/shm" is under "/dev" but "/devices" is
    // not.
    return Path.starts_with(Root) && (Path.size() == Root.size() || Path[Root.size()] == '/');
}

// The mount table writes space, tab, newline and backslash as \040, \011, \012 and \134.
std::string Unescape(std::string_view Field) {
    std::string Out;
    for (size_t I = 0; I < Field.size(); ++I) {
        auto Octal = [&](size_t At) { return At < Field.size() && Field[At] >= '0' && Field[At] <= '7'; };
        // Three octal digits make one byte: \040 is 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash
        // without three such digits is kept as it stands.
        if (Field[I] == '\\' && Octal(I + 1) && Octal(I + 2) && Octal(I + 3)) {
            Out += static_cast<char>((Field[I + 1] - '0') * 64 + (Field[I + 2] - '0') * 8 + (Field[I + 3] - '0'));
            I += 3;
        } else {
            Out += Field[I];
        }
    }
    return Out;
}

bool IsDirectory(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

}  // namespace

std::vector<std::string> DrivesFromMountTable(std::string_view Table) {
    std::vector<std::string> Drives;
    std::istringstream Lines{std::string(Table)};
    std::string Line;
    while (std::getline(Lines, Line)) {
        std::istringstream Fields(Line);
        std::string Device, Dir, Type;
        if (!(Fields >> Device >> Dir >> Type)) continue;
        // Decoded only after the line is split, since a decoded space would cut the directory in
        // two.
        Dir = Unescape(Dir);
        if (Dir.empty() || Dir[0] != '/' || Dir == "/") continue;
        if (std::find(PseudoTypes.begin(), PseudoTypes.end(), Type) != PseudoTypes.end()) continue;
        if (std::any_of(SystemTrees.begin(), SystemTrees.end(), [&](std::string_view T) { return IsUnder(Dir, T); })) continue;
        if (!IsDirectory(Dir)) continue;
        Drives.push_back(Dir);
    }
    // Sorting brings equal mount points together, which unique needs to drop the repeats.
    std::sort(Drives.begin(), Drives.end());
    Drives.erase(std::unique(Drives.begin(), Drives.end()), Drives.end());
    Drives.insert(Drives.begin(), "/");  // the root is always there, whatever it is mounted as
    return Drives;
}

std::vector<std::string> GetDrives() {
    std::ifstream Mounts("/proc/self/mounts");
    std::stringstream Text;
    Text << Mounts.rdbuf();
    return DrivesFromMountTable(Text.str());
}

std::string DriveOf(const std::vector<std::string>& Drives, const std::string& Dir) {
    std::string Best = "/";
    // With "/", "/home" and "/home/data", the directory "/home/data/x" matches all three and the
    // longest wins.
    for (const std::string& D : Drives)
        if (IsUnder(Dir, D) && D.size() > Best.size()) Best = D;
    return Best;
}

}  // namespace FileCtrl
