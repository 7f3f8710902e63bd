#include "platform/rtl/find/readahead/GivenBack.h"

#include "platform/rtl/find/readahead/Node.h"

namespace SysUtils {

bool TGivenBack::Release() {
    bool LetGo = !Done.empty();
    for (auto& [Dir, Range] : Ranges) LetGo = LetGo || Dir.use_count() == 1;
    for (const TStatBatchRef& B : Stats) LetGo = LetGo || (B.use_count() == 1 && B->Dir && B->Dir.use_count() == 1);
    for (const TNodeRef& N : Dropped) {
        LetGo = LetGo || N->ParentFd.use_count() == 1;
        N->ParentFd.reset();
    }
    Done.clear();
    Dropped.clear();
    Stats.clear();
    Ranges.clear();
    return LetGo;
}

}  // namespace SysUtils
