#include "search/DowserThread.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/rtl/Find.h"
#include "platform/rtl/MetaClass.h"

namespace Dowser {

namespace {

void AppendDelim(std::string& Dir) {
    if (Dir.empty() || Dir.back() != SysUtils::PathDelim) Dir += SysUtils::PathDelim;
}

// Puts a directory on the walk's path for as long as its subtree is being walked.
class TOnWalkPath {
public:
    TOnWalkPath(std::vector<SysUtils::TFileIdentity>& Path, const std::optional<SysUtils::TFileIdentity>& Id)
        : Path(Path), Pushed(Id.has_value()) {
        if (Pushed) Path.push_back(*Id);
    }
    ~TOnWalkPath() {
        if (Pushed) Path.pop_back();
    }
    TOnWalkPath(const TOnWalkPath&) = delete;
    TOnWalkPath& operator=(const TOnWalkPath&) = delete;

private:
    std::vector<SysUtils::TFileIdentity>& Path;
    bool Pushed;
};

}  // namespace

TDowserThread::TDowserThread(bool CreateSuspended) : TThread(CreateSuspended) {}

const System::TMetaClass& TDowserThread::StaticClass() {
    static const System::TMetaClass Info("TDowserThread", &Classes::TThread::StaticClass(), nullptr);
    return Info;
}

const System::TMetaClass& TDowserThread::ClassType() const { return StaticClass(); }

void TDowserThread::Execute() {
    // Settings missing at the first start end the run for good: no pass, now or later.
    if (InitialDir.Get().empty() || FileMask.Get().empty()) return;
    SysUtils::TFindContext Context;
    Context.Cancel = &FFindCancel;
    const SysUtils::TFindScope Scope(std::move(Context));
    for (;;) {
        BeginPass();
        // A pass with OnError keeps its failures to itself; without, they go where the
        // process's other enumerations send theirs.
        std::optional<SysUtils::TFindScope> Errors;
        if (ErrorRead.Get().Assigned()) {
            SysUtils::TFindContext Own;
            Own.ErrorSink = [this](const SysUtils::TFindError& E) { FPendingErrors.push_back(E); };
            Errors.emplace(std::move(Own));
        }
        const bool SubDirs = SearchSubDirs.Get();
        const std::string Dir = InitialDir.Get();
        // A start directory emptied since the first start searches nothing (not the root).
        if (!Dir.empty()) {
            if (SubDirs)
                LocateSubDirs(Dir);
            else
                LocateMatchingFiles(Dir);
        }
        Errors.reset();
        MarkWalkOver();
        if (const Classes::TNotifyHandler OnComplete = OnTerminateHandler(); OnComplete.Assigned()) OnComplete(this);
        if (Terminated()) return;
        Suspend();
        if (Terminated()) return;
    }
}

void TDowserThread::BeginPass() {
    std::lock_guard Guard(FCancelLock);
    FPassStep = CurrentStep();
    FPendingErrors.clear();
    FToldErrors.clear();
    // No enumeration of this thread is open between passes. A cancel that came between the
    // start and here is kept.
    FFindCancel.Reset();
    if (Cancelling()) FFindCancel.Cancel();
}

void TDowserThread::MarkWalkOver() {
    std::lock_guard Guard(FCancelLock);
    FWalkedStep.store(FPassStep, std::memory_order_relaxed);
}

void TDowserThread::DeliverErrors() {
    std::vector<SysUtils::TFindError> Errors;
    std::swap(Errors, FPendingErrors);
    for (const SysUtils::TFindError& E : Errors) {
        if (Cancelling()) return;
        if (!FToldErrors.insert(static_cast<char>('0' + static_cast<int>(E.What)) + E.Dir).second) continue;
        static constexpr TSearchFailure What[] = {TSearchFailure::Open, TSearchFailure::List, TSearchFailure::LookUp};
        if (const TSearchErrorHandler& Handler = ErrorRead.Get(); Handler.Assigned())
            Handler(this, E.Dir, E.Error, What[static_cast<int>(E.What)]);
    }
}

void TDowserThread::Cancel() {
    std::lock_guard Guard(FCancelLock);
    std::atomic<uint64_t> Running{0};
    // A pass whose walk is over has nothing left to cut short.
    if (!MarkRunningStep(Running) || Running.load(std::memory_order_relaxed) == FWalkedStep.load(std::memory_order_relaxed))
        return;
    FCancelStep.store(Running.load(std::memory_order_relaxed), std::memory_order_release);
    FFindCancel.Cancel();
}

bool TDowserThread::Cancelled() const {
    const uint64_t Step = CurrentStep();
    return Step != 0 && FCancelStep.load(std::memory_order_acquire) == Step;
}

bool TDowserThread::LocateMatchingFiles(std::string Dir) {
    AppendDelim(Dir);
    return MatchingFilesIn(Dir);
}

bool TDowserThread::MatchingFilesIn(std::string& Dir) {
    SysUtils::TSearchRec F;
    const std::string& Mask = MaskRead.Get();
    // An entry is reported under the path it was found at. A mask with a directory part
    // of its own ("sub/*.txt") enumerates that directory, so its part comes between Dir and the
    // name; Dir and the name alone would name an entry that need not exist.
    const size_t MaskDir = Mask.rfind(SysUtils::PathDelim);
    // Below the start the walk enters only what it listed as a directory, never a link put there
    // since. A mask's own directory part is a path the user gave, followed as any path is.
    const bool Entering = FWalkDepth > 0 && MaskDir == std::string::npos;
    // One buffer for the request and then for each match's path (Dir, the mask's directory part,
    // the name): a walk makes this call for every name it enters.
    const size_t Length = Dir.size(), Base = Length + (MaskDir == std::string::npos ? 0 : MaskDir + 1);
    // A cancelled pass opens no more directories; false keeps the walk above from entering this one.
    if (Cancelling()) return false;
    Dir += Mask;
    const int R = SysUtils::FindFirst(Dir, SysUtils::faAnyFile | (Entering ? SysUtils::faNoFollow : 0), F);
    TellErrors();
    if (R == 0) {
        do {
            if (Cancelling()) break;
            TellErrors();
            const TMatchFoundHandler& Match = MatchRead.Get();
            const TFoundHandler& Found = FoundRead.Get();
            if (!Match.Assigned() && !Found.Assigned()) continue;
            Dir.resize(Base);
            Dir += F.Name;
            if (Match.Assigned()) Match(this, F.Time, F.Size, F.Attr, Dir);
            if (Found.Assigned()) {
                FFound.Path.assign(Dir);
                FFound.Size = F.FileSize;
                FFound.WriteTimeNs = F.WriteTimeNs;
                FFound.Mode = F.Mode;
                FFound.Attr = F.Attr;
                FFound.IsLink = (F.Attr & SysUtils::faSymLink) != 0;
                Found(this, FFound);
            }
        } while (SysUtils::FindNext(F) == 0);
        TellErrors();
    }
    SysUtils::FindClose(F);
    Dir.resize(Length);
    // A mask with a directory part of its own says nothing of Dir.
    return R != ENOTDIR || Mask.find(SysUtils::PathDelim) != std::string::npos;
}

void TDowserThread::LocateSubDirs(std::string Dir) {
    if (Cancelling()) return;
    // The walk's start is on its path from the beginning; a directory below is put there by
    // the level above it, which has looked it up already.
    std::optional<TOnWalkPath> Start;
    if (FWalkDepth == 0) Start.emplace(FWalkPath, SysUtils::GetFileIdentity(Dir));
    struct TDepth {
        int& Depth;
        explicit TDepth(int& D) : Depth(D) { ++Depth; }
        ~TDepth() { --Depth; }
    } Depth(FWalkDepth);

    AppendDelim(Dir);
    SysUtils::TSearchRec F;
    // Only the names and kinds are wanted here: the entries' times and sizes are never reported.
    // The start is followed if it is a link; below it the walk enters no link. Below the start
    // the directory's matches were listed just before, and nothing but their events ran since:
    // its subdirectories come from that same listing.
    const int32_t Attr = SysUtils::faDirectory | SysUtils::faNamesOnly |
                         (FWalkDepth > 1 ? SysUtils::faNoFollow | SysUtils::faRelist : 0);
    const size_t Base = Dir.size();
    Dir += "*.";
    const int First = SysUtils::FindFirst(Dir, Attr, F);
    Dir.resize(Base);
    TellErrors();
    if (First == 0) {
        do {
            if (Cancelling()) break;
            TellErrors();
            if (F.Name == "." || F.Name == "..") continue;
            // A symbolic link to a directory is not entered (its name is still reported
            // where the mask matches it). Followed, links make a tree's entries appear twice, and
            // under /proc they lead back into the walk's own open directories without end. A link
            // to anything else is walked as the plain file it leads to, or as nothing: progress,
            // then nothing found.
            if ((F.Attr & SysUtils::faSymLink) && (F.Attr & SysUtils::faDirectory)) continue;
            // Room for what the levels below append (a separator, a mask or a name) without
            // moving it again.
            std::string Sub;
            Sub.reserve(Dir.size() + F.Name.size() + 32);
            Sub.append(Dir).append(F.Name);
            // Only a directory can lead back up the tree; plain files are walked as they are. The
            // enumeration has stat'ed the entry already, so its identity costs nothing more.
            std::optional<SysUtils::TFileIdentity> Id;
            // (A directory that could be listed but not stat'ed has none: nothing below it can be
            // opened anyway.)
            if ((F.Attr & SysUtils::faDirectory) && (F.Device != 0 || F.Inode != 0)) {
                Id = SysUtils::TFileIdentity{F.Device, F.Inode};
                if (std::find(FWalkPath.begin(), FWalkPath.end(), *Id) != FWalkPath.end()) continue;
            }
            if (const TProgressHandler& Handler = ProgressRead.Get(); Handler.Assigned()) Handler(this, Sub, FileMask.Get());
            // A plain file has nothing below it. Nothing runs between the two looks at it, so
            // asking a second time could only tell the same.
            AppendDelim(Sub);
            if (!MatchingFilesIn(Sub) || Cancelling()) continue;
            TOnWalkPath Below(FWalkPath, Id);
            LocateSubDirs(std::move(Sub));
        } while (SysUtils::FindNext(F) == 0);
        TellErrors();
    }
    SysUtils::FindClose(F);
}

}  // namespace Dowser
