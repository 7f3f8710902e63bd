// The designer interface's unit entries. Its editor classes and default bindings are made on
// first use, so the entries keep the counter only.
#include "platform/designer/DsgnIntfUnit.h"

#include "platform/rtl/UnitEntry.h"

namespace DsgnIntf {

namespace {
System::TUnitCounter Unit("DsgnIntf");
}

void Initialization() { Unit.Initialize(); }
void Finalization() { Unit.Finalize(); }

}  // namespace DsgnIntf
