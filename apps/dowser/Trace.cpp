#include "apps/dowser/Trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "apps/dowser/BlockOutput.h"
#include "apps/dowser/DirectoryCheck.h"
#include "apps/dowser/FindErrorReport.h"
#include "apps/dowser/Interrupt.h"
#include "apps/dowser/SearchFailure.h"
#include "platform/rtl/MainThreadQueue.h"
#include "search/Dowser.h"

namespace Finder {

namespace {

// Receives the component's events and prints them.
class TTracer {
public:
    explicit TTracer(TBlockOutput& Out) : Out(Out) {}

    void Progress(System::TObject*, const std::string& SearchDir, const std::string& SearchMask) {
        Out.Line("progress\t", SearchDir, "\t", SearchMask);
    }

    void MatchFound(System::TObject*, int32_t Time, int32_t Size, int32_t Attr, const std::string& FileName) {
        Out.Line("match\t", std::to_string(Time), "\t", std::to_string(Size), "\t", std::to_string(Attr), "\t",
                 FileName);
    }

    void Complete(System::TObject*) { Out.Line("complete\t", Classes::IsMainThread() ? "main" : "worker"); }

private:
    TBlockOutput& Out;
};

// The component stays silent about a directory it cannot open; the finder says so first.
bool CanOpen(const std::string& Dir) {
    if (const int Error = CheckDirectory(Dir).OpenError) {
        std::fprintf(stderr, "dowser: cannot read directory '%s': %s\n", Dir.c_str(), std::strerror(Error));
        return false;
    }
    return true;
}

}  // namespace

int RunTrace(const std::string& Dir, const std::string& Mask, bool SubDirs) {
    // The component as it is, an empty DIR included.
    if (!Dir.empty() && !CanOpen(Dir)) return 2;

    TBlockOutput Out(1);
    TTracer Tracer(Out);
    // The events stay as the component raises them; a directory it could not read is said on
    // stderr, and the status tells.
    TFindErrorReport Errors([](std::string_view Line) { (void)!::write(STDERR_FILENO, Line.data(), Line.size()); });
    TInterrupt Interrupt;
    std::exception_ptr Fatal;
    {
        Dowser::TDowser Dowser(nullptr);
        Dowser.SetInitialDir(Dir);
        Dowser.SetFileMask(Mask);
        Dowser.SetSearchSubDirs(SubDirs);
        Dowser.SetOnProgress(System::Bind<&TTracer::Progress>(&Tracer));
        Dowser.SetOnMatchFound(System::Bind<&TTracer::MatchFound>(&Tracer));
        Dowser.SetOnComplete(System::Bind<&TTracer::Complete>(&Tracer));
        Dowser.SetOnError([&](System::TObject*, const std::string& D, int Error, Dowser::TSearchFailure What) {
            Errors.Take(D, Error, What);
        });
        Dowser.Execute();
        // Until the pass is over (and, after a run that ended, its OnComplete on this thread ran),
        // so that releasing the component raises nothing more.
        while (!Dowser.WaitForIdle(50))
            if (Interrupt.Heard()) Dowser.Cancel();
        Fatal = Dowser.FatalException();
    }
    // A failure is status 2, as for every other run; 1 says that nothing matched.
    if (!Out.Flush()) {
        std::fprintf(stderr, "dowser: cannot write the results: %s\n", std::strerror(Out.LastError()));
        return 2;
    }
    if (Fatal) {
        ReportSearchFailure(Fatal);
        return 2;
    }
    if (Interrupt.Heard()) return Interrupt.ExitStatus();
    return Errors.Any() ? 2 : 0;
}

}  // namespace Finder
