#include "apps/ide/Trace.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <variant>

#include "platform/host/ComponentExecute.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FindErrors.h"
#include "platform/rtl/MainThreadQueue.h"
#include "platform/rtl/MetaClass.h"

namespace Ide {

namespace {

// Set by the first SIGINT while a run waits (lock-free, so the handler may set it).
std::atomic<bool> Interrupted{false};
void NoteInterrupt(int) { Interrupted.store(true, std::memory_order_relaxed); }

// The directories the search could not read, each said once on stderr: a walk enumerates each
// directory twice (its matches, then its subdirectories). The search's enumerations report to
// the process's find error sink, on the worker thread, while this lives.
class TUnreadable {
public:
    TUnreadable() {
        Before = SysUtils::SetFindErrorSink([this](const SysUtils::TFindError& E) { Say(E.Dir, E.Error, E.What); });
    }
    ~TUnreadable() { SysUtils::SetFindErrorSink(std::move(Before)); }
    TUnreadable(const TUnreadable&) = delete;
    TUnreadable& operator=(const TUnreadable&) = delete;

    void Say(const std::string& Dir, int Error, SysUtils::TFindFailure What) {
        const char* Verb = What == SysUtils::TFindFailure::Stat ? "search" : "read";
        {
            std::lock_guard G(Lock);
            if (!Said.insert(std::string(Verb) + '\0' + Dir).second) return;
        }
        std::fprintf(stderr, "ide: cannot %s '%s': %s\n", Verb, Dir.c_str(), std::strerror(Error));
    }
    bool Any() const {
        std::lock_guard G(Lock);
        return !Said.empty();
    }

private:
    SysUtils::TFindErrorSink Before;
    mutable std::mutex Lock;
    std::set<std::string> Said;
};

}  // namespace

void TTrace::Line(const std::string& Text) {
    // One lock covers the text and its newline, so lines from different threads do not mix.
    std::lock_guard Guard(FLock);
    std::fwrite(Text.data(), 1, Text.size(), stdout);
    std::fputc('\n', stdout);
}

void TTrace::Progress(System::TObject*, const std::string& SearchDir, const std::string& SearchMask) {
    Line("progress\t" + SearchDir + "\t" + SearchMask);
}

void TTrace::MatchFound(System::TObject*, int32_t Time, int32_t Size, int32_t Attr, const std::string& FileName) {
    Line("match\t" + std::to_string(Time) + "\t" + std::to_string(Size) + "\t" + std::to_string(Attr) + "\t" + FileName);
}

void TTrace::Complete(System::TObject* Sender) {
    Line(std::string("complete\t") + (Classes::IsMainThread() ? "main" : "worker"));
    FWorker.store(dynamic_cast<Classes::TThread*>(Sender));
}

int RunTraced(const Host::TPalette& Palette, Classes::TComponent& C) {
    const Host::TSearchEntries Run = Host::FindSearchEntries(Palette, C.ClassType());
    if (!Run.Execute || !Run.Cancel || !Run.WaitForIdle)
        throw SysUtils::Exception(C.ClassName() + " has no Execute, Cancel and WaitForIdle among its package's exports");
    // A start directory that cannot be read yields no events at all: say so instead of running.
    // (Without one the component runs as it is: its run ends at once.)
    if (const System::TPropInfo* P = C.ClassType().FindProperty("InitialDir")) {
        const std::string Dir = std::get<std::string>(P->Get(C));
        const int Fd = Dir.empty() ? -2 : ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd == -1) {
            std::fprintf(stderr, "ide: cannot read directory '%s': %s\n", Dir.c_str(), std::strerror(errno));
            return 2;
        }
        if (Fd >= 0) ::close(Fd);
    }
    TTrace Trace;
    TUnreadable Unreadable;
    // The form's handlers have no code here; the trace stands in for every one of them.
    Host::SetEvent(C, "OnProgress", "TProgressEvent", System::Bind<&TTrace::Progress>(&Trace).AsMethod());
    Host::SetEvent(C, "OnMatchFound", "TMatchFoundEvent", System::Bind<&TTrace::MatchFound>(&Trace).AsMethod());
    Host::SetEvent(C, "OnComplete", "TNotifyEvent", System::Bind<&TTrace::Complete>(&Trace).AsMethod());
    struct sigaction Watch = {}, Before;
    Watch.sa_handler = &NoteInterrupt;
    sigemptyset(&Watch.sa_mask);
    Watch.sa_flags = SA_RESETHAND;  // a second Ctrl+C is SIGINT's own
    sigaction(SIGINT, &Watch, &Before);
    Run.Execute(&C);
    // Until the pass is over (after a run that ended, until its main-thread OnComplete ran), so
    // that releasing the component raises nothing more.
    while (!Run.WaitForIdle(&C, 50))
        if (Interrupted.load(std::memory_order_relaxed)) Run.Cancel(&C);
    sigaction(SIGINT, &Before, nullptr);
    if (Classes::TThread* Worker = Trace.Worker())
        if (const std::exception_ptr Fatal = Worker->FatalException()) std::rethrow_exception(Fatal);
    if (Interrupted.load(std::memory_order_relaxed)) return 130;
    return Unreadable.Any() ? 2 : 0;
}

}  // namespace Ide
