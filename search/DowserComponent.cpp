#include "search/DowserComponent.h"

#include <utility>

#include "platform/rtl/Exception.h"
#include "platform/rtl/MetaClass.h"
#include "search/DowserThread.h"

namespace Dowser {

namespace {

// The published setters, apart from their overloads that take a callable.
constexpr void (TDowser::*SetOnCompleteMethod)(Classes::TNotifyEvent) = &TDowser::SetOnComplete;
constexpr void (TDowser::*SetOnMatchFoundMethod)(TMatchFoundEvent) = &TDowser::SetOnMatchFound;
constexpr void (TDowser::*SetOnProgressMethod)(TProgressEvent) = &TDowser::SetOnProgress;

}  // namespace

// Created suspended, the worker runs no search code until the first Execute, which leaves time to
// set the properties.
TDowser::TDowser(Classes::TComponent* AOwner) : TComponent(AOwner), FThread(new TDowserThread(true)) {}

TDowser::~TDowser() {
    // Must precede the delete: a worker parked between passes tests Terminated() on waking and
    // would otherwise begin another pass.
    FThread->Terminate();
    delete FThread;  // the release: waits for a running pass, ends an idle worker quietly
}

const System::TMetaClass& TDowser::StaticClass() {
    static const System::TMetaClass Info(
        "TDowser", &Classes::TComponent::StaticClass(), &System::ComponentFactory<TDowser>,
        {
            System::Published<&TDowser::GetFileMask, &TDowser::SetFileMask>("FileMask", "GetFileMask", "SetFileMask"),
            System::Published<&TDowser::GetInitialDir, &TDowser::SetInitialDir>("InitialDir", "GetInitialDir",
                                                                                "SetInitialDir"),
            System::Published<&TDowser::GetOnComplete, SetOnCompleteMethod>(
                "OnComplete", "GetOnComplete", "SetOnComplete", &Classes::TypeInfo_TNotifyEvent),
            System::Published<&TDowser::GetOnMatchFound, SetOnMatchFoundMethod>(
                "OnMatchFound", "GetOnMatchFound", "SetOnMatchFound", &TypeInfo_TMatchFoundEvent),
            System::Published<&TDowser::GetOnProgress, SetOnProgressMethod>(
                "OnProgress", "GetOnProgress", "SetOnProgress", &TypeInfo_TProgressEvent),
            System::Published<&TDowser::GetSearchSubDirs, &TDowser::SetSearchSubDirs>(
                "SearchSubDirectories", "GetSearchSubDirs", "SetSearchSubDirs", nullptr, 0),
        });
    return Info;
}

const System::TMetaClass& TDowser::ClassType() const { return StaticClass(); }

void TDowser::Execute() {
    try {
        FThread->Resume();
    } catch (const SysUtils::Exception& E) {
        // Its thread starts here, at the first Execute: say whose could not.
        const std::string Who = GetName().empty() ? ClassName() : GetName() + " (" + ClassName() + ")";
        throw SysUtils::Exception(Who + ": " + E.Message());
    }
}
bool TDowser::Ended() const { return FThread->Finished(); }
std::exception_ptr TDowser::FatalException() const { return FThread->FatalException(); }
void TDowser::Cancel() { FThread->Cancel(); }
bool TDowser::Cancelled() const { return FThread->Cancelled(); }
bool TDowser::Busy() const { return FThread->Running(); }
bool TDowser::WaitForIdle(unsigned Milliseconds) { return FThread->WaitWhileRunning(Milliseconds); }

std::string TDowser::GetFileMask() const { return FThread->FileMask.Get(); }
void TDowser::SetFileMask(const std::string& Value) { FThread->FileMask.Set(Value); }
std::string TDowser::GetInitialDir() const { return FThread->InitialDir.Get(); }
void TDowser::SetInitialDir(const std::string& Value) { FThread->InitialDir.Set(Value); }
Classes::TNotifyEvent TDowser::GetOnComplete() const { return FThread->GetOnTerminate(); }
void TDowser::SetOnComplete(Classes::TNotifyEvent Value) { FThread->SetOnTerminate(Value); }
TMatchFoundEvent TDowser::GetOnMatchFound() const { return FThread->OnMatchFound.Get().MethodPointer(); }
void TDowser::SetOnMatchFound(TMatchFoundEvent Value) { FThread->OnMatchFound.Set(Value); }
TProgressEvent TDowser::GetOnProgress() const { return FThread->OnProgress.Get().MethodPointer(); }
void TDowser::SetOnProgress(TProgressEvent Value) { FThread->OnProgress.Set(Value); }

void TDowser::SetOnComplete(std::function<void(System::TObject*)> Handler) {
    FThread->SetOnTerminate(std::move(Handler));
}
void TDowser::SetOnMatchFound(
    std::function<void(System::TObject*, int32_t, int32_t, int32_t, const std::string&)> Handler) {
    FThread->OnMatchFound.Set(std::move(Handler));
}
TFoundEvent TDowser::GetOnFound() const { return FThread->OnFound.Get().MethodPointer(); }
void TDowser::SetOnFound(TFoundEvent Value) { FThread->OnFound.Set(Value); }
void TDowser::SetOnFound(std::function<void(System::TObject*, const TFoundEntry&)> Handler) {
    FThread->OnFound.Set(std::move(Handler));
}
TSearchErrorEvent TDowser::GetOnError() const { return FThread->OnError.Get().MethodPointer(); }
void TDowser::SetOnError(TSearchErrorEvent Value) { FThread->OnError.Set(Value); }
void TDowser::SetOnError(std::function<void(System::TObject*, const std::string&, int, TSearchFailure)> Handler) {
    FThread->OnError.Set(std::move(Handler));
}
void TDowser::SetOnProgress(std::function<void(System::TObject*, const std::string&, const std::string&)> Handler) {
    FThread->OnProgress.Set(std::move(Handler));
}
bool TDowser::GetSearchSubDirs() const { return FThread->SearchSubDirs.Get(); }
void TDowser::SetSearchSubDirs(bool Value) { FThread->SearchSubDirs.Set(Value); }

}  // namespace Dowser
