#pragma once
// TDowser: the non-visual file-search component. It owns one worker (TDowserThread) from its
// construction to its destruction; every property reads or writes the worker's setting.

#include <string>

#include "platform/rtl/Component.h"
#include "platform/rtl/NotifyEvent.h"
#include "search/DowserApi.h"
#include "search/DowserEvents.h"

namespace Dowser {

class TDowserThread;

class DOWSER_API TDowser : public Classes::TComponent {
public:
    // Creates the component and its idle worker (an operating-system thread that waits).
    explicit TDowser(Classes::TComponent* AOwner);
    // Requests the worker's termination and releases it: a running pass finishes first, with
    // the main-thread queue serviced meanwhile; an idle worker ends without an event.
    ~TDowser() override;

    // Published: FileMask, InitialDir, OnComplete, OnMatchFound, OnProgress, SearchSubDirectories.
    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    // Starts one pass on an idle worker; ignored while a pass runs and after the run ended.
    void Execute();

    std::string GetFileMask() const;
    void SetFileMask(const std::string& Value);
    std::string GetInitialDir() const;
    void SetInitialDir(const std::string& Value);
    // OnComplete is the worker's end-of-run event: after each pass on the worker thread, and
    // once more on the main thread when the worker's run ends.
    Classes::TNotifyEvent GetOnComplete() const;
    void SetOnComplete(Classes::TNotifyEvent Value);
    TMatchFoundEvent GetOnMatchFound() const;
    void SetOnMatchFound(TMatchFoundEvent Value);
    TProgressEvent GetOnProgress() const;
    void SetOnProgress(TProgressEvent Value);
    bool GetSearchSubDirs() const;
    void SetSearchSubDirs(bool Value);

private:
    TDowserThread* FThread;
};

}  // namespace Dowser
