// Names a file system allows but programs stumble on: spaces, newlines, backslashes, leading
// dashes, wildcard characters, and bytes that are not UTF-8. The walk reports them byte for byte,
// and so does the finder.

#include "tests/search/faults/FaultSupport.h"

namespace {

using namespace FaultTest;

const std::vector<std::string>& OddNames() {
    static const std::vector<std::string> Names = {
        "with space",  " leading space", "trailing space ", "new\nline",      "\nleading newline",
        "tab\there",   "back\\slash",    "\\",              "-leading-dash",  "--",
        "-r",          "star*name",      "what?",           "[brackets]",     "\xff\xfe",
        "bad\xc3\x28", "lone\x80",       "caf\xc3\xa9",     "\x01control",    "quote\"'",
    };
    return Names;
}

// Every odd name as a directory (entered, since it has no '.') holding every odd name as a file
// with an extension and one without, and one odd directory below that.
void BuildOddTree(const TScratch& Tree) {
    const int Root = OpenDirAt(AT_FDCWD, Tree.Root);
    for (const std::string& Dir : OddNames()) {
        MakeDirAt(Root, Dir);
        const int D = OpenDirAt(Root, Dir);
        for (const std::string& File : OddNames()) {
            MakeFileAt(D, File + ".txt");
            MakeFileAt(D, "f" + File);
        }
        MakeDirAt(D, Dir);
        const int Sub = OpenDirAt(D, Dir);
        MakeFileAt(Sub, Dir + ".end");
        ::close(Sub);
        ::close(D);
    }
    ::close(Root);
}

TEST(OddNames, AreReportedByteExact) {
    TScratch Tree;
    BuildOddTree(Tree);
    const TWalkModel Want = Model(Tree.Root);
    ASSERT_GT(Want.Matches.size(), OddNames().size() * OddNames().size());
    TRecorder R;
    WalkOnce(Tree.Root, R);
    EXPECT_EQ("", CompareOnce(R.SortedProgress(), Want.Progress, Want.Progress));
    EXPECT_EQ("", CompareOnce(R.SortedMatches(), Want.Matches, Want.Matches));
}

// In one directory, a mask that is itself an odd name finds exactly that entry.
TEST(OddNames, AMaskOfAnOddNameFindsThatEntry) {
    TScratch Tree;
    BuildOddTree(Tree);
    const std::string Dir = Tree / "with space";
    for (const std::string& Name : OddNames()) {
        if (Name.find_first_of("*?") != std::string::npos) continue;  // those are wildcards in a mask
        TRecorder R;
        {
            Dowser::TDowser D(nullptr);
            R.Attach(D);
            D.SetInitialDir(Dir);
            D.SetFileMask(Name + ".txt");
            D.Execute();
            if (!R.WaitPasses(1)) HangAbort("the pass did not complete");
        }
        EXPECT_EQ(R.SortedMatches(), std::vector<std::string>{Dir + "/" + Name + ".txt"});
    }
}

#ifdef DOWSER_FINDER
// Splits on Sep; the last record is dropped when empty (a trailing separator).
std::vector<std::string> Records(const std::string& Text, char Sep) {
    std::vector<std::string> Out;
    size_t Start = 0;
    while (Start < Text.size()) {
        const size_t End = std::min(Text.find(Sep, Start), Text.size());
        Out.push_back(Text.substr(Start, End - Start));
        Start = End + 1;
    }
    std::sort(Out.begin(), Out.end());
    return Out;
}

// The finder prints every odd name byte for byte: NUL-separated with -0 (when it has it), else one
// a line, where only names without a newline can be told apart.
TEST(OddNames, FinderPrintsThemByteExact) {
    TScratch Tree;
    BuildOddTree(Tree);
    const TWalkModel Want = Model(Tree.Root);
    const TProgramResult Null = RunProgram({DOWSER_FINDER, "-0", "-r", Tree.Root, "*.txt"});
    ASSERT_FALSE(Null.TimedOut);
    std::vector<std::string> Expected;
    for (const std::string& M : Want.Matches)
        if (M.size() > 4 && M.compare(M.size() - 4, 4, ".txt") == 0) Expected.push_back(M);
    ASSERT_EQ(Expected.size(), OddNames().size() * OddNames().size());
    if (Null.Status == 0) {
        EXPECT_EQ(Records(Null.Out, '\0'), Expected);
        return;
    }
    const TProgramResult Lines = RunProgram({DOWSER_FINDER, "-r", Tree.Root, "*.txt"});
    ASSERT_FALSE(Lines.TimedOut);
    ASSERT_EQ(Lines.Status, 0) << Lines.Err;
    const std::vector<std::string> Got = Records(Lines.Out, '\n');
    for (const std::string& E : Expected) {
        if (E.find('\n') == std::string::npos) {
            EXPECT_TRUE(std::binary_search(Got.begin(), Got.end(), E)) << "missing: " << E;
        }
    }
}
#endif

}  // namespace
