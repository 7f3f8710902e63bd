/*
 * Checks path functions that need no control or display: finding the nearest existing directory,
 * splitting a path into levels and shortening it to a pixel width. Expansion depends on what
 * exists on disk, so those tests build a real tree first. The shortening tests pass in Measure,
 * which makes widths plain arithmetic instead of a matter of fonts.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/vcl/DirectoryPath.h"
#include "tests/support/TempTree.h"

namespace {

TEST(DirectoryPath, ExpandsToTheNearestExistingDirectory) {
    TestSupport::TTempTree Tree({"a/b"});
    Tree.AddFile("a/file.txt");
    const std::string R = Tree.Root;
    // Each pair is a path and the directory it must come down to. A file falls back to its folder
    // just as a missing name does, and ".." at the root stays there.
    struct {
        std::string Path, Expected;
    } Cases[] = {
        {R + "/a/b", R + "/a/b"},
        {R + "/a/b/", R + "/a/b"},
        {R + "//a///b", R + "/a/b"},
        {R + "/a/./b/../b", R + "/a/b"},
        {R + "/a/missing/deeper", R + "/a"},
        {R + "/a/file.txt", R + "/a"},
        {"/", "/"},
        {"/..", "/"},
        {"/no-such-top-level-dir-here/x", "/"},
    };
    for (const auto& C : Cases) EXPECT_EQ(FileCtrl::ExpandDirectory(C.Path), C.Expected) << C.Path;
}

TEST(DirectoryPath, EmptyAndRelativePathsCountFromTheWorkingDirectory) {
    TestSupport::TTempTree Tree({"sub/deeper"});
    const std::filesystem::path Before = std::filesystem::current_path();
    ASSERT_EQ(::chdir(Tree.Root.c_str()), 0);
    const std::string Cwd = std::filesystem::current_path().string();  // the temp folder may be a link
    EXPECT_EQ(FileCtrl::ExpandDirectory(""), Cwd);
    EXPECT_EQ(FileCtrl::ExpandDirectory("."), Cwd);
    EXPECT_EQ(FileCtrl::ExpandDirectory("sub/deeper/.."), Cwd + "/sub");
    EXPECT_EQ(FileCtrl::ExpandDirectory("sub/nothing"), Cwd + "/sub");
    // The working directory belongs to the whole process, so it is put back for later tests, and
    // before Tree removes the folder.
    std::filesystem::current_path(Before);
}

TEST(DirectoryPath, LevelsRunFromTheRoot) {
    EXPECT_EQ(FileCtrl::PathLevels("/"), std::vector<std::string>{"/"});
    EXPECT_EQ(FileCtrl::PathLevels("/a"), (std::vector<std::string>{"/", "a"}));
    EXPECT_EQ(FileCtrl::PathLevels("/usr/local/share"), (std::vector<std::string>{"/", "usr", "local", "share"}));
}

// Six pixels a character (a UTF-8 sequence counts once).
int Measure(const std::string& Text) {
    int Chars = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted: the three bytes of "€" add 1,
    // or 6 pixels.
    for (unsigned char C : Text) Chars += (C & 0xC0) != 0x80;
    return Chars * 6;
}

TEST(DirectoryPath, MinimizeMiddleKeepsBothEndsAndFits) {
    const std::string Short = "/home/user";
    // Ten characters make exactly 60 pixels, so a text that just fits stays whole.
    EXPECT_EQ(FileCtrl::MinimizeMiddle(Short, 60, Measure), Short);

    const std::string Long = "/home/user/projects/dowser/platform/vcl";  // 39 characters
    for (int Width : {120, 90, 60, 30}) {
        const std::string Out = FileCtrl::MinimizeMiddle(Long, Width, Measure);
        EXPECT_LE(Measure(Out), Width) << Out;
        // The widths are multiples of 6, so the result must fill them: 60 pixels hold 10
        // characters, the dots take 3, and of the other 7 the tail gets at least 4.
        EXPECT_GT(Measure(Out), Width - 6) << "not as long as fits: " << Out;
        const size_t Dots = Out.find("...");
        ASSERT_NE(Dots, std::string::npos) << Out;
        EXPECT_EQ(Long.substr(0, Dots), Out.substr(0, Dots));
        const std::string Tail = Out.substr(Dots + 3);
        EXPECT_TRUE(Long.ends_with(Tail)) << Out;
        EXPECT_GE(Tail.size(), Dots) << "the end names the place and keeps more: " << Out;
    }
    // 20 pixels hold three characters, just the dots; 5 hold not even one.
    EXPECT_EQ(FileCtrl::MinimizeMiddle(Long, 20, Measure), "...");
    EXPECT_EQ(FileCtrl::MinimizeMiddle(Long, 5, Measure), "");
}

TEST(DirectoryPath, MinimizeMiddleNeverSplitsACharacter) {
    std::string Long;
    for (int I = 0; I < 20; ++I) Long += "/\xC3\xBC\xE2\x82\xAC";  // "/ü€" twenty times
    // Steps of 7 against 6-pixel characters shift where the cut falls. The whole text is 60
    // characters, or 360 pixels, so it is shortened at each width up to 300.
    for (int Width = 24; Width <= 300; Width += 7) {
        const std::string Out = FileCtrl::MinimizeMiddle(Long, Width, Measure);
        ASSERT_LE(Measure(Out), Width);
        const size_t Dots = Out.find("...");
        ASSERT_NE(Dots, std::string::npos);
        // Neither end may start or stop inside a sequence.
        if (Dots + 3 < Out.size()) {
            EXPECT_NE(static_cast<unsigned char>(Out[Dots + 3]) & 0xC0, 0x80) << Width;
        }
        if (Dots > 0) {
            const std::string Head = Out.substr(0, Dots);
            EXPECT_TRUE(Long.starts_with(Head));
            // Looks at the byte that followed the head in the full text: a continuation byte there
            // would mean the cut fell inside a character.
            EXPECT_NE(static_cast<unsigned char>(Long[Head.size()]) & 0xC0, 0x80) << Width;
        }
    }
}

}  // namespace
