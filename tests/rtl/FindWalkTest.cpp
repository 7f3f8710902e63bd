// The walk a search makes over a generated tree, through FindFirst/FindNext/FindClose, against the
// same walk computed from a plain opendir/readdir listing and stat. Whatever the enumeration does
// to go faster (opening relative to the parent, reusing a listing, reading ahead) must not change
// a single event or its order.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Find.h"
#include "platform/rtl/FindReadAhead.h"
#include "platform/rtl/Wildcard.h"
#include "tests/rtl/ThreadTestSupport.h"

namespace {

using namespace SysUtils;

class TTree {
public:
    TTree() {
        char Template[] = "/tmp/findwalk.XXXXXX";
        Root = ::mkdtemp(Template);
    }
    ~TTree() {
        std::error_code Ignored;
        std::filesystem::remove_all(Root, Ignored);
    }
    void File(const std::string& Rel, size_t Bytes = 0) {
        const int Fd = ::open((Root + "/" + Rel).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(Fd, 0) << Rel;
        if (Bytes) {
            ASSERT_EQ(::ftruncate(Fd, static_cast<off_t>(Bytes)), 0);
        }
        ::close(Fd);
    }
    void Dir(const std::string& Rel) { ASSERT_EQ(::mkdir((Root + "/" + Rel).c_str(), 0755), 0) << Rel; }
    // A few levels of directories, each with files with and without extensions, a directory with an
    // extension, a hidden directory, links and a FIFO here and there.
    void Generate(const std::string& Rel, int Depth, int& Serial) {
        for (int I = 0; I < 7; ++I, ++Serial)
            File(Rel + "/f" + std::to_string(Serial) + (I % 3 == 0 ? "" : I % 3 == 1 ? ".txt" : ".c"), static_cast<size_t>(Serial * 37) % 5000);
        File(Rel + "/.profile");
        if (Depth == 0) return;
        Dir(Rel + "/Old.Files");
        File(Rel + "/Old.Files/inside.txt");
        Dir(Rel + "/.cache");
        File(Rel + "/.cache/cached.txt");
        ASSERT_EQ(::mkfifo((Root + "/" + Rel + "/pipe").c_str(), 0644), 0);
        for (int I = 0; I < 3; ++I) {
            const std::string Sub = Rel + "/Sub" + std::to_string(I);
            Dir(Sub);
            Generate(Sub, Depth - 1, Serial);
        }
        ASSERT_EQ(::symlink("Sub0", (Root + "/" + Rel + "/LinkToSub0").c_str()), 0);
        ASSERT_EQ(::symlink("missing", (Root + "/" + Rel + "/dangling").c_str()), 0);
    }
    std::string Root;
};

// The search worker's walk, written the way it uses the enumeration.
class TWalk {
public:
    explicit TWalk(std::string Mask, int32_t SubDirAttr = faDirectory | faNamesOnly) : Mask(std::move(Mask)), SubDirAttr(SubDirAttr) {}
    void LocateMatchingFiles(std::string Dir) {
        if (Dir.back() != PathDelim) Dir += PathDelim;
        TSearchRec F;
        if (FindFirst(Dir + Mask, faAnyFile | (Depth > 0 ? faNoFollow : 0), F) == 0) {
            do Events.push_back(Match(F.Time, F.Size, F.Attr, Dir + F.Name));
            while (FindNext(F) == 0);
        }
        FindClose(F);
    }
    void LocateSubDirs(std::string Dir) {
        if (Dir.back() != PathDelim) Dir += PathDelim;
        TSearchRec F;
        // Below the start, straight after its matches: served from their listing (faRelist).
        if (FindFirst(Dir + "*.", SubDirAttr | (Depth > 0 ? faNoFollow | faRelist : 0), F) == 0) {
            ++Depth;
            do {
                if (F.Name == "." || F.Name == "..") continue;
                if ((F.Attr & faSymLink) && (F.Attr & faDirectory)) continue;  // links are not entered
                Events.push_back("progress " + Dir + F.Name);
                LocateMatchingFiles(Dir + F.Name);
                LocateSubDirs(Dir + F.Name);
            } while (FindNext(F) == 0);
            --Depth;
        }
        FindClose(F);
    }
    static std::string Match(int32_t Time, int32_t Size, int32_t Attr, const std::string& Name) {
        return "match " + Name + " attr=" + std::to_string(Attr) + " size=" + std::to_string(Size) + " time=" + std::to_string(Time);
    }
    std::string Mask;
    int32_t SubDirAttr;  // what the walk asks for when it looks for subdirectories
    std::vector<std::string> Events;
    int Depth = 0;  // levels below the start
};

// The same walk from readdir and stat, with the attribute and inclusion rules spelled out.
class TPlainWalk {
public:
    explicit TPlainWalk(std::string Mask) : Mask(std::move(Mask)) {}
    struct TEntry {
        std::string Name;
        int32_t Attr, Size, Time;
    };
    std::vector<TEntry> List(const std::string& Dir, const std::string& Pattern, int32_t Want) {
        std::vector<TEntry> Out;
        DIR* D = ::opendir(Dir.c_str());
        if (!D) return Out;
        while (const dirent* E = ::readdir(D)) {
            const std::string Name = E->d_name;
            if (!MatchesMask(Name, Pattern)) continue;
            struct stat L, St;
            if (::lstat((Dir + Name).c_str(), &L) != 0) continue;
            int32_t Attr = 0;
            St = L;
            if (S_ISLNK(L.st_mode)) {
                Attr |= faSymLink;
                if (::stat((Dir + Name).c_str(), &St) != 0) St = L;
            }
            if (S_ISDIR(St.st_mode)) Attr |= faDirectory;
            if (S_ISREG(St.st_mode)) Attr |= faArchive;
            if (S_ISFIFO(St.st_mode) || S_ISSOCK(St.st_mode) || S_ISCHR(St.st_mode) || S_ISBLK(St.st_mode)) Attr |= faSysFile;
            if (!S_ISLNK(St.st_mode) && !(St.st_mode & S_IWUSR)) Attr |= faReadOnly;
            if (Name[0] == '.' && Name != "." && Name != "..") Attr |= faHidden;
            if (Attr & 0x1E & ~Want) continue;
            Out.push_back({Name, Attr, static_cast<int32_t>(St.st_size), DateTimeToFileDate(St.st_mtime)});
        }
        ::closedir(D);
        return Out;
    }
    void LocateSubDirs(const std::string& Dir) {
        for (const TEntry& E : List(Dir + "/", "*.", faDirectory)) {
            if (E.Name == "." || E.Name == "..") continue;
            if ((E.Attr & faSymLink) && (E.Attr & faDirectory)) continue;
            Events.push_back("progress " + Dir + "/" + E.Name);
            for (const TEntry& M : List(Dir + "/" + E.Name + "/", Mask, faAnyFile))
                Events.push_back(TWalk::Match(M.Time, M.Size, M.Attr, Dir + "/" + E.Name + "/" + M.Name));
            LocateSubDirs(Dir + "/" + E.Name);
        }
    }
    std::string Mask;
    std::vector<std::string> Events;
};

// The names one enumeration returns, in its order.
std::vector<std::string> Names(const std::string& Pattern, int32_t Attr) {
    std::vector<std::string> N;
    TSearchRec F;
    for (int R = FindFirst(Pattern, Attr, F); R == 0; R = FindNext(F)) N.push_back(F.Name);
    FindClose(F);
    return N;
}

size_t OpenDescriptors() {
    size_t N = 0;
    for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator("/proc/self/fd")) ++N;
    return N;
}

class FindWalk : public ::testing::Test {
protected:
    void SetUp() override {
        int Serial = 0;
        Tree.Generate("", 3, Serial);
        ASSERT_FALSE(HasFatalFailure());
    }
    TTree Tree;
};

TEST_F(FindWalk, EventsEqualAPlainListingForEveryMask) {
    // The tree is listed once straight after it was made and again once its time stamps are old,
    // so that listings that are only kept for a directory that has settled are exercised too.
    for (int Round = 0; Round < 2; ++Round) {
        if (Round == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        for (const char* Mask : {"*", "*.txt", "*.*", "*.", "f1?*", "nothing"}) {
            TPlainWalk Want(Mask);
            Want.LocateSubDirs(Tree.Root);
            ASSERT_GT(Want.Events.size(), 40u) << Mask;
            for (int Repeat = 0; Repeat < 2; ++Repeat)
                for (const int32_t SubDirAttr : {faDirectory | faNamesOnly, faDirectory}) {
                    TWalk Got(Mask, SubDirAttr);
                    Got.LocateSubDirs(Tree.Root);
                    EXPECT_EQ(Got.Events, Want.Events) << "mask " << Mask << " round " << Round << " repeat " << Repeat << " attr " << SubDirAttr;
                }
        }
    }
}

TEST_F(FindWalk, ADirectoryChangedBetweenTwoListingsIsSeenChanged) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::string Dir = Tree.Root + "/Sub1/";
    // Between a complete listing of a directory and the next one, an entry is added, one renamed
    // and one removed; each must show in the second listing, whichever pattern asks.
    const auto Before = Names(Dir + "*", faAnyFile);
    Tree.File("Sub1/added");
    const auto AfterAdd = Names(Dir + "*.", faDirectory);
    EXPECT_NE(std::find(AfterAdd.begin(), AfterAdd.end(), "added"), AfterAdd.end());
    Names(Dir + "*", faAnyFile);
    ASSERT_EQ(::rename((Dir + "added").c_str(), (Dir + "renamed").c_str()), 0);
    const auto AfterRename = Names(Dir + "*", faAnyFile);
    EXPECT_EQ(std::find(AfterRename.begin(), AfterRename.end(), "added"), AfterRename.end());
    EXPECT_NE(std::find(AfterRename.begin(), AfterRename.end(), "renamed"), AfterRename.end());
    ASSERT_EQ(::unlink((Dir + "renamed").c_str()), 0);
    EXPECT_EQ(Names(Dir + "*", faAnyFile), Before);
    // A directory replaced by another of the same name is the new one.
    Names(Tree.Root + "/Sub2/*", faAnyFile);
    std::filesystem::remove_all(Tree.Root + "/Sub2");
    Tree.Dir("Sub2");
    Tree.File("Sub2/fresh");
    EXPECT_EQ(Names(Tree.Root + "/Sub2/*.", 0), std::vector<std::string>{"fresh"});
    // A file that turns into a directory between two walks is entered by the second.
    TWalk First("*");
    First.LocateSubDirs(Tree.Root);
    ASSERT_EQ(::unlink((Tree.Root + "/Sub0/f7").c_str()), 0);
    Tree.Dir("Sub0/f7");
    Tree.File("Sub0/f7/late.txt");
    TWalk Second("*");
    Second.LocateSubDirs(Tree.Root);
    TPlainWalk Want("*");
    Want.LocateSubDirs(Tree.Root);
    EXPECT_EQ(Second.Events, Want.Events);
}

TEST_F(FindWalk, WalksLeaveNoDescriptorsBehind) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // A read-ahead helper may still be reading a directory of the tree just after a walk (when
    // the walk's reads looked cold); it closes it within moments, what a walk leaves open never.
    const auto Settled = [](size_t Want) {
        for (int I = 0; I < 200 && OpenDescriptors() != Want; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return OpenDescriptors();
    };
    const size_t Baseline = OpenDescriptors();
    TWalk Once("*.txt");
    Once.LocateSubDirs(Tree.Root);
    EXPECT_EQ(Settled(Baseline), Baseline);  // nothing stays open once a walk is over
    for (int I = 0; I < 20; ++I) {
        TWalk W(I % 2 ? "*" : "*.txt");
        W.LocateSubDirs(Tree.Root);
    }
    EXPECT_EQ(Settled(Baseline), Baseline);
    // Walks on threads that then end give back what they held.
    std::vector<std::thread> Threads;
    for (int I = 0; I < 4; ++I)
        Threads.emplace_back([&] {
            TWalk W("*");
            W.LocateSubDirs(Tree.Root);
        });
    for (auto& T : Threads) T.join();
    EXPECT_EQ(Settled(Baseline), Baseline);
}

// A walk started from a relative path (served by the same relative opens and read-ahead as an
// absolute one) reports what the walk from the absolute path reports, under the names it was
// given.
TEST_F(FindWalk, ARelativeStartWalksAsAnAbsoluteOne) {
    const std::filesystem::path Root(Tree.Root);
    const std::string Parent = Root.parent_path().string() + "/", Name = Root.filename().string();
    TPlainWalk Want("*.txt");
    Want.LocateSubDirs(Tree.Root);
    for (std::string& E : Want.Events) E.replace(E.find(Parent), Parent.size(), "");
    char Was[4096];
    ASSERT_NE(::getcwd(Was, sizeof Was), nullptr);
    ASSERT_EQ(::chdir(Parent.c_str()), 0);
    TWalk Relative("*.txt");
    Relative.LocateSubDirs(Name);
    TWalk FromHere("*.txt");  // and again, with "./" in front
    FromHere.LocateSubDirs("./" + Name);
    ASSERT_EQ(::chdir(Was), 0);
    EXPECT_EQ(Relative.Events, Want.Events);
    for (std::string& E : FromHere.Events) E.replace(E.find("./"), 2, "");
    EXPECT_EQ(FromHere.Events, Want.Events);
}

// A directory big enough that the helpers stat its matches ahead of the enumeration, and one so
// big that its records are read a piece at a time while they do: every entry, with its
// attributes, size and time, is what a plain listing and stat give, for masks that take every
// entry, some, or every kind of entry but directories and hidden ones.
TEST_F(FindWalk, ABigDirectoryListsAsAPlainListing) {
    for (const int Count : {700, 70'000}) {
        SCOPED_TRACE(std::to_string(Count) + " entries");
        const std::string Big = "Big" + std::to_string(Count);
        Tree.Dir(Big);
        for (int I = 0; I < Count; ++I) {
            const std::string Name = Big + "/e" + std::to_string(I);
            switch (I % 7) {
                case 0: Tree.Dir(Name + ".d"); break;
                case 1: ASSERT_EQ(::symlink("e0.d", (Tree.Root + "/" + Name + ".lnk").c_str()), 0); break;
                case 2: ASSERT_EQ(::symlink("nowhere", (Tree.Root + "/" + Name + ".dangling").c_str()), 0); break;
                case 3:
                    Tree.File(Name + ".ro", static_cast<size_t>(I));
                    ASSERT_EQ(::chmod((Tree.Root + "/" + Name + ".ro").c_str(), 0444), 0);
                    break;
                case 4: Tree.File(Big + "/.hidden" + std::to_string(I)); break;
                default: Tree.File(Name + ".txt", static_cast<size_t>(I) * 13); break;
            }
        }
        const std::string Dir = Tree.Root + "/" + Big + "/";
        struct stat DirSt;
        ASSERT_EQ(::stat(Dir.c_str(), &DirSt), 0);
        if (Count > 700) {
            EXPECT_GE(DirSt.st_size, 1 << 20) << "too small to be read by pieces here";
        }
        TPlainWalk Plain("*");
        for (const auto& [Mask, Attr] : std::vector<std::pair<std::string, int32_t>>{{"*", faAnyFile}, {"*.txt", faAnyFile}, {"e*", faReadOnly | faArchive}}) {
            std::vector<std::string> Got, Want;
            TSearchRec F;
            if (FindFirst(Dir + Mask, Attr, F) == 0) {
                do Got.push_back(TWalk::Match(F.Time, F.Size, F.Attr, F.Name));
                while (FindNext(F) == 0);
            }
            FindClose(F);
            for (const auto& E : Plain.List(Dir, Mask, Attr)) Want.push_back(TWalk::Match(E.Time, E.Size, E.Attr, E.Name));
            EXPECT_GT(Want.size(), 100u) << Mask;
            EXPECT_EQ(Got, Want) << "mask " << Mask;
        }
    }
}

// A directory the helpers read ahead of the walk, then removed and made again, or moved away with
// another moved in its place, before the walk enters it: the walk lists the one it finds there.
TEST_F(FindWalk, ADirectoryReplacedAfterTheHelpersReadItIsTheNewOne) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // settled: the helpers' work is offered
    const std::string Sub = Tree.Root + "/Sub2";
    for (int Round = 0; Round < 2; ++Round) {
        TSearchRec Outer;
        ASSERT_EQ(FindFirst(Tree.Root + "/*.", faDirectory | faNamesOnly, Outer), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time to read Sub2 and below
        if (Round == 0) {
            std::filesystem::remove_all(Sub);
            Tree.Dir("Sub2");
        } else {
            Tree.Dir("Other");
            ASSERT_EQ(::rename(Sub.c_str(), (Tree.Root + "/Moved").c_str()), 0);
            ASSERT_EQ(::rename((Tree.Root + "/Other").c_str(), Sub.c_str()), 0);
        }
        Tree.File("Sub2/fresh" + std::to_string(Round) + ".txt");
        while (Outer.Name != "Sub2") ASSERT_EQ(FindNext(Outer), 0);
        std::vector<std::string> Want;
        for (const auto& E : TPlainWalk("*").List(Sub + "/", "*", faAnyFile)) Want.push_back(E.Name);
        EXPECT_EQ(Names(Sub + "/*", faAnyFile | faNoFollow), Want) << "round " << Round;
        FindClose(Outer);
    }
}

// A directory whose listing is too big to keep whole: the walk's request for its subdirectories,
// straight after its matches, is served from what the listing of the matches kept of it, and the
// events are still those of the plain walk. What was kept for that request serves no other.
TEST_F(FindWalk, AListingTooBigToKeepServesTheWalksRelisting) {
    // Some 5 MB of records: names of 40 characters, every tenth without an extension; among them
    // directories the walk enters, one with an extension, a hidden one and a link to one.
    Tree.Dir("Huge");
    const std::string Pad(28, 'x');
    for (int I = 0; I < 80'000; ++I) {
        char Serial[8];
        std::snprintf(Serial, sizeof Serial, "%06d", I);
        const std::string Rel = std::string(I % 10 == 0 ? "Huge/p" : "Huge/e") + Serial + Pad + (I % 10 == 0 ? "" : ".txt");
        if (I % 10'000 == 0) {
            Tree.Dir(Rel);
            Tree.File(Rel + "/inside.txt");
        } else {
            Tree.File(Rel);
        }
    }
    Tree.Dir("Huge/with.ext");
    Tree.File("Huge/with.ext/inside.txt");
    Tree.Dir("Huge/.hidden");
    Tree.File("Huge/.hidden/inside.txt");
    ASSERT_EQ(::symlink(("p000000" + Pad).c_str(), (Tree.Root + "/Huge/link").c_str()), 0);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* Mask : {"*.txt", "*"}) {
        TPlainWalk Want(Mask);
        Want.LocateSubDirs(Tree.Root);
        TWalk Got(Mask);
        Got.LocateSubDirs(Tree.Root);
        EXPECT_EQ(Got.Events, Want.Events) << "mask " << Mask;
    }

    // Within a walk (an enumeration above open), after the huge directory's matches were listed.
    const std::string Huge = Tree.Root + "/Huge/";
    TPlainWalk Plain("*");
    auto Listed = [&](const std::string& Mask, int32_t Attr) {
        std::vector<std::string> N;
        for (const auto& E : Plain.List(Huge, Mask, Attr)) N.push_back(E.Name);
        return N;
    };
    TSearchRec Outer;
    ASSERT_EQ(FindFirst(Tree.Root + "/*.", faDirectory | faNamesOnly, Outer), 0);
    const int32_t Dirs = faDirectory | faNamesOnly | faNoFollow;
    // Requests other than the relisting it was kept for see the whole directory.
    EXPECT_EQ(Names(Huge + "*.txt", faAnyFile | faNoFollow).size(), Listed("*.txt", faAnyFile).size());
    EXPECT_EQ(Names(Huge + "*", faAnyFile | faNoFollow), Listed("*", faAnyFile));
    EXPECT_EQ(Names(Huge + "*.", Dirs | faHidden | faRelist), Listed("*.", faDirectory | faHidden));
    Names(Huge + "*.txt", faAnyFile | faNoFollow);
    EXPECT_EQ(Names(Huge + "*", Dirs | faRelist), Listed("*", faDirectory));
    // The relisting itself, once the walk asks for subdirectories as before: the entries the
    // listing of the matches had, without reading the directory again (a name made in between is
    // not among them, which a relisting allows).
    EXPECT_EQ(Names(Huge + "*.", Dirs), Listed("*.", faDirectory));
    Names(Huge + "*.txt", faAnyFile | faNoFollow);
    const std::vector<std::string> Before = Listed("*.", faDirectory);
    Tree.File("Huge/made-in-between");
    EXPECT_EQ(Names(Huge + "*.", Dirs | faRelist), Before);
    EXPECT_EQ(Names(Huge + "*.", Dirs), Listed("*.", faDirectory));  // any other request reads it again
    FindClose(Outer);
}

// Under a low limit on open descriptors, what the read-ahead helpers hold open never leaves the walk
// short of the descriptors it needs: a deep tree walked under small limits (no helpers then) and a
// modest one (helpers on a small budget) reports every event the plain walk reports.
TEST_F(FindWalk, ALowDescriptorLimitLosesNothing) {
    // Six levels, three directories each: deep enough that the walk holds a descriptor a level.
    std::vector<std::string> Level{"Deep"};
    Tree.Dir("Deep");
    for (int Depth = 0; Depth < 6; ++Depth) {
        std::vector<std::string> Next;
        for (const std::string& D : Level)
            for (int I = 0; I < 3; ++I) {
                Next.push_back(D + "/d" + std::to_string(I));
                Tree.Dir(Next.back());
                Tree.File(Next.back() + "/f.txt");
            }
        Level = std::move(Next);
    }
    ASSERT_FALSE(HasFatalFailure());
    TPlainWalk Want("*.txt");
    Want.LocateSubDirs(Tree.Root);
    struct rlimit Was;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &Was), 0);
    for (const rlim_t Limit : {rlim_t{32}, rlim_t{48}, rlim_t{320}}) {
        if (Was.rlim_max != RLIM_INFINITY && Limit > Was.rlim_max) continue;
        struct rlimit Low = Was;
        Low.rlim_cur = Limit;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Low), 0);
        TWalk Got("*.txt");
        Got.LocateSubDirs(Tree.Root);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Was), 0);
        EXPECT_EQ(Got.Events, Want.Events) << "limit " << Limit;
    }
}

