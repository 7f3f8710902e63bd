#include "search/DowserComponent.h"

#include "platform/rtl/MetaClass.h"
#include "search/DowserThread.h"

namespace Dowser {

TDowser::TDowser(Classes::TComponent* AOwner) : TComponent(AOwner), FThread(new TDowserThread(true)) {}

TDowser::~TDowser() {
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
            System::Published<&TDowser::GetOnComplete, &TDowser::SetOnComplete>(
                "OnComplete", "GetOnComplete", "SetOnComplete", &Classes::TypeInfo_TNotifyEvent),
            System::Published<&TDowser::GetOnMatchFound, &TDowser::SetOnMatchFound>(
                "OnMatchFound", "GetOnMatchFound", "SetOnMatchFound", &TypeInfo_TMatchFoundEvent),
            System::Published<&TDowser::GetOnProgress, &TDowser::SetOnProgress>(
                "OnProgress", "GetOnProgress", "SetOnProgress", &TypeInfo_TProgressEvent),
            System::Published<&TDowser::GetSearchSubDirs, &TDowser::SetSearchSubDirs>(
                "SearchSubDirectories", "GetSearchSubDirs", "SetSearchSubDirs", nullptr, 0),
        });
    return Info;
}

const System::TMetaClass& TDowser::ClassType() const { return StaticClass(); }

void TDowser::Execute() { FThread->Resume(); }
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
TMatchFoundEvent TDowser::GetOnMatchFound() const { return FThread->OnMatchFound.Get(); }
void TDowser::SetOnMatchFound(TMatchFoundEvent Value) { FThread->OnMatchFound.Set(Value); }
TProgressEvent TDowser::GetOnProgress() const { return FThread->OnProgress.Get(); }
void TDowser::SetOnProgress(TProgressEvent Value) { FThread->OnProgress.Set(Value); }
bool TDowser::GetSearchSubDirs() const { return FThread->SearchSubDirs.Get(); }
void TDowser::SetSearchSubDirs(bool Value) { FThread->SearchSubDirs.Set(Value); }

}  // namespace Dowser
