#pragma once
// `ide run FORM NAME`: one pass of a form's search component, its events printed as they arrive,
// tab-separated, one a line, the way the finder's --trace prints them: progress (directory,
// mask), match (time, size, attributes, name) and complete (the thread it came on).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/host/Palette.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Thread.h"

namespace Ide {

// Prints the events; stands in for the form's handlers.
class TTrace {
public:
    void Progress(System::TObject* Sender, const std::string& SearchDir, const std::string& SearchMask);
    void MatchFound(System::TObject* Sender, int32_t Time, int32_t Size, int32_t Attr, const std::string& FileName);
    void Complete(System::TObject* Sender);

    // The worker, as OnComplete named it (null before it came).
    Classes::TThread* Worker() const { return FWorker.load(); }

private:
    void Line(const std::string& Text);

    std::mutex FLock;
    std::atomic<Classes::TThread*> FWorker{nullptr};
};

// Runs C's search once with the trace as its handlers and waits for the pass to end (a first
// Ctrl+C cancels it). Each directory that could not be read is named on stderr, once ("ide:
// cannot read 'DIR': REASON", or "cannot search" where its entries could not be looked at); a
// missing or unreadable InitialDir is said before anything runs. Returns the exit status: 0, 2
// when InitialDir or a directory below it could not be read, 130 after Ctrl+C. Throws when the
// class cannot be run this way, and rethrows what ended the search (a failing handler).
int RunTraced(const Host::TPalette& Palette, Classes::TComponent& C);

}  // namespace Ide
