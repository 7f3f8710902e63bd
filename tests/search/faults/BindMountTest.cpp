// A loop made without any link: a directory mounted again below itself. The walk enters no link,
// but a bind mount is a real directory, so only the guard against a directory already on the
// walk's path keeps the walk from going round. Run in a forked child with a mount namespace of
// its own, so the mount is never seen outside it.

#include <sched.h>
#include <sys/mount.h>

#include <sstream>

#include "platform/rtl/Find.h"
#include "tests/search/faults/FaultSupport.h"

namespace {

using namespace FaultTest;

// Makes a private mount namespace for this process (a user namespace too when not root).
int OwnMountNamespace() {
    if (::geteuid() != 0 && ::unshare(CLONE_NEWUSER) != 0) return errno;
    if (::unshare(CLONE_NEWNS) != 0) return errno;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
    return 0;
}

// Trusting: the process said its handlers change no tree, so the walk takes the identities of
// the directories it enters from what the helpers read of them: "." and ".." in a directory's
// listing tell it, unless the directory is a mount point, which its own stat must tell.
class BindMount : public ::testing::TestWithParam<bool> {};

TEST_P(BindMount, ADirectoryMountedBelowItselfIsNotEnteredAgain) {
    const bool Trusting = GetParam();
    TScratch Tree;
    Tree.Dir("Top/Sub/Loop");
    Tree.File("Top/Sub/b.txt");
    Tree.File("Top/a.txt");
    Tree.Dir("Top/Mnt");
    const std::string Top = Tree / "Top";
    const TChildResult Child = RunInChild(
        [&](int Out) {
            if (const int E = OwnMountNamespace(); E != 0) {
                Say(Out, std::string("no mount namespace: ") + std::strerror(E));
                return 105;
            }
            if (::mount(Top.c_str(), (Top + "/Sub/Loop").c_str(), nullptr, MS_BIND, nullptr) != 0) {
                Say(Out, std::string("cannot bind: ") + std::strerror(errno));
                return 106;
            }
            // Another file system below, holding a way back up: a mount point that is entered,
            // and one that leads to a directory on the walk's path from another file system.
            if (::mount("none", (Top + "/Mnt").c_str(), "tmpfs", 0, nullptr) != 0) {
                Say(Out, std::string("cannot mount a tmpfs: ") + std::strerror(errno));
                return 106;
            }
            for (const char* D : {"/Mnt/Deep", "/Mnt/Deep/Back", "/Mnt/Deep/Deeper"})
                if (::mkdir((Top + D).c_str(), 0755) != 0) return 107;
            MakeFileAt(AT_FDCWD, Top + "/Mnt/Deep/Deeper/c.txt", "c");
            if (::mount(Top.c_str(), (Top + "/Mnt/Deep/Back").c_str(), nullptr, MS_BIND, nullptr) != 0) {
                Say(Out, std::string("cannot bind: ") + std::strerror(errno));
                return 106;
            }
            SysUtils::SetCallersChangeTrees(!Trusting);
            TRecorder R;
            WalkOnce(Top, R);
            for (const std::string& P : R.SortedProgress()) Say(Out, "P " + P);
            for (const std::string& M : R.SortedMatches()) Say(Out, "M " + M);
            return 0;
        },
        false, 60s);
    if (Child.Exited && Child.Status == 105) GTEST_SKIP() << Child.Output;
    ASSERT_TRUE(Child.Exited && Child.Status == 0) << Child.Describe();
    // Top/Sub is entered; Loop below it is Top again, on the walk's path: named as an entry of
    // Sub, not entered. The same for Back on the tmpfs, while the rest of the tmpfs is walked.
    std::string Want;
    for (const char* P : {"/Mnt", "/Mnt/Deep", "/Mnt/Deep/Deeper", "/Sub"}) Want += "P " + Top + P + "\n";
    for (const char* M : {"/Mnt/.", "/Mnt/..", "/Mnt/Deep", "/Mnt/Deep/.", "/Mnt/Deep/..", "/Mnt/Deep/Back",
                          "/Mnt/Deep/Deeper", "/Mnt/Deep/Deeper/.", "/Mnt/Deep/Deeper/..", "/Mnt/Deep/Deeper/c.txt",
                          "/Sub/.", "/Sub/..", "/Sub/Loop", "/Sub/b.txt"})
        Want += "M " + Top + M + "\n";
    EXPECT_EQ(Child.Output, Want);
}

INSTANTIATE_TEST_SUITE_P(Walks, BindMount, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Trusting" : "Checking"; });

}  // namespace
