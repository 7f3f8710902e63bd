// The finder as a user meets it: the real binary run on real trees, its exit status, each
// output format, the filters, --max-results, a closed pipe, and the progress line that appears
// on a terminal and nowhere else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/apps/FinderProcess.h"
#include "tests/apps/FlatJson.h"

namespace {

namespace fs = std::filesystem;
using namespace FinderProcess;

// A small tree that holds each kind of entry the walk treats differently.
class FinderTest : public ::testing::Test {
protected:
    // create_directory makes one level at a time, so each parent stands before its children in the
    // list, and all directories exist before Make opens a file in them.
    void SetUp() override {
        char Template[] = "/tmp/finder_test_XXXXXX";
        Root = mkdtemp(Template);
        for (const char* D : {"Sub", "Sub/Deep", "Sub/x.d", "Old.Files", ".hidden", "Empty"}) fs::create_directory(Root + "/" + D);
        for (const char* F : {"a.txt", "b.cpp", "README", "Sub/c.txt", "Sub/Deep/d.txt", "Sub/Deep/D2.TXT",
                              "Sub/x.d/e.txt", "Old.Files/f.txt", ".hidden/g.txt", "Sub/.h.txt"})
            Make(F, 0);
    }
    void TearDown() override { fs::remove_all(Root); }

