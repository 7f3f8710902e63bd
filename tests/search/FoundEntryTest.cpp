// OnFound: each match whole, right after its OnMatchFound, with what stat says of it.

#include <sys/stat.h>

#include "tests/search/SearchTestSupport.h"

namespace {

using SearchTest::TTempTree;

TEST(FoundEntry, EachMatchComesWholeRightAfterItsOnMatchFoundAndAgreesWithStat) {
    TTempTree T;
    T.File("big.dat");
    ASSERT_EQ(::truncate((T / "big.dat").c_str(), int64_t{5} << 30), 0);  // 5 GiB, sparse
    T.File("future.dat", "twelve bytes");
    // 2200-01-01 00:00:00 UTC and a few nanoseconds: past 2107, the packed time's last year.
    const timespec Future[2] = {{7258118400, 123456789}, {7258118400, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (T / "future.dat").c_str(), Future, 0), 0);
    T.Dir("sub.dat");
    T.Link("link.dat", T / "future.dat");
    T.Link("dangling.dat", T / "nothing");

    Dowser::TDowser D(nullptr);
    D.SetInitialDir(T.Root);
    D.SetFileMask("*.dat");
    std::mutex Lock;
    std::vector<std::string> Order;
    std::vector<Dowser::TFoundEntry> Found;
    std::vector<int32_t> MatchAttr;
    D.SetOnMatchFound([&](System::TObject*, int32_t, int32_t, int32_t Attr, const std::string& Name) {
        std::lock_guard G(Lock);
        Order.push_back("match " + Name);
        MatchAttr.push_back(Attr);
    });
    D.SetOnFound([&](System::TObject* Sender, const Dowser::TFoundEntry& E) {
        EXPECT_NE(dynamic_cast<Dowser::TDowserThread*>(Sender), nullptr);
        std::lock_guard G(Lock);
        Order.push_back("found " + E.Path);
        Found.push_back(E);
    });
    D.Execute();
    ASSERT_TRUE(D.WaitForIdle(20000));

    ASSERT_EQ(Found.size(), 5u);
    ASSERT_EQ(Order.size(), 10u);
    for (size_t I = 0; I < Found.size(); ++I) {
        const Dowser::TFoundEntry& E = Found[I];
        SCOPED_TRACE(E.Path);
        EXPECT_EQ(Order[2 * I], "match " + E.Path);
        EXPECT_EQ(Order[2 * I + 1], "found " + E.Path);
        EXPECT_EQ(E.Attr, MatchAttr[I]);
        struct stat Lst, St;
        ASSERT_EQ(::lstat(E.Path.c_str(), &Lst), 0);
        const bool Dangling = ::stat(E.Path.c_str(), &St) != 0;
        if (Dangling) St = Lst;  // a dangling link reports itself
        EXPECT_EQ(E.IsLink, S_ISLNK(Lst.st_mode));
        EXPECT_EQ(E.Mode, St.st_mode);
        EXPECT_EQ(E.Size, St.st_size);
        EXPECT_EQ(E.WriteTimeNs, int64_t{St.st_mtim.tv_sec} * 1000000000 + St.st_mtim.tv_nsec);
    }
    auto Of = [&](const std::string& Name) {
        for (const auto& E : Found)
            if (E.Path == T / Name) return E;
        ADD_FAILURE() << "no OnFound for " << Name;
        return Dowser::TFoundEntry{};
    };
    // What the 32-bit event cannot say, said plainly.
    EXPECT_EQ(Of("big.dat").Size, int64_t{5} << 30);
    EXPECT_EQ(Of("future.dat").WriteTimeNs, int64_t{7258118400} * 1000000000 + 123456789);
    EXPECT_EQ(Of("link.dat").WriteTimeNs, Of("future.dat").WriteTimeNs);  // links followed
    EXPECT_TRUE(Of("link.dat").IsLink);
    EXPECT_TRUE(S_ISREG(Of("link.dat").Mode));
    EXPECT_TRUE(S_ISDIR(Of("sub.dat").Mode));
    EXPECT_TRUE(S_ISLNK(Of("dangling.dat").Mode));
    EXPECT_FALSE(Of("big.dat").IsLink);
}

}  // namespace
