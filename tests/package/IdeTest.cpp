// The ide as its users run it: real processes on real form files and directory trees.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/package/Shell.h"
#include "tests/support/NoDisplay.h"

namespace {

using PackageTest::Quote;
using PackageTest::ReadFile;
using PackageTest::Shell;
using PackageTest::TResult;
using PackageTest::TTempDir;

// Drives the built ide binary through a shell, one process per command, and checks its exit
// status, its two output streams and the bytes left in the form file. Nothing passes from one
// command to the next but the file on disk, so a test builds its state by a chain of commands,
// each reading what the one before it saved. Ide returns whatever came back, for commands that are
// to fail, while IdeOk also records a failure on a nonzero status. Arguments are pasted into a
// shell command line, so paths and values with special characters need Quote or quotes of their
// own.
TResult Ide(const std::string& Args) { return Shell(std::string(IDE_BINARY) + " " + Args); }

// Uses EXPECT, since gtest's ASSERT macros need a function returning void. After a failed command
// the test therefore goes on, and later checks may fail as a consequence; look at the first
// failure.
TResult IdeOk(const std::string& Args) {
    TResult R = Ide(Args);
    EXPECT_EQ(R.Status, 0) << "ide " << Args << "\n" << R.Err;
    return R;
}

// gtest builds a new fixture for each test, so forms never carry over. Dir must stay declared
// before Form: members are initialised in that order, and Form's path is built from Dir.
class IdeTest : public testing::Test {
protected:
    TTempDir Dir{"ide"};
    std::string Form = Dir / "Main.dfm";
    // The form is made by the ide itself, so a broken "new" shows up in every test of this
    // fixture.
    void SetUp() override { IdeOk("new " + Quote(Form)); }
};

TEST_F(IdeTest, AddsComponentsWithFreshNames) {
    // The file name supplies both names: Main.dfm gives the object Main and, with a T in front,
    // the class TMain.
    EXPECT_EQ(ReadFile(Form), "object Main: TMain\nend\n");
    EXPECT_EQ(IdeOk("add " + Quote(Form) + " TDowser").Out, "Dowser1\n");
    EXPECT_EQ(IdeOk("add " + Quote(Form) + " TDowser").Out, "Dowser2\n");
    // A name given after the class replaces the generated one.
    EXPECT_EQ(IdeOk("add " + Quote(Form) + " TDowser Finder").Out, "Finder\n");
    // Names are compared without regard to case, so dowser1 collides with the existing Dowser1.
    TResult Dup = Ide("add " + Quote(Form) + " TDowser dowser1");
    EXPECT_EQ(Dup.Status, 1);
    EXPECT_NE(Dup.Err.find("already exists"), std::string::npos) << Dup.Err;
    // Components stand in the order they were added, and the refused fourth add has left nothing
    // behind.
    EXPECT_EQ(ReadFile(Form),
              "object Main: TMain\n  object Dowser1: TDowser\n  end\n  object Dowser2: TDowser\n  end\n"
              "  object Finder: TDowser\n  end\nend\n");
    EXPECT_EQ(Ide("new " + Quote(Form)).Status, 1) << "new never replaces a form";
}

TEST_F(IdeTest, NoComponentGetsTheFormsOwnName) {
    // The file name is in lower case on purpose: the form becomes "k: Tk", and the K asked for
    // below differs from it by case alone. The message repeats the name as typed, not as stored.
    const std::string K = Dir / "k.dfm";
    IdeOk("new " + Quote(K));
    TResult R = Ide("add " + Quote(K) + " TDowser K");
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "ide: K is the form's own name\n");
    EXPECT_EQ(ReadFile(K), "object k: Tk\nend\n");
    // A fresh name passes over the form's.
    const std::string D = Dir / "Dowser1.dfm";
    IdeOk("new " + Quote(D));
    // The form holds no component yet, but Dowser1 is taken by the form itself, so the first free
    // number is 2.
    EXPECT_EQ(IdeOk("add " + Quote(D) + " TDowser").Out, "Dowser2\n");
    // Nor is a component renamed to it.
    const std::string Before = ReadFile(D);
    // Renaming goes through the ordinary set command on the Name property, so the rule has to hold
    // there as well as in add. Again only the case differs.
    R = Ide("set " + Quote(D) + " Dowser2.Name dowser1");
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "ide: The component dowser1 would have the form's own name\n");
    EXPECT_EQ(ReadFile(D), Before);
}

TEST_F(IdeTest, ANameMustBeAnIdentifierNoOtherComponentOrTheFormHas) {
    IdeOk("add " + Quote(Form) + " TDowser");
    IdeOk("add " + Quote(Form) + " TDowser");
    const std::string Before = ReadFile(Form);
    struct TCase {
        std::string Command, Says;
    } Cases[] = {
        {"set " + Quote(Form) + " Dowser1.Name ''", "ide: A component's name cannot be empty\n"},
        {"set " + Quote(Form) + " Dowser1.Name 'a b'", "ide: 'a b' is not a valid component name\n"},
        {"set " + Quote(Form) + " Dowser1.Name DOWSER2", "ide: A component named DOWSER2 already exists\n"},
        {"set " + Quote(Form) + " Dowser1.Name MAIN", "ide: The component MAIN would have the form's own name\n"},
        {"add " + Quote(Form) + " TDowser ''", "ide: A component's name cannot be empty\n"},
        {"add " + Quote(Form) + " TDowser 1st", "ide: '1st' is not a valid component name\n"},
        {"add " + Quote(Form) + " TDowser main", "ide: main is the form's own name\n"},
    };
    for (const TCase& C : Cases) {
        const TResult R = Ide(C.Command);
        EXPECT_EQ(R.Status, 1) << C.Command;
        EXPECT_EQ(R.Err, C.Says) << C.Command;
        EXPECT_EQ(R.Out, "") << C.Command;
        EXPECT_EQ(ReadFile(Form), Before) << C.Command;
    }
    // A component may take its own name in other letters.
    IdeOk("set " + Quote(Form) + " Dowser1.Name DOWSER1");
    EXPECT_EQ(ReadFile(Form), "object Main: TMain\n  object DOWSER1: TDowser\n  end\n  object Dowser2: TDowser\n  end\nend\n");
}

