/*
 * Provides a component class with published properties of several types, a subclass that adds
 * none, and a designer that keeps a record of what editors report. Editors find the fields through
 * the class tables and write to them, then tell the designer, whose lists the tests read
 * afterwards. Event handlers are stood for by names, each known by the address of its string.
 */
#pragma once
// Small component classes and a recording designer for the editor tests.

#include <string>
#include <vector>

#include "platform/designer/DsgnIntf.h"
#include "platform/rtl/Component.h"

namespace DesignerTest {

inline constexpr System::TTypeInfo TypeInfo_TNotify{System::TTypeKind::Method, "TNotifyEvent"};

class TGadget : public Classes::TComponent {
public:
    using TComponent::TComponent;
    static const System::TMetaClass& StaticClass() {
        // Built at the first call and kept for the whole run, so each call returns the same object
        // and classes can be compared by address.
        static const System::TMetaClass Info(
            "TGadget", &TComponent::StaticClass(), &System::ComponentFactory<TGadget>,
            {
                System::Published<&TGadget::FCaption, &TGadget::FCaption>("Caption", "FCaption", "FCaption"),
                System::Published<&TGadget::FPath, &TGadget::FPath>("Path", "FPath", "FPath"),
                System::Published<&TGadget::FCount, &TGadget::FCount>("Count", "FCount", "FCount"),
                System::Published<&TGadget::FActive, &TGadget::FActive>("Active", "FActive", "FActive", nullptr, 0),
                System::Published<&TGadget::FOnChange, &TGadget::FOnChange>("OnChange", "FOnChange", "FOnChange",
                                                                          &TypeInfo_TNotify),
            });
        return Info;
    }
    const System::TMetaClass& ClassType() const override { return StaticClass(); }

    std::string FCaption, FPath;
    int32_t FCount = 0;
    bool FActive = false;
    System::TMethodPointer<System::TObject*> FOnChange;
};

// Has the same properties as its parent, so a difference in the editor chosen can come only from
// the class.
class TSpecialGadget : public TGadget {
public:
    using TGadget::TGadget;
    static const System::TMetaClass& StaticClass() {
        static const System::TMetaClass Info("TSpecialGadget", &TGadget::StaticClass(),
                                             &System::ComponentFactory<TSpecialGadget>);
        return Info;
    }
    const System::TMetaClass& ClassType() const override { return StaticClass(); }
};

// Records what editors tell the host; handlers are names in a list.
class TRecordingDesigner : public DsgnIntf::IFormDesigner {
public:
    TRecordingDesigner() { Handlers.reserve(64); }  // handlers are identified by address
    void Modified(const DsgnIntf::TPropertyEditor& Editor) override { ModifiedBy.push_back(Editor.GetPropInfo().Name); }
    System::TMethod CreateMethod(const std::string& Name, const System::TTypeInfo&) override {
        // Asking again for a known name returns the same address, so the two methods compare
        // equal.
        for (std::string& H : Handlers)
            if (H == Name) return {&Stub, &H};
        // A 65th name would make the vector reallocate, and the addresses already handed out would
        // match nothing.
        Handlers.push_back(Name);
        return {&Stub, &Handlers.back()};
    }
    std::string GetMethodName(const System::TMethod& M) override {
        for (std::string& H : Handlers)
            if (M.Data == &H) return H;
        // An unassigned event matches no entry and gets an empty name.
        return "";
    }
    static void Stub() {}

    std::vector<std::string_view> ModifiedBy;
    std::vector<std::string> Handlers;
};

}  // namespace DesignerTest
