#pragma once
// Which editor the inspector uses for a property: bindings registered by packages, the most
// specific one winning, and the editor of the property's kind when none applies.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/designer/PropertyEditor.h"
#include "platform/rtl/MetaClass.h"
#include "platform/rtl/TypeInfo.h"

namespace DsgnIntf {

// One registration of RegisterPropertyEditor.
struct TEditorBinding {
    const System::TTypeInfo* PropertyType;
    const System::TMetaClass* ComponentClass;  // null: components of every class
    std::string PropertyName;                  // empty: every property of the type
    const TPropertyEditorClass* EditorClass;
};

// Binds EditorClass to the properties of type PropertyType; a component class limits it to
// that class and its descendants, a property name to the one property of that name.
void RegisterPropertyEditor(const System::TTypeInfo* PropertyType, const System::TMetaClass* ComponentClass,
                            std::string_view PropertyName, const TPropertyEditorClass& EditorClass);

// The editor class for Prop of a component of class ComponentClass. Of the bindings that
// apply, the one for the most derived component class wins, then one naming the property
// over one that does not, then the later registration. With none, the kind's own editor.
const TPropertyEditorClass& GetEditorClass(const System::TPropInfo& Prop, const System::TMetaClass& ComponentClass);

// The editor of a property kind when no binding applies.
const TPropertyEditorClass& DefaultEditorClass(const System::TTypeInfo& Type);

// Drops the bindings for which Remove is true (a package being unloaded takes out its own).
// Returns how many were dropped.
int UnregisterPropertyEditors(const std::function<bool(const TEditorBinding&)>& Remove);

// A snapshot of the registered bindings, in registration order.
std::vector<TEditorBinding> RegisteredPropertyEditors();

}  // namespace DsgnIntf