TEST_F(IdeTest, OfTwoSetsAtOnceEachIsSavedOrRefusedNeverLost) {
    IdeOk("add " + Quote(Form) + " TDowser");
    const std::string Ide = IDE_BINARY, F = Quote(Form), D = Quote(Dir.Path.string());
    for (int Round = 1; Round <= 60; ++Round) {
        const std::string N = std::to_string(Round);
        const TResult R = Shell(Ide + " set " + F + " Dowser1.Tag " + N + " >/dev/null 2>" + D + "/tag.err & " + Ide + " set " + F +
                                " Dowser1.FileMask m" + N + " >/dev/null 2>" + D + "/mask.err & wait %1; T=$?; wait %2; echo $T $?");
        int TagStatus = -1, MaskStatus = -1;
        ASSERT_EQ(std::sscanf(R.Out.c_str(), "%d %d", &TagStatus, &MaskStatus), 2) << R.Out << R.Err;
        const std::string Text = ReadFile(Form);
        const std::pair<int, std::string> Sets[] = {{TagStatus, "tag"}, {MaskStatus, "mask"}};
        for (const auto& [Status, Which] : Sets) {
            const std::string Err = ReadFile(Dir / (Which + ".err"));
            if (Status == 0) {
                const std::string Line = Which == "tag" ? "Tag = " + N + "\n" : "FileMask = 'm" + N + "'\n";
                EXPECT_NE(Text.find(Line), std::string::npos) << "round " << Round << ": a saved " << Which << " was lost\n" << Text;
            } else {
                EXPECT_EQ(Status, 1) << Err;
                EXPECT_NE(Err.find("another program changed it since it was read"), std::string::npos) << Err;
            }
        }
    }
}

TEST(IdeForms, AFormOfTheLongestNameIsMadeAndSaved) {
    for (const size_t Length : {243, 244, 255}) {
        TTempDir Dir("long");
        const std::string Name = std::string(Length - 4, 'f') + ".dfm";
        const std::string Form = Dir / Name;
        IdeOk("new " + Quote(Form));
        IdeOk("add " + Quote(Form) + " TDowser");
        IdeOk("set " + Quote(Form) + " Dowser1.Tag 3");
        EXPECT_NE(ReadFile(Form).find("    Tag = 3\n"), std::string::npos) << Length;
        for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path))
            EXPECT_EQ(Entry.path().filename(), Name) << Length << " left " << Entry.path();
    }
}

TEST(IdeForms, NewOnAPathThatCannotBeLookedAtSaysWhyAndMakesNothing) {
    TTempDir Dir("new-path");
    std::filesystem::create_directory_symlink("loop", Dir.Path / "loop");
    const std::pair<std::string, std::string> Cases[] = {
        {Dir / (std::string(252, 'n') + ".dfm"), "File name too long"},
        {Dir / "loop/Main.dfm", "Too many levels of symbolic links"},
    };
    for (const auto& [Form, Reason] : Cases) {
        const TResult R = Ide("new " + Quote(Form));
        EXPECT_EQ(R.Status, 1) << Form;
        EXPECT_EQ(R.Err, "ide: Cannot make " + Form + ": " + Reason + "\n");
        EXPECT_EQ(R.Out, "");
    }
    for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path))
        EXPECT_EQ(Entry.path().filename(), "loop") << "left " << Entry.path();
}

// A form whose objects nest Levels deep, the form itself the first.
std::string NestedForm(int Levels) {
    std::string Text = "object Main: TMain\n";
    for (int I = 1; I < Levels; ++I) Text += "object D" + std::to_string(I) + ": TDowser\n";
    for (int I = 0; I < Levels; ++I) Text += "end\n";
    return Text;
}

TEST_F(IdeTest, AFormNestedTooDeepIsRefusedByItsLine) {
    std::ofstream(Form, std::ios::trunc) << NestedForm(256);
    EXPECT_EQ(IdeOk("inspect " + Quote(Form) + " D255").Out.substr(0, 18), "D255: TDowser\nName");
    for (const int Levels : {257, 30000}) {
        const std::string Text = NestedForm(Levels);
        std::ofstream(Form, std::ios::trunc) << Text;
        for (const std::string& Command : {"inspect " + Quote(Form) + " D1", "set " + Quote(Form) + " D1.Tag 1"}) {
            const TResult R = Ide(Command);
            EXPECT_EQ(R.Status, 2) << Command << " on " << Levels;
            EXPECT_TRUE(R.Err.starts_with("ide: " + Form + ":257: nested too deep")) << R.Err;
            EXPECT_EQ(ReadFile(Form), Text);
        }
    }
}

