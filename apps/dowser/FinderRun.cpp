#include "apps/dowser/FinderRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <thread>

#include "apps/dowser/ArgumentOrder.h"
#include "apps/dowser/FileFacts.h"
#include "apps/dowser/FindErrorReport.h"
#include "apps/dowser/MatchFormat.h"
#include "apps/dowser/OutputBuffer.h"
#include "apps/dowser/ProgressLine.h"
#include "apps/dowser/SearchFailure.h"
#include "platform/rtl/Find.h"
#include "platform/rtl/MainThreadQueue.h"
#include "platform/rtl/Thread.h"
#include "search/Dowser.h"

namespace Finder {

namespace {

constexpr int RedrawMs = 200;

// The handlers of one search. They run on the component's worker thread, which alone touches
// the output buffer while a pass runs; the main thread only waits, draws progress and, once
// the pass is over, flushes.
class TSearch {
public:
    explicit TSearch(const TOptions& O)
        : Options(O), Output(STDOUT_FILENO), Progress(STDERR_FILENO),
          Errors([this](std::string_view Line) { SayError(Line); }) {
        ShowProgress = O.Progress.value_or(isatty(STDERR_FILENO) == 1);
        if (ShowProgress) {
            Output.TerminalLock = &Progress.TerminalLock;
            Output.BeforeTerminalWrite = [this] { Progress.ClearLocked(); };
        }
        WantsFacts = O.Format == TFormat::Long || O.Format == TFormat::Json;
    }

    void OnMatchFound(System::TObject*, int32_t Time, int32_t Size, int32_t Attr, const std::string& FileName) {
        if (!Options.All) {
            std::string_view Name(FileName);
            Name.remove_prefix(Name.rfind(SysUtils::PathDelim) + 1);
            if (Name == "." || Name == "..") return;
        }
        bool IsDir = (Attr & SysUtils::faDirectory) != 0;
        if ((Options.Type == TType::Files && IsDir) || (Options.Type == TType::Dirs && !IsDir)) return;
        (void)Size;  // the low 32 bits: -l and --json read the real size from the file
        // Plain output pays for no stat: only -l and --json show what the file itself says.
        const TFileFacts Facts = WantsFacts ? ReadFileFacts(FileName) : TFileFacts{};
        AppendMatch(Output.Text(), Options.Format, Time, Attr, Facts, FileName);
        ++Listed;
        if (ShowProgress) Progress.Matched();
        if (Listed == Options.MaxResults) Stop();
        Output.Appended();
    }

    void OnProgress(System::TObject*, const std::string& SearchDir, const std::string&) { Progress.Entered(SearchDir); }

    void OnComplete(System::TObject* Sender) {
        Worker.store(dynamic_cast<Classes::TThread*>(Sender));
        // On the main thread it is the end of the worker's run (after a handler threw, say):
        // no pass follows.
        if (Classes::IsMainThread()) RunEnded = true;
        PassDone.store(true, std::memory_order_release);
        Classes::SignalMainThread();
    }

    // One pass of the component, waited for on the main thread until the worker is idle again,
    // so that the next Execute starts the next pass instead of being ignored.
    void RunPass(Dowser::TDowser& D, bool SubDirs) {
        D.SetSearchSubDirs(SubDirs);
        PassDone.store(false, std::memory_order_relaxed);
        D.Execute();
        if (ShowProgress) Progress.Draw();
        while (!PassDone.load(std::memory_order_acquire)) {
            Classes::CheckSynchronize(RedrawMs);
            if (ShowProgress && !PassDone.load(std::memory_order_acquire)) Progress.Draw();
        }
        Classes::TThread* W = Worker.load();
        while (W != nullptr && !W->Suspended() && !W->Finished()) std::this_thread::yield();
    }

    // --max-results reached: the component cannot stop a pass, so the process ends here.
    [[noreturn]] void Stop() {
        Output.Flush();
        if (ShowProgress) Progress.Clear();
        _exit(Errors.Any() ? 2 : 0);
    }

    // A directory the search could not read, said on stderr. It comes from the enumeration on
    // the worker thread, which alone appends output while a pass runs: on a terminal the matches
    // found before it go out first, so that the user reads the two in the order they happened.
    void SayError(std::string_view Line) {
        Output.FlushIfTerminal();
        std::lock_guard L(Progress.TerminalLock);
        if (ShowProgress) Progress.ClearLocked();
        while (!Line.empty()) {
            const ssize_t N = ::write(STDERR_FILENO, Line.data(), Line.size());
            if (N < 0 && errno == EINTR) continue;
            if (N <= 0) return;  // stderr is gone: the exit status still tells
            Line.remove_prefix(static_cast<size_t>(N));
        }
    }

    const TOptions& Options;
    TOutputBuffer Output;
    TProgressLine Progress;
    TFindErrorReport Errors;
    bool ShowProgress = false;
    bool WantsFacts = false;
    int64_t Listed = 0;
    std::atomic<bool> PassDone{false};
    bool RunEnded = false;
    std::atomic<Classes::TThread*> Worker{nullptr};
};

}  // namespace

int RunFinder(const TOptions& O) {
    int Fd = open(O.Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) {
        const int Error = errno;
        std::fprintf(stderr, "dowser: cannot read directory '%s': %s\n%s", O.Dir.c_str(), std::strerror(Error),
                     ArgumentOrderHint(O, Error).c_str());
        return 2;
    }
    TSearch S(O);
    // A DIR that may be listed but not searched (read but no search permission) gives names
    // and nothing more: the user hears so first, and the status says it at the end.
    struct stat St;
    if (fstatat(Fd, ".", &St, 0) != 0) S.Errors.Take({O.Dir, errno, SysUtils::TFindFailure::Stat});
    close(Fd);
    if (O.MaxResults == 0) return S.Errors.Any() ? 2 : 1;

    // The handlers only report what the walk finds: it need not look again at what the
    // read-ahead helpers read for it.
    SysUtils::SetCallersChangeTrees(false);
    auto D = std::make_unique<Dowser::TDowser>(nullptr);
    D->SetInitialDir(O.Dir);
    D->SetFileMask(O.Mask);
    D->SetOnMatchFound(System::Bind<&TSearch::OnMatchFound>(&S));
    D->SetOnComplete(System::Bind<&TSearch::OnComplete>(&S));
    if (S.ShowProgress) D->SetOnProgress(System::Bind<&TSearch::OnProgress>(&S));
    if (O.Mode != TMode::Below) S.RunPass(*D, false);
    if (O.Mode != TMode::OneDir && !S.RunEnded) S.RunPass(*D, true);
    std::exception_ptr Fatal = S.Worker.load() ? S.Worker.load()->FatalException() : nullptr;
    D.reset();
    S.Output.Flush();
    if (S.ShowProgress) S.Progress.Clear();
    if (Fatal) {
        ReportSearchFailure(Fatal);
        return 2;
    }
    // Matches listed beside directories that could not be read are not the whole answer.
    if (S.Errors.Any()) return 2;
    return S.Listed > 0 ? 0 : 1;
}

}  // namespace Finder
