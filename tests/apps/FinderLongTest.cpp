// What -l and --json tell of a file: its real size and modification time, read from the file,
// where the search's own values (a packed MS-DOS time in two-second steps from 1980 to 2107, the
// low 32 bits of the size) would mislead. --trace keeps the search's values as they are.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/dowser/FileFacts.h"
#include "apps/dowser/MatchFormat.h"
#include "tests/apps/FinderProcess.h"
#include "tests/apps/FlatJson.h"

namespace {

using namespace FinderProcess;

// Central European time, written out so that no zone database is needed: +01:00 in winter,
// +02:00 from the last Sunday of March to the last Sunday of October, in every year.
const std::string Zone = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";

constexpr int64_t FiveGiB = int64_t{5} << 30;

struct TTime {
    int64_t Sec;
    long Nsec;
};

// Files whose times and sizes the search's packed values cannot hold.
class FinderLongTest : public ::testing::Test {
protected:
    void SetUp() override {
        char Template[] = "/tmp/finder_long_XXXXXX";
        ASSERT_TRUE(mkdtemp(Template));
        Root = Template;
        Make("odd.txt", 5, {1614848401, 123456789});    // 2021-03-04 10:00:01.123456789 CET: an odd second
        Make("old.txt", 3, {86400, 0});                 // 1970-01-02 01:00:00 CET: before 1980
        Make("future.txt", 7, {5695963200, 500});       // 2150-07-01 14:00:00.0000005 CEST: after 2107
        Make("big.bin", FiveGiB, {1625441400, 0});      // 2021-07-05 01:30:00 CEST, 5 GiB, sparse
        ASSERT_EQ(symlink("odd.txt", (Root + "/link.txt").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (Root + "/dangling.txt").c_str()), 0);
        SetTime("dangling.txt", {1614848402, 7}, AT_SYMLINK_NOFOLLOW);
    }
    void TearDown() override { std::filesystem::remove_all(Root); }