TEST(IdeFiles, AFifoIsRefusedBeforeAnythingWaitsOnIt) {
    TTempDir Dir("fifo");
    const std::string Lib = std::filesystem::path(PACKAGE_FILE).parent_path().string();
    const std::string Copy = Dir / "DowserPackage.so";
    std::filesystem::copy_file(PACKAGE_FILE, Copy);
    for (const char* Name : {"f.dfm", "f.so", "DowserPackage.so.fr"}) ASSERT_EQ(::mkfifo((Dir / Name).c_str(), 0600), 0);
    const std::string Ide = std::string("timeout 10 ") + IDE_BINARY + " ";
    struct TCase {
        std::string Command;
        int Status;
        std::string Says;
    } Cases[] = {
        {Ide + "inspect " + Quote(Dir / "f.dfm") + " X", 1, "ide: Cannot read " + Dir / "f.dfm" + ": it is not a regular file\n"},
        {Ide + "set " + Quote(Dir / "f.dfm") + " X.Tag 1", 1, "ide: Cannot read " + Dir / "f.dfm" + ": it is not a regular file\n"},
        {Ide + "--package " + Quote(Dir / "f.so") + " packages", 1, "ide: " + Dir / "f.so" + " is not a package: it is not a shared module\n"},
        {Ide + "resources " + Quote(Dir / "f.so"), 1, "ide: " + Dir / "f.so" + " is not a package: it is not a shared module\n"},
        // A FIFO named as the language's resource module is passed over: the package's own serve.
        {"LANG=fr LD_LIBRARY_PATH=" + Quote(Lib) + " " + Ide + "--package " + Quote(Copy) + " packages", 0, ""},
    };
    for (const TCase& C : Cases) {
        const TResult R = Shell(C.Command);
        EXPECT_EQ(R.Status, C.Status) << C.Command;
        EXPECT_EQ(R.Err, C.Says) << C.Command;
    }
    EXPECT_NE(Shell("LANG=fr LD_LIBRARY_PATH=" + Quote(Lib) + " " + Ide + "--package " + Quote(Copy) + " packages").Out.find(
                  "  Resources: " + Copy + "\n"),
              std::string::npos);
    // A FIFO where a required package would be is refused before dlopen.
    const std::string Needs = Dir / "NeedsMissing.so";
    std::filesystem::copy_file(std::string(FIXTURE_DIR) + "/NeedsMissing.so", Needs);
    ASSERT_EQ(::mkfifo((Dir / "NoSuchPackage.so").c_str(), 0600), 0);
    const TResult R = Shell(Ide + "--package " + Quote(Needs) + " packages");
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "ide: " + Needs + " requires the package NoSuchPackage, which cannot be loaded: " + Dir / "NoSuchPackage.so" +
                         " is not a package: it is not a shared module\n");
}

TEST_F(IdeTest, OutputThatCannotBeWrittenEndsWithTwoAndAClosedPipeWithNothing) {
    TTempDir Tree("many");
    for (int I = 0; I < 3000; ++I) std::ofstream(Tree / ("match-" + std::to_string(I) + std::string(60, 'x') + ".txt"));
    IdeOk("add " + Quote(Form) + " TDowser");
    IdeOk("set " + Quote(Form) + " Dowser1.InitialDir " + Quote(Tree.Path.string()));
    IdeOk("set " + Quote(Form) + " Dowser1.FileMask '*.txt'");
    for (const std::string& Command : std::vector<std::string>{"resource DowserPackage TDOWSER", "resources DowserPackage", "packages", "palette",
                                       "inspect " + Quote(Form) + " Dowser1", "run " + Quote(Form) + " Dowser1", "--help",
                                       "--version"}) {
        const TResult R = Ide(Command + " >/dev/full");
        EXPECT_EQ(R.Status, 2) << Command;
        EXPECT_EQ(R.Err, "ide: cannot write the output: No space left on device\n") << Command;
    }
    // The trace (about 250 KB) outgrows the pipe; its reader leaves after one line.
    const TResult Head = Shell("(" + std::string(IDE_BINARY) + " run " + Quote(Form) + " Dowser1; echo $? >" +
                               Quote(Dir / "status") + ") | head -1");
    EXPECT_TRUE(Head.Out.starts_with("match\t") && Head.Out.ends_with(".txt\n")) << Head.Out;
    EXPECT_EQ(ReadFile(Dir / "status"), "0\n");
    EXPECT_EQ(Head.Err, "");
}

TEST_F(IdeTest, AFormWithCommentsIsReadButNeverSavedWithoutThem) {
    const std::string Text = "object Main: TMain\n  // the finder of logs\n  object Dowser1: TDowser\n    Tag = 1\n  end\nend\n";
    std::ofstream(Form, std::ios::trunc) << Text;
    EXPECT_TRUE(IdeOk("inspect " + Quote(Form) + " Dowser1").Out.starts_with("Dowser1: TDowser\n"));
    for (const std::string& Command : {"set " + Quote(Form) + " Dowser1.Tag 2", "add " + Quote(Form) + " TDowser"}) {
        const TResult R = Ide(Command);
        EXPECT_EQ(R.Status, 1) << Command;
        EXPECT_EQ(R.Err, "ide: Cannot save " + Form + ": line 2 is a comment, which saving would drop; nothing was saved\n");
        EXPECT_EQ(ReadFile(Form), Text);
    }
}

TEST_F(IdeTest, SetAndInspectShowEveryValueOnItsOwnLine) {
    IdeOk("add " + Quote(Form) + " TDowser");
    const std::pair<std::string, std::string> Cases[] = {
        {"plain it's *.txt", "plain it's *.txt"},
        {"two\nlines", "'two'#10'lines'"},
        {"tab\there", "'tab'#9'here'"},
        {"'quoted'", "'''quoted'''"},
        {"#9", "'#9'"},
    };
    for (const auto& [Value, Printed] : Cases) {
        EXPECT_EQ(IdeOk("set " + Quote(Form) + " Dowser1.FileMask " + Quote(Value)).Out, "Dowser1.FileMask = " + Printed + "\n");
        const std::string Out = IdeOk("inspect " + Quote(Form) + " Dowser1").Out;
        EXPECT_NE(Out.find("\nFileMask\tstring\t" + Printed + "\tTStringProperty\t"), std::string::npos) << Out;
        EXPECT_EQ(std::count(Out.begin(), Out.end(), '\n'), 9) << Out;
    }
}

TEST(IdeUsage, AnOptionWithoutItsValueIsAUsageError) {
    const TResult R = Ide("--package");
    EXPECT_EQ(R.Status, 2);
    EXPECT_TRUE(R.Err.starts_with("ide: --package needs a PATH\nusage: ide")) << R.Err;
    EXPECT_EQ(R.Out, "");
    const TResult Png = Ide("palette --png ''");
    EXPECT_EQ(Png.Status, 2);
    EXPECT_TRUE(Png.Err.starts_with("ide: --png needs a FILE, not an empty name\nusage: ide")) << Png.Err;
    EXPECT_EQ(Png.Out, "");
}

