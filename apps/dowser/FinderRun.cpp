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
        ShowProgress = O.Format != TFormat::Quiet && O.Progress.value_or(isatty(STDERR_FILENO) == 1);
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
        // -q has its answer: the process ends here, with nothing to flush.
        if (Options.Format == TFormat::Quiet) _exit(0);
        (void)Size;  // the low 32 bits: -l and --json read the real size from the file
        ++Listed;
        if (ShowProgress) Progress.Matched();
        if (Options.Format != TFormat::Count) {
            // Plain output pays for no stat: only -l and --json show what the file itself says.
            const TFileFacts Facts = WantsFacts ? ReadFileFacts(FileName) : TFileFacts{};
            AppendMatch(Output.Text(), Options.Format, Time, Attr, Facts, FileName);
        }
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
        Finish();
        _exit(Errors.Any() || Unopened ? 2 : 0);
    }

    // The output's end: the count for -c, what is buffered out, the progress line off.
    void Finish() {
        if (Options.Format == TFormat::Count) Output.Text() += std::to_string(Listed) + '\n';
        Output.Flush();
        if (ShowProgress) Progress.Clear();
    }

    // Opens Dir to learn whether it may be searched at all; says why not on stderr.
    bool CanSearch(const std::string& Dir) {
        const int Fd = open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0) {
            const int Error = errno;
            Unopened = true;
            std::string Line = "dowser: cannot read directory '" + Dir + "': " + std::strerror(Error) + "\n";
            if (!Hinted) {
                const std::string Hint = ArgumentOrderHint(Options, Dir, Error);
                Hinted = !Hint.empty();
                Line += Hint;
            }
            SayError(Line);
            return false;
        }
        // A DIR that may be listed but not searched (read but no search permission) gives names
        // and nothing more: the user hears so first, and the status says it at the end.
        struct stat St;
        if (fstatat(Fd, ".", &St, 0) != 0) Errors.Take({Dir, errno, SysUtils::TFindFailure::Stat});
        close(Fd);
        return true;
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
    bool Unopened = false;  // a DIR could not be opened
    bool Hinted = false;    // the argument order was pointed out already
    std::atomic<bool> PassDone{false};
    bool RunEnded = false;
    std::atomic<Classes::TThread*> Worker{nullptr};
};

}  // namespace

int RunFinder(const TOptions& O) {
    TSearch S(O);
    // The handlers only report what the walk finds: it need not look again at what the
    // read-ahead helpers read for it.
    SysUtils::SetCallersChangeTrees(false);
    auto D = std::make_unique<Dowser::TDowser>(nullptr);
    D->SetFileMask(O.Mask);
    D->SetOnMatchFound(System::Bind<&TSearch::OnMatchFound>(&S));
    D->SetOnComplete(System::Bind<&TSearch::OnComplete>(&S));
    if (S.ShowProgress) D->SetOnProgress(System::Bind<&TSearch::OnProgress>(&S));
    for (const std::string& Dir : O.Dirs) {
        if (!S.CanSearch(Dir) || O.MaxResults == 0) continue;
        D->SetInitialDir(Dir);
        if (O.Mode != TMode::Below) S.RunPass(*D, false);
        if (O.Mode != TMode::OneDir && !S.RunEnded) S.RunPass(*D, true);
        if (S.RunEnded) break;  // the worker is gone: no DIR after this one can be searched
    }
    std::exception_ptr Fatal = S.Worker.load() ? S.Worker.load()->FatalException() : nullptr;
    D.reset();
    S.Finish();
    if (Fatal) {
        ReportSearchFailure(Fatal);
        return 2;
    }
    // Matches listed beside directories that could not be read are not the whole answer.
    if (S.Errors.Any() || S.Unopened) return 2;
    return S.Listed > 0 ? 0 : 1;
}

}  // namespace Finder
