#pragma once
// TPropertyEditor: what the property inspector uses to show and change one published property
// of the selected components. Editors read and write through the published-property table and
// tell the host's designer whenever they changed a value.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/MetaClass.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/PropInfo.h"
#include "platform/designer/PropertyAttributes.h"

namespace DsgnIntf {

class TPropertyEditor;

// The host's side of an edit: the designer of the form whose components are being edited.
class IFormDesigner {
public:
    virtual ~IFormDesigner() = default;
    // An editor has written a new value to its components (through SetValue): the form changed.
    virtual void Modified(const TPropertyEditor& Editor) = 0;
    // The event handler of the form called Name, made when it does not exist yet.
    virtual System::TMethod CreateMethod(const std::string& Name, const System::TTypeInfo& Type) = 0;
    // The name of the form's handler Method, or empty when it is not one of the form's.
    virtual std::string GetMethodName(const System::TMethod& Method) = 0;
};

using TGetStrProc = std::function<void(const std::string& Value)>;
using TGetPropEditProc = std::function<void(std::unique_ptr<TPropertyEditor> Editor)>;

// A property editor class: its name and parent (as a class reference) and how to make one.
class TPropertyEditorClass {
public:
    using TFactory = std::unique_ptr<TPropertyEditor> (*)(IFormDesigner* Designer,
                                                           std::vector<Classes::TPersistent*> Components,
                                                           const System::TPropInfo& Prop);

    TPropertyEditorClass(std::string_view Name, const TPropertyEditorClass* Parent, TFactory Factory);

    std::string_view ClassName() const { return FMeta.ClassName(); }
    const TPropertyEditorClass* ClassParent() const { return FParent; }
    bool InheritsFrom(const TPropertyEditorClass& Other) const;
    // The class as the object model sees it (what an editor's ClassType returns).
    const System::TMetaClass& MetaClass() const { return FMeta; }

    // An editor of this class for Prop of Components (all of which publish Prop).
    std::unique_ptr<TPropertyEditor> Create(IFormDesigner* Designer, std::vector<Classes::TPersistent*> Components,
                                            const System::TPropInfo& Prop) const;

private:
    System::TMetaClass FMeta;
    const TPropertyEditorClass* FParent;
    TFactory FFactory;
};

// The factory of an editor class whose constructor is the base editor's.
template <class T>
std::unique_ptr<TPropertyEditor> EditorFactory(IFormDesigner* Designer, std::vector<Classes::TPersistent*> Components,
                                               const System::TPropInfo& Prop) {
    return std::make_unique<T>(Designer, std::move(Components), Prop);
}

class TPropertyEditor : public System::TObject {
public:
    // Edits Prop of Components (at least one); Designer may be null when no host listens.
    TPropertyEditor(IFormDesigner* Designer, std::vector<Classes::TPersistent*> Components,
                    const System::TPropInfo& Prop);
    ~TPropertyEditor() override;

    static const TPropertyEditorClass& StaticClass();
    // The editor class it was made as (through TPropertyEditorClass::Create).
    const System::TMetaClass& ClassType() const override;

    // The editor's operations, in their fixed slot order.
    // The inspector selected the property.
    virtual void Activate();
    // True when every component holds the same value (the base knows only for one component).
    virtual bool AllEqual();
    // The inspector's "edit" gesture: the base steps a value list to its next value.
    virtual void Edit();
    // How the inspector offers the property: multi-select and revertable for the base.
    virtual TPropertyAttributes GetAttributes();
    // The longest text the inspector lets the user type.
    virtual int GetEditLimit();
    // The property's name.
    virtual std::string GetName();
    // Editors of the sub-properties; the base has none.
    virtual void GetProperties(const TGetPropEditProc& Proc);
    // The value as text; the base cannot show one.
    virtual std::string GetValue();
    // The values of a value list; the base has none.
    virtual void GetValues(const TGetStrProc& Proc);
    // Called once after the editor was made, before anything else.
    virtual void Initialize();
    // Writes a value given as text; the base ignores it.
    virtual void SetValue(const std::string& Value);

    IFormDesigner* Designer() const { return FDesigner; }
    int PropCount() const { return static_cast<int>(FComponents.size()); }
    Classes::TPersistent* GetComponent(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
    const System::TPropInfo& GetPropInfo() const { return *FProp; }
    const System::TTypeInfo& GetPropType() const { return *FProp->PropType; }

protected:
    // Reading reads the first component (or the one at Index); writing writes every component,
    // then tells the designer the form was modified.
    System::TPropValue GetPropValueAt(int Index) const;
    void SetPropValue(const System::TPropValue& Value);
    std::string GetStrValue() const { return GetStrValueAt(0); }
    std::string GetStrValueAt(int Index) const;
    void SetStrValue(const std::string& Value) { SetPropValue(Value); }
    int32_t GetOrdValue() const { return GetOrdValueAt(0); }
    int32_t GetOrdValueAt(int Index) const;
    void SetOrdValue(int32_t Value);
    System::TMethod GetMethodValue() const { return GetMethodValueAt(0); }
    System::TMethod GetMethodValueAt(int Index) const;
    void SetMethodValue(const System::TMethod& Value) { SetPropValue(Value); }

private:
    friend class TPropertyEditorClass;
    IFormDesigner* FDesigner;
    std::vector<Classes::TPersistent*> FComponents;
    const System::TPropInfo* FProp;
    const TPropertyEditorClass* FClass = nullptr;
};

}  // namespace DsgnIntf