TEST_F(FindWalk, AnEnumerationMovedToAnotherThreadCarriesOn) {
    TSearchRec Outer;
    ASSERT_EQ(FindFirst(Tree.Root + "/*.", faDirectory, Outer), 0);
    std::vector<std::string> Names{Outer.Name};
    std::thread([&] {
        TSearchRec Moved = std::move(Outer);
        while (FindNext(Moved) == 0) Names.push_back(Moved.Name);
        TSearchRec Inner;
        EXPECT_EQ(FindFirst(Tree.Root + "/Sub0/*.txt", 0, Inner), 0);
    }).join();
    TSearchRec Again;  // the list of open enumerations on this thread no longer holds the moved one
    EXPECT_EQ(FindFirst(Tree.Root + "/Sub1/*.txt", 0, Again), 0);
    TPlainWalk Plain("*");
    std::vector<std::string> Want;
    for (const auto& E : Plain.List(Tree.Root + "/", "*.", faDirectory)) Want.push_back(E.Name);
    EXPECT_EQ(Names, Want);
}

// Several walks at once, each served by the read-ahead helpers: every walk's events and their
// order stay those of the plain walk, the helpers stay within the cores, and once they are idle
// no descriptor is left open.
TEST_F(FindWalk, ReadingAheadChangesNoEventAndStaysBounded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const size_t Descriptors = OpenDescriptors();
    TWalk First("*");
    First.LocateSubDirs(Tree.Root);  // starts the helpers
    const int Threads = TestSupport::ProcessThreadCount();
    const size_t Helpers = ReadAheadHelpers();
    std::vector<std::vector<std::string>> Got(4), Want(4);
    const char* Masks[] = {"*", "*.txt", "*.", "f1*"};
    std::vector<std::thread> Walkers;
    for (size_t I = 0; I < 4; ++I)
        Walkers.emplace_back([&, I] {
            for (int Round = 0; Round < 3; ++Round) {
                TWalk W(Masks[I]);
                W.LocateSubDirs(Tree.Root);
                if (Round == 0) Got[I] = W.Events;
                else if (W.Events != Got[I]) Got[I].push_back("differs in round " + std::to_string(Round));
            }
        });
    for (auto& W : Walkers) W.join();
    for (size_t I = 0; I < 4; ++I) {
        TPlainWalk Plain(Masks[I]);
        Plain.LocateSubDirs(Tree.Root);
        EXPECT_EQ(Got[I], Plain.Events) << "mask " << Masks[I];
    }
    if (ReadAheadAvailable()) {
        EXPECT_GT(ReadAheadHelpers(), 0u);
    }
    EXPECT_LT(ReadAheadHelpers(), std::max(1u, std::thread::hardware_concurrency()));
    // No helper more for more walks, and none left behind by a walker (a sanitizer's runtime may
    // start one thread of its own meanwhile).
    EXPECT_EQ(ReadAheadHelpers(), Helpers);
    EXPECT_LE(TestSupport::ProcessThreadCount(), Threads + 1);
    // The helpers finish what they queued; then the count of descriptors is back where it was.
    for (int I = 0; I < 200 && OpenDescriptors() != Descriptors; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(OpenDescriptors(), Descriptors);
}

// The helpers start with the first subdirectory there is for them: a walk of a directory with
// files only starts none (in a process of its own, as each test runs, there were none before it).
TEST_F(FindWalk, HelpersStartOnlyForAWalkWithSubdirectories) {
    const size_t Before = ReadAheadHelpers();
    TWalk Leaf("*");
    Leaf.LocateSubDirs(Tree.Root + "/Sub0/Sub0/Sub0");
    ASSERT_FALSE(Leaf.Events.empty());
    EXPECT_EQ(ReadAheadHelpers(), Before);
    TWalk Whole("*");
    Whole.LocateSubDirs(Tree.Root);
    if (ReadAheadAvailable()) {
        EXPECT_GT(ReadAheadHelpers(), 0u);
    }
}

// A child the process forks after its walks started the read-ahead helpers has none of them: it
// walks as the parent does, with helpers of its own, and ends through exit (its static destructors
// run), rather than waiting for helpers that do not run there. ThreadSanitizer ends a child of a
// threaded process that starts threads, so it cannot judge this.
TEST_F(FindWalk, AChildForkedAfterAWalkWalksTheSameAndEnds) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer supports no threads in a child forked from a threaded process";
#else
    TWalk First("*");
    First.LocateSubDirs(Tree.Root);  // starts the helpers
    TPlainWalk Plain("*");
    Plain.LocateSubDirs(Tree.Root);
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    std::fflush(nullptr);
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        ::close(Pipe[0]);
        TWalk Again("*");
        Again.LocateSubDirs(Tree.Root);
        const char* Said = Again.Events == Plain.Events ? "same" : "differs";
        (void)!::write(Pipe[1], Said, std::strlen(Said));
        ::close(Pipe[1]);
        std::exit(0);
    }
    ::close(Pipe[1]);
    int Status = 0;
    bool Ended = false;
    for (int I = 0; I < 3000 && !Ended; ++I) {
        Ended = ::waitpid(Pid, &Status, WNOHANG) == Pid;
        if (!Ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!Ended) {
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, &Status, 0);
    }
    char Said[16] = {};
    (void)!::read(Pipe[0], Said, sizeof Said - 1);
    ::close(Pipe[0]);
    EXPECT_TRUE(Ended) << "the child did not end within 30 s";
    EXPECT_STREQ(Said, "same");
#ifndef __SANITIZE_ADDRESS__
    // (The leak check at a child's exit counts what only the parent's other threads held.)
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
#endif
#endif
}

}  // namespace
