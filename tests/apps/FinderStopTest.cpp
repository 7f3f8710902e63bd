// The finder ends a search early as a user asks it to: at a count, at the first match, at Ctrl+C
// or SIGTERM (what was found is written out, status 130 or 143); and --trace says when a directory below DIR could
// not be read.

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "tests/apps/FinderProcess.h"
#include "tests/support/InterruptWhenBlocked.h"

namespace {

using FinderProcess::RunDowser;

struct TTree {
    std::string Root;
    TTree() {
        char Template[] = "/tmp/finderstop.XXXXXX";
        Root = ::mkdtemp(Template);
        ::chmod(Root.c_str(), 0755);
    }
    ~TTree() {
        std::error_code Ignored;
        for (const auto& E : std::filesystem::recursive_directory_iterator(Root, Ignored))
            std::filesystem::permissions(E.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, Ignored);
        std::filesystem::remove_all(Root, Ignored);
    }
};

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> L;
    for (size_t At = 0, End; (End = Text.find('\n', At)) != std::string::npos; At = End + 1)
        L.push_back(Text.substr(At, End - At));
    return L;
}

TEST(FinderStop, ACountOrTheFirstMatchEndsTheSearchThere) {
    TTree T;
    for (const char* D : {"a", "b", "c"}) {
        std::filesystem::create_directory(T.Root + "/" + D);
        for (int I = 0; I < 20; ++I) std::ofstream(T.Root + "/" + D + "/" + std::to_string(I) + ".txt");
    }
    struct TCase {
        std::vector<std::string> Args;
        int Status;
        size_t Lines;  // of the output; for -c, the number printed
    };
    const std::vector<TCase> Cases{
        {{"-r", "--max-results", "7", T.Root, "*.txt"}, 0, 7},
        {{"-r", "--max-results", "7", "-c", T.Root, "*.txt"}, 0, 1},
        {{"-r", "--max-results", "1", "-l", T.Root, "*.txt"}, 0, 1},
        {{"-r", "-q", T.Root, "*.txt"}, 0, 0},
        {{"-r", "--max-results", "100", T.Root, "*.txt"}, 0, 60},  // fewer than asked: all of them
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Args[1] + " " + C.Args[2]);
        const FinderProcess::TRun R = RunDowser(C.Args);
        EXPECT_EQ(R.Status, C.Status) << R.Err;
        EXPECT_EQ(R.Err, "");
        EXPECT_EQ(Lines(R.Out).size(), C.Lines) << R.Out;
        if (C.Args[3] == "-c") {
            EXPECT_EQ(R.Out, "7\n");
        }
    }
}

// Ctrl+C, or SIGTERM as `timeout` and `kill` send it: the search is cancelled, its output ends
// with a whole line, and the status says which signal stopped it.
TEST(FinderStop, CtrlCOrSigtermCancelsTheSearchWritesWhatItFoundInWholeLines) {
    TTree T;
    FinderProcess::MakeFilesThatFillTheOutput(T.Root, ".txt");
    const FinderProcess::TRun Whole = RunDowser({T.Root, "*.txt"});
    ASSERT_EQ(Whole.Status, 0) << Whole.Err;

    for (const auto& [Signal, Status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(strsignal(Signal));
        // The signal comes while the finder waits for its reader, mid-walk.
        const TestSupport::TInterruptedRun R =
            TestSupport::RunAndInterruptWhenBlocked({DOWSER_BINARY, T.Root, "*.txt"}, Signal);
        ASSERT_TRUE(R.Filled) << "the finder never filled the pipe";
        ASSERT_TRUE(R.Exited) << "ended by signal " << R.Status;
        EXPECT_EQ(R.Status, Status);
        const std::string& Got = R.Out;
        // Whole lines, every one the whole search would have printed, in its order, and not all.
        ASSERT_FALSE(Got.empty());
        EXPECT_EQ(Got.back(), '\n');
        EXPECT_LT(Got.size(), Whole.Out.size());
        EXPECT_EQ(Whole.Out.compare(0, Got.size(), Got), 0) << "not the start of the whole search's output";
    }
}

TEST(FinderStop, TraceSaysWhenADirectoryBelowDirCouldNotBeRead) {
    TTree T;
    std::filesystem::create_directories(T.Root + "/a/locked");
    std::ofstream(T.Root + "/a/1.txt");
    ::chmod((T.Root + "/a").c_str(), 0755);
    ::chmod((T.Root + "/a/locked").c_str(), 0);
    FinderProcess::TRunSettings AsNobody;
    AsNobody.AsNobody = true;
    const FinderProcess::TRun R = RunDowser({"--trace", "-r", T.Root, "*.txt"}, AsNobody);
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, "dowser: cannot read '" + T.Root + "/a/locked': Permission denied\n");
    // The events are the component's, all of them.
    EXPECT_NE(R.Out.find("\t" + T.Root + "/a/1.txt\n"), std::string::npos) << R.Out;
    EXPECT_TRUE(R.Out.ends_with("complete\tworker\n")) << R.Out;
    // Readable, the same tree is status 0.
    ::chmod((T.Root + "/a/locked").c_str(), 0755);
    EXPECT_EQ(RunDowser({"--trace", "-r", T.Root, "*.txt"}, AsNobody).Status, 0);
    // --help says both.
    const FinderProcess::TRun Help = RunDowser({"--help"});
    for (const char* Fact : {"  130  Ctrl+C cancelled the search", "2 when DIR or a directory below it\ncould not be read"})
        EXPECT_NE(Help.Out.find(Fact), std::string::npos) << "--help does not say: " << Fact;
}

}  // namespace
