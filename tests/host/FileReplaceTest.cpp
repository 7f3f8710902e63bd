// Replacing a file: what the new file keeps of the old one, what is refused, and that an
// interrupted or refused save leaves the old file and nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/host/FileReplace.h"
#include "tests/support/TempTree.h"

namespace {

using namespace Host;
namespace fs = std::filesystem;

// Used as both user id and group id: AsNobody drops to it, and the ownership test gives files to
// it with chown and then looks for it in st_uid and st_gid.
constexpr uid_t Nobody = 65534;

// Reads byte for byte. A file that cannot be opened gives "", the same as an empty one, so a
// caller that must tell the two apart asks fs::exists first.
std::string Read(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Truncates and rewrites the file in place, so an existing file keeps its inode, mode and hard
// links. The stream is a temporary that closes at the end of the statement, so the bytes are in
// the file before the next call looks at it.
void Write(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text; }

// Uses lstat, so a symbolic link would be described itself and not followed. If the call fails the
// test is marked failed and the result is all zeros.
struct stat Stat(const std::string& Path) {
    struct stat St {};
    EXPECT_EQ(::lstat(Path.c_str(), &St), 0) << Path;
    return St;
}

// Sorted because directory_iterator gives no fixed order. Hidden names are listed too, so a
// temporary file left behind would show up in the comparison.
std::vector<std::string> Names(const std::string& Dir) {
    std::vector<std::string> N;
    for (const auto& E : fs::directory_iterator(Dir)) N.push_back(E.path().filename().string());
    std::sort(N.begin(), N.end());
    return N;
}

// Runs Body in a child process that has dropped to the user nobody, as setpriv would run a
// program; gives what Body returned ("" for a save that went through, else the error).
std::string AsNobody(const std::function<std::string()>& Body) {
    // The child works on a copy of the parent's memory, so nothing Body assigns to captured
    // variables comes back. The text sent through this pipe is the only result.
    int Pipe[2];
    if (::pipe(Pipe) != 0) return "no pipe";
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        std::string Said;
        // The order matters: groups go first and the user id last, because a process that has
        // given up root may no longer change its groups. Real, effective and saved ids are all
        // set, so the child cannot turn back into root.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 || ::setresuid(Nobody, Nobody, Nobody) != 0)
            Said = "cannot become nobody";
        else
            Said = Body();
        (void)!::write(Pipe[1], Said.data(), Said.size());
        ::_exit(0);
    }
    ::close(Pipe[1]);
    // The parent has closed its own write end by now; with it open, read would never report end of
    // file and the loop would hang. Reading before waitpid also lets a child finish when its text
    // is larger than the pipe holds.
    std::string Said;
    char Buffer[512];
    ssize_t N;
    while ((N = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0) Said.append(Buffer, static_cast<size_t>(N));
    ::close(Pipe[0]);
    ::waitpid(Child, nullptr, 0);
    return Said;
}

// Turns the outcome of a save into text, so that tests can compare it and AsNobody can send it
// through its pipe. A null Expected saves without comparing the file to an earlier state.
std::string Replacing(const std::string& Path, const std::string& Text, const TFileState* Expected = nullptr) {
    try {
        ReplaceFile(Path, Text, Expected);
        return "";
    } catch (const EFileChanged& E) {
        // The prefix lets a test tell from the text alone that a save was refused because the file
        // had changed.
        return std::string("changed: ") + E.what();
    } catch (const EFileError& E) {
        return E.what();
    }
}

TEST(FileReplace, TheNewFileKeepsTheModeAndLeavesNothingBeside) {
    TestSupport::TTempTree Tree;
    const std::string Path = Tree.Path("a.dfm");
    // 02755 carries the set-group-id bit, which is why the check below masks with 07777 and not
    // 0777.
    for (const mode_t Mode : {0600, 0640, 0664, 0755, 02755}) {
        Write(Path, "old\n");
        ASSERT_EQ(::chmod(Path.c_str(), Mode), 0);
        // Taken after Write and chmod, which both keep the inode, so a different number afterwards
        // can only come from the save.
        const ino_t Before = Stat(Path).st_ino;
        const TFileState Written = ReplaceFile(Path, "new\n");
        EXPECT_EQ(Read(Path), "new\n");
        const struct stat Now = Stat(Path);
        EXPECT_NE(Now.st_ino, Before) << "not replaced by a new file";
        EXPECT_EQ(Now.st_mode & 07777, Mode) << std::oct << Mode;
        // The returned state has to describe the new file, since a caller may pass it as Expected
        // to the next save.
        EXPECT_EQ(Written.Inode, Now.st_ino);
        EXPECT_EQ(Written.Content, "new\n");
        EXPECT_EQ(Names(Tree.Root), std::vector<std::string>{"a.dfm"});
    }
    // A file made new gets the mode the umask leaves.
    const mode_t Mask = ::umask(022);
    ReplaceFile(Tree.Path("fresh.dfm"), "x");
    ::umask(Mask);
    // 0666 without the bits of 022 leaves 0644.
    EXPECT_EQ(Stat(Tree.Path("fresh.dfm")).st_mode & 0777, 0644u);
}

TEST(FileReplace, KeepsTheOwnerWhereTheProcessMaySetIt) {
    TestSupport::TTempTree Tree;
    const std::string Path = Tree.Path("a.dfm");
    Write(Path, "old\n");
    if (::geteuid() == 0) {
        // Root gives the new file the old one's owner and group.
        ASSERT_EQ(::chown(Path.c_str(), Nobody, Nobody), 0);
        ReplaceFile(Path, "by root\n");
        EXPECT_EQ(Stat(Path).st_uid, Nobody);
        EXPECT_EQ(Stat(Path).st_gid, Nobody);
        // Anybody else who may write the file and its directory replaces it, and owns the new one.
        ASSERT_EQ(::chown(Path.c_str(), 0, 0), 0);
        // Nobody needs write permission on the file, given by 0666, and on the directory, given by
        // 0777, because a new file has to be created there and take over the name.
        ASSERT_EQ(::chmod(Path.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(Tree.Root.c_str(), 0777), 0);
        EXPECT_EQ(AsNobody([&] { return Replacing(Path, "by nobody\n"); }), "");
        EXPECT_EQ(Read(Path), "by nobody\n");
        // Only root may give a file away, so here the owner changes from 0 to nobody while the
        // mode stays 0666.
        EXPECT_EQ(Stat(Path).st_uid, Nobody);
        EXPECT_EQ(Stat(Path).st_mode & 0777, 0666u);
    } else {
        ReplaceFile(Path, "new\n");
        EXPECT_EQ(Stat(Path).st_uid, ::geteuid());
    }
}

TEST(FileReplace, ALinkIsFollowedToTheFileItLeadsTo) {
    TestSupport::TTempTree Tree({"real", "links"});
    const std::string Real = Tree.Path("real/a.dfm");
    Write(Real, "old\n");
    ASSERT_EQ(::chmod(Real.c_str(), 0600), 0);
    // A relative target counts from the directory of the link, not from the working directory, so
    // this one leads from links to real/a.dfm.
    fs::create_symlink("../real/a.dfm", Tree.Path("links/relative"));
    fs::create_symlink(Tree.Path("links/relative"), Tree.Path("links/chain"));
    for (const char* Link : {"links/relative", "links/chain"}) {
        const std::string Text = std::string("through ") + Link + "\n";
        ReplaceFile(Tree.Path(Link), Text);
        EXPECT_TRUE(fs::is_symlink(Tree.Path(Link))) << Link << " was replaced by a file";
        EXPECT_EQ(Read(Real), Text);
        EXPECT_EQ(Stat(Real).st_mode & 0777, 0600u);
        EXPECT_EQ(Names(Tree.Path("links")), (std::vector<std::string>{"chain", "relative"}));
        // Both directories are listed, because a temporary file could have been left beside the
        // link or beside the real file.
        EXPECT_EQ(Names(Tree.Path("real")), std::vector<std::string>{"a.dfm"});
    }
    // A dangling link makes the file it names.
    fs::create_symlink("../real/b.dfm", Tree.Path("links/dangling"));
    ReplaceFile(Tree.Path("links/dangling"), "made\n");
    EXPECT_TRUE(fs::is_symlink(Tree.Path("links/dangling")));
    EXPECT_EQ(Read(Tree.Path("real/b.dfm")), "made\n");
    // The chain is followed through both links, and the relative target is joined to the directory
    // of its link without being simplified, so the ".." stays in the expected path.
    EXPECT_EQ(LinkTarget(Tree.Path("links/chain")), Tree.Path("links/../real/a.dfm"));
}

// The save puts a new file under the name a.dfm, while b.dfm still names the old inode, whose link
// count drops from 2 to 1.
TEST(FileReplace, OtherHardLinksKeepTheOldContent) {
    TestSupport::TTempTree Tree;
    Write(Tree.Path("a.dfm"), "old\n");
    fs::create_hard_link(Tree.Path("a.dfm"), Tree.Path("b.dfm"));
    ReplaceFile(Tree.Path("a.dfm"), "new\n");
    EXPECT_EQ(Read(Tree.Path("a.dfm")), "new\n");
    EXPECT_EQ(Read(Tree.Path("b.dfm")), "old\n");
    EXPECT_EQ(Stat(Tree.Path("b.dfm")).st_nlink, 1u);
}

TEST(FileReplace, RefusesAFileItMayNotWrite) {
    TestSupport::TTempTree Tree;
    const std::string Path = Tree.Path("a.dfm");
    Write(Path, "old\n");
    // Marked read-only: refused for every user, root too.
    ASSERT_EQ(::chmod(Path.c_str(), 0444), 0);
    // The kernel lets root write a file of mode 0444, so this refusal has to come from looking at
    // the mode bits.
    EXPECT_EQ(Replacing(Path, "new\n"), "Cannot save " + Path + ": it is read-only (mode 0444)");
    EXPECT_EQ(Read(Path), "old\n");
    if (::geteuid() == 0) {
        // Writable by its owner only, in a directory anybody may write: nobody may not replace it.
        ASSERT_EQ(::chmod(Path.c_str(), 0644), 0);
        ASSERT_EQ(::chmod(Tree.Root.c_str(), 0777), 0);
        // Renaming over a file needs write permission on the directory only, so the kernel would
        // allow this replacement. The permission on the file itself has to be checked separately.
        EXPECT_EQ(AsNobody([&] { return Replacing(Path, "new\n"); }),
                  "Cannot save " + Path + ": you may not write it: Permission denied");
        // A directory it may not write: the file may be writable, but no new file can go beside it.
        ASSERT_EQ(::chmod(Path.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(Tree.Root.c_str(), 0755), 0);
        EXPECT_EQ(AsNobody([&] { return Replacing(Path, "new\n"); }),
                  "Cannot save " + Path + ": cannot make a new file in " + Tree.Root + ": Permission denied");
    }
    EXPECT_EQ(Read(Path), "old\n");
    EXPECT_EQ(Names(Tree.Root), std::vector<std::string>{"a.dfm"});
    fs::create_directory(Tree.Path("dir.dfm"));
    EXPECT_EQ(Replacing(Tree.Path("dir.dfm"), "x"), "Cannot save " + Tree.Path("dir.dfm") + ": it is not a regular file");
}

TEST(FileReplace, RefusesAFileAnotherProgramChangedSinceItWasRead) {
    TestSupport::TTempTree Tree;
    const std::string Path = Tree.Path("a.dfm");
    // Each case changes one file in its own way, and Says is the first difference found.
    // "theirs\n" has 7 bytes against 4, so its size is reported although its content differs as
    // well. The renamed file has equal bytes but another inode.
    struct TCase {
        const char* Change;
        std::function<void()> Do;
        const char* Says;
    } Cases[] = {
        {"nothing", [] {}, ""},
        {"rewritten in place", [&] { Write(Path, "theirs\n"); }, "its size changed"},
        {"replaced by a rename", [&] { Write(Path + ".x", "old\n"); fs::rename(Path + ".x", Path); }, "it was replaced by another file"},
        {"touched", [&] {
             // UTIME_OMIT leaves the access time alone; only the modification time moves, to 12345
             // seconds after the epoch.
             const timespec Times[2] = {{0, UTIME_OMIT}, {12345, 0}};
             ::utimensat(AT_FDCWD, Path.c_str(), Times, 0);
         }, "it was modified"},
        {"same size and time, other bytes", [&] {
             // "OLD\n" has the same 4 bytes in length, is written into the same inode and gets its
             // former time back, so only comparing the content can reveal the change.
             const struct stat Was = Stat(Path);
             Write(Path, "OLD\n");
             const timespec Times[2] = {{0, UTIME_OMIT}, Was.st_mtim};
             ::utimensat(AT_FDCWD, Path.c_str(), Times, 0);
         }, "its content changed"},
        {"removed", [&] { fs::remove(Path); }, "it was removed"},
    };
    for (const TCase& C : Cases) {
        // Starts each case afresh, and makes the file again if the case before removed it.
        Write(Path, "old\n");
        const TFileState Read1 = ReadFileState(Path);
        ASSERT_TRUE(Read1.Exists);
        ASSERT_EQ(Read1.Content, "old\n");
        C.Do();
        // Recorded after the change and before the save, so that a refused save can be shown to
        // leave the other program's version. "(none)" keeps a missing file apart from an empty
        // one.
        const std::string Before = fs::exists(Path) ? Read(Path) : "(none)";
        const std::string Said = Replacing(Path, "mine\n", &Read1);
        if (!*C.Says) {
            EXPECT_EQ(Said, "") << C.Change;
            EXPECT_EQ(Read(Path), "mine\n");
        } else {
            EXPECT_EQ(Said, "changed: Cannot save " + Path + ": another program changed it since it was read (" + C.Says +
                                "); nothing was saved")
                << C.Change;
            EXPECT_EQ(fs::exists(Path) ? Read(Path) : "(none)", Before) << C.Change << ": their change was lost";
        }
        // At most one name, not exactly one, since the removed case leaves the directory empty.
        EXPECT_LE(Names(Tree.Root).size(), 1u) << C.Change << ": a new file was left beside";
    }
    // What a save wrote is what the next save expects.
    Write(Path, "old\n");
    TFileState State = ReadFileState(Path);
    // State must be taken over from the result: the save made a new inode, so the state read
    // before it would count as replaced by another file.
    State = ReplaceFile(Path, "first\n", &State);
    EXPECT_EQ(Replacing(Path, "second\n", &State), "");
    EXPECT_EQ(Read(Path), "second\n");
}

TEST(FileReplace, AFileExpectedAbsentIsNeverOverwritten) {
    TestSupport::TTempTree Tree;
    const std::string Path = Tree.Path("new.dfm");
    // A default TFileState, passed as Expected, says that no file was there. It stays unchanged
    // after the first save, so the second one meets a file it does not expect.
    const TFileState None;
    EXPECT_EQ(Replacing(Path, "first\n", &None), "");
    EXPECT_EQ(Read(Path), "first\n");
    EXPECT_EQ(Replacing(Path, "second\n", &None),
              "changed: Cannot save " + Path + ": another program changed it since it was read (a file of that name appeared); "
              "nothing was saved");
    EXPECT_EQ(Read(Path), "first\n");
    EXPECT_EQ(Names(Tree.Root), std::vector<std::string>{"new.dfm"});
}

}  // namespace
