// Many walks at once in a process with the usual descriptor limit: the read-ahead helpers serve
// every walk of the process and hold descriptors for them, but never at a walk's cost. Run in a
// forked child with its own limit and helpers started afresh.

#include "tests/search/faults/FaultSupport.h"

namespace {

using namespace FaultTest;

// Counts one component's events.
struct TPassCounter {
    std::atomic<int> Progress{0}, Matches{0}, Passes{0};
    void OnProgress(System::TObject*, const std::string&, const std::string&) { ++Progress; }
    void OnMatch(System::TObject*, int32_t, int32_t, int32_t, const std::string&) { ++Matches; }
    void OnComplete(System::TObject*) { ++Passes; }
};

// Components walking a 12-directory tree all at once under a limit: every pass reports the whole
// tree, however many descriptors the helpers took while the others walked.
TEST(ManyWalks, EveryPassIsWholeUnderTheDescriptorLimit) {
    TScratch Tree;
    BuildTree(Tree.Root, 2, 3, 3);  // 3 + 9 directories
    const TWalkModel Want = Model(Tree.Root);
    const int Components = ScaledDown ? 200 : 1000;
    struct TRun {
        rlim_t Limit;
        int Components;
    };
    for (const TRun Run : {TRun{1024, Components}, TRun{256, Components / 4}}) {
        SCOPED_TRACE(std::to_string(Run.Components) + " walks under " + std::to_string(Run.Limit) + " descriptors");
        const TChildResult Child = RunInChild(
            [&](int Out) {
                const rlimit L{Run.Limit, Run.Limit};
                if (::setrlimit(RLIMIT_NOFILE, &L) != 0) return 104;
                std::vector<TPassCounter> Counters(static_cast<size_t>(Run.Components));
                {
                    std::vector<std::unique_ptr<Dowser::TDowser>> Walkers;
                    for (TPassCounter& C : Counters) {
                        auto D = std::make_unique<Dowser::TDowser>(nullptr);
                        D->SetOnProgress(System::Bind<&TPassCounter::OnProgress>(&C));
                        D->SetOnMatchFound(System::Bind<&TPassCounter::OnMatch>(&C));
                        D->SetOnComplete(System::Bind<&TPassCounter::OnComplete>(&C));
                        D->SetInitialDir(Tree.Root);
                        D->SetFileMask("*");
                        D->SetSearchSubDirs(true);
                        Walkers.push_back(std::move(D));
                    }
                    for (auto& D : Walkers) D->Execute();
                    if (!TestWait([&] {
                            for (const TPassCounter& C : Counters)
                                if (C.Passes == 0) return false;
                            return true;
                        }, 120s))
                        Say(Out, "passes did not complete");
                }
                int Short = 0;
                for (const TPassCounter& C : Counters)
                    if (C.Progress != static_cast<int>(Want.Progress.size()) || C.Matches != static_cast<int>(Want.Matches.size())) ++Short;
                Say(Out, std::to_string(Short) + " short");
                if (Short) Say(Out, "first: " + std::to_string(Counters[0].Progress) + " " + std::to_string(Counters[0].Matches) + " of " + std::to_string(Want.Progress.size()) + " " + std::to_string(Want.Matches.size()));
                return 0;
            },
            false, 180s);
        ASSERT_TRUE(Child.Exited && Child.Status == 0) << Child.Describe();
        EXPECT_EQ(Child.Output, "0 short\n");
    }
}

}  // namespace
