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

    const int Fds = OpenFdCount();
    TRecorder R;
    WalkOnce(Tree.Root, R);
    EXPECT_EQ(OpenFdsSettled(Fds), Fds);
    EXPECT_EQ("", CompareOnce(R.SortedProgress(), Want.Progress, Want.Progress));
    EXPECT_EQ("", CompareOnce(R.SortedMatches(), Want.Matches, Want.Matches));
    EXPECT_EQ(Longest(R.SortedMatches()), Longest(Want.Matches));
}

// What a walk reported, in the order it came: how many of each event, and a digest of them all.
struct TEventDigest {
    long Progress = 0, Matches = 0;
    uint64_t Hash = 1469598103934665603ull;  // FNV-1a over every event's kind and path

    void Add(char Kind, const std::string& Path) {
        (Kind == 'P' ? Progress : Matches) += 1;
        Hash = (Hash ^ static_cast<unsigned char>(Kind)) * 1099511628211ull;
        for (const char C : Path) Hash = (Hash ^ static_cast<unsigned char>(C)) * 1099511628211ull;
        Hash = (Hash ^ 0xFFu) * 1099511628211ull;
    }
    std::string Line() const {
        return std::to_string(Progress) + " " + std::to_string(Matches) + " " + std::to_string(Hash);
    }
};

// Walks Root with the mask "*" in a forked child whose descriptors are limited to Limit (0: as
// many as the hard limit allows) and returns the digest of its events, or what went wrong.
std::string DigestUnderLimit(const std::string& Root, rlim_t Limit) {
    const TChildResult Child = RunInChild(
        [&](int Out) {
            rlimit L;
            if (::getrlimit(RLIMIT_NOFILE, &L) != 0) return 104;
            L.rlim_cur = Limit ? Limit : L.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &L) != 0) return 104;
            struct THandler {
                TEventDigest D;
                std::atomic<int> Passes{0};
                void Progress(System::TObject*, const std::string& Dir, const std::string&) { D.Add('P', Dir); }
                void Match(System::TObject*, int32_t, int32_t, int32_t, const std::string& Name) { D.Add('M', Name); }
                void Complete(System::TObject*) { ++Passes; }
            } H;
            {
                Dowser::TDowser Walker(nullptr);
                Walker.SetOnProgress(System::Bind<&THandler::Progress>(&H));
                Walker.SetOnMatchFound(System::Bind<&THandler::Match>(&H));
                Walker.SetOnComplete(System::Bind<&THandler::Complete>(&H));
                Walker.SetInitialDir(Root);
                Walker.SetFileMask("*");
                Walker.SetSearchSubDirs(true);
                Walker.Execute();
                if (!TestWait([&] { return H.Passes > 0; }, 200s)) return 105;
            }
            Say(Out, H.D.Line());
            return 0;
        },
        false, 240s);
    if (!Child.Exited || Child.Status != 0) return Child.Describe();
    return Child.Output;
}

// Each level of the walk holds an enumeration open, so a tree deeper than the descriptors the
// process may open runs out of them. The walk lets go of the oldest and reaches them again when it
// needs them: at any limit the process runs under, every entry is reported, in the same order as
// without a limit.
TEST(DeepTree, DeeperThanTheDescriptorLimitIsWalkedWhole) {
    TScratch Tree;
    const int Depth = ScaledDown ? 1000 : 3000;
    BuildChain(Tree.Root, Depth, "d");
    // Every level: "d" and "leaf" entered; ".", "..", "d", "f.txt", "leaf" matched (the last
    // level has no "d").
    const std::string Want = std::to_string(2 * Depth) + " " + std::to_string(5 * Depth - 1);
    const std::string Free = DigestUnderLimit(Tree.Root, 0);
    ASSERT_EQ(Free.substr(0, Want.size() + 1), Want + " ") << Free;
    for (const rlim_t Limit : {16, 64, 256, 1024}) EXPECT_EQ(DigestUnderLimit(Tree.Root, Limit), Free) << "with " << Limit << " descriptors";
}

}  // namespace
