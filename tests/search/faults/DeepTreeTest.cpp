// Trees deeper than one path may name: longer than PATH_MAX from the start to the bottom, and
// deeper than the process may hold descriptors open.

#include <climits>
#include <sstream>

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

    const int Fds = OpenFdCount();
    TRecorder R;
    WalkOnce(Tree.Root, R);
    EXPECT_EQ(OpenFdsSettled(Fds), Fds);
    EXPECT_EQ("", CompareOnce(R.SortedProgress(), Want.Progress, Want.Progress));
    EXPECT_EQ("", CompareOnce(R.SortedMatches(), Want.Matches, Want.Matches));
    EXPECT_EQ(Longest(R.SortedMatches()), Longest(Want.Matches));
}

// Each level of the walk holds an enumeration open, so a tree deeper than the descriptors the
// process may open runs out of them. Run in a child with a low limit: no crash, no hang, and
// the walk reports no entry twice nor any that does not exist.
TEST(DeepTree, DeeperThanTheDescriptorLimitEndsCleanly) {
    TScratch Tree;
    constexpr int Depth = 200;
    BuildChain(Tree.Root, Depth, "d");
    const TWalkModel Want = Model(Tree.Root);

    const TChildResult Child = RunInChild(
        [&](int Out) {
            const rlimit Low{64, 64};
            if (::setrlimit(RLIMIT_NOFILE, &Low) != 0) return 104;
            TRecorder R;
            WalkOnce(Tree.Root, R);
            for (const std::string& P : R.SortedProgress()) Say(Out, "P " + P);
            for (const std::string& M : R.SortedMatches()) Say(Out, "M " + M);
            return 0;
        },
        false);
    ASSERT_TRUE(Child.Exited && Child.Status == 0) << Child.Describe();
    std::vector<std::string> Progress, Matches;
    std::istringstream In(Child.Output);
    for (std::string Line; std::getline(In, Line);) (Line[0] == 'P' ? Progress : Matches).push_back(Line.substr(2));
    std::sort(Progress.begin(), Progress.end());
    std::sort(Matches.begin(), Matches.end());
    // Reported: at most once each, nothing invented, and the upper levels at least.
    EXPECT_EQ("", CompareOnce(Progress, {}, Want.Progress));
    EXPECT_EQ("", CompareOnce(Matches, {}, Want.Matches));
    EXPECT_GT(Progress.size(), 20u);
    RecordProperty("ReportedOfDeepChain", std::to_string(Progress.size()) + " of " + std::to_string(Want.Progress.size()));
    if (Progress.size() < Want.Progress.size())
        std::printf("with 64 descriptors the walk entered %zu of %zu levels\n", Progress.size(), Want.Progress.size());
}

}  // namespace