    void Make(const std::string& Name, int64_t Size, TTime Time) {
        const std::string P = Root + "/" + Name;
        const int Fd = open(P.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(Fd, 0) << P;
        ASSERT_EQ(ftruncate(Fd, Size), 0) << "the file system takes no file of " << Size << " bytes";
        close(Fd);
        SetTime(Name, Time, 0);
    }
    void SetTime(const std::string& Name, TTime Time, int Flags) {
        const std::string P = Root + "/" + Name;
        const timespec Times[2] = {{static_cast<time_t>(Time.Sec), Time.Nsec}, {static_cast<time_t>(Time.Sec), Time.Nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, P.c_str(), Times, Flags), 0) << P;
        struct stat St;
        ASSERT_EQ(fstatat(AT_FDCWD, P.c_str(), &St, Flags), 0);
        ASSERT_EQ(St.st_mtim.tv_sec, Time.Sec) << "the file system keeps no such time: " << P;
        ASSERT_EQ(St.st_mtim.tv_nsec, Time.Nsec) << "the file system keeps no nanoseconds: " << P;
    }

    TRun Run(std::vector<std::string> Args) {
        Args.insert(Args.end(), {Root, "*"});
        TRunSettings S;
        S.Env = {Zone};
        return RunDowser(Args, S);
    }

    std::string Root;
};

// What each file must show: -l's time, size and attribute columns, --json's fields.
struct TExpected {
    const char* Name;
    const char* LongTime;  // local time, UTC offset
    const char* JsonTime;
    int64_t Sec, Nsec, Size;
    const char* Attr;
};
const TExpected Files[] = {
    {"odd.txt", "2021-03-04 10:00:01.123456789 +0100", "2021-03-04T10:00:01.123456789+01:00", 1614848401, 123456789, 5, "-----a-"},
    {"old.txt", "1970-01-02 01:00:00.000000000 +0100", "1970-01-02T01:00:00.000000000+01:00", 86400, 0, 3, "-----a-"},
    {"future.txt", "2150-07-01 14:00:00.000000500 +0200", "2150-07-01T14:00:00.000000500+02:00", 5695963200, 500, 7, "-----a-"},
    {"big.bin", "2021-07-05 01:30:00.000000000 +0200", "2021-07-05T01:30:00.000000000+02:00", 1625441400, 0, FiveGiB, "-----a-"},
    // A link shows what it leads to, as its attributes do; one that leads nowhere shows itself.
    {"link.txt", "2021-03-04 10:00:01.123456789 +0100", "2021-03-04T10:00:01.123456789+01:00", 1614848401, 123456789, 5, "-----al"},
    {"dangling.txt", "2021-03-04 10:00:02.000000007 +0100", "2021-03-04T10:00:02.000000007+01:00", 1614848402, 7, 7, "------l"},
};

TEST_F(FinderLongTest, LongShowsTheFilesOwnTimeAndSize) {
    TRun R = Run({"-l"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    std::map<std::string, std::vector<std::string>> ByPath;  // path -> time, size, attributes
    for (const std::string& Line : Split(R.Out, '\n')) {
        const size_t P = Line.find(' ' + Root + "/");
        ASSERT_NE(P, std::string::npos) << Line;
        std::istringstream Rest(Line.substr(35, P - 35));
        std::string Size, Attr;
        Rest >> Size >> Attr;
        ByPath[Line.substr(P + 1)] = {Line.substr(0, 35), Size, Attr};
    }
    for (const TExpected& F : Files)
        EXPECT_EQ(ByPath[Root + "/" + F.Name], (std::vector<std::string>{F.LongTime, std::to_string(F.Size), F.Attr}))
            << F.Name;
}

TEST_F(FinderLongTest, JsonShowsTheFilesOwnTimeAndSizeAndTheSearchsRawValues) {
    TRun R = Run({"--json"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    std::map<std::string, std::map<std::string, TJsonValue>> ByPath;
    for (const std::string& Line : Split(R.Out, '\n')) {
        auto Obj = ParseObject(Line);
        ByPath[std::get<std::string>(Obj["path"])] = Obj;
    }
    // The search's raw values for each name, for dos_time and attr.
    std::map<std::string, std::pair<long long, long long>> Raw;
    TRunSettings S;
    S.Env = {Zone};
    for (const std::string& Line : Split(RunDowser({"--trace", Root, "*"}, S).Out, '\n')) {
        std::istringstream In(Line);
        std::string Kind, Path;
        long long Time = 0, Size = 0, Attr = 0;
        if (!(In >> Kind) || Kind != "match") continue;
        In >> Time >> Size >> Attr;
        In.ignore(1);
        std::getline(In, Path);
        Raw[Path] = {Time, Attr};
    }
    for (const TExpected& F : Files) {
        auto& O = ByPath[Root + "/" + F.Name];
        ASSERT_TRUE(std::holds_alternative<long long>(O["size"])) << F.Name;
        EXPECT_EQ(std::get<long long>(O["size"]), F.Size) << F.Name;
        EXPECT_EQ(std::get<std::string>(O["mtime"]), F.JsonTime) << F.Name;
        EXPECT_EQ(std::get<long long>(O["mtime_sec"]), F.Sec) << F.Name;
        EXPECT_EQ(std::get<long long>(O["mtime_nsec"]), F.Nsec) << F.Name;
        ASSERT_EQ(Raw.count(Root + "/" + F.Name), 1u) << F.Name;
        EXPECT_EQ(std::get<long long>(O["dos_time"]), static_cast<uint32_t>(Raw[Root + "/" + F.Name].first)) << F.Name;
        EXPECT_EQ(std::get<long long>(O["attr"]), Raw[Root + "/" + F.Name].second) << F.Name;
    }
}

// --trace is the search's events as they are: packed times clamped to 1980 ... 2107 in
// two-second steps, sizes cut to 32 bits.
TEST_F(FinderLongTest, TraceKeepsTheSearchsValues) {
    TRunSettings S;
    S.Env = {Zone};
    std::map<std::string, std::string> ByName;  // name -> "time size attr"
    for (const std::string& Line : Split(RunDowser({"--trace", Root, "*"}, S).Out, '\n')) {
        if (Line.rfind("match\t", 0) != 0) continue;
        const size_t Last = Line.rfind('\t');
        ByName[Line.substr(Line.rfind('/') + 1)] = Line.substr(6, Last - 6);
    }
    auto Packed = [](unsigned Y, unsigned Mo, unsigned D, unsigned H, unsigned Mi, unsigned Sec) {
        const uint32_t V = ((Y - 1980) << 25) | (Mo << 21) | (D << 16) | (H << 11) | (Mi << 5) | (Sec / 2);
        return std::to_string(static_cast<int32_t>(V));
    };
    EXPECT_EQ(ByName["odd.txt"], Packed(2021, 3, 4, 10, 0, 0) + "\t5\t32");
    EXPECT_EQ(ByName["old.txt"], Packed(1980, 1, 1, 0, 0, 0) + "\t3\t32");
    EXPECT_EQ(ByName["future.txt"], Packed(2107, 12, 31, 23, 59, 58) + "\t7\t32");
    EXPECT_EQ(ByName["big.bin"], Packed(2021, 7, 5, 1, 30, 0) + "\t1073741824\t32");
}

// A path longer than the kernel takes in one call (the walk itself opens each directory below
// the one before) still has its file's facts read.
TEST_F(FinderLongTest, ReadsAFileBelowAPathLongerThanPathMax) {
    // Made a level at a time below the one before: no single call takes the whole path.
    std::string Dir = Root;
    const std::string Name(200, 'd');
    int Fd = open(Root.c_str(), O_RDONLY | O_DIRECTORY);
    while (Dir.size() < PATH_MAX + 300) {
        ASSERT_EQ(mkdirat(Fd, Name.c_str(), 0755), 0) << Dir.size();
        const int Below = openat(Fd, Name.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(Below, 0);
        close(Fd);
        Fd = Below;
        Dir += "/" + Name;
    }
    const std::string File = Dir + "/deep.txt";
    const int FileFd = openat(Fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
    close(Fd);
    ASSERT_GE(FileFd, 0) << strerror(errno);
    ASSERT_EQ(write(FileFd, "abcd", 4), 4);
    const timespec Times[2] = {{1614848401, 42}, {1614848401, 42}};
    ASSERT_EQ(futimens(FileFd, Times), 0);
    close(FileFd);

    const Finder::TFileFacts Facts = Finder::ReadFileFacts(File);
    EXPECT_TRUE(Facts.Known);
    EXPECT_EQ(Facts.Size, 4);
    EXPECT_EQ(Facts.MTimeSec, 1614848401);
    EXPECT_EQ(Facts.MTimeNsec, 42);
    // From the directory the long path is relative to, and through the finder as a user runs it.
    TRunSettings S;
    S.Env = {Zone};
    S.Cwd = Root;
    TRun R = RunDowser({"-r", "--json", ".", "deep.txt"}, S);
    ASSERT_EQ(R.Status, 0) << R.Err;
    auto O = ParseObject(Split(R.Out, '\n').at(0));
    EXPECT_EQ(std::get<long long>(O["size"]), 4);
    EXPECT_EQ(std::get<long long>(O["mtime_nsec"]), 42);
}

// What the file could not tell is shown as unknown, never as a made-up value.
TEST(FinderLongFormat, UnknownFactsAndOffsetsOfEverySign) {
    struct TCase {
        const char* Zone;
        Finder::TFileFacts Facts;
        const char* Long;
        const char* Json;
    };
    const TCase Cases[] = {
        {"UTC0", {true, 12, 0, 1}, "1970-01-01 00:00:00.000000001 +0000           12 -----a- p",
         R"({"path":"p","size":12,"mtime":"1970-01-01T00:00:00.000000001+00:00","mtime_sec":0,"mtime_nsec":1,"dos_time":2162688,"attr":32,"is_dir":false})"},
        {"NST+3:30", {true, 0, 1614848401, 999999999}, "2021-03-04 05:30:01.999999999 -0330            0 -----a- p",
         R"({"path":"p","size":0,"mtime":"2021-03-04T05:30:01.999999999-03:30","mtime_sec":1614848401,"mtime_nsec":999999999,"dos_time":2162688,"attr":32,"is_dir":false})"},
        // A time no calendar year holds (a file system may store one): the seconds, no date.
        {"UTC0", {true, 5, int64_t{1} << 62, 0}, "-                                              5 -----a- p",
         R"({"path":"p","size":5,"mtime":null,"mtime_sec":4611686018427387904,"mtime_nsec":0,"dos_time":2162688,"attr":32,"is_dir":false})"},
        {"UTC0", {false, 0, 0, 0}, "-                                              - -----a- p",
         R"({"path":"p","size":null,"mtime":null,"mtime_sec":null,"mtime_nsec":null,"dos_time":2162688,"attr":32,"is_dir":false})"},
    };
    const char* Before = std::getenv("TZ");
    const std::string Saved = Before ? Before : "";
    for (const TCase& C : Cases) {
        ASSERT_EQ(setenv("TZ", C.Zone, 1), 0);
        tzset();
        std::string Long, Json;
        Finder::AppendMatch(Long, Finder::TFormat::Long, 2162688, 0x20, C.Facts, "p");
        Finder::AppendMatch(Json, Finder::TFormat::Json, 2162688, 0x20, C.Facts, "p");
        EXPECT_EQ(Long, std::string(C.Long) + "\n") << C.Zone;
        EXPECT_EQ(Json, std::string(C.Json) + "\n") << C.Zone;
    }
    if (Before) setenv("TZ", Saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace

namespace {

// A link that may not be followed (its target in a directory nobody may search) is shown as
// itself, as its attributes show it: no directory or archive bit, the link's own size and time.
TEST_F(FinderLongTest, ALinkThatCannotBeFollowedShowsItself) {
    ASSERT_EQ(chmod(Root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Root + "/locked").c_str(), 0755), 0);
    Make("locked/target.txt", 100, {1614848401, 0});
    ASSERT_EQ(symlink("locked/target.txt", (Root + "/barred.txt").c_str()), 0);
    SetTime("barred.txt", {1614848404, 9}, AT_SYMLINK_NOFOLLOW);
    ASSERT_EQ(chmod((Root + "/locked").c_str(), 0600), 0);
    TRunSettings S;
    S.Env = {Zone};
    S.AsNobody = true;
    const TRun R = RunDowser({"--json", Root, "barred.txt"}, S);
    chmod((Root + "/locked").c_str(), 0755);
    ASSERT_EQ(R.Status, 0) << R.Err;
    auto O = ParseObject(Split(R.Out, '\n').at(0));
    EXPECT_EQ(std::get<long long>(O["attr"]), 0x400) << R.Out;
    ASSERT_TRUE(std::holds_alternative<long long>(O["size"])) << R.Out;
    EXPECT_EQ(std::get<long long>(O["size"]), 17) << R.Out;  // "locked/target.txt"
    EXPECT_EQ(std::get<std::string>(O["mtime"]), "2021-03-04T10:00:04.000000009+01:00") << R.Out;
}

}  // namespace
