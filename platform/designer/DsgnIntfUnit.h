#pragma once
// The designer interface as a unit of a package's unit table.

namespace DsgnIntf {
void Initialization();
void Finalization();
}  // namespace DsgnIntf