TEST(IdeUsage, HelpAndVersionGoToStandardOutput) {
    const TResult Help = Ide("--help");
    EXPECT_EQ(Help.Status, 0);
    EXPECT_TRUE(Help.Out.starts_with("usage: ide")) << Help.Out;
    const TResult Version = Ide("--version");
    EXPECT_EQ(Version.Status, 0);
    // regex_match has to cover the whole string, so anything before or after the one version line
    // fails the test.
    EXPECT_TRUE(std::regex_match(Version.Out, std::regex("ide [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << Version.Out;
    EXPECT_EQ(Version.Err, "");
}

TEST_F(IdeTest, AFormRoundTripKeepsEveryStoredProperty) {
    IdeOk("add " + Quote(Form) + " TDowser");
    const std::pair<const char*, const char*> Settings[] = {
        {"Tag", "7"},
        {"FileMask", "it's\t*.txt"},
        {"InitialDir", "/data/caf\xc3\xa9"},
        {"OnComplete", "Dowser1Complete"},
        {"OnMatchFound", "Dowser1MatchFound"},
        {"OnProgress", "Dowser1Progress"},
        {"SearchSubDirectories", "True"},
    };
    for (const auto& [Prop, Value] : Settings) IdeOk("set " + Quote(Form) + " Dowser1." + Prop + " " + Quote(Value));
    const std::string Stored = ReadFile(Form);
    EXPECT_EQ(Stored,
              "object Main: TMain\n"
              "  object Dowser1: TDowser\n"
              "    Tag = 7\n"
              "    FileMask = 'it''s'#9'*.txt'\n"
              "    InitialDir = '/data/caf\xc3\xa9'\n"
              "    OnComplete = Dowser1Complete\n"
              "    OnMatchFound = Dowser1MatchFound\n"
              "    OnProgress = Dowser1Progress\n"
              "    SearchSubDirectories = True\n"
              "  end\n"
              "end\n");
    // Reading the form and writing it again changes nothing.
    IdeOk("set " + Quote(Form) + " Dowser1.Tag 7");
    EXPECT_EQ(ReadFile(Form), Stored);
    const std::string Shown = IdeOk("inspect " + Quote(Form) + " Dowser1").Out;
    for (const auto& [Prop, Value] : Settings)
        EXPECT_NE(Shown.find(std::string(Prop) + "\t"), std::string::npos) << Prop;
    // A value is shown as the form file writes it where it would otherwise break its line.
    EXPECT_NE(Shown.find("FileMask\tstring\t'it''s'#9'*.txt'\tTStringProperty"), std::string::npos) << Shown;
    EXPECT_NE(Shown.find("OnProgress\tTProgressEvent\tDowser1Progress\tTMethodProperty"), std::string::npos) << Shown;
}

TEST_F(IdeTest, TheFormsOwnPropertiesAndNestedObjectsAreKept) {
    // The stream is a temporary, destroyed at the end of the statement. That flushes and closes
    // the file before the next command starts a process that reads it.
    std::ofstream(Form, std::ios::trunc) << "object Main: TMain\n  Tag = 3\n  object Dowser1: TDowser\n"
                                            "    object Dowser2: TDowser\n      FileMask = 'x'\n    end\n  end\nend\n";
    IdeOk("set " + Quote(Form) + " Dowser1.Tag 1");
    // Saving writes the whole form anew from what was read. Dowser2, nested inside Dowser1 in the
    // input, comes out beside it and after it, with its FileMask intact; the form's own Tag = 3
    // stays at the top.
    EXPECT_EQ(ReadFile(Form), "object Main: TMain\n  Tag = 3\n  object Dowser1: TDowser\n    Tag = 1\n  end\n"
                              "  object Dowser2: TDowser\n    FileMask = 'x'\n  end\nend\n");
    std::ofstream(Form, std::ios::trunc) << "object Main: TMain\n  Caption = 'x'\nend\n";
    const TResult R = Ide("add " + Quote(Form) + " TDowser");
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find(":2: TMain has no stored property Caption"), std::string::npos) << R.Err;
}

TEST_F(IdeTest, DefaultsAreNotWritten) {
    IdeOk("add " + Quote(Form) + " TDowser");
    IdeOk("set " + Quote(Form) + " Dowser1.SearchSubDirectories True");
    // Shows first that True is stored. Without this, the missing line at the end would prove
    // nothing about False.
    EXPECT_NE(ReadFile(Form).find("SearchSubDirectories = True"), std::string::npos);
    // False, the empty strings and 0 are what a new component starts with. Setting them explicitly
    // must remove a stored line or add none. The '' reaches the ide as an empty argument; without
    // the quotes the shell would pass no value at all.
    IdeOk("set " + Quote(Form) + " Dowser1.SearchSubDirectories False");
    IdeOk("set " + Quote(Form) + " Dowser1.FileMask ''");
    IdeOk("set " + Quote(Form) + " Dowser1.OnComplete ''");
    IdeOk("set " + Quote(Form) + " Dowser1.Tag 0");
    EXPECT_EQ(ReadFile(Form), "object Main: TMain\n  object Dowser1: TDowser\n  end\nend\n");
}

TEST_F(IdeTest, InspectsOneOrSeveralComponents) {
    IdeOk("add " + Quote(Form) + " TDowser");
    IdeOk("add " + Quote(Form) + " TDowser");
    // The quotes keep the shell from expanding *.txt. Both components get the same mask, so that
    // the row for the pair has one common value to show.
    IdeOk("set " + Quote(Form) + " Dowser1.FileMask '*.txt'");
    IdeOk("set " + Quote(Form) + " Dowser2.FileMask '*.txt'");
    IdeOk("set " + Quote(Form) + " Dowser1.InitialDir /a");
    const std::string One = IdeOk("inspect " + Quote(Form) + " Dowser1").Out;
    // The columns are name, type, value, editor class and attributes, the last as hex with the
    // names of the set bits. 0x88 is 0x80 paRevertable plus 0x08 paMultiSelect; 0x84 has 0x04
    // paDialog in place of the latter; 0xA9 adds 0x01 paValueList and 0x20 paSortList to 0x88. An
    // event without a handler has an empty value, hence two tabs in a row.
    EXPECT_EQ(One,
              "Dowser1: TDowser\n"
              "Name\tstring\tDowser1\tTComponentNameProperty\t0x00 []\n"
              "Tag\tInteger\t0\tTIntegerProperty\t0x88 [paMultiSelect,paRevertable]\n"
              "FileMask\tstring\t*.txt\tTStringProperty\t0x88 [paMultiSelect,paRevertable]\n"
              "InitialDir\tstring\t/a\tTInitialDirProperty\t0x84 [paDialog,paRevertable]\n"
              "OnComplete\tTNotifyEvent\t\tTMethodProperty\t0xA9 [paValueList,paMultiSelect,paSortList,paRevertable]\n"
              "OnMatchFound\tTMatchFoundEvent\t\tTMethodProperty\t0xA9 [paValueList,paMultiSelect,paSortList,paRevertable]\n"
              "OnProgress\tTProgressEvent\t\tTMethodProperty\t0xA9 [paValueList,paMultiSelect,paSortList,paRevertable]\n"
              "SearchSubDirectories\tBoolean\tFalse\tTBoolProperty\t0xA9 [paValueList,paMultiSelect,paSortList,paRevertable]\n");
    // With two selected, Name and InitialDir (no multi-select) are not offered.
    const std::string Two = IdeOk("inspect " + Quote(Form) + " Dowser1 Dowser2").Out;
    EXPECT_EQ(Two.find("Name\t"), std::string::npos);
    EXPECT_EQ(Two.find("InitialDir"), std::string::npos);
    EXPECT_NE(Two.find("FileMask\tstring\t*.txt\tTStringProperty"), std::string::npos) << Two;
    // InitialDirX begins with the name of a real property, so a lookup that compared only the
    // beginning would accept it.
    TResult Set = Ide("set " + Quote(Form) + " Dowser1.InitialDirX /b");
    EXPECT_EQ(Set.Status, 1);
    EXPECT_NE(Set.Err.find("TDowser has no published property InitialDirX"), std::string::npos) << Set.Err;
}

TEST_F(IdeTest, TheVerbsKeepWhereTheDesignerPlacedEachComponent) {
    // Only Dowser1 has a position. Left and Top are kept apart from the published properties,
    // which is why inspect lists no row for them.
    std::ofstream(Form, std::ios::trunc) << "object Main: TMain\n  object Dowser1: TDowser\n    FileMask = 'x'\n"
                                            "    Left = 24\n    Top = 40\n  end\n  object Dowser2: TDowser\n  end\nend\n";
    IdeOk("set " + Quote(Form) + " Dowser1.InitialDir /a");
    IdeOk("set " + Quote(Form) + " Dowser2.FileMask y");
    IdeOk("add " + Quote(Form) + " TDowser");
    // The new InitialDir goes in before Left and Top, so the position stays last. Dowser2 and the
    // added Dowser3 had none and are given none.
    EXPECT_EQ(ReadFile(Form), "object Main: TMain\n  object Dowser1: TDowser\n    FileMask = 'x'\n    InitialDir = '/a'\n"
                              "    Left = 24\n    Top = 40\n  end\n  object Dowser2: TDowser\n    FileMask = 'y'\n  end\n"
                              "  object Dowser3: TDowser\n  end\nend\n");
    const std::string Shown = IdeOk("inspect " + Quote(Form) + " Dowser1 Dowser2").Out;
    // "at 24,40" is Left, then Top, and is absent for Dowser2. Tag is the first row because Name
    // is not offered for two components.
    EXPECT_TRUE(Shown.starts_with("Dowser1: TDowser at 24,40\nDowser2: TDowser\nTag\t")) << Shown;
    // A position that is not a number is refused like any bad value, naming its line.
    std::ofstream(Form, std::ios::trunc) << "object Main: TMain\n  object Dowser1: TDowser\n    Left = 'x'\n  end\nend\n";
    const TResult Bad = Ide("set " + Quote(Form) + " Dowser1.Tag 1");
    EXPECT_EQ(Bad.Status, 1);
    EXPECT_NE(Bad.Err.find("Main.dfm:3: Left needs an integer"), std::string::npos) << Bad.Err;
}

TEST_F(IdeTest, TheDesignerOnABadFormSaysSoAndTouchesNothing) {
    // A form that does not read is refused before the display is needed, naming its line.
    std::ofstream(Form, std::ios::trunc) << "object Main: TMain\n  object D: TDowser\n    Tag = x\n  end\nend\n";
    const std::string Before = ReadFile(Form);
    // With DISPLAY removed, a designer that looked for the display first would exit with 2 and
    // complain about that instead. The timeout ends a designer that opens anyway and waits for a
    // user.
    const TResult Bad = Shell("env -u DISPLAY timeout 20 " + std::string(IDE_BINARY) + " design " + Quote(Form));
    EXPECT_EQ(Bad.Status, 1);
    EXPECT_EQ(Bad.Err, "ide: " + Form + ":3: Tag needs an integer\n");
    EXPECT_EQ(ReadFile(Form), Before);
}

TEST_F(IdeTest, RunsTheStoredSearchAsTheFinderTracesIt) {
    TTempDir Tree("tree");
    // Gives the search several levels, so that going down into subdirectories can be seen.
    for (const char* D : {"a", "a/deep", "b", "skip.d"}) std::filesystem::create_directories(Tree.Path / D);
    for (const char* F : {"top.txt", "a/one.txt", "a/deep/two.txt", "b/three.log", "skip.d/no.txt"})
        std::ofstream(Tree.Path / F) << F;
    IdeOk("add " + Quote(Form) + " TDowser");
    IdeOk("set " + Quote(Form) + " Dowser1.InitialDir " + Quote(Tree.Path.string()));
    // The stored properties mirror the finder's command line below: InitialDir is its directory,
    // FileMask its pattern, and SearchSubDirectories its -r.
    IdeOk("set " + Quote(Form) + " Dowser1.FileMask '*.txt'");
    IdeOk("set " + Quote(Form) + " Dowser1.SearchSubDirectories True");
    IdeOk("set " + Quote(Form) + " Dowser1.OnMatchFound Dowser1MatchFound");
    const std::string Before = ReadFile(Form);
    const TResult Run = IdeOk("run " + Quote(Form) + " Dowser1");
    const TResult Finder = Shell(std::string(DOWSER_BINARY) + " --trace -r " + Quote(Tree.Path.string()) + " '*.txt'");
    // ASSERT, because without a good run of the finder there is nothing to compare with.
    ASSERT_EQ(Finder.Status, 0) << Finder.Err;
    // The whole text is compared, so the order of progress, match and completion lines must agree
    // too, not just the set of files found.
    EXPECT_EQ(Run.Out, Finder.Out);
    EXPECT_NE(Run.Out.find("progress\t" + Tree.Path.string() + "/a/deep\t*.txt\n"), std::string::npos) << Run.Out;
    EXPECT_NE(Run.Out.find("/a/deep/two.txt\n"), std::string::npos) << Run.Out;
    // top.txt fits the mask, so only its place in the start directory can keep it out.
    EXPECT_EQ(Run.Out.find("top.txt"), std::string::npos) << "the start directory's own entries are not searched";
    // Completion is the last line, and "worker" names the thread it came from; a run without
    // settings reports "main".
    EXPECT_TRUE(Run.Out.ends_with("complete\tworker\n")) << Run.Out;
    EXPECT_EQ(ReadFile(Form), Before) << "running changes no form";
}

TEST_F(IdeTest, RunningWithoutSettingsCompletesOnceOnTheMainThread) {
    IdeOk("add " + Quote(Form) + " TDowser");
    // Comparing the whole output also proves that completion is reported once and that no progress
    // or match line comes before it.
    EXPECT_EQ(IdeOk("run " + Quote(Form) + " Dowser1").Out, "complete\tmain\n");
}

TEST_F(IdeTest, AMalformedFormIsNamedByLineAndLeftAlone) {
    IdeOk("add " + Quote(Form) + " TDowser");
    // Text is the complete file, and Says is the message from the colon after the path onwards.
    // Form + Says then reads, for instance, ".../Main.dfm:3: unterminated string".
    struct TCase {
        std::string Text;
        std::string Says;
    } Cases[] = {
        {"object Main: TMain\n  object Dowser1: TDowser\n    FileMask = '*.txt\n  end\nend\n", ":3: unterminated string"},
        {"object Main: TMain\n  object Dowser1: TDowser\n    Bogus = 1\n  end\nend\n", ":3: TDowser has no stored property Bogus"},
        {"object Main: TMain\n  object Dowser1: TDowser\n    FileMask = 12\n  end\nend\n", ":3: FileMask needs a string"},
        {"object Main: TMain\n  object W1: TWidget\n  end\nend\n", ":2: class TWidget is not registered"},
        {"object Main: TMain\n  object Dowser1: TDowser\n  end\n", ":3: 'end' missing for object Main (opened on line 1)"},
        {"", ":1: the form is empty"},
        {"object Main: TMain\n  object main: TDowser\n  end\nend\n", ":2: main is the form's own name"},
    };
    for (const TCase& C : Cases) {
        // Binary mode writes the text byte for byte, so that it can be compared exactly
        // afterwards.
        std::ofstream(Form, std::ios::binary | std::ios::trunc) << C.Text;
        // Two commands that would save and one that only reads: all three must refuse the form in
        // the same words, whatever they were asked to do.
        for (const std::string& Command : {"set " + Quote(Form) + " Dowser1.Tag 1", "add " + Quote(Form) + " TDowser",
                                           "inspect " + Quote(Form) + " Dowser1"}) {
            const TResult R = Ide(Command);
            EXPECT_EQ(R.Status, 1) << Command;
            EXPECT_NE(R.Err.find(Form + C.Says), std::string::npos) << R.Err;
            EXPECT_EQ(ReadFile(Form), C.Text);
        }
    }
    // None of the refused commands may leave a file with the added ending .new beside the form.
    EXPECT_FALSE(std::filesystem::exists(Form + ".new"));
}

TEST_F(IdeTest, ABadValueLeavesTheFormAsItWas) {
    IdeOk("add " + Quote(Form) + " TDowser");
    const std::string Before = ReadFile(Form);
    // In turn: a word that is no Boolean, a number with a letter after it, a method name with a
    // space, a component name starting with a digit, and a component that does not exist. The
    // inner quotes make 'two words' a single argument, so the value is refused and not the
    // argument count.
    for (const char* Args : {" Dowser1.SearchSubDirectories maybe", " Dowser1.Tag 1x", " Dowser1.OnComplete 'two words'",
                             " Dowser1.Name 9lives", " Nobody.Tag 1"}) {
        const TResult R = Ide("set " + Quote(Form) + Args);
        EXPECT_EQ(R.Status, 1) << Args;
        EXPECT_FALSE(R.Err.empty()) << Args;
        // Each round is compared with the same first copy, so a change made by one bad value
        // cannot go unnoticed later.
        EXPECT_EQ(ReadFile(Form), Before) << Args;
    }
}

TEST_F(IdeTest, SavingKeepsTheFormsModeOwnerAndLink) {
    IdeOk("add " + Quote(Form) + " TDowser");
    // A save that simply created a new file would normally give it wider permissions than 0600, so
    // finding 0600 afterwards shows that the mode was carried over.
    ASSERT_EQ(::chmod(Form.c_str(), 0600), 0);
    const bool Root = ::geteuid() == 0;
    // Only root may give a file to another user, so the owner is changed, and checked below, just
    // when the test runs as root.
    if (Root) {
        ASSERT_EQ(::chown(Form.c_str(), 65534, 65534), 0);
    }
    const std::string Link = Dir / "Link.dfm";
    // The target is relative and is looked up from the link's own directory, where Main.dfm lies.
    // Saving through the link must change that file and leave the link standing.
    std::filesystem::create_symlink("Main.dfm", Link);
    IdeOk("set " + Quote(Link) + " Dowser1.Tag 5");
    // is_symlink looks at the link itself and does not follow it, whereas the stat below goes by
    // the form's own path.
    EXPECT_TRUE(std::filesystem::is_symlink(Link)) << "the link was replaced by a file";
    EXPECT_NE(ReadFile(Form).find("Tag = 5"), std::string::npos) << "the link's target kept the old content";
    struct stat St {};
    ASSERT_EQ(::stat(Form.c_str(), &St), 0);
    // The mask 07777 drops the file type bits from st_mode and leaves the permissions with the
    // set-id and sticky bits.
    EXPECT_EQ(St.st_mode & 07777, 0600u) << "a private form turned readable";
    if (Root) {
        EXPECT_EQ(St.st_uid, 65534u) << "the owner was not kept";
    }
}

TEST_F(IdeTest, AFormTheUserMayNotWriteIsRefused) {
    IdeOk("add " + Quote(Form) + " TDowser");
    const std::string Before = ReadFile(Form);
    ASSERT_EQ(::chmod(Form.c_str(), 0444), 0);
    // Root may write a file whatever its mode, so when the tests run as root the refusal can come
    // only from the ide looking at the mode bits.
    TResult R = Ide("set " + Quote(Form) + " Dowser1.Tag 5");
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "ide: Cannot save " + Form + ": it is read-only (mode 0444)\n");
    EXPECT_EQ(ReadFile(Form), Before);
    if (::geteuid() == 0) {
        // The form is root's and only root may write it; the directory is anybody's.
        ASSERT_EQ(::chmod(Form.c_str(), 0644), 0);
        // Anybody may now create and rename files in the directory, so replacing the form would
        // succeed. Only a check on the form itself can refuse the save.
        ASSERT_EQ(::chmod(Dir.Path.c_str(), 0777), 0);
        // User 65534 is neither root nor the form's owner, and mode 0644 lets it read the form but
        // not write it. Clearing the groups drops those inherited from root. Switching user takes
        // root's rights, hence the condition around this part.
        R = Shell("setpriv --reuid=65534 --regid=65534 --clear-groups " + std::string(IDE_BINARY) + " set " + Quote(Form) +
                  " Dowser1.Tag 5");
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, "ide: Cannot save " + Form + ": you may not write it: Permission denied\n");
        EXPECT_EQ(ReadFile(Form), Before);
    }
    // Counts the directory's entries: the form must be the only one, with no temporary file left
    // by the refused saves.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path), std::filesystem::directory_iterator()), 1);
}

