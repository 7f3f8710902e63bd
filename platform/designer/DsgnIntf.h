#pragma once
// The designer interface: property editors, their attributes and registration, and component
// registration for the palette (RegisterComponents, from the class registry).

#include "platform/designer/EditorRegistry.h"
#include "platform/designer/PropertyAttributes.h"
#include "platform/designer/PropertyEditor.h"
#include "platform/designer/StandardEditors.h"
#include "platform/designer/StringProperty.h"
#include "platform/rtl/ClassRegistry.h"

namespace DsgnIntf {
using Classes::RegisterComponents;
}
