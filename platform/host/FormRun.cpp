#include "platform/host/FormRun.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/host/ComponentExecute.h"
#include "platform/rtl/MainThreadQueue.h"
#include "platform/rtl/FindErrors.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/PropInfo.h"

namespace Host {

// What the workers hand to the main thread, and whether a post to tell it is on its way.
struct TFormRun::TShared {
    std::mutex Lock;
    TRunNews News;
    bool Posted = false;
    std::function<void()> Heard;  // main thread only; cleared when the run is being destroyed
    std::vector<std::pair<std::string, std::string>> Starts;  // each component's InitialDir and name

    // Called with Lock held after adding to News.
    void Tell(const std::shared_ptr<TShared>& Self) {
        if (Posted) return;
        Posted = true;
        Classes::QueueOnMainThread([Self] {
            {
                std::lock_guard Guard(Self->Lock);
                Self->Posted = false;
            }
            if (Self->Heard) Self->Heard();
        });
    }
};

// The handlers of one component: they run on its worker thread (OnComplete also on the main one).
class TFormRun::TSink {
public:
    TSink(std::shared_ptr<TShared> Shared, std::string Name) : FShared(std::move(Shared)), FName(std::move(Name)) {}

    void Progress(System::TObject*, const std::string& SearchDir, const std::string&) {
        std::lock_guard Guard(FShared->Lock);
        FShared->News.Searching = SearchDir;
        FShared->Tell(FShared);
    }
    void MatchFound(System::TObject*, int32_t Time, int32_t Size, int32_t Attr, const std::string& FileName) {
        std::lock_guard Guard(FShared->Lock);
        FShared->News.Matches.push_back({FName, FileName, Time, Size, Attr});
        FShared->Tell(FShared);
    }
    void Complete(System::TObject*) {
        std::lock_guard Guard(FShared->Lock);
        FShared->News.Completed.push_back(FName);
        FShared->Tell(FShared);
    }

private:
    std::shared_ptr<TShared> FShared;
    std::string FName;
};

namespace {

// The runs that hear of directories that could not be read. One sink for the process serves
// every run, so that runs ending in any order never leave a dead one set.
struct TUnreadableRegistry {
    std::mutex Lock;
    std::vector<std::weak_ptr<void>> Runs;
    std::vector<std::function<void(const SysUtils::TFindError&)>> Tell;  // beside Runs
    bool Installed = false;
};

TUnreadableRegistry& Unreadable() {
    static TUnreadableRegistry* R = new TUnreadableRegistry;  // lives as long as the sink may be called
    return *R;
}

const char* FailureVerb(SysUtils::TFindFailure What) {
    switch (What) {
        case SysUtils::TFindFailure::Open: return "open";
        case SysUtils::TFindFailure::List: return "list";
        default: return "look up the entries of";
    }
}

}  // namespace

TFormRun::TFormRun(const TPalette& Palette, const TFormObject& Form, const std::string& FileName)
    : FShared(std::make_shared<TShared>()), FForm(TFormDesigner::Load(Form, FileName)) {
    for (int I = 0; I < FForm->Root().ComponentCount(); ++I) {
        Classes::TComponent& C = *FForm->Root().Components(I);
        const TSearchEntries Entries = FindSearchEntries(Palette, C.ClassType());
        // A component runs here when it searches: it can be started and it reports matches.
        if (!Entries.Execute || !HasEvent(C, "OnMatchFound", "TMatchFoundEvent") || !HasEvent(C, "OnComplete", "TNotifyEvent"))
            continue;
        auto& Sink = *FSinks.emplace_back(std::make_unique<TSink>(FShared, C.GetName()));
        // The form's own handlers have no code in the designer; the run's stand in for them.
        SetEvent(C, "OnMatchFound", "TMatchFoundEvent", System::Bind<&TSink::MatchFound>(&Sink).AsMethod());
        SetEvent(C, "OnComplete", "TNotifyEvent", System::Bind<&TSink::Complete>(&Sink).AsMethod());
        if (HasEvent(C, "OnProgress", "TProgressEvent"))
            SetEvent(C, "OnProgress", "TProgressEvent", System::Bind<&TSink::Progress>(&Sink).AsMethod());
        FNames.push_back(C.GetName());
        FRunning.push_back(&C);
        FEntries.push_back(Entries);
        FindProblems(C);
    }
    if (FRunning.empty()) throw SysUtils::Exception("The form " + Form.Name + " has no component that runs a search");
    // Told on a worker's thread: a directory below a component's InitialDir is that component's.
    TUnreadableRegistry& R = Unreadable();
    std::lock_guard Guard(R.Lock);
    std::weak_ptr<TShared> Weak = FShared;
    R.Runs.push_back(FShared);
    R.Tell.push_back([Weak](const SysUtils::TFindError& E) {
        const std::shared_ptr<TShared> Self = Weak.lock();
        if (!Self) return;
        std::lock_guard Guard(Self->Lock);
        const std::string* Best = nullptr;
        size_t Length = 0;
        for (const auto& [Start, Name] : Self->Starts)
            if (E.Dir.compare(0, Start.size(), Start) == 0 && Start.size() >= Length) Best = &Name, Length = Start.size();
        if (!Best) return;
        Self->News.Problems.push_back(*Best + ": cannot " + FailureVerb(E.What) + " '" + E.Dir + "': " + std::strerror(E.Error));
        Self->Tell(Self);
    });
    if (!R.Installed) {
        R.Installed = true;
        SysUtils::SetFindErrorSink([](const SysUtils::TFindError& E) {
            TUnreadableRegistry& Reg = Unreadable();
            std::lock_guard Guard(Reg.Lock);
            for (size_t I = 0; I < Reg.Runs.size(); ++I)
                if (!Reg.Runs[I].expired()) Reg.Tell[I](E);
        });
    }
}

TFormRun::~TFormRun() {
    // Nobody listens any more; the components' last events (a pass finishing while they are
    // destroyed) still land in the shared buffer, which outlives them.
    FShared->Heard = nullptr;
    // A pass over a slow share could hold the destruction (and the designer with it) for minutes.
    Cancel();
    FForm.reset();
    TUnreadableRegistry& R = Unreadable();
    std::lock_guard Guard(R.Lock);
    for (size_t I = R.Runs.size(); I-- > 0;)
        if (R.Runs[I].expired() || R.Runs[I].lock() == std::static_pointer_cast<void>(FShared)) {
            R.Runs.erase(R.Runs.begin() + static_cast<long>(I));
            R.Tell.erase(R.Tell.begin() + static_cast<long>(I));
        }
}

void TFormRun::FindProblems(const Classes::TComponent& C) {
    const auto Text = [&](const char* Prop) -> std::optional<std::string> {
        const System::TPropInfo* P = C.ClassType().FindProperty(Prop);
        if (!P || !P->Get || !P->PropType || P->PropType->Kind != System::TTypeKind::String) return std::nullopt;
        return System::PropValueToText(*P->PropType, P->Get(C));
    };
    const std::string Name = C.GetName() + ": ";
    if (const auto Mask = Text("FileMask"); Mask && Mask->empty()) FProblems.push_back(Name + "FileMask is empty");
    if (const auto Dir = Text("InitialDir")) {
        std::error_code Error;
        if (Dir->empty()) FProblems.push_back(Name + "InitialDir is empty");
        else if (!std::filesystem::exists(*Dir, Error)) FProblems.push_back(Name + "InitialDir " + *Dir + " does not exist");
        else if (!std::filesystem::is_directory(*Dir, Error)) FProblems.push_back(Name + "InitialDir " + *Dir + " is not a directory");
        else if (::access(Dir->c_str(), R_OK | X_OK) != 0)
            FProblems.push_back(Name + "InitialDir " + *Dir + " cannot be read: " + std::strerror(errno));
        if (!Dir->empty()) {
            std::lock_guard Guard(FShared->Lock);
            FShared->Starts.emplace_back(*Dir, C.GetName());
        }
    }
}

bool TFormRun::Busy() {
    for (size_t I = 0; I < FRunning.size(); ++I) {
        const bool Idle = FEntries[I].WaitForIdle ? FEntries[I].WaitForIdle(FRunning[I], 0)
                                                  : std::find(FDone.begin(), FDone.end(), FNames[I]) != FDone.end();
        if (!Idle) return true;
    }
    return false;
}

void TFormRun::Cancel() {
    for (size_t I = 0; I < FRunning.size(); ++I)
        if (FEntries[I].Cancel) FEntries[I].Cancel(FRunning[I]);
}

void TFormRun::OnNews(std::function<void()> Heard) { FShared->Heard = std::move(Heard); }

void TFormRun::Start() {
    for (size_t I = 0; I < FRunning.size(); ++I) FEntries[I].Execute(FRunning[I]);
}

TRunNews TFormRun::Take() {
    TRunNews News;
    {
        std::lock_guard Guard(FShared->Lock);
        std::swap(News, FShared->News);
    }
    // A component that completes twice (after its pass, and when its run ends) counts once.
    for (const std::string& Name : News.Completed)
        if (std::find(FDone.begin(), FDone.end(), Name) == FDone.end()) FDone.push_back(Name);
    return News;
}

bool TFormRun::Finished() const { return FDone.size() >= FNames.size(); }

}  // namespace Host