TEST_F(IdeTest, AFormWithCrLfLineEndsKeepsThem) {
    // Binary mode keeps each \r\n exactly as given.
    std::ofstream(Form, std::ios::binary | std::ios::trunc) << "object Main: TMain\r\n  object Dowser1: TDowser\r\n  end\r\nend\r\n";
    IdeOk("set " + Quote(Form) + " Dowser1.FileMask '*.txt'");
    IdeOk("add " + Quote(Form) + " TDowser");
    // The lines the ide adds, FileMask and the whole of Dowser2, must end in \r\n as well; a
    // mixture would fail.
    EXPECT_EQ(ReadFile(Form), "object Main: TMain\r\n  object Dowser1: TDowser\r\n    FileMask = '*.txt'\r\n  end\r\n"
                              "  object Dowser2: TDowser\r\n  end\r\nend\r\n");
}

TEST_F(IdeTest, EditAndDesignWithoutADisplaySaySoAndLeaveTheFormAlone) {
    IdeOk("add " + Quote(Form) + " TDowser");
    IdeOk("set " + Quote(Form) + " Dowser1.InitialDir /tmp");
    const std::string Before = ReadFile(Form);
    struct stat Old {};
    // The inode is noted because a form saved by replacement gets a new one even when its text is
    // unchanged. Comparing contents alone would miss that.
    ASSERT_EQ(::stat(Form.c_str(), &Old), 0);
    const std::string Dead = TestSupport::DeadDisplay();
    // DISPLAY unset and DISPLAY empty must give the same message; a display that is named but does
    // not answer has its name in the message.
    const std::pair<std::string, std::string> Displays[] = {
        {"env -u DISPLAY", "ide: cannot open the display: DISPLAY is not set\n"},
        {"env DISPLAY=", "ide: cannot open the display: DISPLAY is not set\n"},
        {"env DISPLAY=" + Dead, "ide: cannot open the display " + Dead + ": no X server accepts a connection there\n"},
    };
    // The form is given by its bare name because the shell first changes into its directory.
    for (const char* Command : {"edit Main.dfm Dowser1.InitialDir", "design Main.dfm"}) {
        for (const auto& [Environment, Says] : Displays) {
            // Run where a crash would leave its core, with cores allowed.
            const TResult R = Shell("cd " + Quote(Dir.Path.string()) + " && { ulimit -c unlimited 2>/dev/null || true; } && " +
                                    Environment + " timeout 20 " + IDE_BINARY + " " + Command);
            // Status 2 sets a missing display apart from a bad form, which gives 1. A crash or a
            // timeout would show up as yet another status.
            EXPECT_EQ(R.Status, 2) << Command << ", " << Environment << "\n" << R.Err;
            // An exact comparison, so a library's own complaint on standard error would fail the
            // test too.
            EXPECT_EQ(R.Err, Says) << Command << ", " << Environment;
            EXPECT_EQ(R.Out, "") << Command << ", " << Environment;
            EXPECT_EQ(ReadFile(Form), Before) << Command << ", " << Environment;
            struct stat Now {};
            ASSERT_EQ(::stat(Form.c_str(), &Now), 0);
            EXPECT_EQ(Now.st_ino, Old.st_ino) << Command << ", " << Environment << ": the form was rewritten";
            // Catches a core file, a temporary file or a backup: nothing but the form may be in
            // the directory.
            for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path))
                EXPECT_EQ(Entry.path().filename(), "Main.dfm") << Command << ", " << Environment << " left " << Entry.path();
        }
    }
    // An editor without a dialog needs no display.
    const TResult Mask = Shell("env -u DISPLAY " + std::string(IDE_BINARY) + " edit " + Quote(Form) + " Dowser1.FileMask");
    EXPECT_EQ(Mask.Status, 0) << Mask.Err;
    // FileMask's editor lacks paDialog, unlike InitialDir's, so edit finishes at once and reports
    // that nothing changed.
    EXPECT_EQ(Mask.Out, "Dowser1.FileMask unchanged\n");
}

