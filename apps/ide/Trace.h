#pragma once
// Prints a TDowser's events as they arrive, tab-separated, one a line, the way the finder's
// --trace does: progress (directory, mask), match (time, size, attributes, name) and complete
// (the thread it came on). Used by `ide run`. When standard output fails the process ends at
// once: with 0 when its reader went away (a closed pipe), else with 2 and the reason.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/rtl/Object.h"
#include "platform/rtl/Thread.h"

namespace Ide {

class TTrace {
public:
    void Progress(System::TObject* Sender, const std::string& SearchDir, const std::string& SearchMask);
    void MatchFound(System::TObject* Sender, int32_t Time, int32_t Size, int32_t Attr, const std::string& FileName);
    void Complete(System::TObject* Sender);

    // Waits, servicing the main-thread queue, for the pass's completion and for the worker to be
    // idle again (or ended), so that releasing the component raises nothing more.
    Classes::TThread* WaitForCompletion();

private:
    void Line(const std::string& Text);

    std::mutex FLock;
    std::atomic<bool> FDone{false};
    std::atomic<Classes::TThread*> FWorker{nullptr};
};

}  // namespace Ide
