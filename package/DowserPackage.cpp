/*
 * Connects the package to its host. Register announces the component and the editor for one of its
 * properties, while the table at the end pairs the start and stop entries of the units involved.
 * The position of a row matters, because a unit relies on those listed before it.
 */
#include "package/DowserPackage.h"

#include <iterator>

#include "design/InitialDirProperty.h"
#include "platform/designer/DsgnIntf.h"
#include "platform/designer/DsgnIntfUnit.h"
#include "platform/host/SysInit.h"
#include "platform/rtl/UnitEntry.h"
#include "search/Dowser.h"

namespace Dowser {

namespace {
System::TUnitCounter Unit("Dowser");
}  // namespace

void Register() {
    const System::TMetaClass* Components[] = {&TDowser::StaticClass()};
    Classes::RegisterComponents("Third Party", Components);
    // Type, class and name must all match for this binding to apply, so other string properties of
    // TDowser keep their usual editor, while descendants of TDowser get this one for InitialDir
    // too.
    DsgnIntf::RegisterPropertyEditor(&System::TypeInfo_String, &TDowser::StaticClass(), "InitialDir",
                                     TInitialDirProperty::StaticClass());
}

void Initialization() { Unit.Initialize(); }
void Finalization() { Unit.Finalize(); }

}  // namespace Dowser

namespace {

// The units the package uses, in dependency order, its own last.
const System::TUnitEntry Units[] = {
    {&System::Initialization, &System::Finalization},
    {&SysInit::Initialization, &SysInit::Finalization},
    {&SysUtils::Initialization, &SysUtils::Finalization},
    {&Classes::Initialization, &Classes::Finalization},
    {&Controls::Initialization, &Controls::Finalization},
    {&Forms::Initialization, &Forms::Finalization},
    {&StdCtrls::Initialization, &StdCtrls::Finalization},
    {&ExtCtrls::Initialization, &ExtCtrls::Finalization},
    {&Buttons::Initialization, &Buttons::Finalization},
    {&FileCtrl::Initialization, &FileCtrl::Finalization},
    {&DsgnIntf::Initialization, &DsgnIntf::Finalization},
    {&Dowser::Initialization, &Dowser::Finalization},
};

}  // namespace

// The count comes from the array itself, 12 rows here, so a new row needs no second edit.
const System::TPackageInfoTable PackageUnitTable{static_cast<int32_t>(std::size(Units)), Units};
