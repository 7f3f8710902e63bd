// A big directory listed by hash is read in ranges, several at once, and put back together: the
// entries must come exactly as one read from the start gives them, and an entry the directory
// keeps throughout exactly once while others come and go.
//
// Only a disk file system lists by hash (ext4 here); the directories go under the working
// directory, which for the test run is the build tree, on the disk.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/Find.h"
#include "platform/rtl/find/FileSystemKinds.h"
#include "platform/rtl/find/Ranges.h"

namespace {

using namespace SysUtils;

class TBigDir {
public:
    // Count files with names long enough that a few tens of thousands fill more than a megabyte.
    explicit TBigDir(int Count) {
        char Template[] = "./findranges.XXXXXX";
        const char* P = ::mkdtemp(Template);
        if (!P) throw std::runtime_error("mkdtemp failed");
        Path = std::filesystem::absolute(P).string();
        for (int I = 0; I < Count; ++I) Make(Name(I));
    }
    ~TBigDir() {
        std::error_code Ignored;
        std::filesystem::remove_all(Path, Ignored);
    }
    static std::string Name(int I) {
        char N[40];
        std::snprintf(N, sizeof N, "entry_%06d_with_a_longer_name", I);
        return N;
    }
    void Make(const std::string& N) const {
        const int Fd = ::open((Path + "/" + N).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (Fd < 0) throw std::runtime_error("cannot make " + N);
        ::close(Fd);
    }
    // The names in the order one read from the start gives them.
    std::vector<std::string> ReadInOneGo() const {
        std::vector<std::string> Names;
        DIR* D = ::opendir(Path.c_str());
        if (!D) return Names;
        while (const dirent* E = ::readdir(D)) Names.emplace_back(E->d_name);
        ::closedir(D);
        return Names;
    }
    bool ByHash() const {
        const int Fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool Yes = Fd >= 0 && ListsByHash(Fd);
        if (Fd >= 0) ::close(Fd);
        return Yes;
    }
    std::string Path;
};

std::vector<std::string> NamesOf(const TListingRange& R) {
    std::vector<std::string> Names;
    for (size_t P = 0; P < R.Size;) {
        const auto* D = reinterpret_cast<const dirent64*>(R.Records.get() + P);
        Names.emplace_back(D->d_name);
        P += D->d_reclen;
    }
    return Names;
}

// Cut into many ranges or few, most of them empty or none: read one after the other, from where
// the last one left off or from where each starts, they make up the listing read in one go.
TEST(FindRanges, RangesPutBackTogetherAreTheListing) {
    TBigDir Dir(3000);
    if (!Dir.ByHash()) GTEST_SKIP() << Dir.Path << " is not on a file system that lists by hash";
    const std::vector<std::string> Whole = Dir.ReadInOneGo();
    for (const size_t Count : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{4096}, size_t{1} << 16}) {
        SCOPED_TRACE(Count);
        const int Own = ::open(Dir.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(Own, 0);
        std::vector<std::string> Joined;
        uint64_t At = 0;
        size_t Read = 0;
        for (bool AtEnd = false; !AtEnd && At < (uint64_t{1} << 63) - 1; ++Read) {
            ASSERT_LT(Read, Count + 1) << "a range read twice";
            const size_t K = RangeHolding(At, Count);
            ASSERT_LE(RangeStart(K, Count), At);
            TListingRange FromAt, FromStart;
            FromAt.From = FromStart.From = RangeStart(K, Count);
            FromAt.To = FromStart.To = K + 1 < Count ? RangeStart(K + 1, Count) : UINT64_MAX;
            ASSERT_TRUE(ReadRange(Own, At, FromAt));
            // A helper reads from where the range starts, on a descriptor of its own.
            const int Other = ::open(Dir.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(Other, 0);
            ASSERT_TRUE(ReadRange(Other, FromStart.From, FromStart));
            ::close(Other);
            EXPECT_EQ(NamesOf(FromAt), NamesOf(FromStart));
            EXPECT_EQ(FromAt.Next, FromStart.Next);
            EXPECT_EQ(FromAt.AtEnd, FromStart.AtEnd);
            for (std::string& N : NamesOf(FromAt)) Joined.push_back(std::move(N));
            ASSERT_TRUE(FromAt.Next >= FromAt.To || FromAt.AtEnd) << "a range stopped short";
            At = FromAt.Next;
            AtEnd = FromAt.AtEnd;
        }
        ::close(Own);
        EXPECT_EQ(Joined, Whole);
    }
}

// The names an enumeration of Path returns, in order; Between runs after each one.
template <typename F>
std::vector<std::string> Enumerate(const std::string& Path, F&& Between) {
    std::vector<std::string> Names;
    TSearchRec Rec;
    for (int R = FindFirst(Path + "/*", faAnyFile, Rec); R == 0; R = FindNext(Rec)) {
        Names.push_back(Rec.Name);
        Between(Names.size());
    }
    FindClose(Rec);
    return Names;
}

// Big enough to be read in ranges where the directory lists by hash (and helpers can share the
// reads); elsewhere it is read as any other, and must come out the same.
TEST(FindRanges, ABigDirectoryComesInTheOrderOfOneRead) {
    constexpr int Count = 40'000;
    TBigDir Dir(Count);
    std::printf("%s %s\n", Dir.Path.c_str(), Dir.ByHash() ? "lists by hash" : "does not list by hash");
    const std::vector<std::string> Whole = Dir.ReadInOneGo();
    EXPECT_EQ(Enumerate(Dir.Path, [](size_t) {}), Whole);

    // While it is enumerated, a third of the way in, every fifth entry goes and as many new ones
    // come: every other entry still comes exactly once, a new one at most once.
    std::set<std::string> Gone;
    const std::vector<std::string> Changing = Enumerate(Dir.Path, [&](size_t Seen) {
        if (Seen != Whole.size() / 3) return;
        for (int I = 0; I < Count; I += 5) {
            ::unlink((Dir.Path + "/" + TBigDir::Name(I)).c_str());
            Gone.insert(TBigDir::Name(I));
            Dir.Make("new_" + TBigDir::Name(I));
        }
    });
    std::map<std::string, int> Times;
    for (const std::string& N : Changing) ++Times[N];
    for (const std::string& N : Whole) {
        if (!Gone.count(N)) EXPECT_EQ(Times[N], 1) << N;
        else EXPECT_LE(Times[N], 1) << N;
    }
    for (const auto& [N, T] : Times) EXPECT_LE(T, 1) << N;  // new ones too
}

}  // namespace
