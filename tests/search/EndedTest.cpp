// A worker whose run has ended says so and why; a handler that throws while the component is
// destroyed does not take the process with it.

#include <thread>

#include "tests/search/SearchTestSupport.h"

namespace {

using namespace std::chrono_literals;
using SearchTest::TTempTree;
using TestSupport::TLatch;

struct EHandler : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Handlers that throw where a test says, and count what arrives.
struct THandlers {
    void Match(System::TObject*, int32_t, int32_t, int32_t, const std::string&) {
        ++Matches;
        if (OnMatch) OnMatch();
    }
    void Complete(System::TObject*) {
        if (!Classes::IsMainThread()) {
            ++WorkerCompletes;
            return;
        }
        ++MainCompletes;
        if (ThrowOnMain) throw EHandler("main-thread OnComplete failed");
    }
    void Attach(Dowser::TDowser& D, const TTempTree& T) {
        D.SetOnMatchFound(System::Bind<&THandlers::Match>(this));
        D.SetOnComplete(System::Bind<&THandlers::Complete>(this));
        D.SetInitialDir(T.Root);
        D.SetFileMask("*.txt");
    }
    std::function<void()> OnMatch;
    bool ThrowOnMain = false;
    std::atomic<int> Matches{0}, WorkerCompletes{0}, MainCompletes{0};
};

void MakeTree(const TTempTree& T) {
    for (const char* F : {"1.txt", "2.txt", "3.txt"}) T.File(F);
}

TEST(Ended, AHandlerThatThrowsEndsTheWorkerAndTheComponentSaysSoAndWhy) {
    TTempTree T;
    MakeTree(T);
    THandlers H;
    Dowser::TDowser D(nullptr);
    H.Attach(D, T);
    EXPECT_FALSE(D.Ended());
    EXPECT_FALSE(D.FatalException());
    D.Execute();
    ASSERT_TRUE(D.WaitForIdle(20000));
    EXPECT_FALSE(D.Ended());  // a whole pass leaves it idle, not ended
    H.OnMatch = [] { throw EHandler("match handler failed"); };
    D.Execute();
    ASSERT_TRUE(D.WaitForIdle(20000));
    EXPECT_TRUE(D.Ended());
    ASSERT_TRUE(D.FatalException());
    EXPECT_THROW(std::rethrow_exception(D.FatalException()), EHandler);
    EXPECT_EQ(H.Matches, 4);
    EXPECT_EQ(H.WorkerCompletes, 1);
    EXPECT_EQ(H.MainCompletes, 1);  // the end of the run, delivered before WaitForIdle returned
    // Ended is for good: Execute and Cancel do nothing, and nothing arrives.
    D.Execute();
    D.Cancel();
    EXPECT_FALSE(D.Busy());
    std::this_thread::sleep_for(20ms);
    Classes::CheckSynchronize(10);
    EXPECT_EQ(H.Matches, 4);
    EXPECT_EQ(H.MainCompletes, 1);
}

TEST(Ended, AMainThreadOnCompleteThatThrowsWhileTheComponentIsDestroyedComesOutOfTheNextService) {
    TTempTree T;
    MakeTree(T);
    THandlers H;
    H.ThrowOnMain = true;
    auto* D = new Dowser::TDowser(nullptr);
    H.Attach(*D, T);
    TLatch Hold, Reached;
    H.OnMatch = [&] {
        Reached.Open();
        Hold.Wait();
    };
    D->Execute();
    ASSERT_TRUE(Reached.Wait());
    std::thread Opener([&] {
        std::this_thread::sleep_for(20ms);
        Hold.Open();
    });
    // The pass finishes, the run ends, and its OnComplete throws on the main thread inside delete.
    delete D;
    Opener.join();
    EXPECT_EQ(H.Matches, 3);
    EXPECT_EQ(H.WorkerCompletes, 1);
    EXPECT_EQ(H.MainCompletes, 1);
    EXPECT_THROW(Classes::CheckSynchronize(), EHandler);
    EXPECT_FALSE(Classes::CheckSynchronize());
}

}  // namespace
