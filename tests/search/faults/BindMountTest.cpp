// A loop made without any link: a directory mounted again below itself. The walk enters no link,
// but a bind mount is a real directory, so only the guard against a directory already on the
// walk's path keeps the walk from going round. Run in a forked child with a mount namespace of
// its own, so the mount is never seen outside it.

#include <sched.h>
#include <sys/mount.h>

#include <sstream>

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

TEST(BindMount, ADirectoryMountedBelowItselfIsNotEnteredAgain) {
    TScratch Tree;
    Tree.Dir("Top/Sub/Loop");
    Tree.File("Top/Sub/b.txt");
    Tree.File("Top/a.txt");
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
    // Sub, not entered.
    const std::string Want = "P " + Top + "/Sub\n" + "M " + Top + "/Sub/.\n" + "M " + Top + "/Sub/..\n" + "M " + Top +
                             "/Sub/Loop\n" + "M " + Top + "/Sub/b.txt\n";
    EXPECT_EQ(Child.Output, Want);
}

}  // namespace
