#pragma once
// The property inspector: the editors it offers for a selection of components. With one
// component every readable published property; with several only the properties all of them
// publish, with the same editor class, whose editor allows multi-select.

#include <memory>
#include <string>
#include <vector>

#include "platform/designer/PropertyEditor.h"
#include "platform/rtl/Component.h"

namespace Host {

std::vector<std::unique_ptr<DsgnIntf::TPropertyEditor>> InspectorEditors(
    DsgnIntf::IFormDesigner& Designer, const std::vector<Classes::TComponent*>& Selection);

// The editor of one property of the selection; throws EPropertyError when the inspector does
// not offer it.
std::unique_ptr<DsgnIntf::TPropertyEditor> InspectorEditor(DsgnIntf::IFormDesigner& Designer,
                                                            const std::vector<Classes::TComponent*>& Selection,
                                                            const std::string& PropName);

// "0x84 [paDialog,paRevertable]".
std::string AttributesText(DsgnIntf::TPropertyAttributes Attributes);

}  // namespace Host
