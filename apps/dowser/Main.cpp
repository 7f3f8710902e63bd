// dowser: the command-line finder on TDowser.
//
//   dowser [-r] [DIR] [MASK]          every match's full path, one a line (DIR ".", MASK "*")
//   dowser --trace [-r] DIR MASK      the component's events as they arrive, tab-separated
//
// -r searches the subdirectories below DIR (the component's SearchSubDirectories).

#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "apps/dowser/BlockOutput.h"
#include "platform/rtl/MainThreadQueue.h"
#include "search/Dowser.h"

namespace {

constexpr const char* Usage =
    "usage: dowser [-r] [DIR] [MASK]\n"
    "       dowser --trace [-r] DIR MASK\n"
    "Prints the full path of every entry of DIR whose name matches MASK (default: DIR \".\",\n"
    "MASK \"*\"). -r searches every subdirectory below DIR instead (names without an extension,\n"
    "DIR's own entries not included). --trace prints the search events as they arrive:\n"
    "progress, match (time, size, attributes, name) and complete (the thread it came on).\n";

struct TOptions {
    bool SubDirs = false;
    bool Trace = false;
    std::string Dir = ".";
    std::string Mask = "*";
};

// Receives the component's events and prints them.
class TFinder {
public:
    TFinder(TBlockOutput& Out, bool Trace) : Out(Out), Trace(Trace) {}

    void Progress(System::TObject*, const std::string& SearchDir, const std::string& SearchMask) {
        if (Trace) Out.Line("progress\t", SearchDir, "\t", SearchMask);
    }

    void MatchFound(System::TObject*, int32_t Time, int32_t Size, int32_t Attr, const std::string& FileName) {
        if (Trace) {
            Out.Line("match\t", std::to_string(Time), "\t", std::to_string(Size), "\t", std::to_string(Attr), "\t",
                     FileName);
            return;
        }
        // A directory's own "." and ".." entries are not something a user searched for.
        const size_t Slash = FileName.rfind('/');
        const std::string_view Name = std::string_view(FileName).substr(Slash + 1);
        if (Name == "." || Name == "..") return;
        Out.Line(FileName);
    }

    void Complete(System::TObject* Sender) {
        const bool OnMain = Classes::IsMainThread();
        if (Trace) Out.Line("complete\t", OnMain ? "main" : "worker");
        Worker.store(dynamic_cast<Classes::TThread*>(Sender));
        Done.store(true);
        Classes::SignalMainThread();
    }

    // Waits, servicing the main-thread queue, until the pass's completion has come and the
    // worker is idle again (or its run has ended), so that releasing it raises nothing more.
    Classes::TThread* WaitForCompletion() {
        while (!Done.load()) Classes::CheckSynchronize(1000);
        Classes::TThread* W = Worker.load();
        while (W && !W->Suspended() && !W->Finished()) std::this_thread::yield();
        return W;
    }

private:
    TBlockOutput& Out;
    const bool Trace;
    std::atomic<bool> Done{false};
    std::atomic<Classes::TThread*> Worker{nullptr};
};

bool ParseArguments(int Argc, char** Argv, TOptions& O) {
    std::vector<std::string> Positional;
    bool OptionsEnded = false;
    for (int I = 1; I < Argc; ++I) {
        const std::string A = Argv[I];
        if (!OptionsEnded && A == "--") OptionsEnded = true;
        else if (!OptionsEnded && A == "-r") O.SubDirs = true;
        else if (!OptionsEnded && A == "--trace") O.Trace = true;
        else if (!OptionsEnded && (A == "-h" || A == "--help")) {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (!OptionsEnded && A.size() > 1 && A[0] == '-') {
            std::fprintf(stderr, "dowser: unknown option '%s'\n%s", A.c_str(), Usage);
            return false;
        } else Positional.push_back(A);
    }
    if (Positional.size() > 2) {
        std::fprintf(stderr, "dowser: too many arguments\n%s", Usage);
        return false;
    }
    if (Positional.size() > 0) O.Dir = Positional[0];
    if (Positional.size() > 1) O.Mask = Positional[1];
    return true;
}

// The component stays silent about a directory it cannot read; the finder says so first.
bool CheckDirectory(const std::string& Dir) {
    if (Dir.empty()) {
        std::fprintf(stderr, "dowser: no directory given (empty DIR)\n");
        return false;
    }
    DIR* D = ::opendir(Dir.c_str());
    if (!D) {
        std::fprintf(stderr, "dowser: cannot read directory '%s': %s\n", Dir.c_str(), std::strerror(errno));
        return false;
    }
    ::closedir(D);
    return true;
}

}  // namespace

int main(int Argc, char** Argv) {
    TOptions O;
    if (!ParseArguments(Argc, Argv, O)) return 2;
    // --trace shows the component as it is, an empty DIR included.
    if (!(O.Trace && O.Dir.empty()) && !CheckDirectory(O.Dir)) return 2;

    TBlockOutput Out(1);
    TFinder Finder(Out, O.Trace);
    std::exception_ptr Fatal;
    {
        Dowser::TDowser Dowser(nullptr);
        Dowser.SetInitialDir(O.Dir);
        Dowser.SetFileMask(O.Mask);
        Dowser.SetSearchSubDirs(O.SubDirs);
        Dowser.SetOnProgress(System::Bind<&TFinder::Progress>(&Finder));
        Dowser.SetOnMatchFound(System::Bind<&TFinder::MatchFound>(&Finder));
        Dowser.SetOnComplete(System::Bind<&TFinder::Complete>(&Finder));
        Dowser.Execute();
        if (Classes::TThread* Worker = Finder.WaitForCompletion()) Fatal = Worker->FatalException();
    }
    if (!Out.Flush()) {
        std::fprintf(stderr, "dowser: cannot write the results: %s\n", std::strerror(Out.LastError()));
        return 1;
    }
    if (Fatal) {
        try {
            std::rethrow_exception(Fatal);
        } catch (const std::exception& E) {
            std::fprintf(stderr, "dowser: the search failed: %s\n", E.what());
        } catch (...) {
            std::fprintf(stderr, "dowser: the search failed\n");
        }
        return 1;
    }
    return 0;
}
