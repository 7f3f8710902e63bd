#pragma once
// TInitialDirProperty: the inspector's editor for TDowser's InitialDir. A string editor that
// also offers the directory picker.

#include "design/DesignApi.h"
#include "platform/designer/StringProperty.h"

namespace Dowser {

class DOWSER_API TInitialDirProperty : public DsgnIntf::TStringProperty {
public:
    TInitialDirProperty(DsgnIntf::IFormDesigner* Designer, std::vector<Classes::TPersistent*> Components,
                        const System::TPropInfo& Prop);

    static const DsgnIntf::TPropertyEditorClass& StaticClass();

    // Opens the picker on the property's text; on OK writes the chosen directory back.
    void Edit() override;
    // paDialog and paRevertable (0x84): edited through Edit's dialog, never for several at once.
    DsgnIntf::TPropertyAttributes GetAttributes() override;
};

}  // namespace Dowser
