// Any callable as a handler: lambdas with captures and std::function objects get the same events,
// in the same order, as bound methods, and a callable never shows in the published properties.

#include "platform/rtl/MetaClass.h"
#include "tests/search/SearchTestSupport.h"

namespace {

using SearchTest::TRecorder;
using SearchTest::TTempTree;
using Strings = std::vector<std::string>;

void MakeTree(const TTempTree& T) {
    T.Dir("A/B");
    T.File("A/1.txt");
    T.File("A/B/2.txt");
    T.File("A/B/3.txt");
}

// The published event as the property table (and so a form file) reads it.
System::TMethod PublishedMethod(Dowser::TDowser& D, const char* Event) {
    return std::get<System::TMethod>(D.ClassType().FindProperty(Event)->Get(D));
}

TEST(CallableHandler, LambdasWithCapturesGetWhatBoundMethodsGet) {
    TTempTree T;
    MakeTree(T);
    TRecorder Bound;
    Strings Lines;
    std::mutex Lock;
    std::atomic<int> Completes{0};
    for (const bool Callables : {false, true}) {
        Dowser::TDowser D(nullptr);
        D.SetInitialDir(T.Root);
        D.SetFileMask("*.txt");
        D.SetSearchSubDirs(true);
        if (!Callables) {
            Bound.Attach(D);
        } else {
            D.SetOnProgress([&](System::TObject*, const std::string& Dir, const std::string& Mask) {
                std::lock_guard G(Lock);
                Lines.push_back("progress " + Dir + " " + Mask);
            });
            std::function<void(System::TObject*, int32_t, int32_t, int32_t, const std::string&)> Match =
                [&](System::TObject*, int32_t, int32_t, int32_t, const std::string& Name) {
                    std::lock_guard G(Lock);
                    Lines.push_back("match " + Name);
                };
            D.SetOnMatchFound(Match);
            D.SetOnComplete([&](System::TObject* Sender) {
                EXPECT_NE(dynamic_cast<Dowser::TDowserThread*>(Sender), nullptr);
                std::lock_guard G(Lock);
                Lines.push_back(Classes::IsMainThread() ? "complete main" : "complete worker");
                ++Completes;
            });
            // The published events read unassigned: a form file stores nothing for a callable.
            for (const char* Event : {"OnComplete", "OnMatchFound", "OnProgress"})
                EXPECT_EQ(PublishedMethod(D, Event), System::TMethod{}) << Event;
        }
        D.Execute();
        ASSERT_TRUE(D.WaitForIdle(20000));
    }
    EXPECT_EQ(Lines.size(), 2u + 3u + 1u);
    EXPECT_EQ(Lines, Bound.Lines());
    EXPECT_EQ(Completes, 1);
}

TEST(CallableHandler, ACallableAndABoundMethodTakeEachOthersPlace) {
    TTempTree T;
    T.File("1.txt");
    TRecorder R;
    Dowser::TDowser D(nullptr);
    D.SetInitialDir(T.Root);
    D.SetFileMask("*.txt");
    std::atomic<int> CallableMatches{0};
    auto Callable = [&](System::TObject*, int32_t, int32_t, int32_t, const std::string&) { ++CallableMatches; };

    R.Attach(D);
    D.SetOnMatchFound(Callable);  // replaces the bound method
    EXPECT_FALSE(D.GetOnMatchFound().Assigned());
    D.Execute();
    ASSERT_TRUE(D.WaitForIdle(20000));
    EXPECT_EQ(CallableMatches, 1);
    EXPECT_EQ(R.AllMatches().size(), 0u);

    R.Attach(D);  // and the bound method replaces the callable
    EXPECT_EQ(D.GetOnMatchFound(), System::Bind<&TRecorder::Match>(&R));
    EXPECT_NE(PublishedMethod(D, "OnMatchFound"), System::TMethod{});
    D.Execute();
    ASSERT_TRUE(D.WaitForIdle(20000));
    EXPECT_EQ(CallableMatches, 1);
    EXPECT_EQ(R.AllMatches().size(), 1u);

    // An empty callable clears the event: a pass still runs, calling nothing.
    D.SetOnMatchFound(nullptr);
    D.SetOnComplete(std::function<void(System::TObject*)>());
    D.Execute();
    ASSERT_TRUE(D.WaitForIdle(20000));
    EXPECT_EQ(R.AllMatches().size(), 1u);
    EXPECT_EQ(R.Completes, 2);
}

TEST(CallableHandler, TheMainThreadOnCompleteCanBeACallable) {
    Dowser::TDowser D(nullptr);
    std::atomic<int> OnMain{0};
    D.SetOnComplete([&](System::TObject*) { OnMain += Classes::IsMainThread() ? 1 : 100; });
    D.Execute();  // no settings: the run ends, OnComplete comes once on the main thread
    ASSERT_TRUE(D.WaitForIdle(20000));
    EXPECT_EQ(OnMain, 1);
    EXPECT_TRUE(D.Ended());
}

}  // namespace
