#pragma once
// The designer of one form: the form's root and the components on it, its event handlers (by
// name; a stand-in host has no code to run behind them), and the streaming of all of it to and
// from a form file. Property editors tell it when they changed something.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/designer/PropertyEditor.h"
#include "platform/host/FileReplace.h"
#include "platform/host/FormFile.h"
#include "platform/rtl/Component.h"

namespace Host {

// Where a component sits on the design surface: the top-left corner of its picture, in pixels
// from the form's client area. A form file keeps it as Left and Top of a component whose class
// publishes no properties of those names (a non-visual component).
struct TDesignPosition {
    int32_t Left = 0;
    int32_t Top = 0;
    bool operator==(const TDesignPosition&) const = default;
};

class TFormDesigner : public DsgnIntf::IFormDesigner {
public:
    // An empty form whose root is RootName of class RootClass.
    TFormDesigner(const std::string& RootName, const std::string& RootClass);
    ~TFormDesigner() override;

    // A form read from a file: its components are created through the class registry (so their
    // packages must be loaded) and their stored properties set. Throws EFormError naming the line.
    // The form remembers the file as it read it, line ends included, for Save.
    static std::unique_ptr<TFormDesigner> Open(const std::string& Path);
    // Builds a form from a parsed tree; FileName labels the messages.
    static std::unique_ptr<TFormDesigner> Load(const TFormObject& Tree, const std::string& FileName);
    // The same form built anew from Tree (a step of the designer's undo history): it stands for
    // the file this one stands for, so Save keeps its line ends and still checks it is as read.
    std::unique_ptr<TFormDesigner> Rebuilt(const TFormObject& Tree, const std::string& FileName) const;

    // The form as a tree: every stored property whose value is not its default.
    TFormObject Store() const;
    // Writes the form to Path without ever losing the old file, through links, keeping its mode
    // and owner, and refusing a file the user may not write (see ReplaceFile). When the form was
    // read from that file or last saved there, the file must still be what was read or written
    // then (and when it is to be a new file there, no file may be there): if another program
    // changed it, throws EFileChanged and writes nothing. Otherwise the file there, if any, is
    // replaced. Lines end as in the file the form was read from.
    // Throws EFormError, writing nothing, when a name breaks CheckName's rule.
    // Throws EFormError when the form cannot be stored (two components of one name).
    void Save(const std::string& Path);
    // Writes the form to Path where no file is yet; throws EFileChanged when one is there.
    void SaveNew(const std::string& Path);
    // The form is to become a new file at Path: Save there refuses, like SaveNew, a file that
    // has appeared by then.
    void ExpectNoFileAt(const std::string& Path);

    Classes::TComponent& Root() { return *FRoot; }
    const std::string& RootClassName() const { return FRootClass; }
    // A component of the form by name, or null.
    Classes::TComponent* FindComponent(const std::string& Name) const;
    // Creates a component of the registered class ClassName on the form. With no name it gets
    // the first free one of the class name without its 'T' and a number (Dowser1, Dowser2...).
    // A name CheckName refuses is refused (EComponentError).
    Classes::TComponent& AddComponent(const std::string& ClassName, const std::string& Name = "");
    // The rule every name on the form keeps, for `set`, `add` and the designer's inspector alike:
    // an identifier, not empty, no other component's in any letter case, not the form's own.
    // Throws EComponentError saying why NewName cannot name C (the form's root included; null for
    // a component still to be made); changes nothing.
    void CheckName(const std::string& NewName, const Classes::TComponent* C = nullptr) const;
    // Frees a component of the form (never the root) and forgets where it sat.
    void DeleteComponent(Classes::TComponent& C);

    // Where a component of the form sits; nothing for one never placed (made on the command line).
    std::optional<TDesignPosition> Position(const Classes::TComponent& C) const;
    void SetPosition(const Classes::TComponent& C, TDesignPosition Where);

    // True once an editor changed a value.
    bool IsModified() const { return FModifiedCount > 0; }
    int ModifiedCount() const { return FModifiedCount; }

    void Modified(const DsgnIntf::TPropertyEditor& Editor) override;
    System::TMethod CreateMethod(const std::string& Name, const System::TTypeInfo& Type) override;
    std::string GetMethodName(const System::TMethod& Method) override;

private:
    // Sets the stored properties O gives for C; throws EFormError naming the line.
    void ApplyProperties(Classes::TComponent& C, const TFormObject& O, const std::string& FileName);
    // The text Save writes; throws EFormError when a component bears the form's own name.
    std::string Text() const;

    std::unique_ptr<Classes::TComponent> FRoot;
    std::string FRootClass;
    std::deque<std::string> FHandlers;  // a handler is identified by its entry's address
    std::map<const Classes::TComponent*, TDesignPosition> FPositions;
    int FModifiedCount = 0;
    TLineEnds FLineEnds = TLineEnds::Lf;
    std::string FFile;   // the file the form was read from or last saved to (links followed)
    TFileState FState;   // that file as it was read or written then
};

// The value of P as a form file stores it, or nothing when it is not stored (no access, marked
// not stored, or equal to its default: an empty string, an unassigned event, a declared default).
bool StoredValue(const System::TPropInfo& P, const System::TObject& Instance, DsgnIntf::IFormDesigner& Designer,
                 TFormValue& Value);

}  // namespace Host