    // Creates the file, or empties an existing one, and gives it Size bytes through ftruncate
    // without writing data. The parent directory must exist. A failed ASSERT leaves only this
    // helper, not the calling test.
    void Make(const std::string& Rel, off_t Size) {
        std::string P = Root + "/" + Rel;
        int Fd = open(P.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(Fd, 0) << P;
        ASSERT_EQ(ftruncate(Fd, Size), 0);
        close(Fd);
    }
    // Turns names relative to Root into the full paths the finder prints when DIR is Root, so "."
    // becomes Root + "/.".
    std::set<std::string> Paths(std::initializer_list<const char*> Rel) {
        std::set<std::string> S;
        for (const char* R : Rel) S.insert(Root + "/" + R);
        return S;
    }

    // Absolute and without a trailing slash; the tests add "/" themselves. mkdtemp fills in the
    // X's, so each test gets a tree of its own.
    std::string Root;
};

TEST_F(FinderTest, WhereEachModeLooks) {
    struct TCase {
        std::vector<std::string> Flags;
        std::set<std::string> Expected;
    };
    // Never: Old.Files, x.d and .hidden (names with a '.'); a hidden file is matched, though.
    const TCase Cases[] = {
        {{}, Paths({"a.txt"})},
        {{"--below"}, Paths({"Sub/c.txt", "Sub/.h.txt", "Sub/Deep/d.txt", "Sub/Deep/D2.TXT"})},
        {{"-r"}, Paths({"a.txt", "Sub/c.txt", "Sub/.h.txt", "Sub/Deep/d.txt", "Sub/Deep/D2.TXT"})},
        {{"-r", "--below"}, Paths({"Sub/c.txt", "Sub/.h.txt", "Sub/Deep/d.txt", "Sub/Deep/D2.TXT"})},
        {{"-rtf"}, Paths({"a.txt", "Sub/c.txt", "Sub/.h.txt", "Sub/Deep/d.txt", "Sub/Deep/D2.TXT"})},  // -r -t f
    };
    for (const auto& C : Cases) {
        auto Args = C.Flags;
        Args.insert(Args.end(), {Root, "*.txt"});
        TRun R = RunDowser(Args);
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(Lines(R.Out), C.Expected) << ::testing::PrintToString(C.Flags);
    }
    // Depth first, a directory's matches before those below it.
    TRun R = RunDowser({"-r", Root, "*.txt"});
    // Split keeps order and duplicates, which the set from Lines loses, so the order checks need a
    // listing of their own.
    auto L = Split(R.Out, '\n');
    ASSERT_EQ(L.size(), 5u);
    EXPECT_EQ(L[0], Root + "/a.txt");
    // Position of a path in the listing; one that is absent gives L.size(), here 5.
    auto At = [&](const std::string& P) { return std::find(L.begin(), L.end(), Root + "/" + P) - L.begin(); };
    EXPECT_LT(At("Sub/c.txt"), At("Sub/Deep/d.txt"));
    EXPECT_LT(At("Sub/.h.txt"), At("Sub/Deep/D2.TXT"));
}

// Several DIRs: each walked whole in turn, in the order given; one that cannot be read is named
// and the others are still searched.
TEST_F(FinderTest, SeveralDirsAreWalkedInTurnInTheOrderGiven) {
    const std::set<std::string> InSub = Paths({"Sub/c.txt", "Sub/.h.txt", "Sub/Deep/d.txt", "Sub/Deep/D2.TXT"});
    const std::set<std::string> InRoot = Paths({"a.txt", "Sub/c.txt", "Sub/.h.txt", "Sub/Deep/d.txt", "Sub/Deep/D2.TXT"});
    struct TCase {
        std::vector<std::string> Args;
        std::vector<std::set<std::string>> Parts;  // what each DIR lists, in this order
        int Status;
        std::string Err;
    };
    const std::string Missing = Root + "/missing";
    const TCase Cases[] = {
        {{"-r", Root + "/Sub", Root, "*.txt"}, {InSub, InRoot}, 0, ""},
        {{"-r", Root, Root + "/Sub", "*.txt"}, {InRoot, InSub}, 0, ""},
        {{Root + "/Sub", Root, "*.txt"}, {Paths({"Sub/c.txt", "Sub/.h.txt"}), Paths({"a.txt"})}, 0, ""},
        {{"-r", Root + "/Sub", Missing, Root + "/Empty", Root, "*.txt"}, {InSub, InRoot}, 2,
         "dowser: cannot read directory '" + Missing + "': No such file or directory\n"},
    };
    for (const TCase& C : Cases) {
        const TRun R = RunDowser(C.Args);
        EXPECT_EQ(R.Status, C.Status) << ::testing::PrintToString(C.Args) << R.Err;
        EXPECT_EQ(R.Err, C.Err) << ::testing::PrintToString(C.Args);
        const std::vector<std::string> L = Split(R.Out, '\n');
        size_t At = 0;
        for (const std::set<std::string>& Part : C.Parts) {
            ASSERT_LE(At + Part.size(), L.size()) << ::testing::PrintToString(C.Args) << R.Out;
            EXPECT_EQ(std::set<std::string>(L.begin() + At, L.begin() + At + Part.size()), Part)
                << ::testing::PrintToString(C.Args) << " from line " << At;
            At += Part.size();
        }
        EXPECT_EQ(At, L.size()) << ::testing::PrintToString(C.Args) << R.Out;
    }
}

// -c prints how many the same search lists; -q prints nothing and ends at the first match.
TEST_F(FinderTest, CountAndQuiet) {
    for (const std::vector<std::string>& Search :
         {std::vector<std::string>{Root, "*.txt"}, {"-r", Root, "*.txt"}, {"-r", "-t", "d", Root, "*"}, {"-ra", Root, "*"},
          {Root, Root + "/Sub", "*.txt"}, {"--max-results", "3", "-r", Root, "*"}, {Root, "*.nothing"}}) {
        const TRun Listed = RunDowser(Search);
        for (const char* Option : {"-c", "--count"}) {
            std::vector<std::string> Args{Option};
            Args.insert(Args.end(), Search.begin(), Search.end());
            const TRun R = RunDowser(Args);
            EXPECT_EQ(R.Out, std::to_string(Split(Listed.Out, '\n').size()) + "\n") << ::testing::PrintToString(Args);
            EXPECT_EQ(R.Status, Listed.Status) << ::testing::PrintToString(Args);
            EXPECT_EQ(R.Err, "") << ::testing::PrintToString(Args);
        }
    }
    const std::string Missing = Root + "/missing";
    struct TCase {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
    };
    const TCase Cases[] = {
        {{"-q", Root, "*.txt"}, 0, ""},
        {{"--quiet", "-r", Root, "*.TXT"}, 0, ""},
        {{"-rq", Root, "*.nothing"}, 1, ""},
        {{"-q", Missing, "*"}, 2, "dowser: cannot read directory '" + Missing + "': No such file or directory\n"},
        // The first match ends it: the DIR after it is never looked at...
        {{"-q", Root, Missing, "*.txt"}, 0, ""},
        // ...and one before it that could not be read does not change the answer.
        {{"-q", Missing, Root, "*.txt"}, 0, "dowser: cannot read directory '" + Missing + "': No such file or directory\n"},
        {{"-c", Missing, Root, "*.txt"}, 2, "dowser: cannot read directory '" + Missing + "': No such file or directory\n"},
    };
    for (const TCase& C : Cases) {
        const TRun R = RunDowser(C.Args);
        EXPECT_EQ(R.Status, C.Status) << ::testing::PrintToString(C.Args);
        EXPECT_EQ(R.Err, C.Err) << ::testing::PrintToString(C.Args);
        EXPECT_EQ(R.Out, C.Args[0] == "-c" ? "1\n" : "") << ::testing::PrintToString(C.Args);
    }
}

TEST_F(FinderTest, ExitStatusAndMessages) {
    struct TCase {
        std::vector<std::string> Args;
        int Status;
        std::string InErr;  // what the message must name; empty: stderr stays empty
    };
    const TCase Cases[] = {
        {{Root, "*.txt"}, 0, ""},
        {{Root, "*.nothing"}, 1, ""},
        {{"--below", Root, "a.txt"}, 1, ""},  // a.txt is in DIR itself
        {{Root + "/missing", "*"}, 2, "missing"},
        {{Root + "/a.txt", "*"}, 2, "a.txt"},
        {{"--frobnicate", Root}, 2, "--frobnicate"},
        {{"-t", "x", Root}, 2, "--type"},
        {{"-rz", Root}, 2, "-rz"},
        {{"--max-results", "many", Root}, 2, "many"},
        {{Root + "/missing", Root + "/gone", "*"}, 2, "gone"},  // each DIR is tried
        {{Root, ""}, 2, "MASK"},
        {{"--trace", "--json", Root, "*"}, 2, "--json"},  // the raw events have one format
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
    };
    for (const auto& C : Cases) {
        TRun R = RunDowser(C.Args);
        EXPECT_EQ(R.Status, C.Status) << ::testing::PrintToString(C.Args) << R.Err;
        if (C.InErr.empty()) {
            EXPECT_EQ(R.Err, "") << ::testing::PrintToString(C.Args);
        } else {
            EXPECT_NE(R.Err.find(C.InErr), std::string::npos) << R.Err;
            EXPECT_EQ(R.Out, "");
        }
    }
    // The help says which directories a walk enters.
    TRun Help = RunDowser({"--help"});
    EXPECT_NE(Help.Out.find("only names without an extension"), std::string::npos) << Help.Out;
}

TEST_F(FinderTest, TypeAndDotEntries) {
    TRun Dirs = RunDowser({"-t", "d", Root, "*"});
    // Old.Files and .hidden are listed here although -r would not enter them: the dot in a name
    // bars the descent, not the match. Sub/Deep is missing because there is no -r.
    EXPECT_EQ(Lines(Dirs.Out), Paths({"Sub", "Old.Files", ".hidden", "Empty"}));
    TRun Files = RunDowser({"--type=f", Root, "*"});
    EXPECT_EQ(Lines(Files.Out), Paths({"a.txt", "b.cpp", "README"}));
    TRun All = RunDowser({"-a", "-t", "d", Root, "*"});
    EXPECT_EQ(Lines(All.Out), Paths({".", "..", "Sub", "Old.Files", ".hidden", "Empty"}));
    // Only "." and ".." match: without -a nothing is listed, and that is exit status 1.
    TRun Dots = RunDowser({Root + "/Empty", "*"});
    EXPECT_EQ(Dots.Status, 1);
    EXPECT_EQ(Dots.Out, "");
}

TEST_F(FinderTest, Print0AndLong) {
    Make("Sub/sized.txt", 123456);
    struct tm T{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 4 March 2021, 05:06:08 local time.
    // The -1 in tm_isdst lets mktime work out whether daylight saving applies.
    T.tm_year = 2021 - 1900;
    T.tm_mon = 2;
    T.tm_mday = 4;
    T.tm_hour = 5;
    T.tm_min = 6;
    T.tm_sec = 8;
    T.tm_isdst = -1;
    utimbuf Times{mktime(&T), mktime(&T)};
    // Must follow Make, since creating and resizing the file sets its time to now. utime takes
    // whole seconds, hence the nine zeros expected after the seconds below.
    ASSERT_EQ(utime((Root + "/Sub/sized.txt").c_str(), &Times), 0);
    ASSERT_EQ(chmod((Root + "/Sub/c.txt").c_str(), 0444), 0);

    TRun Zero = RunDowser({"-0", "-r", Root, "*.txt"});
    // The same search is run with both separators and compared as sets, so -0 may change only what
    // ends each path.
    auto Z = Split(Zero.Out, '\0');
    EXPECT_EQ(std::set<std::string>(Z.begin(), Z.end()), Lines(RunDowser({"-r", Root, "*.txt"}).Out));

    TRun Long = RunDowser({"-l", "-r", Root, "*"});
    // path -> date, time, UTC offset, size, attributes
    std::map<std::string, std::vector<std::string>> ByPath;
    for (const auto& Line : Split(Long.Out, '\n')) {
        // The path starts at the first space followed by Root. Cutting there, not at every space,
        // keeps a path whole whatever it contains, and what stands before it must split into
        // exactly five fields.
        size_t P = Line.find(' ' + Root);
        ASSERT_NE(P, std::string::npos) << Line;
        std::istringstream Fields(Line.substr(0, P));
        std::vector<std::string> F{std::istream_iterator<std::string>(Fields), std::istream_iterator<std::string>()};
        ASSERT_EQ(F.size(), 5u) << Line;
        ByPath[Line.substr(P + 1)] = F;
    }
    char Offset[8];
    // The offset is taken for the file's own time, not for now, because a zone with daylight
    // saving can have another offset today. Text such as "+0100" and its terminator fit in the 8
    // bytes.
    time_t Sized = mktime(&T);
    struct tm Local{};
    ASSERT_TRUE(localtime_r(&Sized, &Local));
    strftime(Offset, sizeof Offset, "%z", &Local);
    EXPECT_EQ(ByPath[Root + "/Sub/sized.txt"],
              (std::vector<std::string>{"2021-03-04", "05:06:08.000000000", Offset, "123456", "-----a-"}));
    // Attributes have fixed places: r first, h second, d fifth, a sixth. The r comes from the 0444
    // mode set above. at(4) throws if the path was not listed, which fails the test.
    EXPECT_EQ(ByPath[Root + "/Sub/c.txt"].at(4), "r----a-");
    EXPECT_EQ(ByPath[Root + "/Sub/Deep"].at(4), "----d--");
    EXPECT_EQ(ByPath[Root + "/Sub/.h.txt"].at(4), "-h---a-");
}

// Strict UTF-8: what a JSON reader must be able to take.
bool ValidUtf8(const std::string& S) {
    for (size_t i = 0; i < S.size();) {
        unsigned char C = static_cast<unsigned char>(S[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one. 0xC3 >> 5 is 6, so two bytes; 0xFF >> 3 is 31, so 0 and the text is rejected.
        size_t N = C < 0x80 ? 1 : (C >> 5) == 6 ? 2 : (C >> 4) == 14 ? 3 : (C >> 3) == 30 ? 4 : 0;
        // The length check comes before the loop that reads S[i + k], so a sequence cut off at the
        // end is refused without reading past it. 0xC0 and 0xC1 could only begin overlong forms of
        // ASCII.
        if (N == 0 || i + N > S.size() || (N == 2 && C < 0xC2)) return false;
        for (size_t k = 1; k < N; ++k)
            if ((static_cast<unsigned char>(S[i + k]) & 0xC0) != 0x80) return false;
        i += N;
    }
    return true;
}

TEST_F(FinderTest, JsonKeepsEveryByteOfAPath) {
    // Quotes, a tab and a backslash need escaping in JSON, \xc3\xa9 is a valid two-byte character,
    // and \xff and \xfe never occur in UTF-8.
    const std::string Odd = "Sub/odd \"q\"\t\\ caf\xc3\xa9 bad\xff\xfe.txt";
    Make(Odd, 4321);
    TRun R = RunDowser({"--json", "-r", Root, "*"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(ValidUtf8(R.Out)) << "the output is UTF-8 even where a name is not";
    std::map<std::string, std::map<std::string, TJsonValue>> ByPath;
    for (const auto& Line : Split(R.Out, '\n')) {
        auto Obj = ParseObject(Line);
        // The type checks come before std::get, which throws when the variant holds another type.
        ASSERT_TRUE(std::holds_alternative<std::string>(Obj["path"])) << Line;
        for (const char* Key : {"size", "dos_time", "attr"})
            EXPECT_TRUE(std::holds_alternative<long long>(Obj[Key])) << Key << " in " << Line;
        EXPECT_TRUE(std::holds_alternative<bool>(Obj["is_dir"])) << Line;
        EXPECT_TRUE(std::holds_alternative<std::string>(Obj["mtime"])) << Line;
        ByPath[std::get<std::string>(Obj["path"])] = Obj;
    }
    // The lookup uses the raw bytes of the name, so it succeeds only if the path read back from
    // the JSON equals them exactly, \xff and \xfe included.
    ASSERT_EQ(ByPath.count(Root + "/" + Odd), 1u) << R.Out;
    auto& O = ByPath[Root + "/" + Odd];
    EXPECT_EQ(std::get<long long>(O["size"]), 4321);
    EXPECT_EQ(std::get<bool>(O["is_dir"]), false);
    EXPECT_EQ(std::get<long long>(O["attr"]) & 0x10, 0);
    auto& D = ByPath[Root + "/Sub/Deep"];
    EXPECT_EQ(std::get<bool>(D["is_dir"]), true);
    // The time is the file's own, to the nanosecond.
    struct stat St;
    ASSERT_EQ(stat((Root + "/" + Odd).c_str(), &St), 0);
    EXPECT_EQ(std::get<long long>(O["mtime_sec"]), St.st_mtim.tv_sec);
    EXPECT_EQ(std::get<long long>(O["mtime_nsec"]), St.st_mtim.tv_nsec);
    EXPECT_EQ(ByPath.size(), Lines(RunDowser({"-r", Root, "*"}).Out).size()) << "every match is one object";
}

// Enough matches to fill a pipe several times over.
class FinderBigTest : public FinderTest {
protected:
    // The base SetUp has to run first because it creates Root. "Many" has no dot, so -r enters it.
    // Each output line is 95 to 98 bytes long, about 390,000 bytes for all 4000 files.
    void SetUp() override {
        FinderTest::SetUp();
        fs::create_directory(Root + "/Many");
        const std::string Long(60, 'x');
        for (int i = 0; i < 4000; ++i) Make("Many/" + Long + std::to_string(i) + ".dat", 0);
    }
};

TEST_F(FinderBigTest, MaxResultsEndsTheSearchAfterN) {
    TRun R = RunDowser({"--max-results", "7", "-r", Root, "*.dat"});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(Split(R.Out, '\n').size(), 7u);
    EXPECT_EQ(R.Err, "");
    // A limit above the number of matches changes nothing: all 4000 are listed.
    TRun More = RunDowser({"--max-results=100000", "-r", Root, "*.dat"});
    EXPECT_EQ(Split(More.Out, '\n').size(), 4000u);
}

TEST_F(FinderBigTest, AClosedPipeEndsItQuietly) {
    // The read end closes after the first read that brings the total to 100 bytes or more. The
    // child starts with SIGPIPE at its default action, so a finder killed by it would show 128 +
    // 13 = 141 here instead of 0.
    TRun R = RunDowser({"-r", Root, "*.dat"}, TErrTo::Pipe, size_t{100});
    EXPECT_EQ(R.Status, 0) << "killed or failed: " << R.Err;
    EXPECT_EQ(R.Err, "");
    // One read can return up to 65536 bytes, so Out may well exceed 100. The bound of 280,000 is
    // still clearly below the full listing of about 390,000.
    EXPECT_LT(R.Out.size(), 4000u * 70);  // it stopped early
}

// A search that outlasts the progress line's first draw: its output fills the finder's buffer,
// and the reader takes none of it for a while.
class FinderSlowReaderTest : public FinderTest {
protected:
    void SetUp() override {
        FinderTest::SetUp();
        fs::create_directory(Root + "/Bulk");
        MakeFilesThatFillTheOutput(Root + "/Bulk", ".txt");
        Bulk = static_cast<size_t>(std::distance(fs::directory_iterator(Root + "/Bulk"), fs::directory_iterator()));
    }
    // The finder on the whole tree, its stdout unread for Hold or until the progress line shows.
    TRun Held(std::vector<std::string> Options, TErrTo ErrTo, std::chrono::milliseconds Hold) {
        TRunSettings S;
        S.ErrTo = ErrTo;
        S.HoldOutputFor = Hold;
        S.HoldOutputUntil = "directories";
        Options.insert(Options.end(), {"-r", Root, "*.txt"});
        return RunDowser(Options, S);
    }
    size_t Bulk = 0;
};

TEST_F(FinderSlowReaderTest, ProgressOnlyOnATerminalAndOnlyForASearchThatLasts) {
    using namespace std::chrono_literals;
    const std::string Clear = "\r\033[K";
    const size_t All = Bulk + 5;
    TRun Tty = Held({}, TErrTo::Terminal, 20s);
    EXPECT_EQ(Tty.Status, 0);
    EXPECT_NE(Tty.Err.find("directories"), std::string::npos) << Tty.Err;
    ASSERT_GE(Tty.Err.size(), Clear.size());
    EXPECT_EQ(Tty.Err.substr(Tty.Err.size() - Clear.size()), Clear) << "the line is cleared at the end";
    EXPECT_EQ(Lines(Tty.Out).size(), All) << "the output is the same";
    EXPECT_NE(Held({"--progress"}, TErrTo::Pipe, 20s).Err.find("directories"), std::string::npos);

    // Where it is not wanted, a search held as long as the one above still shows none.
    for (const auto& [Options, ErrTo] : {std::pair{std::vector<std::string>{}, TErrTo::Pipe},
                                         std::pair{std::vector<std::string>{"--no-progress"}, TErrTo::Terminal}}) {
        const TRun R = Held(Options, ErrTo, 600ms);
        EXPECT_EQ(R.Status, 0);
        EXPECT_EQ(R.Err, "") << ::testing::PrintToString(Options);
        EXPECT_EQ(Lines(R.Out).size(), All);
    }
}

// A search that ends before the line's first draw leaves the terminal as it was: no flash.
TEST_F(FinderTest, AShortSearchDrawsNoProgressLine) {
    for (const std::vector<std::string>& Options : {std::vector<std::string>{}, {"--progress"}, {"-l"}}) {
        std::vector<std::string> Args = Options;
        Args.insert(Args.end(), {"-r", Root, "*.txt"});
        const TRun R = RunDowser(Args, TErrTo::Terminal);
        EXPECT_EQ(R.Status, 0);
        EXPECT_EQ(R.Err, "") << ::testing::PrintToString(Options);
        EXPECT_EQ(Lines(R.Out).size(), 5u);
    }
}

}  // namespace
