/*
 * Lists scratch directories of known content and compares entries, attributes, times, sizes and
 * error codes with what the file system was given. Collect drives a whole enumeration, from
 * FindFirst through FindNext to FindClose, and returns a map by name, so order is not checked
 * through it. Tests that need device and inode numbers, particular error codes or a record left
 * open run the calls themselves. The fixture rebuilds the same set of files, directories, links
 * and a FIFO for each of its tests.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Find.h"

namespace {

using namespace SysUtils;

// A scratch directory, removed with everything in it.
class TTempDir {
public:
    TTempDir() {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        char Template[] = "/tmp/findtest.XXXXXX";
        const char* P = ::mkdtemp(Template);
        if (!P) throw std::runtime_error("mkdtemp failed");
        Path = P;
    }
    ~TTempDir() {
        std::error_code Ignored;
        std::filesystem::remove_all(Path, Ignored);
    }
    std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
    std::string Path;
};

void MakeFile(const std::string& Path, mode_t Mode = 0644) {
    // The process's umask may clear bits of the mode given here; the chmod at the end sets them
    // exactly, which the read-only file relies on.
    const int Fd = ::open(Path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, Mode);
    // A failed ASSERT returns from this helper only; the calling test records the failure and goes
    // on.
    ASSERT_GE(Fd, 0) << Path;
    ::close(Fd);
    ::chmod(Path.c_str(), Mode);
}

void MakeDir(const std::string& Path) { ASSERT_EQ(::mkdir(Path.c_str(), 0755), 0) << Path; }

struct TSeen {
    int32_t Attr, Time, Size;
};

// Every entry an enumeration returns, by name, checking that no name comes twice.
std::map<std::string, TSeen> Collect(const std::string& Pattern, int32_t Attr, int* FirstResult = nullptr) {
    std::map<std::string, TSeen> Seen;
    TSearchRec F;
    int R = FindFirst(Pattern, Attr, F);
    // Lets a caller tell "nothing matched" from "matched, then ended", as both finish with ENOENT.
    if (FirstResult) *FirstResult = R;
    while (R == 0) {
        EXPECT_TRUE(Seen.emplace(F.Name, TSeen{F.Attr, F.Time, F.Size}).second) << "twice: " << F.Name;
        R = FindNext(F);
    }
    // ENOENT is the normal end. A pattern that fails for another reason, such as ENOTDIR, fails
    // the test here, so those cases call FindFirst directly.
    EXPECT_EQ(R, ENOENT);
    FindClose(F);
    return Seen;
}

std::set<std::string> Names(const std::map<std::string, TSeen>& Seen) {
    std::set<std::string> N;
    for (const auto& [Name, _] : Seen) N.insert(Name);
    return N;
}

// The descriptors this process has open on Dir or below it. Only those: the read-ahead helpers
// may still be reading what an earlier test listed, and come and go with descriptors of their own.
size_t OpenDescriptors(const std::string& Dir) {
    // The links in /proc/self/fd show resolved paths, so Dir has to be resolved too or a symbolic
    // link on the way to it would hide every match.
    const std::string Under = std::filesystem::canonical(Dir).string();
    size_t N = 0;
    for (const auto& E : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code Gone;  // the iterator's own descriptor, or one closed meanwhile
        const std::string Target = std::filesystem::read_symlink(E.path(), Gone).string();
        // The prefix must end at the path's end or at a slash. With Dir /tmp/x, /tmp/x and
        // /tmp/x/a count but /tmp/xy does not.
        if (!Gone && Target.compare(0, Under.size(), Under) == 0 &&
            (Target.size() == Under.size() || Target[Under.size()] == '/'))
            ++N;
    }
    return N;
}

// One directory holding one entry of every kind the attributes tell apart.
class FindKinds : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFile(T / "a.txt");
        MakeFile(T / "ro.txt", 0444);
        MakeFile(T / ".hidden");
        MakeDir(T / ".hdir");
        MakeDir(T / "sub");
        ASSERT_EQ(::mkfifo((T / "fifo").c_str(), 0644), 0);
        // Link targets are relative to the directory holding the link, so these lead to the
        // entries made above, and the last one leads nowhere.
        ASSERT_EQ(::symlink("sub", (T / "ldir").c_str()), 0);
        ASSERT_EQ(::symlink("a.txt", (T / "lfile").c_str()), 0);
        ASSERT_EQ(::symlink("nowhere", (T / "dangling").c_str()), 0);
    }
    TTempDir T;
};

TEST_F(FindKinds, EachKindCarriesItsAttributes) {
    const auto Seen = Collect(T / "*", faAnyFile);
    // A link carries the attributes of what it leads to plus the link bit; a dangling one has only
    // the link bit.
    const std::map<std::string, int32_t> Expected = {
        {".", faDirectory},
        {"..", faDirectory},
        {"a.txt", faArchive},
        {"ro.txt", faArchive | faReadOnly},
        {".hidden", faArchive | faHidden},
        {".hdir", faDirectory | faHidden},
        {"sub", faDirectory},
        {"fifo", faSysFile},
        {"ldir", faDirectory | faSymLink},
        {"lfile", faArchive | faSymLink},
        {"dangling", faSymLink},
    };
    // Equal counts, with each expected name found below, rule out extra entries.
    ASSERT_EQ(Names(Seen).size(), Expected.size());
    for (const auto& [Name, Attr] : Expected) {
        ASSERT_TRUE(Seen.count(Name)) << Name;
        EXPECT_EQ(Seen.at(Name).Attr, Attr) << Name;
    }
}

TEST_F(FindKinds, EachEntryCarriesTheIdentityOfWhatItNames) {
    std::map<std::string, std::pair<uint64_t, uint64_t>> Seen;
    TSearchRec F;
    for (int R = FindFirst(T / "*", faAnyFile, F); R == 0; R = FindNext(F)) Seen[F.Name] = {F.Device, F.Inode};
    FindClose(F);
    for (const char* Name : {"a.txt", "sub", "ldir", "lfile", "dangling", ".", ".."}) {
        struct stat St;
        // stat follows links, so a link is expected to carry its target's identity. It fails for
        // the dangling one, which is then identified by the link's own inode.
        if (::stat((T / Name).c_str(), &St) != 0) {
            ASSERT_EQ(::lstat((T / Name).c_str(), &St), 0) << Name;  // the dangling link itself
        }
        ASSERT_TRUE(Seen.count(Name)) << Name;
        EXPECT_EQ(Seen[Name], (std::pair<uint64_t, uint64_t>{St.st_dev, St.st_ino})) << Name;
    }
    EXPECT_EQ(Seen["ldir"], Seen["sub"]);  // links followed
}

// A walk entering what it listed asks for faNoFollow: a link as the directory's last part is
// refused as a plain file is (ENOTDIR), whatever it leads to, while a real directory opens as
// before. Without it a link is followed. The same holds by path and below an open enumeration,
// where the directory is opened relative to that one.
TEST_F(FindKinds, NoFollowRefusesALinkAsTheDirectory) {
    struct TRow {
        const char* Dir;
        int32_t Extra;
        int Expected;
    };
    // No name matches *.none, so ENOENT means the directory was opened and searched, and ENOTDIR
    // that it was refused. The last two rows drop the flag: the link to a directory now opens, and
    // the link to a file still fails because its target is no directory.
    const TRow Rows[] = {
        {"sub", faNoFollow, ENOENT},  // opened: nothing in it matches
        {"ldir", faNoFollow, ENOTDIR},
        {"lfile", faNoFollow, ENOTDIR},
        {"dangling", faNoFollow, ENOTDIR},
        {"a.txt", faNoFollow, ENOTDIR},
        {"ldir", 0, ENOENT},
        {"lfile", 0, ENOTDIR},
    };
    for (const bool BelowOpen : {false, true}) {
        TSearchRec Outer;
        if (BelowOpen) {
            // Holds the parent directory open while the rows run, for the relative case.
            ASSERT_EQ(FindFirst(T / "*", faAnyFile, Outer), 0);
        }
        for (const TRow& Row : Rows) {
            TSearchRec F;
            EXPECT_EQ(FindFirst(T / Row.Dir + "/*.none", faAnyFile | Row.Extra, F), Row.Expected)
                << Row.Dir << (Row.Extra ? " without following" : "") << (BelowOpen ? ", below an open enumeration" : "");
            FindClose(F);
        }
        FindClose(Outer);
    }
    ASSERT_EQ(::mkdir((T / "sub/inner").c_str(), 0755), 0);
    TSearchRec F;
    EXPECT_EQ(FindFirst(T / "ldir/*", faAnyFile | faDirectory | faNoFollow, F), ENOTDIR);
    FindClose(F);
    EXPECT_EQ(FindFirst(T / "ldir/inner", faAnyFile, F), 0);  // followed
    FindClose(F);
}

TEST_F(FindKinds, EntriesWithHiddenSystemOrDirectoryBitsComeOnlyWhenAskedFor) {
    // These come whatever is asked for: the archive, read-only and link bits do not keep an entry
    // out.
    const std::set<std::string> Plain = {"a.txt", "ro.txt", "lfile", "dangling"};
    struct TRow {
        int32_t Attr;
        std::set<std::string> Extra;
    };
    // An entry needs all of its hidden, system and directory bits in the request. .hdir has two of
    // them, so it is absent from the rows with faHidden or faDirectory alone and appears when both
    // are given.
    const TRow Rows[] = {
        {0, {}},
        {faReadOnly | faArchive, {}},
        {faHidden, {".hidden"}},
        {faSysFile, {"fifo"}},
        {faVolumeID, {}},
        {faDirectory, {".", "..", "sub", "ldir"}},
        {faHidden | faDirectory, {".", "..", "sub", "ldir", ".hidden", ".hdir"}},
        {faAnyFile, {".", "..", "sub", "ldir", ".hidden", ".hdir", "fifo"}},
    };
    for (const TRow& Row : Rows) {
        std::set<std::string> Want = Plain;
        Want.insert(Row.Extra.begin(), Row.Extra.end());
        EXPECT_EQ(Names(Collect(T / "*", Row.Attr)), Want) << "Attr " << Row.Attr;
    }
}

TEST_F(FindKinds, NamesOnlyTellsKindsAndDirectoryIdentitiesButNoTimesOrSizes) {
    // The file gets a size and an old time of its own, so that a leak of either shows.
    ASSERT_EQ(::truncate((T / "a.txt").c_str(), 1234), 0);
    // utimensat takes the access time first and the modification time second; both are set alike.
    const timespec Old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (T / "a.txt").c_str(), Old, 0), 0);
    std::map<std::string, TSearchRec> Seen;
    {
        TSearchRec F;
        for (int R = FindFirst(T / "*", faAnyFile | faNamesOnly, F); R == 0; R = FindNext(F)) {
            // Only the plain values are kept; the open enumeration stays with F, which still needs
            // it for FindNext. F is closed by its destructor at the end of the block.
            TSearchRec Copy;
            Copy.Attr = F.Attr, Copy.Time = F.Time, Copy.Size = F.Size, Copy.Device = F.Device, Copy.Inode = F.Inode;
            Seen.emplace(F.Name, std::move(Copy));
        }
    }
    const std::map<std::string, int32_t> Expected = {
        {".", faDirectory},
        {"..", faDirectory},
        {"a.txt", faArchive},
        {"ro.txt", faArchive},  // read-only is not told
        {".hidden", faArchive | faHidden},
        {".hdir", faDirectory | faHidden},
        {"sub", faDirectory},
        {"fifo", faSysFile},
        {"ldir", faDirectory | faSymLink},
        {"lfile", faArchive | faSymLink},
        {"dangling", faSymLink},
    };
    ASSERT_EQ(Seen.size(), Expected.size());
    for (const auto& [Name, Attr] : Expected) {
        ASSERT_TRUE(Seen.count(Name)) << Name;
        const TSearchRec& E = Seen.at(Name);
        EXPECT_EQ(E.Attr, Attr) << Name;
        EXPECT_EQ(E.Time, 0) << Name;
        EXPECT_EQ(E.Size, 0) << Name;
        // Only directories carry an identity in this mode, and "." and ".." do not. ldir counts,
        // as it has the directory bit from its target, and stat below follows it to sub; for the
        // rest both numbers must be zero.
        const bool Identified = (Attr & faDirectory) && Name != "." && Name != "..";
        std::pair<uint64_t, uint64_t> Want{0, 0};
        if (Identified) {
            struct stat St;
            ASSERT_EQ(::stat((T / Name).c_str(), &St), 0) << Name;
            Want = {St.st_dev, St.st_ino};
        }
        EXPECT_EQ((std::pair<uint64_t, uint64_t>{E.Device, E.Inode}), Want) << Name;
    }
    // Which entries come is as without it, for every inclusion bit.
    for (int32_t Attr : {0, faHidden, faSysFile, faDirectory, faHidden | faDirectory, faAnyFile})
        for (const char* Mask : {"*", "*.", "*.*", "?dir"})
            EXPECT_EQ(Names(Collect(T / Mask, Attr | faNamesOnly)), Names(Collect(T / Mask, Attr))) << Mask << " Attr " << Attr;
}

TEST_F(FindKinds, DotAndDotDotCountAsNamesWithoutAnExtension) {
    // Without the system bit the FIFO stays out; plain files without an extension come anyway.
    EXPECT_EQ(Names(Collect(T / "*.", faDirectory)), (std::set<std::string>{".", "..", "sub", "ldir", "lfile", "dangling"}));
    // "*.*" also takes names without a dot, so it returns what "*" would. .hidden, .hdir and fifo
    // are missing because of their bits, not because of the mask.
    EXPECT_EQ(Names(Collect(T / "*.*", faDirectory)),
              (std::set<std::string>{".", "..", "sub", "ldir", "lfile", "dangling", "a.txt", "ro.txt"}));
    // Directories, "." and ".." among them, stay out of a request without the directory bit.
    EXPECT_EQ(Names(Collect(T / "*.", 0)), (std::set<std::string>{"lfile", "dangling"}));
}

TEST(Find, TheRootListsDotAndDotDotToo) {
    // The parent of the root is the root itself, so ".." is there to be listed as in any
    // directory.
    const auto Seen = Collect("/*.", faDirectory);
    ASSERT_TRUE(Seen.count(".") && Seen.count(".."));
    EXPECT_EQ(Seen.at("..").Attr & faDirectory, faDirectory);
}

TEST(Find, DevicesAreSystemEntries) {
    int R = -1;
    const auto Seen = Collect("/dev/nul?", faSysFile, &R);
    ASSERT_EQ(R, 0);
    // Compares just these three bits: a device is a system entry, neither a file to archive nor a
    // directory.
    EXPECT_EQ(Seen.at("null").Attr & (faSysFile | faArchive | faDirectory), faSysFile);
    // Naming the device exactly does not get round the filter: without the system bit it is not
    // found.
    Collect("/dev/null", 0, &R);
    EXPECT_EQ(R, ENOENT);
}

TEST(Find, AMaskWithoutADirectoryMeansTheCurrentOne) {
    TTempDir T;
    MakeFile(T / "here.txt");
    const auto Old = std::filesystem::current_path();
    std::filesystem::current_path(T.Path);
    const auto Seen = Collect("*.txt", 0);
    // The current directory belongs to the whole process, so it is restored before T removes the
    // directory and later tests run.
    std::filesystem::current_path(Old);
    EXPECT_EQ(Names(Seen), std::set<std::string>{"here.txt"});
}

TEST(Find, FailuresReturnTheReasonAndStillCloseCleanly) {
    TTempDir T;
    MakeFile(T / "file");
    struct TRow {
        std::string Pattern;
        int Expected;
    };
    const TRow Rows[] = {
        {T / "missing/*", ENOENT},
        {T / "file/*", ENOTDIR},
        {T / "*.none", ENOENT},
        {T.Path + "/", ENOENT},  // no pattern at all
        {"", ENOENT},
    };
    for (const TRow& Row : Rows) {
        TSearchRec F;
        EXPECT_EQ(FindFirst(Row.Pattern, faAnyFile, F), Row.Expected) << Row.Pattern;
        FindClose(F);
        FindClose(F);  // closing twice is harmless
        // A record whose search failed or was closed must refuse to go on rather than return an
        // old entry.
        EXPECT_NE(FindNext(F), 0);
    }
    // A record that never started an enumeration can be closed too.
    TSearchRec Never;
    FindClose(Never);
}

TEST(Find, TimeIsTheLocalLastWriteTimePackedAndClamped) {
    TTempDir T;
    std::tm Known{};
    Known.tm_year = 2021 - 1900;
    Known.tm_mon = 5;
    Known.tm_mday = 15;
    Known.tm_hour = 13;
    Known.tm_min = 45;
    Known.tm_sec = 31;
    // A negative value has mktime work out whether summer time applies on that date.
    Known.tm_isdst = -1;
    const std::time_t KnownTime = std::mktime(&Known);
    // Date in the upper half, as years since 1980, month and day; time in the lower, as hours,
    // minutes and seconds halved. 2021 gives 41, tm_mon 5 is month 6, and 31 seconds become 15,
    // losing the odd one.
    const uint32_t KnownPacked = ((41u << 9 | 6u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u);
    const uint32_t Earliest = (0u << 9 | 1u << 5 | 1u) << 16;
    // The largest year the seven bits hold is 127, that is 2107, and the last second value is 29,
    // for 58 seconds.
    const uint32_t Latest = ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
    struct TRow {
        const char* Name;
        int64_t Seconds;
        uint32_t Packed;
    };
    // Times before 1980 come out as its first moment, and those past 2107 as the last one that can
    // be packed. The third row is five years of 365 days after 1970, at the end of 1974.
    const TRow Rows[] = {
        {"known", KnownTime, KnownPacked},
        {"epoch", 0, Earliest},
        {"before1980", 86400 * 365 * 5, Earliest},
        {"year2200", 7258118400, Latest},  // 2200-01-01 UTC
    };
    for (const TRow& Row : Rows) {
        MakeFile(T / Row.Name);
        const timespec Times[2] = {{static_cast<time_t>(Row.Seconds), 0}, {static_cast<time_t>(Row.Seconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (T / Row.Name).c_str(), Times, 0), 0) << Row.Name;
        // Compared as unsigned bit patterns, since a year from 2044 on sets the top bit and makes
        // the signed value negative.
        EXPECT_EQ(static_cast<uint32_t>(DateTimeToFileDate(Row.Seconds)), Row.Packed) << Row.Name;
    }
    const auto Seen = Collect(T / "*", 0);
    for (const TRow& Row : Rows) EXPECT_EQ(static_cast<uint32_t>(Seen.at(Row.Name).Time), Row.Packed) << Row.Name;
}

TEST(Find, SizeIsTheLowThirtyTwoBits) {
    TTempDir T;
    struct TRow {
        const char* Name;
        int64_t Length;
        int32_t Size;
    };
    // Whole multiples of 4 GiB vanish: 5 GiB and 123 bytes leaves 1 GiB and 123, which is
    // 0x4000007B. A length with bit 31 set reads as negative, so 4 GiB less one byte gives -1.
    const TRow Rows[] = {
        {"small", 123, 123},
        {"all-ones", 0xFFFFFFFFll, -1},
        {"four-gib-and-123", (4ll << 30) + 123, 123},
        {"five-gib-and-123", (5ll << 30) + 123, 0x4000007B},
    };
    for (const TRow& Row : Rows) {
        const int Fd = ::open((T / Row.Name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(Fd, 0);
        ASSERT_EQ(::ftruncate(Fd, Row.Length), 0) << Row.Name;  // sparse: no blocks written
        ::close(Fd);
    }
    const auto Seen = Collect(T / "*", 0);
    for (const TRow& Row : Rows) EXPECT_EQ(Seen.at(Row.Name).Size, Row.Size) << Row.Name;
}

TEST(Find, ARecordLeftOpenReleasesItsDescriptorWhenItGoes) {
    TTempDir T;
    for (int I = 0; I < 5; ++I) MakeFile(T / ("f" + std::to_string(I)));
    const size_t Baseline = OpenDescriptors(T.Path);
    {
        TSearchRec F;
        ASSERT_EQ(FindFirst(T / "*", 0, F), 0);
        EXPECT_GT(OpenDescriptors(T.Path), Baseline);
        // The open enumeration moves along with the record, so Moved carries on where F stopped.
        TSearchRec Moved = std::move(F);
        ASSERT_EQ(FindNext(Moved), 0);
        TSearchRec Other;
        ASSERT_EQ(FindFirst(T / "*", 0, Other), 0);
        Other = std::move(Moved);  // the enumeration Other held is closed here
        // A record that was moved from can start a new enumeration.
        ASSERT_EQ(FindFirst(T / "*", 0, Moved), 0);
        ASSERT_EQ(FindFirst(T / "f1", 0, Moved), 0);  // starting again on an open record closes the first
    }
    // Every record has gone out of scope without a FindClose, so a descriptor dropped by a move,
    // an assignment or a restart would show as a higher count.
    EXPECT_EQ(OpenDescriptors(T.Path), Baseline);
}

TEST(Find, SeveralThreadsEnumerateAtOnce) {
    TTempDir T;
    std::set<std::string> Want;
    for (int I = 0; I < 300; ++I) {
        // Multiples of three get no extension, so file0 and file3 stay out of the mask and 200 of
        // the 300 names are wanted.
        const std::string Name = "file" + std::to_string(I) + (I % 3 ? ".txt" : "");
        MakeFile(T / Name);
        if (I % 3) Want.insert(Name);
    }
    // Atomic because eight threads add to it. Each runs fifty enumerations of the same directory
    // with records of its own, and the upper-case mask must match the lower-case extensions each
    // time.
    std::atomic<int> Mismatches = 0;
    std::vector<std::thread> Threads;
    for (int I = 0; I < 8; ++I)
        Threads.emplace_back([&] {
            for (int Round = 0; Round < 50; ++Round)
                if (Names(Collect(T / "*.TXT", 0)) != Want) ++Mismatches;
        });
    for (auto& Th : Threads) Th.join();
    EXPECT_EQ(Mismatches, 0);
}

}  // namespace
