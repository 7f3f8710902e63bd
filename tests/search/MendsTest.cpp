// Faults the walk is guarded against: link cycles, throwing handlers, settings written while a
// pass reads them, masks that name another directory.

#include <sys/stat.h>

#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/rtl/Find.h"
#include "tests/search/SearchTestSupport.h"

namespace {

using namespace std::chrono_literals;
using SearchTest::TRecorder;
using SearchTest::TTempTree;
using Strings = std::vector<std::string>;

// Symbolic links to directories are reported where the mask matches them, with the directory
// and link bits, but the walk enters none: no progress, nothing below them. So a link back up
// the tree cannot make the walk go round, and a link to a sibling does not list it twice. A link
// to anything else is walked as a plain file is: its progress, then nothing.
TEST(Mends, TheWalkEntersNoLinkToADirectory) {
    TTempTree T;
    T.Dir("Top/Sub");
    T.Dir("Other");
    T.File("Top/Sub/b.txt");
    T.File("Other/o.txt");
    T.Link("Top/Sub/Up", "..");        // back to Top
    T.Link("Top/Sub/Self", ".");       // Sub itself
    T.Link("Top/Sub/Root", T.Root);    // above the start
    T.Link("Top/Side", "../Other");    // elsewhere
    T.Link("Top/Twin", "Sub");         // a sibling
    T.Link("Top/note", "Sub/b.txt");   // a plain file, no extension
    T.Link("Top/gone", "nowhere");     // dangling
    const std::string Top = T / "Top";
    for (const char* Mask : {"*.txt", "*"}) {
        SCOPED_TRACE(Mask);
        TRecorder R;
        Dowser::TDowser D(nullptr);
        R.Attach(D);
        D.SetInitialDir(Top);
        D.SetFileMask(Mask);
        D.SetSearchSubDirs(true);
        D.Execute();
        ASSERT_TRUE(R.WaitIdle(1));
        Strings Progress;
        for (const std::string& L : R.Lines())
            if (L.rfind("progress ", 0) == 0) Progress.push_back(L);
        std::sort(Progress.begin(), Progress.end());
        const std::string M = std::string(" ") + Mask;
        EXPECT_EQ(Progress, (Strings{"progress " + Top + "/Sub" + M, "progress " + Top + "/gone" + M,
                                     "progress " + Top + "/note" + M}));
        std::map<std::string, int32_t> Matches;
        for (const SearchTest::TMatch& Match : R.AllMatches()) Matches[Match.FileName] = Match.Attr;
        if (std::string(Mask) == "*.txt") {
            EXPECT_EQ(Matches, (std::map<std::string, int32_t>{{Top + "/Sub/b.txt", SysUtils::faArchive}}));
        } else {
            // The links inside Sub are its entries, reported as the enumeration gives them.
            EXPECT_EQ(Matches.size(), 6u);
            for (const char* Link : {"Up", "Self", "Root"}) {
                ASSERT_TRUE(Matches.count(Top + "/Sub/" + Link)) << Link;
                EXPECT_EQ(Matches[Top + "/Sub/" + Link], SysUtils::faDirectory | SysUtils::faSymLink) << Link;
            }
        }
    }
}

// The start directory may itself be a link: it is where the walk was asked to begin.
TEST(Mends, AStartThatIsALinkIsFollowed) {
    TTempTree T;
    T.Dir("Real/Sub");
    T.File("Real/Sub/b.txt");
    T.Link("Start", "Real");
    for (const bool SubDirs : {true, false}) {
        TRecorder R;
        Dowser::TDowser D(nullptr);
        R.Attach(D);
        D.SetInitialDir(T / "Start");
        D.SetFileMask(SubDirs ? "*.txt" : "Sub");
        D.SetSearchSubDirs(SubDirs);
        D.Execute();
        ASSERT_TRUE(R.WaitIdle(1));
        ASSERT_EQ(R.AllMatches().size(), 1u);
        EXPECT_EQ(R.AllMatches()[0].FileName, SubDirs ? T / "Start/Sub/b.txt" : T / "Start/Sub");
    }
}

// A directory the walk listed and is about to enter, replaced by a link meanwhile (here from its
// own progress event, which comes between the listing and the opening), is not entered either.
TEST(Mends, ADirectoryReplacedByALinkBeforeItIsEnteredIsNotEntered) {
    TTempTree T;
    T.Dir("Top/Sub/Inner");
    T.File("Top/Sub/b.txt");
    T.Dir("Other/Deep");
    T.File("Other/o.txt");
    T.File("Other/Deep/d.txt");
    TRecorder R;
    R.OnProgress = [&](const std::string& Dir) {
        if (Dir != T / "Top/Sub") return;
        ASSERT_EQ(::rename(Dir.c_str(), (T / "Moved").c_str()), 0);
        T.Link("Top/Sub", "../Other");
    };
    Dowser::TDowser D(nullptr);
    R.Attach(D);
    D.SetInitialDir(T / "Top");
    D.SetFileMask("*.txt");
    D.SetSearchSubDirs(true);
    D.Execute();
    ASSERT_TRUE(R.WaitIdle(1));
    EXPECT_EQ(R.Lines(), (Strings{"progress " + T / "Top/Sub" + " *.txt", "complete worker"}));
}

// A mask with a directory part reports each entry under the path it was found at: the directory,
// the mask's directory part, then the name; every path a pass reports exists.
TEST(Mends, AMaskWithADirectoryPartReportsRealPaths) {
    TTempTree T;
    T.Dir("t1/sub");
    T.Dir("t1/deeper/sub");
    T.Dir("t2");
    T.File("t1/sub/x.txt");
    T.File("t1/deeper/sub/y.txt");
    T.File("t2/z.dat");
    struct TCase {
        std::string Start, Mask;
        bool SubDirs;
        Strings Want;  // the matches, sorted
    };
    const std::vector<TCase> Cases = {
        {T / "t1", "sub/*.txt", false, {T / "t1/sub/x.txt"}},
        {T / "t1", "../t2/*.dat", false, {T / "t1/../t2/z.dat"}},
        {T / "t1/", "sub/*.txt", false, {T / "t1/sub/x.txt"}},
        // In every directory of the walk: only "deeper" has a "sub" of its own.
        {T / "t1", "sub/*.txt", true, {T / "t1/deeper/sub/y.txt"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Start + " " + C.Mask + (C.SubDirs ? " walk" : ""));
        TRecorder R;
        Dowser::TDowser D(nullptr);
        R.Attach(D);
        D.SetInitialDir(C.Start);
        D.SetFileMask(C.Mask);
        D.SetSearchSubDirs(C.SubDirs);
        D.Execute();
        ASSERT_TRUE(R.WaitIdle(1));
        Strings Got;
        for (const SearchTest::TMatch& M : R.AllMatches()) {
            struct stat St;
            EXPECT_EQ(::lstat(M.FileName.c_str(), &St), 0) << "reported but not there: " << M.FileName;
            Got.push_back(M.FileName);
        }
        std::sort(Got.begin(), Got.end());
        EXPECT_EQ(Got, C.Want);
    }
}

TEST(Mends, AThrowingHandlerClosesEveryEnumerationAndEndsTheRun) {
    TTempTree T;
    T.Dir("A/B/C");
    T.File("A/B/C/1.txt");
    T.File("A/B/C/2.txt");
    const int FdsBefore = TestSupport::OpenFdCount();
    TRecorder R;
    auto* D = new Dowser::TDowser(nullptr);
    R.Attach(*D);
    D->SetInitialDir(T.Root);
    D->SetFileMask("*.txt");
    D->SetSearchSubDirs(true);
    R.OnMatch = [](const std::string&) { throw std::runtime_error("handler failed"); };
    D->Execute();
    // The exception ends the run: no completion for the pass, the end-of-run one on the main thread.
    ASSERT_TRUE(R.WaitCompletes(1));
    EXPECT_EQ(R.Lines().back(), "complete main");
    EXPECT_EQ(R.AllMatches().size(), 1u);
    Classes::TThread* Worker = R.Worker();
    ASSERT_NE(Worker, nullptr);
    EXPECT_TRUE(Worker->Finished());
    ASSERT_NE(Worker->FatalException(), nullptr);
    EXPECT_THROW(std::rethrow_exception(Worker->FatalException()), std::runtime_error);
    D->Execute();  // ended: nothing more
    EXPECT_FALSE(Classes::CheckSynchronize(20));
    delete D;
    EXPECT_EQ(R.Completes, 1);
    // (Counted once the worker is gone: the enumeration may keep a finished listing per thread.)
    EXPECT_EQ(TestSupport::OpenFdCount(), FdsBefore);
}

TEST(Mends, SettingsWrittenDuringPassesAreReadWhole) {
    TTempTree T;
    for (const char* Dir : {"A", "A/B", "C", "C/D", "E"}) T.Dir(Dir);
    for (const char* File : {"A/1.txt", "A/B/2.dat", "C/3.txt", "C/D/4.dat", "E/5.txt"}) T.File(File);
    const std::string LongMask = "*.txt" + std::string(64, '*');  // long enough to live on the heap
    const std::set<std::string> Masks{LongMask, "*.dat"};
    TRecorder R1, R2;
    std::set<std::string> SeenMasks;
    std::mutex SeenLock;
    Dowser::TDowser D(nullptr);
    R1.Attach(D);
    auto RecordMask = [&](System::TObject*, const std::string&, const std::string& Mask) {
        std::lock_guard G(SeenLock);
        SeenMasks.insert(Mask);
    };
    struct TMaskProbe {
        std::function<void(System::TObject*, const std::string&, const std::string&)> F;
        void Progress(System::TObject* S, const std::string& Dir, const std::string& Mask) { F(S, Dir, Mask); }
    } Probe{RecordMask};
    D.SetOnProgress(System::Bind<&TMaskProbe::Progress>(&Probe));
    D.SetInitialDir(T.Root);
    D.SetFileMask(LongMask);
    D.SetSearchSubDirs(true);
    int Passes = 0;
    const auto End = std::chrono::steady_clock::now() + 300ms;
    for (int I = 0; std::chrono::steady_clock::now() < End; ++I) {
        D.Execute();  // may be ignored while the last pass still runs
        D.SetFileMask(I % 2 ? LongMask : "*.dat");
        D.SetInitialDir(I % 3 ? T.Root : T / "C");
        D.SetSearchSubDirs(I % 5 != 0);
        D.SetOnMatchFound(I % 2 ? System::Bind<&TRecorder::Match>(&R1) : System::Bind<&TRecorder::Match>(&R2));
        (void)D.GetFileMask();
        Classes::CheckSynchronize();
        ++Passes;
    }
    EXPECT_GT(Passes, 0);
    {
        std::lock_guard G(SeenLock);
        for (const std::string& M : SeenMasks) EXPECT_TRUE(Masks.count(M)) << "torn mask: " << M;
    }
    // Every match named an entry of the tree that one of the masks matches.
    for (TRecorder* R : {&R1, &R2})
        for (const SearchTest::TMatch& M : R->AllMatches()) {
            const bool Txt = M.FileName.size() > 4 && M.FileName.compare(M.FileName.size() - 4, 4, ".txt") == 0;
            const bool Dat = M.FileName.size() > 4 && M.FileName.compare(M.FileName.size() - 4, 4, ".dat") == 0;
            EXPECT_TRUE(Txt || Dat) << M.FileName;
            EXPECT_EQ(M.FileName.rfind(T.Root + "/", 0), 0u) << M.FileName;
        }
}

}  // namespace
