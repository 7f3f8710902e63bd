// The designer's Run on the real package: a copy of the form's search components runs on a real
// tree, and every match reaches the main thread through the main-thread queue.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <utility>

#include "platform/host/FormRun.h"
#include "platform/host/PackageLoader.h"
#include "platform/host/Palette.h"
#include "platform/rtl/MainThreadQueue.h"
#include "tests/support/TempTree.h"

namespace {

using Host::TFormObject;

TFormObject Dowser(const std::string& Name, std::vector<Host::TFormProperty> Properties) {
    return {Name, "TDowser", std::move(Properties), {}, 0};
}

class FormRunTest : public testing::Test {
protected:
    Host::TPalette Palette;
    std::unique_ptr<Host::TPackage> Package = Host::LoadPackage(PACKAGE_FILE);
    TestSupport::TTempTree Tree{"sub/deep", "other"};

    // Services the main-thread queue until the run has finished, at most Seconds; Pause between
    // drains stands for a main thread busy with other work.
    void WaitUntilFinished(Host::TFormRun& Run, std::vector<Host::TRunMatch>& Matches, std::set<std::string>& Searched,
                           int Seconds = 20, std::chrono::milliseconds Pause = {}) {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (!Run.Finished() && std::chrono::steady_clock::now() < Deadline) {
            Classes::CheckSynchronize(100);
            std::this_thread::sleep_for(Pause);
            Host::TRunNews News = Run.Take();
            for (auto& M : News.Matches) Matches.push_back(std::move(M));
            if (!News.Searching.empty()) Searched.insert(News.Searching);
        }
        ASSERT_TRUE(Run.Finished()) << "the run did not finish in " << Seconds << " s";
    }
};

TEST_F(FormRunTest, EverySearchComponentRunsAndItsMatchesReachTheMainThread) {
    for (const char* F : {"a.txt", "b.log", "sub/c.txt", "sub/deep/d.txt", "other/e.txt"}) Tree.AddFile(F);
    const TFormObject Form{"Main", "TMain", {}, {
        Dowser("Top", {{"FileMask", std::string("*.txt"), 0}, {"InitialDir", Tree.Root, 0}}),
        Dowser("Below", {{"FileMask", std::string("*.txt"), 0}, {"InitialDir", Tree.Root, 0},
                         {"SearchSubDirectories", true, 0}, {"OnMatchFound", Host::TFormIdent{"Handler"}, 0}}),
        Dowser("Unset", {}),  // its run ends at once: one OnComplete, on the main thread
    }, 0};
    Host::TFormRun Run(Palette, Form, "Main.dfm");
    EXPECT_EQ(Run.Components(), (std::vector<std::string>{"Top", "Below", "Unset"}));
    int Heard = 0;
    bool OffMain = false;
    Run.OnNews([&] {
        ++Heard;
        OffMain |= !Classes::IsMainThread();
    });
    Run.Start();
    std::vector<Host::TRunMatch> Matches;
    std::set<std::string> Searched;
    WaitUntilFinished(Run, Matches, Searched);
    std::set<std::pair<std::string, std::string>> Found;
    for (const Host::TRunMatch& M : Matches) {
        Found.insert({M.Component, M.FileName});
        EXPECT_EQ(M.Size, 1) << M.FileName;
        EXPECT_NE(M.Attr & 0x20, 0) << M.FileName;
    }
    EXPECT_EQ(Found, (std::set<std::pair<std::string, std::string>>{
                         {"Top", Tree.Path("a.txt")},
                         {"Below", Tree.Path("sub/c.txt")},
                         {"Below", Tree.Path("sub/deep/d.txt")},
                         {"Below", Tree.Path("other/e.txt")},
                     }));
    EXPECT_EQ(Matches.size(), Found.size()) << "a match was reported twice";
    EXPECT_TRUE(Searched.count(Tree.Path("sub")) || Searched.count(Tree.Path("sub/deep")) ||
                Searched.count(Tree.Path("other")))
        << "no progress reached the main thread";
    EXPECT_GT(Heard, 0);
    EXPECT_FALSE(OffMain) << "the news was told on a worker thread";
}

TEST_F(FormRunTest, ManyMatchesArriveInFewPostsAndNothingIsHeardAfterTheRunIsGone) {
    // Enough matches that one post each would show. A main thread that drains its queue as fast as
    // the walk finds matches may rightly hear of each, so it drains only every 10 ms here: news
    // must then gather into one post while one is pending. A run destroyed mid-walk returns only
    // once its passes are over, and what they post afterwards reaches no one.
    for (int D = 0; D < 20; ++D)
        for (int F = 0; F < 200; ++F) Tree.AddFile("sub/" + std::to_string(F) + "-" + std::to_string(D) + ".txt");
    const TFormObject Form{"Main", "TMain", {}, {
        Dowser("All", {{"FileMask", std::string("*.txt"), 0}, {"InitialDir", Tree.Root, 0},
                       {"SearchSubDirectories", true, 0}}),
    }, 0};
    int Heard = 0;
    {
        Host::TFormRun Run(Palette, Form, "Main.dfm");
        Run.OnNews([&] { ++Heard; });
        Run.Start();
        std::vector<Host::TRunMatch> Matches;
        std::set<std::string> Searched;
        WaitUntilFinished(Run, Matches, Searched, 20, std::chrono::milliseconds(10));
        EXPECT_EQ(Matches.size(), 4000u);
        EXPECT_LT(Heard, 1000) << "one post a match";
        Run.Start();  // a second pass, cut off by the run's end
    }
    const int Before = Heard;
    while (Classes::CheckSynchronize(50)) {
    }
    EXPECT_EQ(Heard, Before);
}

TEST_F(FormRunTest, ACancelledRunStillFinishesAndItsComponentsRunWholePassesAfterwards) {
    for (int F = 0; F < 2000; ++F) Tree.AddFile("sub/" + std::to_string(F) + ".txt");
    const TFormObject Form{"Main", "TMain", {}, {
        Dowser("All", {{"FileMask", std::string("*.txt"), 0}, {"InitialDir", Tree.Root, 0},
                       {"SearchSubDirectories", true, 0}}),
    }, 0};
    std::vector<Host::TRunMatch> Matches;
    std::set<std::string> Searched;
    {
        Host::TFormRun Run(Palette, Form, "Main.dfm");
        Run.Start();
        Run.Cancel();  // mid-pass or after it: the pass completes either way
        WaitUntilFinished(Run, Matches, Searched);
        EXPECT_LE(Matches.size(), 2000u);
    }
    // A cancel belongs to the pass it met: a run made afterwards finds everything.
    Matches.clear();
    Host::TFormRun Again(Palette, Form, "Main.dfm");
    Again.Cancel();  // nothing runs yet: nothing to cancel, and nothing kept for later
    Again.Start();
    WaitUntilFinished(Again, Matches, Searched);
    EXPECT_EQ(Matches.size(), 2000u);
}

TEST_F(FormRunTest, AFormWithoutASearchComponentSaysSo) {
    const TFormObject Form{"Empty", "TEmpty", {}, {}, 0};
    try {
        Host::TFormRun Run(Palette, Form, "Empty.dfm");
        FAIL() << "an empty form ran";
    } catch (const SysUtils::Exception& E) {
        EXPECT_STREQ(E.what(), "The form Empty has no component that runs a search");
    }
}

}  // namespace
