/*
 * Builds property editors for a selection of components, taking the first component's published
 * properties as candidates and dropping those the others cannot share. Both public functions go
 * through MakeEditor, which gets one common editor class from CommonEditorClass and then creates a
 * single editor over the whole selection. The list function silently leaves out a property that
 * fails, while the single one throws EPropertyError with the reason.
 */
#include "platform/host/Inspector.h"

#include <cstdio>

#include "platform/designer/EditorRegistry.h"
#include "platform/designer/StandardEditors.h"
#include "platform/rtl/MetaClass.h"

namespace Host {

namespace {

// The editor class of Name for every component of the selection, or null when they differ or
// a component lacks the property.
const DsgnIntf::TPropertyEditorClass* CommonEditorClass(const std::vector<Classes::TComponent*>& Selection,
                                                        const System::TPropInfo& First) {
    const DsgnIntf::TPropertyEditorClass* Class = nullptr;
    // The first component passes through the same checks as the others, so for a single component
    // this just looks up its editor class.
    for (Classes::TComponent* C : Selection) {
        const System::TPropInfo* P = C->ClassType().FindProperty(First.Name);
        if (!P || !P->Get || !P->PropType || P->PropType->Kind != First.PropType->Kind ||
            P->PropType->Name != First.PropType->Name)
            return nullptr;
        // The address of E is kept after the loop and compared between components, so
        // GetEditorClass has to return a reference to a lasting object, the same one for the same
        // class.
        const DsgnIntf::TPropertyEditorClass& E = DsgnIntf::GetEditorClass(*P, C->ClassType());
        if (Class && Class != &E) return nullptr;
        Class = &E;
    }
    return Class;
}

std::unique_ptr<DsgnIntf::TPropertyEditor> MakeEditor(DsgnIntf::IFormDesigner& Designer,
                                                       const std::vector<Classes::TComponent*>& Selection,
                                                       const System::TPropInfo& P) {
    const DsgnIntf::TPropertyEditorClass* Class = CommonEditorClass(Selection, P);
    if (!Class) return nullptr;
    std::vector<Classes::TPersistent*> Components(Selection.begin(), Selection.end());
    std::unique_ptr<DsgnIntf::TPropertyEditor> E = Class->Create(&Designer, std::move(Components), P);
    // Attributes are asked of a live editor, so it is created first and discarded here when
    // several components are selected and it lacks paMultiSelect.
    if (Selection.size() > 1 && !DsgnIntf::HasAttribute(E->GetAttributes(), DsgnIntf::paMultiSelect)) return nullptr;
    return E;
}

}  // namespace

std::vector<std::unique_ptr<DsgnIntf::TPropertyEditor>> InspectorEditors(
    DsgnIntf::IFormDesigner& Designer, const std::vector<Classes::TComponent*>& Selection) {
    std::vector<std::unique_ptr<DsgnIntf::TPropertyEditor>> Out;
    if (Selection.empty()) return Out;
    for (const System::TPropInfo* P : Selection.front()->ClassType().PublishedProperties()) {
        // CommonEditorClass reads First.PropType without a test, so each caller has to rule out a
        // null one before MakeEditor.
        if (!P->Get || !P->PropType) continue;
        if (auto E = MakeEditor(Designer, Selection, *P)) Out.push_back(std::move(E));
    }
    return Out;
}

std::unique_ptr<DsgnIntf::TPropertyEditor> InspectorEditor(DsgnIntf::IFormDesigner& Designer,
                                                            const std::vector<Classes::TComponent*>& Selection,
                                                            const std::string& PropName) {
    if (Selection.empty()) throw DsgnIntf::EPropertyError("Nothing is selected");
    const System::TPropInfo* P = Selection.front()->ClassType().FindProperty(PropName);
    if (!P || !P->Get || !P->PropType)
        throw DsgnIntf::EPropertyError(Selection.front()->ClassName() + " has no published property " + PropName);
    auto E = MakeEditor(Designer, Selection, *P);
    if (!E) throw DsgnIntf::EPropertyError(PropName + " cannot be edited for these components together");
    return E;
}

std::string AttributesText(DsgnIntf::TPropertyAttributes Attributes) {
    static const char* const Names[] = {"paValueList", "paSubProperties", "paDialog", "paMultiSelect",
                                        "paAutoUpdate", "paSortList",      "paReadOnly", "paRevertable"};
    char Hex[16];
    std::snprintf(Hex, sizeof Hex, "0x%02X", Attributes);
    std::string Out = std::string(Hex) + " [";
    bool First = true;
    for (unsigned I = 0; I < 8; ++I)
        if (Attributes & (1u << I)) {
            if (!First) Out += ",";
            Out += Names[I];
            First = false;
        }
    return Out + "]";
}

}  // namespace Host