TEST(IdePackages, ReportsTheBuiltPackageAndItsPalette) {
    const std::string P = IdeOk("packages").Out;
    EXPECT_NE(P.find("  Description: Third Party Dowser Component\n"), std::string::npos) << P;
    EXPECT_NE(P.find("  Flags: 0x40000002 (package, design-only)\n"), std::string::npos) << P;
    EXPECT_NE(P.find("  Requires: VCLX30, vcl30\n"), std::string::npos) << P;
    EXPECT_NE(P.find("  Contains: DowserPackage (main unit), Dowser, SysInit (start-up unit)\n"), std::string::npos) << P;
    // The page name comes first, then an indented line for each component with its class, its unit
    // and "bitmap".
    EXPECT_EQ(IdeOk("palette").Out, "Third Party\n  TDowser\tDowserPackage\tbitmap\n");
    TTempDir Dir("palette");
    IdeOk("palette --png " + Quote(Dir / "palette.png"));
    // ImageMagick's identify reads the file independently of the ide, so the format and size are
    // not taken on the ide's own word.
    const TResult Id = Shell("identify -format '%m %w %h' " + Quote(Dir / "palette.png"));
    EXPECT_EQ(Id.Out, "PNG 36 36") << Id.Err;
}

TEST(IdePackages, ListsAndDumpsResources) {
    // The columns are name, type, language and size in bytes. DESCRIPTION takes 58: 28 characters
    // and a terminator at two bytes each. TDOWSER takes 630: 54 bytes of headers, 16 colours of 4
    // bytes and 32 rows of 16 bytes.
    EXPECT_EQ(IdeOk("resources DowserPackage").Out,
              "DESCRIPTION\tRCDATA\t0\t58\nPACKAGEINFO\tRCDATA\t0\t57\nPACKAGEOPTIONS\tRCDATA\t0\t71\nTDOWSER\tBITMAP\t1033\t630\n");
    // A file is read without being loaded.
    EXPECT_EQ(IdeOk("resources " + Quote(PACKAGE_FILE)).Out, IdeOk("resources DowserPackage").Out);
    const std::string D = IdeOk("resource DowserPackage DESCRIPTION").Out;
    std::string Expected;
    // Builds the UTF-16LE form by putting a zero byte after each ASCII character. The braces make
    // a string of exactly these two characters.
    for (char C : std::string("Third Party Dowser Component")) Expected += std::string{C, '\0'};
    // Two zero bytes end the text. The resource is written raw, without a newline.
    EXPECT_EQ(D, Expected + std::string(2, '\0'));
    // "BM" opens a BMP file, so the dump includes the file header and can be saved as an image as
    // it is.
    EXPECT_EQ(IdeOk("resource DowserPackage TDOWSER").Out.substr(0, 2), "BM");
    EXPECT_EQ(Ide("resource DowserPackage NOSUCH").Status, 1);
}

