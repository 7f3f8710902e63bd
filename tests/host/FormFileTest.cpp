/*
 * Checks the text format of forms through round trips and error messages: ParseForm turns text
 * into a tree of TFormObject, FormatForm turns a tree back into text, and strings must come
 * through both unchanged. Malformed text has to throw EFormError with a message that tells what is
 * wrong. The last test leaves the parser aside and saves a file through ReplaceFile in a directory
 * of its own, first twice with success and then, unless run as root, with the directory made
 * read-only.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/FileReplace.h"
#include "platform/host/FormFile.h"

namespace {

using namespace Host;

TEST(FormFile, ParsesAndFormatsEveryKindOfValue) {
    const std::string Text =
        "object Form1: TForm1\n"
        "  // a comment\n"
        "  object Gizmo1: TGizmo\n"
        "    Caption = 'It''s'#9'here'\n"
        "    Count = -12\n"
        "    Enabled = True\n"
        "    OnChange = Gizmo1Change\n"
        "    Empty = ''\n"
        "    Code = #7\n"
        "  end\n"
        "\n"
        "end\n";
    TFormObject Root = ParseForm(Text, "f.dfm");
    EXPECT_EQ(Root.Name, "Form1");
    EXPECT_EQ(Root.ClassName, "TForm1");
    ASSERT_EQ(Root.Children.size(), 1u);
    const TFormObject& G = Root.Children[0];
    EXPECT_EQ(G.Line, 3);
    ASSERT_EQ(G.Properties.size(), 6u);
    // The doubled quote stands for one quote and #9 for a tab, and the adjoining pieces join into
    // a single string.
    EXPECT_EQ(G.Properties[0].Value, TFormValue(std::string("It's\there")));
    EXPECT_EQ(G.Properties[1].Value, TFormValue(int32_t{-12}));
    EXPECT_EQ(G.Properties[2].Value, TFormValue(true));
    // A bare word other than a boolean becomes a TFormIdent, a type of its own, so it cannot be
    // mistaken for a quoted string.
    EXPECT_EQ(G.Properties[3].Value, TFormValue(TFormIdent{"Gizmo1Change"}));
    EXPECT_EQ(G.Properties[4].Value, TFormValue(std::string()));
    EXPECT_EQ(G.Properties[5].Value, TFormValue(std::string("\a")));
    EXPECT_EQ(G.Properties[3].Line, 7);
    // Formatting and parsing again gives the same tree.
    const std::string Again = FormatForm(Root);
    // Compared as text, since line numbers kept in the two trees may differ once the comment is
    // gone.
    EXPECT_EQ(FormatForm(ParseForm(Again, "again")), Again);
    EXPECT_NE(Again.find("Caption = 'It''s'#9'here'"), std::string::npos);
}

TEST(FormFile, StringsSurviveAnyBytes) {
    for (std::string S : {std::string("plain"), std::string("a'b''c'"), std::string("\x01\x1f\x7f"),
                          std::string("tab\tnew\nline"), std::string("caf\xc3\xa9 \xe2\x82\xac"), std::string("'")}) {
        // The tree is built by hand, with 0 for the line numbers, so the quoting is entirely the
        // work of FormatForm.
        TFormObject Root{"Form1", "TForm1", {{"P", S, 0}}, {}, 0};
        TFormObject Back = ParseForm(FormatForm(Root), "s");
        EXPECT_EQ(std::get<std::string>(Back.Properties[0].Value), S) << FormatForm(Root);
    }
}

TEST(FormFile, AMalformedFormNamesItsLine) {
    struct TCase {
        const char* Text;
        const char* Says;
    } Cases[] = {
        {"", "f:1: the form is empty"},
        {"\n// only a comment\n\n", "f:3: the form is empty"},
        {"objekt Form1: TForm1\nend\n", "f:1: expected 'object Name: TClass'"},
        {"object Form1 TForm1\nend\n", "f:1: expected 'object Name: TClass'"},
        {"object Form1: TForm1\n  A = 'open\nend\n", "f:2: unterminated string"},
        {"object Form1: TForm1\n  A = 12x\nend\n", "f:2: bad integer"},
        {"object Form1: TForm1\n  A 1\nend\n", "f:2: expected 'Property = Value'"},
        {"object Form1: TForm1\n  A = 'x' 'y'\nend\n", "f:2: bad text after a string"},
        {"object Form1: TForm1\n  A = #300\nend\n", "f:2: bad character code"},
        {"object Form1: TForm1\n  object G: TGizmo\n  end\n", "'end' missing for object Form1"},
        {"object Form1: TForm1\nend\nend\n", "f:3: text after the end of the form"},
        {"object Form1: TForm1\n  A =\nend\n", "f:2: value missing"},
    };
    for (const TCase& C : Cases) {
        try {
            ParseForm(C.Text, "f");
            ADD_FAILURE() << "parsed: " << C.Text;
        } catch (const EFormError& E) {
            EXPECT_NE(std::string(E.what()).find(C.Says), std::string::npos) << E.what();
        }
    }
}

TEST(FormFile, WritingReplacesTheFileAndLeavesNoTemporary) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that go on at the same time out of each other's directory.
    const fs::path Dir = fs::temp_directory_path() / ("form-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    const std::string Path = (Dir / "a.dfm").string();
    ReplaceFile(Path, "one\n");
    ReplaceFile(Path, "two\n");
    std::ifstream In(Path);
    std::stringstream S;
    S << In.rdbuf();
    EXPECT_EQ(S.str(), "two\n");
    // Counts the directory entries; a temporary file left by either save would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
    // A directory that cannot be written keeps its file and says so.
    fs::permissions(Dir, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(Dir.c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_THROW(ReplaceFile(Path, "three\n"), EFileError);
        std::ifstream Again(Path);
        std::stringstream T;
        T << Again.rdbuf();
        EXPECT_EQ(T.str(), "two\n");
    }
    // Write permission has to come back first, or remove_all could not delete the file inside.
    fs::permissions(Dir, fs::perms::owner_all);
    fs::remove_all(Dir);
}

}  // namespace
