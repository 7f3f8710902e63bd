#include "apps/dowser/FinderRun.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "apps/dowser/ArgumentOrder.h"
#include "apps/dowser/DirectoryCheck.h"
#include "apps/dowser/FileFacts.h"
#include "apps/dowser/FindErrorReport.h"
#include "apps/dowser/Interrupt.h"
#include "apps/dowser/MatchFormat.h"
#include "apps/dowser/OutputBuffer.h"
#include "apps/dowser/ProgressLine.h"
#include "apps/dowser/SearchFailure.h"
#include "platform/rtl/Find.h"
#include "search/Dowser.h"

namespace Finder {

namespace {

// How often the main thread looks up while a pass runs: to draw progress, and to pass a Ctrl+C on.
constexpr unsigned LookMs = 50;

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

    // Binds the handlers to the component that runs the search.
    void Attach(Dowser::TDowser& D) {
        Component = &D;
        D.SetOnMatchFound([this](System::TObject*, int32_t Time, int32_t, int32_t Attr, const std::string& FileName) {
            // -l and --json take the whole entry from OnFound, which follows at once.
            if (WantsFacts)
                PendingTime = Time;
            else
                Take(Time, Attr, TFileFacts{}, FileName);
        });
        if (WantsFacts)
            D.SetOnFound([this](System::TObject*, const Dowser::TFoundEntry& E) {
                TFileFacts Facts;
                if (E.Mode != 0) {
                    const int64_t Sec = E.WriteTimeNs / 1000000000, Ns = E.WriteTimeNs % 1000000000;
                    Facts = {true, E.Size, Ns < 0 ? Sec - 1 : Sec, static_cast<int32_t>(Ns < 0 ? Ns + 1000000000 : Ns)};
                }
                Take(PendingTime, E.Attr, Facts, E.Path);
            });
        D.SetOnError([this](System::TObject*, const std::string& Dir, int Error, Dowser::TSearchFailure What) {
            Errors.Take(Dir, Error, What);
        });
        if (ShowProgress)
            D.SetOnProgress([this](System::TObject*, const std::string& SearchDir, const std::string&) {
                Progress.Entered(SearchDir);
            });
    }

    // One match: filtered, counted, printed.
    void Take(int32_t Time, int32_t Attr, const TFileFacts& Facts, const std::string& FileName) {
        if (Stopped) return;
        if (!Options.All) {
            std::string_view Name(FileName);
            Name.remove_prefix(Name.rfind(SysUtils::PathDelim) + 1);
            if (Name == "." || Name == "..") return;
        }
        bool IsDir = (Attr & SysUtils::faDirectory) != 0;
        if ((Options.Type == TType::Files && IsDir) || (Options.Type == TType::Dirs && !IsDir)) return;
        ++Listed;
        if (ShowProgress) Progress.Matched();
        if (Options.Format != TFormat::Count && Options.Format != TFormat::Quiet)
            AppendMatch(Output.Text(), Options.Format, Time, Attr, Facts, FileName);
        // -q has its answer at the first match, --max-results at its count: the pass ends here.
        if (Options.Format == TFormat::Quiet || Listed == Options.MaxResults) {
            Stopped = true;
            Component->Cancel();
        }
        Output.Appended();
    }

    // One pass of the component, waited for on the main thread until the worker is idle again,
    // so that the next Execute starts the next pass instead of being ignored. A Ctrl+C cancels it.
    void RunPass(bool SubDirs) {
        Component->SetSearchSubDirs(SubDirs);
        Component->Execute();
        if (ShowProgress) Progress.Draw();
        while (!Component->WaitForIdle(LookMs)) {
            if (Interrupt.Heard()) Component->Cancel();
            if (ShowProgress) Progress.Draw();
        }
    }

    // Whether the search is over before its DIRs are: the count is reached, Ctrl+C came, or the
    // worker is gone (a handler threw).
    bool Over() const { return Stopped || Interrupt.Heard() || Component->Ended(); }

    // The output's end: the count for -c, what is buffered out, the progress line off.
    void Finish() {
        if (Options.Format == TFormat::Count) Output.Text() += std::to_string(Listed) + '\n';
        Output.Flush();
        if (ShowProgress) Progress.Clear();
    }

    // Whether Dir may be searched at all; says why not on stderr.
    bool CanSearch(const std::string& Dir) {
        const TDirectoryCheck Check = CheckDirectory(Dir);
        if (const int Error = Check.OpenError) {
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
        if (Check.SearchError) Errors.Take({Dir, Check.SearchError, SysUtils::TFindFailure::Stat});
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
    TInterrupt Interrupt;
    Dowser::TDowser* Component = nullptr;
    bool ShowProgress = false;
    bool WantsFacts = false;
    int64_t Listed = 0;
    int32_t PendingTime = 0;  // the packed time of the match whose OnFound comes next (worker)
    bool Stopped = false;     // the count is reached (worker while a pass runs, then main)
    bool Unopened = false;    // a DIR could not be opened
    bool Hinted = false;      // the argument order was pointed out already
};

}  // namespace

int RunFinder(const TOptions& O) {
    TSearch S(O);
    // The handlers only report what the walk finds: it need not look again at what the
    // read-ahead helpers read for it.
    SysUtils::SetCallersChangeTrees(false);
    auto D = std::make_unique<Dowser::TDowser>(nullptr);
    D->SetFileMask(O.Mask);
    S.Attach(*D);
    for (const std::string& Dir : O.Dirs) {
        if (!S.CanSearch(Dir) || O.MaxResults == 0) continue;
        D->SetInitialDir(Dir);
        if (O.Mode != TMode::Below) S.RunPass(false);
        if (O.Mode != TMode::OneDir && !S.Over()) S.RunPass(true);
        if (S.Over()) break;
    }
    const std::exception_ptr Fatal = D->FatalException();
    D.reset();
    S.Finish();
    if (Fatal) {
        ReportSearchFailure(Fatal);
        return 2;
    }
    // Ctrl+C: what was found is out, and the status says the search was cut short.
    if (S.Interrupt.Heard()) return S.Interrupt.ExitStatus();
    if (O.Format == TFormat::Quiet && S.Listed > 0) return 0;
    // Matches listed beside directories that could not be read are not the whole answer.
    if (S.Errors.Any() || S.Unopened) return 2;
    return S.Listed > 0 ? 0 : 1;
}

}  // namespace Finder
