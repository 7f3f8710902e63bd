#include "apps/dowser/Trace.h"

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "apps/dowser/BlockOutput.h"
#include "apps/dowser/SearchFailure.h"
#include "platform/rtl/MainThreadQueue.h"
#include "platform/rtl/Thread.h"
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

    void Complete(System::TObject* Sender) {
        const bool OnMain = Classes::IsMainThread();
        Out.Line("complete\t", OnMain ? "main" : "worker");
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
    std::atomic<bool> Done{false};
    std::atomic<Classes::TThread*> Worker{nullptr};
};

// The component stays silent about a directory it cannot read; the finder says so first.
bool CheckDirectory(const std::string& Dir) {
    DIR* D = ::opendir(Dir.c_str());
    if (!D) {
        std::fprintf(stderr, "dowser: cannot read directory '%s': %s\n", Dir.c_str(), std::strerror(errno));
        return false;
    }
    ::closedir(D);
    return true;
}

}  // namespace

int RunTrace(const std::string& Dir, const std::string& Mask, bool SubDirs) {
    // The component as it is, an empty DIR included.
    if (!Dir.empty() && !CheckDirectory(Dir)) return 2;

    TBlockOutput Out(1);
    TTracer Tracer(Out);
    std::exception_ptr Fatal;
    {
        Dowser::TDowser Dowser(nullptr);
        Dowser.SetInitialDir(Dir);
        Dowser.SetFileMask(Mask);
        Dowser.SetSearchSubDirs(SubDirs);
        Dowser.SetOnProgress(System::Bind<&TTracer::Progress>(&Tracer));
        Dowser.SetOnMatchFound(System::Bind<&TTracer::MatchFound>(&Tracer));
        Dowser.SetOnComplete(System::Bind<&TTracer::Complete>(&Tracer));
        Dowser.Execute();
        if (Classes::TThread* Worker = Tracer.WaitForCompletion()) Fatal = Worker->FatalException();
    }
    // Mended: a failure is status 2, as for every other run; 1 says that nothing matched.
    if (!Out.Flush()) {
        std::fprintf(stderr, "dowser: cannot write the results: %s\n", std::strerror(Out.LastError()));
        return 2;
    }
    if (Fatal) {
        ReportSearchFailure(Fatal);
        return 2;
    }
    return 0;
}

}  // namespace Finder
