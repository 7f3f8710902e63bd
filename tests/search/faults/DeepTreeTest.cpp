// Trees deeper than one path may name: longer than PATH_MAX from the start to the bottom, and
// deeper than the process may hold descriptors open.

#include <climits>
#include <cstdint>

#include "tests/search/faults/FaultSupport.h"

namespace {

using namespace FaultTest;

// Builds a chain of Depth directories named Name below Root, each holding "f.txt" and a plain
// file "leaf" (the walk enters it and finds it empty). Built through descriptors, since the
// bottom cannot be named by one path.
void BuildChain(const std::string& Root, int Depth, const std::string& Name) {
    int Fd = OpenDirAt(AT_FDCWD, Root);
    for (int I = 0; I < Depth; ++I) {
        MakeDirAt(Fd, Name);
        const int Sub = OpenDirAt(Fd, Name);
        ::close(Fd);
        Fd = Sub;
        MakeFileAt(Fd, "f.txt", "x");
        MakeFileAt(Fd, "leaf");
    }
    ::close(Fd);
}

size_t Longest(const std::vector<std::string>& Paths) {
    size_t L = 0;
    for (const std::string& P : Paths) L = std::max(L, P.size());
    return L;
}

TEST(DeepTree, LongerThanPathMaxIsWalkedWhole) {
    TScratch Tree;
    const std::string Name(200, 'd');
    BuildChain(Tree.Root, 30, Name);  // some 6,000 bytes from the start to the bottom
    const TWalkModel Want = Model(Tree.Root);
    ASSERT_GT(Longest(Want.Matches), static_cast<size_t>(PATH_MAX));

    const int Fds = BaselineFdCount();
    TRecorder R;
    WalkOnce(Tree.Root, R);
    EXPECT_EQ(OpenFdsSettled(Fds), Fds);
    EXPECT_EQ("", CompareOnce(R.SortedProgress(), Want.Progress, Want.Progress));
    EXPECT_EQ("", CompareOnce(R.SortedMatches(), Want.Matches, Want.Matches));
    EXPECT_EQ(Longest(R.SortedMatches()), Longest(Want.Matches));
}

// Each level of the walk holds an enumeration open, so a tree deeper than the descriptors the
// process may open runs out of them. The walk lets go of the oldest and reaches them again when it
// needs them: at any limit the process runs under, with the read-ahead helpers and without them,
// every entry is reported, in the same order as without a limit.
TEST(DeepTree, DeeperThanTheDescriptorLimitIsWalkedWhole) {
    TScratch Tree;
    const int Depth = ScaledDown ? 1000 : 3000;
    BuildChain(Tree.Root, Depth, "d");
    // Every level: "d" and "leaf" entered; ".", "..", "d", "f.txt", "leaf" matched (the last
    // level has no "d").
    const std::string Want = std::to_string(2 * Depth) + " " + std::to_string(5 * Depth - 1) + " ";
    const TProbeRun Free = RunWalkProbe(Tree.Root, 1, {});
    ASSERT_EQ(Free.Failure, "");
    ASSERT_EQ(Free.Walks.size(), 1u);
    ASSERT_EQ(Free.Walks[0].substr(0, Want.size()), Want) << Free.Walks[0];
    for (const unsigned Cores : HelperModes())
        for (const rlim_t Limit : {16, 64, 256, 1024}) {
            SCOPED_TRACE("with " + std::to_string(Limit) + " descriptors " + DescribeMode(Cores));
            const TProbeRun Run = RunWalkProbe(Tree.Root, 1, {Limit, Cores});
            EXPECT_EQ(Run.Failure, "");
            EXPECT_EQ(Run.Walks, Free.Walks);
            // The helpers keep out of the way under a small limit; otherwise, where the cores give
            // them, they were there to take descriptors (on two cores the one helper that shares
            // the calls with the walk). On one core there are helpers only where the walk was
            // seen waiting on its calls (a loaded machine can make the kernel's own locks look
            // so): either way the walk is whole.
            if (Limit < 256) {
                EXPECT_EQ(Run.Helpers, 0u);
            } else if (Cores != 1) {
                EXPECT_GT(Run.Helpers, 0u);
            }
        }
}

}  // namespace
