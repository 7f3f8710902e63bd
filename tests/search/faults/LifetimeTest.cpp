// Load and lifetime: many components made and destroyed, starts from many threads at once,
// destruction while a handler blocks, and a long run of passes over a tree that keeps changing.

#include <random>
#include <set>

#include "tests/search/faults/FaultSupport.h"

namespace {

using namespace FaultTest;

// Counts a component's events; OnComplete split by the thread it arrived on.
struct TCounter {
    void Progress(System::TObject*, const std::string&, const std::string&) { ++Events; }
    void Match(System::TObject*, int32_t, int32_t, int32_t, const std::string&) { ++Events; }
    void Complete(System::TObject* S) {
        Worker = dynamic_cast<Classes::TThread*>(S);
        ++(Classes::IsMainThread() ? MainCompletes : WorkerCompletes);
    }
    void Attach(Dowser::TDowser& D) {
        D.SetOnProgress(System::Bind<&TCounter::Progress>(this));
        D.SetOnMatchFound(System::Bind<&TCounter::Match>(this));
        D.SetOnComplete(System::Bind<&TCounter::Complete>(this));
    }
    std::atomic<int> Events{0}, WorkerCompletes{0}, MainCompletes{0};
    std::atomic<Classes::TThread*> Worker{nullptr};
};

// A thousand components, a hundred alive at a time: some never started, some started with their
// settings missing (their run ends at once), some destroyed while or after they walk a tree.
// Every worker thread is joined: the process's threads and descriptors end where they began.
TEST(Lifetime, AThousandComponentsLeaveNoThreadBehind) {
    TScratch Tree;
    BuildTree(Tree.Root, 2, 3, 3);
    const int Threads = SteadyWorkerThreadCount();
    const int Fds = BaselineFdCount();
    constexpr int Total = 1000, Alive = ScaledDown ? 50 : 100;
    int Started = 0;
    std::vector<TCounter> Counters(Total);
    for (int Batch = 0; Batch < Total; Batch += Alive) {
        std::vector<std::unique_ptr<Dowser::TDowser>> Live;
        int Ended = 0, NeverStarted = 0;
        for (int I = Batch; I < Batch + Alive; ++I) {
            auto D = std::make_unique<Dowser::TDowser>(nullptr);
            Counters[I].Attach(*D);
            switch (I % 3) {
                case 0:  // never started
                    ++NeverStarted;
                    break;
                case 1:         // settings missing at the first start: the run ends at once
                    D->Execute();
                    ++Ended;
                    break;
                case 2:
                    D->SetInitialDir(Tree.Root);
                    D->SetFileMask("*");
                    D->SetSearchSubDirs(true);
                    D->Execute();
                    ++Started;
                    break;
            }
            Live.push_back(std::move(D));
        }
        // A worker whose run ended has left the process already, one never started has no thread
        // yet; the others are parked or walking. (Read until it holds: threads ending meanwhile
        // can hide others from one listing.)
        const int Workers = Threads + Alive - Ended - NeverStarted;
        EXPECT_TRUE(TestWait([&] { return WorkerThreadCount() == Workers; }, 3s))
            << "each started component has its worker thread: " << WorkerThreadCount() << " != " << Workers;
        Live.clear();  // each waits for its pass, if one runs
    }
    EXPECT_EQ(WorkerThreadsSettled(Threads), Threads) << "worker threads left behind";
    EXPECT_EQ(OpenFdsSettled(Fds), Fds) << "descriptors left open";
    for (int I = 0; I < Total; ++I) {
        SCOPED_TRACE("component " + std::to_string(I));
        switch (I % 3) {
            case 0:
                EXPECT_EQ(Counters[I].Events + Counters[I].WorkerCompletes + Counters[I].MainCompletes, 0);
                break;
            case 1:
                EXPECT_EQ(Counters[I].Events + Counters[I].WorkerCompletes, 0);
                EXPECT_EQ(Counters[I].MainCompletes, 1);
                break;
            case 2:
                // Destruction lets a running pass finish: its OnComplete, then the run's end. A
                // worker already idle ends quietly.
                EXPECT_EQ(Counters[I].WorkerCompletes, 1);
                EXPECT_LE(Counters[I].MainCompletes, 1);
                break;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(Started, 300);
}

// Starts from several threads at once on one component, and from its own handlers. Passes never
// overlap and are never cut short: between two completions come exactly one whole pass's events.
// Afterwards the idle worker still starts: no start was lost, nothing is stuck.
TEST(Lifetime, ExecuteFromManyThreadsAtOnce) {
    TScratch Tree;
    BuildTree(Tree.Root, 2, 3, 2);
    struct TPassChecker {
        Dowser::TDowser* Component = nullptr;
        std::atomic<int> Inside{0}, Overlaps{0}, Events{0}, Passes{0}, BadPasses{0};
        std::atomic<Classes::TThread*> Worker{nullptr};
        std::atomic<int> PassSize{0};  // events of one whole pass, known after the first
        void Enter() {
            if (Inside.fetch_add(1) != 0) ++Overlaps;
            ++Events;
            Component->Execute();  // from inside the pass: ignored
            Inside.fetch_sub(1);
        }
        void Progress(System::TObject*, const std::string&, const std::string&) { Enter(); }
        void Match(System::TObject*, int32_t, int32_t, int32_t, const std::string&) { Enter(); }
        void Complete(System::TObject* S) {
            if (Classes::IsMainThread()) return;
            Worker = dynamic_cast<Classes::TThread*>(S);
            const int N = Events.exchange(0);
            if (Passes.fetch_add(1) == 0) PassSize = N;
            else if (N != PassSize) ++BadPasses;
        }
    } C;
    {
        Dowser::TDowser D(nullptr);
        C.Component = &D;
        D.SetOnProgress(System::Bind<&TPassChecker::Progress>(&C));
        D.SetOnMatchFound(System::Bind<&TPassChecker::Match>(&C));
        D.SetOnComplete(System::Bind<&TPassChecker::Complete>(&C));
        D.SetInitialDir(Tree.Root);
        D.SetFileMask("*");
        D.SetSearchSubDirs(true);
        D.Execute();
        if (!TestWait([&] { return C.Passes == 1; })) HangAbort("the first pass did not complete");
        ASSERT_GT(C.PassSize, 50);

        const int Starters = 8, Each = ScaledDown ? 200 : 2000;
        std::atomic<bool> Go{false};
        std::vector<std::thread> Storm;
        for (int T = 0; T < Starters; ++T)
            Storm.emplace_back([&, T] {
                std::mt19937 Random(static_cast<unsigned>(T));
                while (!Go) std::this_thread::yield();
                for (int I = 0; I < Each; ++I) {
                    D.Execute();
                    if (Random() % 4 == 0) std::this_thread::yield();
                }
            });
        Go = true;
        for (std::thread& T : Storm) T.join();

        // Let the last pass the storm started finish, then the worker is idle.
        // Every start has returned, so a parked worker has no pass pending.
        if (!TestWait([&] { return C.Worker.load()->Suspended(); }))
            HangAbort("the worker did not go idle after the storm");
        const int Before = C.Passes;
        EXPECT_GT(Before, 1) << "the storm started no pass";
        D.Execute();
        EXPECT_TRUE(TestWait([&] { return C.Passes == Before + 1; })) << "a start on the idle worker was lost";
        EXPECT_EQ(C.Overlaps, 0);
        EXPECT_EQ(C.BadPasses, 0) << "a pass was cut short or merged with another";
        std::printf("%d starts from %d threads made %d passes\n", Starters * Each, Starters, Before - 1);
    }
}

// Destroying a component while its handler blocks: the destructor waits until another thread
// releases the handler; by the time it returns the pass has completed (OnComplete on the
// worker) and the run has ended (OnComplete on the main thread, which the destructor serviced).
TEST(Lifetime, DestroyedWhileAHandlerBlocks) {
    TScratch Tree;
    BuildTree(Tree.Root, 2, 2, 2);
    enum class TWhere { Progress, Match, Complete };
    for (const TWhere Where : {TWhere::Progress, TWhere::Match, TWhere::Complete}) {
        SCOPED_TRACE("blocking in " + std::string(Where == TWhere::Progress ? "OnProgress"
                                                  : Where == TWhere::Match  ? "OnMatchFound"
                                                                            : "OnComplete"));
        struct TBlocker {
            TWhere Where = TWhere::Progress;
            std::mutex Lock;
            std::condition_variable Changed;
            bool Blocked = false, Released = false;
            std::atomic<int> WorkerCompletes{0}, MainCompletes{0}, EventsAfterRelease{0};
            void Block(TWhere Here) {
                std::unique_lock G(Lock);
                if (Released) ++EventsAfterRelease;
                if (Here != Where || Blocked) return;
                Blocked = true;
                Changed.notify_all();
                Changed.wait_for(G, 60s, [&] { return Released; });
            }
            void Progress(System::TObject*, const std::string&, const std::string&) { Block(TWhere::Progress); }
            void Match(System::TObject*, int32_t, int32_t, int32_t, const std::string&) { Block(TWhere::Match); }
            void Complete(System::TObject*) {
                if (Classes::IsMainThread()) {
                    ++MainCompletes;
                    return;
                }
                Block(TWhere::Complete);
                ++WorkerCompletes;
            }
        } B;
        B.Where = Where;
        auto D = std::make_unique<Dowser::TDowser>(nullptr);
        D->SetOnProgress(System::Bind<&TBlocker::Progress>(&B));
        D->SetOnMatchFound(System::Bind<&TBlocker::Match>(&B));
        D->SetOnComplete(System::Bind<&TBlocker::Complete>(&B));
        D->SetInitialDir(Tree.Root);
        D->SetFileMask("*");
        D->SetSearchSubDirs(true);
        D->Execute();
        {
            std::unique_lock G(B.Lock);
            if (!B.Changed.wait_for(G, 60s, [&] { return B.Blocked; })) HangAbort("the handler never ran");
        }
        std::atomic<bool> Returned{false}, ReturnedBeforeRelease{false};
        std::thread Releaser([&] {
            std::this_thread::sleep_for(ScaledDown ? 300ms : 100ms);
            ReturnedBeforeRelease = Returned.load();
            std::lock_guard G(B.Lock);
            B.Released = true;
            B.Changed.notify_all();
        });
        D.reset();
        Returned = true;
        Releaser.join();
        EXPECT_FALSE(ReturnedBeforeRelease) << "the destructor returned while the handler was blocked";
        EXPECT_EQ(B.WorkerCompletes, 1);
        EXPECT_EQ(B.MainCompletes, 1);
        if (Where != TWhere::Complete) {
            EXPECT_GT(B.EventsAfterRelease, 0) << "the pass was cut short";
        }
    }
}

// One change after another in the directory open as Fd until Stop: a name is removed when it
// exists, else made a directory with files in it, or a file.
void ChurnLoop(int Fd, std::mt19937& Random, const std::atomic<bool>& Stop) {
    while (!Stop) {
        const std::string Name = "c" + std::to_string(Random() % 20);
        struct stat St;
        if (::fstatat(Fd, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0) {
            RemoveTreeAt(Fd, Name);
        } else if (Random() % 2) {
            MakeDirAt(Fd, Name);
            const int Sub = OpenDirAt(Fd, Name);
            for (int I = 0; I < 5; ++I) MakeFileAt(Sub, "f" + std::to_string(I) + ".txt");
            MakeDirAt(Sub, "inner");
            ::close(Sub);
        } else {
            MakeFileAt(Fd, Name, "file");
        }
    }
}

// Passes one after another for a few seconds while another thread creates and removes files and
// directories in part of the tree. Every pass reports the part nobody touches exactly once and
// nothing twice; the resident size stays flat (AddressSanitizer's quarantine grows by design, so
// there the leak check at exit stands in for it).
TEST(Lifetime, SoakOnAChangingTree) {
    TScratch Tree;
    Tree.Dir("stable");
    Tree.Dir("churn");
    BuildTree(Tree / "stable", 2, 3, 3);
    const TWalkModel Stable = Model(Tree / "stable");
    const std::string StablePrefix = Tree / "stable/";

    struct TSoak {
        std::string Prefix;
        std::vector<std::string> Progress, Matches;  // this pass's, under the stable part
        std::set<std::string> Seen;                   // this pass's, everything
        const TWalkModel* Want = nullptr;
        std::atomic<int> Passes{0}, BadPasses{0}, Repeats{0};
        std::atomic<Classes::TThread*> Worker{nullptr};
        void Note(std::vector<std::string>& Into, const std::string& Path, char Kind) {
            if (!Seen.insert(Kind + Path).second) ++Repeats;
            if (Path.compare(0, Prefix.size(), Prefix) == 0) Into.push_back(Path);
        }
        void Progress_(System::TObject*, const std::string& Dir, const std::string&) { Note(Progress, Dir, 'P'); }
        void Match(System::TObject*, int32_t, int32_t, int32_t, const std::string& Name) { Note(Matches, Name, 'M'); }
        void Complete(System::TObject* S) {
            if (Classes::IsMainThread()) return;
            Worker = dynamic_cast<Classes::TThread*>(S);
            std::sort(Progress.begin(), Progress.end());
            std::sort(Matches.begin(), Matches.end());
            if (Progress != Want->Progress || Matches != Want->Matches) ++BadPasses;
            Progress.clear();
            Matches.clear();
            Seen.clear();
            ++Passes;
        }
    } S;
    S.Prefix = StablePrefix;
    // What a pass over the whole tree reports below "stable/": the model of that subtree and the
    // matches of "stable" itself.
    TWalkModel WantStable = Stable;
    {
        const int Fd = OpenDirAt(AT_FDCWD, Tree / "stable");
        for (const std::string& Name : NamesAt(Fd)) WantStable.Matches.push_back(StablePrefix + Name);
        ::close(Fd);
        WantStable.Matches.push_back(StablePrefix + ".");
        WantStable.Matches.push_back(StablePrefix + "..");
        std::sort(WantStable.Matches.begin(), WantStable.Matches.end());
    }
    S.Want = &WantStable;

    std::atomic<bool> Stop{false};
    std::string ChurnFailure;  // written by the churn thread before it ends, read after the join
    const int Fds = BaselineFdCount();
    std::thread Churn([&] {
        try {
            std::mt19937 Random(7);
            const int Fd = OpenDirAt(AT_FDCWD, Tree / "churn");
            ChurnLoop(Fd, Random, Stop);
            ::close(Fd);
        } catch (const std::exception& E) {
            ChurnFailure = E.what();
        }
    });


    const auto Duration = ScaledDown ? 2s : 5s;
    long RssEarly = -1, RssLate = -1;
    {
        Dowser::TDowser D(nullptr);
        D.SetOnProgress(System::Bind<&TSoak::Progress_>(&S));
        D.SetOnMatchFound(System::Bind<&TSoak::Match>(&S));
        D.SetOnComplete(System::Bind<&TSoak::Complete>(&S));
        D.SetInitialDir(Tree.Root);
        D.SetFileMask("*");
        D.SetSearchSubDirs(true);
        const auto Start = std::chrono::steady_clock::now();
        for (int Pass = 1; std::chrono::steady_clock::now() - Start < Duration; ++Pass) {
            D.Execute();
            if (!TestWait([&] { return S.Passes == Pass; })) {
                Stop = true;
                Churn.join();
                HangAbort("a soak pass did not complete");
            }
            // The next start must find the worker parked, or it would be ignored.
            if (!TestWait([&] { return S.Worker.load()->Suspended(); })) {
                Stop = true;
                Churn.join();
                HangAbort("the worker did not go idle after a soak pass");
            }
            if (RssEarly < 0 && std::chrono::steady_clock::now() - Start > Duration / 5) RssEarly = StatusKb("VmRSS");
        }
        RssLate = StatusKb("VmRSS");
    }
    Stop = true;
    Churn.join();
    EXPECT_EQ(ChurnFailure, "");
    EXPECT_EQ(OpenFdsSettled(Fds), Fds) << "descriptors left open";
    EXPECT_GT(S.Passes, 10);
    EXPECT_EQ(S.BadPasses, 0) << "a pass misreported the part of the tree nobody touched";
    EXPECT_EQ(S.Repeats, 0) << "a pass reported an entry twice";
#ifndef DOWSER_FAULTS_SANITIZED_MEMORY
    EXPECT_LT(RssLate - RssEarly, 4 * 1024) << "resident size grew from " << RssEarly << " to " << RssLate << " kB";
#endif
    std::printf("%d passes; resident %ld kB early, %ld kB at the end\n", S.Passes.load(), RssEarly, RssLate);
}

}  // namespace