TEST(IdePackages, TheSamePackageTwiceIsRefusedNamingBothFiles) {
    TTempDir Dir("twice");
    const std::string Lib = std::filesystem::path(PACKAGE_FILE).parent_path().string();
    std::filesystem::copy_file(PACKAGE_FILE, Dir / "Other.so");
    std::filesystem::create_symlink(PACKAGE_FILE, Dir / "Link.so");
    for (const std::string& Second : {Dir / "Other.so", Dir / "Link.so"}) {
        const TResult R = Shell("LD_LIBRARY_PATH=" + Quote(Lib) + " " + IDE_BINARY + " --package " + Quote(PACKAGE_FILE) +
                                " --package " + Quote(Second) + " palette");
        EXPECT_EQ(R.Status, 1) << Second;
        EXPECT_EQ(R.Err, "ide: Cannot load " + Second + ": it is the package DowserPackage, loaded already from " +
                             PACKAGE_FILE + "\n");
        EXPECT_EQ(R.Out, "");
    }
    const TResult Same = Ide("--package " + Quote(PACKAGE_FILE) + " --package " + Quote(PACKAGE_FILE) + " palette");
    EXPECT_EQ(Same.Status, 1);
    EXPECT_EQ(Same.Err, std::string("ide: Cannot load ") + PACKAGE_FILE + ": a package named DowserPackage is loaded already, from " +
                            PACKAGE_FILE + "\n");
}

TEST(IdePackages, RefusesPackagesItCannotUse) {
    TTempDir Dir("bad");
    // The name ends in .so but the content is text, so the refusal must rest on the content.
    std::ofstream(Dir / "notes.so") << "plain text\n";
    struct TCase {
        std::string Package, Says;
    } Cases[] = {
        {Dir / "notes.so", "is not a package: it is not a shared module"},
        {std::string(FIXTURE_DIR) + "/NeedsMissing.so", "requires the package NoSuchPackage, which is neither loaded nor found"},
        {std::string(FIXTURE_DIR) + "/NoEntry.so", "lacks the entry point @GetPackageInfoTable"},
    };
    for (const TCase& C : Cases) {
        // The package option goes before the command. Nothing may be printed on standard output,
        // even though "packages" would otherwise list what is loaded.
        const TResult R = Ide("--package " + Quote(C.Package) + " packages");
        EXPECT_EQ(R.Status, 1) << C.Package;
        EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
        EXPECT_EQ(R.Out, "");
    }
}

}  // namespace
