// OnError: each directory a pass could not read, once, to the component that met it and not to
// the process-wide sink; nothing for a directory that vanished. Root ignores permissions, so each
// walk runs in a forked child that has become nobody and writes what it heard.

#include <sys/stat.h>

#include "platform/rtl/FindErrors.h"
#include "tests/search/faults/FaultSupport.h"

namespace {

using namespace FaultTest;

const char* Name(Dowser::TSearchFailure What) {
    switch (What) {
        case Dowser::TSearchFailure::Open: return "open";
        case Dowser::TSearchFailure::List: return "list";
        case Dowser::TSearchFailure::LookUp: return "lookup";
    }
    return "?";
}

struct TCase {
    const char* Title;
    const char* Start;  // below the scratch root; "" for the root
    bool SubDirs;
    bool WithOnError;
    std::vector<std::string> Want;  // the lines the child writes, in order, ROOT for the root
};

TEST(SearchError, EachUnreadableDirectoryOnceToTheComponentAndNothingForOneThatVanished) {
    TScratch T;
    T.Dir("a");
    T.File("a/1.txt");
    T.Dir("locked");   // mode 000: cannot be opened
    T.Dir("listonly"); // mode 444: listed, but its entries cannot be looked up
    T.File("listonly/2.txt");
    T.Dir("gone");     // removed by OnProgress just before the walk enters it
    T.File("gone/3.txt");
    T.Dir("z");
    T.File("z/4.txt");
    ::chmod((T / "locked").c_str(), 0);
    // Nobody removes "gone": the root and it are nobody's.
    if (::chown(T.Root.c_str(), 65534, 65534) != 0) Fail("chown");
    ::chmod((T / "listonly").c_str(), 0444);
    const std::vector<TCase> Cases{
        {"the tree, OnError set", "", true, true,
         {"match ROOT/a/1.txt", "lookup ROOT/listonly 13", "match ROOT/listonly/2.txt", "open ROOT/locked 13",
          "match ROOT/z/4.txt", "complete"}},
        {"the tree, no OnError: the process-wide sink hears", "", true, false,
         {"match ROOT/a/1.txt", "sink lookup ROOT/listonly 13", "match ROOT/listonly/2.txt", "sink open ROOT/locked 13",
          "match ROOT/z/4.txt", "complete"}},
        {"one unreadable directory", "locked", false, true, {"open ROOT/locked 13", "complete"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Title);
        // The directory that vanishes is made anew for every case.
        T.Dir("gone");
        T.File("gone/3.txt");
        if (::chown((T / "gone").c_str(), 65534, 65534) != 0) Fail("chown");
        const TChildResult R = RunInChild(
            [&](int Out) {
                if (::access((T / "locked").c_str(), R_OK) == 0) {
                    Say(Out, "privileges did not bind");
                    return 104;
                }
                std::mutex Lock;
                std::vector<std::string> Lines;
                auto Note = [&](std::string Line) {
                    const size_t At = Line.find(T.Root);
                    if (At != std::string::npos) Line.replace(At, T.Root.size(), "ROOT");
                    std::lock_guard G(Lock);
                    Lines.push_back(std::move(Line));
                };
                const SysUtils::TFindErrorSink Before = SysUtils::SetFindErrorSink([&](const SysUtils::TFindError& E) {
                    static constexpr const char* What[] = {"open", "list", "lookup"};
                    Note(std::string("sink ") + What[static_cast<int>(E.What)] + " " + E.Dir + " " +
                         std::to_string(E.Error));
                });
                {
                    Dowser::TDowser D(nullptr);
                    D.SetInitialDir(*C.Start ? T / C.Start : T.Root);
                    D.SetFileMask("*.txt");
                    D.SetSearchSubDirs(C.SubDirs);
                    D.SetOnMatchFound([&](System::TObject*, int32_t, int32_t, int32_t, const std::string& F) {
                        Note("match " + F);
                    });
                    D.SetOnProgress([&](System::TObject*, const std::string& Dir, const std::string&) {
                        if (Dir == T / "gone") RemoveTree(Dir);
                    });
                    if (C.WithOnError)
                        D.SetOnError([&](System::TObject* Sender, const std::string& Dir, int Error,
                                         Dowser::TSearchFailure What) {
                            if (!dynamic_cast<Dowser::TDowserThread*>(Sender)) Note("sender is not the worker");
                            Note(std::string(Name(What)) + " " + Dir + " " + std::to_string(Error));
                        });
                    D.SetOnComplete([&](System::TObject*) {
                        if (!Classes::IsMainThread()) Note("complete");
                    });
                    D.Execute();
                    if (!D.WaitForIdle(60000)) return 105;
                }
                SysUtils::SetFindErrorSink(Before);
                for (const std::string& L : Lines) Say(Out, L);
                return 0;
            },
            true);
        ASSERT_TRUE(R.Exited && R.Status == 0) << R.Describe();
        std::vector<std::string> Got;
        for (size_t At = 0, End; (End = R.Output.find('\n', At)) != std::string::npos; At = End + 1)
            Got.push_back(R.Output.substr(At, End - At));
        // Siblings come in the order their directory lists them: compare as sets, then the order
        // that holds whatever the listing.
        std::vector<std::string> SortedGot(Got.begin(), Got.end()), SortedWant(C.Want);
        std::sort(SortedGot.begin(), SortedGot.end());
        // The process-wide sink hears a directory from each enumeration of it (a walk makes two).
        if (!C.WithOnError) SortedGot.erase(std::unique(SortedGot.begin(), SortedGot.end()), SortedGot.end());
        std::sort(SortedWant.begin(), SortedWant.end());
        EXPECT_EQ(SortedGot, SortedWant) << R.Output;
        ASSERT_FALSE(Got.empty());
        EXPECT_EQ(Got.back(), "complete");
        // A failure to look up a directory's entries comes before the entries it still lists.
        const auto Lookup = std::find(Got.begin(), Got.end(), C.Want.size() > 2 ? C.Want[1] : "");
        const auto Entry = std::find(Got.begin(), Got.end(), "match ROOT/listonly/2.txt");
        if (C.SubDirs) {
            EXPECT_LT(Lookup, Entry) << R.Output;
        }
    }
    RemoveTree(T / "gone");
}

}  // namespace
