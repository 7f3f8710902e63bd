#include "platform/rtl/find/StatPlan.h"

namespace SysUtils {

void TStatPlan::Clear(size_t End) {
    Batches.clear();
    BatchPos = InBatch = 0;
    BatchFinished = false;
    PlannedUpTo = End;
}

void TStatPlan::TakeBack(size_t End) {
    TakeBackStats(Batches);
    Clear(End);
}

}  // namespace SysUtils
