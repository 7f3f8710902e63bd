// The helpers' queue order: places sort as the walk goes (pre-order), and a walk's places lie
// between its root and PastPrefix of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/find/readahead/Places.h"

namespace {

using namespace SysUtils;

TEST(FindPlaces, PlacesSortInTheWalksOrder) {
    // A small tree's directories, listed in the order a walk enters them, with their places.
    const std::string Walk = ChildPlace("", 7);
    const std::string Start = ChildPlace(Walk, 0);
    const std::string A = ChildPlace(Start, 0), AA = ChildPlace(A, 0), AB = ChildPlace(A, 1), AB0 = ChildPlace(AB, 0);
    const std::string B = ChildPlace(Start, 1), C = ChildPlace(Start, 256), D = ChildPlace(Start, 65536);
    const std::vector<std::string> InWalkOrder{Start, A, AA, AB, AB0, B, C, D};
    std::vector<std::string> Sorted = InWalkOrder;
    std::sort(Sorted.begin(), Sorted.end());
    EXPECT_EQ(Sorted, InWalkOrder);
    // Every place of the walk lies before what comes past its root, and after the root itself;
    // the next walk's come after.
    const std::string Past = PastPrefix(Walk);
    for (const std::string& P : InWalkOrder) {
        EXPECT_LT(Walk, P);
        EXPECT_LT(P, Past);
    }
    EXPECT_LE(Past, ChildPlace("", 8));
    EXPECT_LE(PastPrefix(A), B);  // the next sibling is the first place past A
    EXPECT_LT(AB0, PastPrefix(A));
}

TEST(FindPlaces, EdgesOfTheIndexAndOfPastPrefix) {
    struct TCase {
        std::string Prefix, Past;
    };
    const TCase Cases[] = {
        {"", ""},                            // nothing is past every place
        {"\x01", "\x02"},
        {std::string("\x01\xFF", 2), "\x02"},  // a carry drops the 0xFF
        {std::string("\xFF\xFF", 2), ""},      // the last of all: none past it
    };
    for (const TCase& C : Cases) EXPECT_EQ(PastPrefix(C.Prefix), C.Past);
    // Indexes beyond three bytes share the last place, after all the others.
    EXPECT_EQ(ChildPlace("p", 0xFFFFFF), ChildPlace("p", size_t{1} << 30));
    EXPECT_LT(ChildPlace("p", 0xFFFFFE), ChildPlace("p", 0xFFFFFF));
    EXPECT_EQ(ChildPlace("p", 0x010203), std::string("p\x01\x02\x03"));
}

}  // namespace
