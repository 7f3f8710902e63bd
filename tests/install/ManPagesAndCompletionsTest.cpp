// The installed man pages and shell completions, read as people and shells read them: each page
// rendered by man names every option its program's --help lists; bash, zsh and fish, finding the
// completions where they look under the prefix, complete options, ide's commands and the
// component classes `ide palette` lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/install/CommandLine.h"
#include "tests/install/InstalledPrefix.h"

namespace {

namespace fs = std::filesystem;

using TestSupport::Quote;
using TestSupport::Sh;
using TResult = TestSupport::TShellResult;

class ManPagesAndCompletionsTest : public TestSupport::TInstalledPrefixTest {
protected:
    // Page as man renders it on a plain terminal, overstrikes taken out.
    static TResult Rendered(const std::string& Program) {
        const std::string Page = (Prefix / "share/man/man1" / (Program + ".1")).string();
        return Sh("LC_ALL=C MANWIDTH=100 man --warnings -l " + Quote(Page) + " 2>&1 | col -b");
    }

    // The options --help names: each "-x" or "--name" that stands as a word of its own.
    static std::set<std::string> HelpOptions(const std::string& Help) {
        std::set<std::string> Options;
        const std::regex Option(R"((^|[\s\[(|,])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
        for (std::sregex_iterator It(Help.begin(), Help.end(), Option), End; It != End; ++It) Options.insert((*It)[2]);
        return Options;
    }

    static bool SaysWord(const std::string& Text, const std::string& Word) {
        std::string Escaped;
        for (char C : Word) Escaped += std::string(std::isalnum(static_cast<unsigned char>(C)) ? "" : "\\") + C;
        return std::regex_search(Text, std::regex("(^|[^A-Za-z0-9-])" + Escaped + "($|[^A-Za-z0-9-])"));
    }

    // The shells find the completions under the prefix as they find any: through XDG_DATA_DIRS,
    // and the programs on PATH.
    static std::string InPrefix() {
        return "PATH=" + Quote((Prefix / "bin").string()) + ":\"$PATH\" XDG_DATA_DIRS=" + Quote((Prefix / "share").string()) + " ";
    }
    static std::vector<std::string> Candidates(const std::string& Out) {
        std::vector<std::string> C;
        std::istringstream Lines(Out);
        for (std::string Line; std::getline(Lines, Line);) C.push_back(Line.substr(0, Line.find('\t')));
        return C;
    }
    static std::vector<std::string> Bash(const std::string& Line) {
        return Candidates(Sh(InPrefix() + "bash " + Quote(std::string(SOURCE_DIR) + "/tests/install/CompleteWithBash.sh") + " " + Quote(Line)).Out);
    }
    // fish with its own start-up (which sets where completions are looked for) and a home of its
    // own, so that no user's configuration takes part.
    static std::vector<std::string> Fish(const std::string& Line) {
        const std::string Home = Quote((Work / "fish-home").string());
        return Candidates(Sh(InPrefix() + "HOME=" + Home + " XDG_CONFIG_HOME=" + Home + " fish -c " + Quote("complete -C " + Quote(Line))).Out);
    }
    static std::string Zsh(const std::string& Line, const std::string& Expected) {
        return Sh(InPrefix() + "zsh -f " + Quote(std::string(SOURCE_DIR) + "/tests/install/CompleteWithZsh.zsh") + " " +
                  Quote((Prefix / "share/zsh/site-functions").string()) + " " + Quote(Line) + " " + Quote(Expected))
            .Out;
    }
};

TEST_F(ManPagesAndCompletionsTest, EachManPageNamesEveryOptionOfItsHelp) {
    for (const std::string Program : {"dowser", "ide", "pickdir"}) {
        const TResult Help = Sh(Bin(Program) + " --help");
        ASSERT_EQ(Help.Status, 0) << Program << "\n" << Help.Out;
        const TResult Page = Rendered(Program);
        ASSERT_EQ(Page.Status, 0) << Program << "\n" << Page.Out;
        EXPECT_EQ(Page.Out.find("warning"), std::string::npos) << Program << ": man warns\n" << Page.Out;
        for (const char* Section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "FILES", "SEE ALSO"})
            EXPECT_TRUE(std::regex_search(Page.Out, std::regex(std::string("\n") + Section + "\n"))) << Program << " has no " << Section;
        const std::set<std::string> Options = HelpOptions(Help.Out);
        EXPECT_TRUE(Options.contains("--help") && Options.contains("--version")) << Program;
        for (const std::string& Option : Options) EXPECT_TRUE(SaysWord(Page.Out, Option)) << Program << "(1) does not name " << Option;
        // The version the page is of is the program's.
        const std::string Version = Sh(Bin(Program) + " --version").Out.substr(Program.size() + 1);
        EXPECT_NE(Page.Out.find("Dowser " + Version.substr(0, Version.size() - 1)), std::string::npos) << Program;
    }
    // ide's commands, each a line of its --help, are each a part of its page.
    const std::string Help = Sh(Bin("ide") + " --help").Out, Page = Rendered("ide").Out;
    std::istringstream Lines(Help);
    int Commands = 0;
    for (std::string Line; std::getline(Lines, Line);) {
        std::smatch M;
        if (!std::regex_search(Line, M, std::regex("^  ([a-z]+)( |$)"))) continue;
        ++Commands;
        EXPECT_TRUE(std::regex_search(Page, std::regex("\n {7}" + M[1].str() + "( |\n)"))) << "ide(1) has no command " << M[1];
    }
    EXPECT_GE(Commands, 10);
}

TEST_F(ManPagesAndCompletionsTest, BashZshAndFishCompleteOptionsCommandsAndClasses) {
    const std::vector<std::string> MaxResults{"--max-results"};
    EXPECT_EQ(Bash("dowser --ma"), MaxResults);
    EXPECT_EQ(Fish("dowser --ma"), MaxResults);
    // zsh shows what it completed on the line typed (which holds only "--ma").
    EXPECT_NE(Zsh("dowser --ma", "--max-results").find("--max-results"), std::string::npos);

    struct TCase {
        std::string Line;
        std::vector<std::string> Offered;
    };
    const fs::path Form = Scratch("form") / "Main.dfm";
    ASSERT_EQ(Sh(Bin("ide") + " new " + Quote(Form.string()) + " && " + Bin("ide") + " add " + Quote(Form.string()) + " TDowser").Status, 0);
    const TCase Cases[] = {
        {"dowser -t ", {"d", "f"}},
        {"pickdir --ti", {"--title"}},
        {"ide pa", {"packages", "palette"}},
        {"ide add " + Form.string() + " T", {"TDowser"}},  // what `ide palette` lists
        {"ide inspect " + Form.string() + " D", {"Dowser1"}},  // what the form holds
    };
    for (const TCase& C : Cases) {
        std::vector<std::string> FromBash = Bash(C.Line), FromFish = Fish(C.Line);
        std::sort(FromBash.begin(), FromBash.end());
        std::sort(FromFish.begin(), FromFish.end());
        EXPECT_EQ(FromBash, C.Offered) << "bash: " << C.Line;
        EXPECT_EQ(FromFish, C.Offered) << "fish: " << C.Line;
    }
    EXPECT_NE(Zsh("ide add " + Form.string() + " T", "TDowser").find("TDowser"), std::string::npos);
    EXPECT_NE(Zsh("pickdir --ti", "--title").find("--title"), std::string::npos);
}

}  // namespace
