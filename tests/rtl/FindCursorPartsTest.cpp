// The parts a directory's cursor holds that stand on their own: the records a big listing
// gathers for its relisting, and the index of what a helper prepared.

#include <dirent.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Find.h"
#include "platform/rtl/find/GatheredRecords.h"
#include "platform/rtl/find/PreparedIndex.h"

namespace {

using SysUtils::NoEntry;
using SysUtils::TListing;

// Records as getdents64 lays them out, made by hand, and the offset of each.
struct TRecords {
    std::vector<char> Bytes;
    std::vector<size_t> Offsets;

    void Add(const std::string& Name, unsigned char Type) {
        const size_t Length = (offsetof(dirent64, d_name) + Name.size() + 1 + 7) / 8 * 8;
        const size_t At = Bytes.size();
        Bytes.resize(At + Length, 0);
        auto* D = reinterpret_cast<dirent64*>(Bytes.data() + At);
        D->d_ino = At + 1;
        D->d_reclen = static_cast<unsigned short>(Length);
        D->d_type = Type;
        std::memcpy(D->d_name, Name.c_str(), Name.size() + 1);
        Offsets.push_back(At);
    }
    // A listing that holds these records whole.
    TListing Listing() const {
        auto Copy = std::make_unique_for_overwrite<char[]>(Bytes.size());
        std::memcpy(Copy.get(), Bytes.data(), Bytes.size());
        TListing L;
        L.Adopt(std::move(Copy), Bytes.size());
        return L;
    }
};

std::vector<std::string> NamesIn(const TListing& L) {
    std::vector<std::string> Names;
    for (size_t P = 0; P < L.Size(); P += L.At(P)->d_reclen) Names.emplace_back(L.At(P)->d_name);
    return Names;
}

// What passes the filter is kept, in listing order, over several listings' worth of records
// forgotten one after the other; hidden ones, other kinds and other names are not.
TEST(FindCursorParts, GatheredRecordsKeepWhatTheirRequestLooksAtInOrder) {
    const SysUtils::TEntryFilter Filter{SysUtils::TMaskMatcher("d*"), SysUtils::faHidden | SysUtils::faSysFile};
    SysUtils::TGatheredRecords Gathered(Filter);
    TRecords First, Second;
    First.Add("d1", DT_DIR);
    First.Add(".dh", DT_DIR);   // hidden: excluded
    First.Add("f1", DT_REG);    // another name
    First.Add("dfifo", DT_FIFO);  // another kind: excluded
    First.Add("d2", DT_REG);
    Second.Add("d3", DT_UNKNOWN);
    Second.Add("x", DT_DIR);
    Second.Add("d4", DT_DIR);
    const TListing A = First.Listing(), B = Second.Listing();
    ASSERT_TRUE(Gathered.Add(A, A.Size()));
    ASSERT_TRUE(Gathered.Add(B, Second.Offsets[2]));  // the records before the last one only
    TListing Into;
    const SysUtils::TEntryFilter Served = Gathered.MoveInto(Into);
    EXPECT_EQ(NamesIn(Into), (std::vector<std::string>{"d1", "d2", "d3"}));
    EXPECT_TRUE(Into.Complete());
    EXPECT_TRUE(Served.Mask == Filter.Mask);
    EXPECT_EQ(Served.Excluded, Filter.Excluded);
}

// Past the listing's keep limit the records gathered are worth nothing, and Add says so.
TEST(FindCursorParts, GatheredRecordsOutgrowTheKeepLimit) {
    SysUtils::TGatheredRecords Gathered(SysUtils::TEntryFilter{SysUtils::TMaskMatcher("*"), 0});
    TRecords Many;
    while (Many.Bytes.size() <= SysUtils::ListingKeepLimit / 2) Many.Add("entry" + std::to_string(Many.Offsets.size()), DT_REG);
    const TListing L = Many.Listing();
    EXPECT_TRUE(Gathered.Add(L, L.Size()));   // half the limit
    EXPECT_FALSE(Gathered.Add(L, L.Size()));  // the same again: past it
}

// A request with one of the walk's two masks looks at that mask's records only, in order, and at
// no other once they are done; a request with another mask looks at every record.
TEST(FindCursorParts, PreparedIndexServesTheRequestWhoseMaskItKnows) {
    TRecords R;
    for (const char* Name : {"a.txt", "b.c", "sub", "c.txt"}) R.Add(Name, Name[1] == 'u' ? DT_DIR : DT_REG);
    const TListing L = R.Listing();
    SysUtils::TPreparedDir P;
    P.MatchMask = SysUtils::TMaskMatcher("*.txt");
    P.Matching = {static_cast<uint32_t>(R.Offsets[0]), static_cast<uint32_t>(R.Offsets[3])};
    P.WalkMask = SysUtils::TMaskMatcher("*");
    P.Walked = {static_cast<uint32_t>(R.Offsets[2])};
    SysUtils::TPreparedIndex Index;
    Index.Take(P);

    struct TCase {
        const char* Mask;
        std::vector<size_t> Looked;  // the records a request looks at; empty: every one
    };
    for (const TCase& C : {TCase{"*.txt", {R.Offsets[0], R.Offsets[3]}}, TCase{"*", {R.Offsets[2]}}, TCase{"*.c", {}}}) {
        Index.Use(SysUtils::TMaskMatcher(C.Mask), L);
        EXPECT_EQ(Index.Indexing(), !C.Looked.empty()) << C.Mask;
        if (!Index.Indexing()) continue;
        std::vector<size_t> Looked;
        for (size_t At; (At = Index.Next()) != NoEntry;) Looked.push_back(At);
        EXPECT_EQ(Looked, C.Looked) << C.Mask;
        EXPECT_FALSE(Index.Indexing()) << C.Mask;
    }
}

// The helper's stats are found by offset as a request moves on, none for an entry it did not
// stat, and from the start again once the next request rewinds.
TEST(FindCursorParts, PreparedIndexFindsTheHelpersStatsByOffset) {
    SysUtils::TPreparedDir P;
    for (size_t Offset : {0, 40, 96}) {
        SysUtils::TEntryStat E{Offset, true, false, {}};
        E.St.st_size = static_cast<off_t>(Offset + 1);
        P.Stats.push_back(E);
    }
    SysUtils::TPreparedIndex Index;
    Index.Take(P);
    for (int Request = 0; Request < 2; ++Request) {
        Index.Rewind();
        ASSERT_NE(Index.StatAt(0), nullptr);
        EXPECT_EQ(Index.StatAt(24), nullptr);  // an entry between two the helper stat'ed
        ASSERT_NE(Index.StatAt(96), nullptr);
        EXPECT_EQ(Index.StatAt(96)->St.st_size, 97);
        EXPECT_EQ(Index.StatAt(200), nullptr);  // past the last
    }
    SysUtils::TPreparedDir Back;
    Index.GiveBack(Back);
    EXPECT_EQ(Back.Stats.size(), 3u);
}

}  // namespace
