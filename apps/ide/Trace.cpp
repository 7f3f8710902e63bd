#include "apps/ide/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "apps/StandardOutput.h"
#include "platform/rtl/MainThreadQueue.h"

namespace Ide {

void TTrace::Line(const std::string& Text) {
    std::lock_guard Guard(FLock);
    std::fwrite(Text.data(), 1, Text.size(), stdout);
    std::fputc('\n', stdout);
    // The pass would go on writing into the void: a reader that went away ends the program
    // quietly here, any other failure with its reason, as the finder's output does.
    if (std::ferror(stdout)) std::_Exit(Apps::FinishOutput("ide"));
}

void TTrace::Progress(System::TObject*, const std::string& SearchDir, const std::string& SearchMask) {
    Line("progress\t" + SearchDir + "\t" + SearchMask);
}

void TTrace::MatchFound(System::TObject*, int32_t Time, int32_t Size, int32_t Attr, const std::string& FileName) {
    Line("match\t" + std::to_string(Time) + "\t" + std::to_string(Size) + "\t" + std::to_string(Attr) + "\t" + FileName);
}

void TTrace::Complete(System::TObject* Sender) {
    Line(std::string("complete\t") + (Classes::IsMainThread() ? "main" : "worker"));
    FWorker.store(dynamic_cast<Classes::TThread*>(Sender));
    FDone.store(true);
    Classes::SignalMainThread();
}

Classes::TThread* TTrace::WaitForCompletion() {
    while (!FDone.load()) Classes::CheckSynchronize(1000);
    Classes::TThread* W = FWorker.load();
    while (W && !W->Suspended() && !W->Finished()) std::this_thread::yield();
    return W;
}

}  // namespace Ide
