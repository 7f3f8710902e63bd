/*
 * Tests how property editors turn text into component fields, and how the registry picks an editor
 * class for a property. Most tests take a property from TGadget's table, create an editor on one
 * or two gadgets with a recording designer, and then compare the fields with what the designer was
 * told. The registry is shared by the whole process, so tests that add bindings remove them again
 * at their end.
 */
#include <gtest/gtest.h>

#include "platform/designer/DsgnIntf.h"
#include "tests/designer/Fixtures.h"

namespace {

using namespace DsgnIntf;
using DesignerTest::TGadget;
using DesignerTest::TRecordingDesigner;
using DesignerTest::TSpecialGadget;

// Dereferences the result at once, so Name must be a property that TGadget publishes or inherits.
// The reference stays good because the class table is static.
const System::TPropInfo& Prop(std::string_view Name) { return *TGadget::StaticClass().FindProperty(Name); }

TEST(PropertyAttributes, BitPositions) {
    EXPECT_EQ(AttributeSet(paValueList), 0x01u);
    EXPECT_EQ(AttributeSet(paSubProperties), 0x02u);
    EXPECT_EQ(AttributeSet(paDialog), 0x04u);
    EXPECT_EQ(AttributeSet(paMultiSelect), 0x08u);
    EXPECT_EQ(AttributeSet(paAutoUpdate), 0x10u);
    EXPECT_EQ(AttributeSet(paSortList), 0x20u);
    EXPECT_EQ(AttributeSet(paReadOnly), 0x40u);
    EXPECT_EQ(AttributeSet(paRevertable), 0x80u);
    // A set is the OR of its members' bits: 0x04 for paDialog and 0x80 for paRevertable give 0x84.
    EXPECT_EQ(AttributeSet(paDialog, paRevertable), 0x84u);
}

// With several components selected, the editor shows the first one's value, and AllEqual tells
// whether the others agree. A write goes to both gadgets but counts as one modification.
TEST(StringProperty, ReadsTheFirstWritesEveryComponentAndTellsTheDesignerOnce) {
    TGadget A(nullptr), B(nullptr);
    A.FCaption = "one";
    B.FCaption = "two";
    TRecordingDesigner D;
    auto E = TStringProperty::StaticClass().Create(&D, {&A, &B}, Prop("Caption"));
    EXPECT_EQ(E->ClassName(), "TStringProperty");
    EXPECT_EQ(E->GetName(), "Caption");
    EXPECT_EQ(E->GetValue(), "one");
    EXPECT_FALSE(E->AllEqual());
    EXPECT_EQ(E->GetAttributes(), AttributeSet(paMultiSelect, paRevertable));
    // Creating the editor and reading from it must not mark the form as changed.
    EXPECT_TRUE(D.ModifiedBy.empty());
    E->SetValue("both");
    EXPECT_EQ(A.FCaption, "both");
    EXPECT_EQ(B.FCaption, "both");
    EXPECT_TRUE(E->AllEqual());
    EXPECT_EQ(D.ModifiedBy, (std::vector<std::string_view>{"Caption"}));
}

TEST(OrdinalEditors, ParseTheirTextAndRejectBadTextWithoutWriting) {
    TGadget G(nullptr);
    TRecordingDesigner D;
    // The editor class is chosen from the property's type: an integer field gets TIntegerProperty
    // and a boolean one TBoolProperty.
    auto Count = GetEditorClass(Prop("Count"), G.ClassType()).Create(&D, {&G}, Prop("Count"));
    auto Active = GetEditorClass(Prop("Active"), G.ClassType()).Create(&D, {&G}, Prop("Active"));
    EXPECT_EQ(Count->ClassName(), "TIntegerProperty");
    EXPECT_EQ(Active->ClassName(), "TBoolProperty");
    Count->SetValue("-42");
    EXPECT_EQ(G.FCount, -42);
    EXPECT_EQ(Count->GetValue(), "-42");
    // Empty text, trailing letters, no digits, and a number too large for the 32-bit field. Each
    // must throw before anything is written, so the -42 is still there afterwards.
    for (const char* Bad : {"", "12x", "x", "99999999999"}) EXPECT_THROW(Count->SetValue(Bad), EPropertyError) << Bad;
    EXPECT_EQ(G.FCount, -42);
    Active->SetValue("true");
    EXPECT_TRUE(G.FActive);
    // Input is accepted in lower case, but the value is always shown with a capital.
    EXPECT_EQ(Active->GetValue(), "True");
    EXPECT_THROW(Active->SetValue("yes"), EPropertyError);
    // One entry for -42 and one for true; the five rejected texts left none.
    EXPECT_EQ(D.ModifiedBy.size(), 2u);
    // Edit steps through the value list.
    Active->Edit();
    EXPECT_FALSE(G.FActive);
    Active->Edit();
    EXPECT_TRUE(G.FActive);
}

TEST(MethodProperty, NamesHandlersThroughTheDesigner) {
    TGadget A(nullptr), B(nullptr);
    TRecordingDesigner D;
    auto E = GetEditorClass(Prop("OnChange"), A.ClassType()).Create(&D, {&A, &B}, Prop("OnChange"));
    EXPECT_EQ(E->ClassName(), "TMethodProperty");
    EXPECT_EQ(E->GetValue(), "");
    E->SetValue("GadgetChange");
    EXPECT_TRUE(A.FOnChange.Assigned());
    // Both gadgets get the same handler, since the designer gives one address for one name.
    EXPECT_EQ(A.FOnChange, B.FOnChange);
    EXPECT_EQ(E->GetValue(), "GadgetChange");
    EXPECT_THROW(E->SetValue("not a name"), EPropertyError);
    // Empty text is valid here, unlike for the integer editor: it takes the handler off the event.
    E->SetValue("");
    EXPECT_FALSE(A.FOnChange.Assigned());
}

// Pins the order of precedence: the more derived class comes first, and a matching name decides
// between bindings of the same class. A null class or an empty name in a binding matches anything.
TEST(EditorRegistry, TheMostSpecificBindingWins) {
    // Static, so that the bindings never point at a class object that has gone. The five share one
    // factory and differ only in name, which is how the cases tell which binding won.
    static const TPropertyEditorClass AnyString("TAnyString", &TStringProperty::StaticClass(),
                                                &EditorFactory<TStringProperty>);
    static const TPropertyEditorClass GadgetString("TGadgetString", &TStringProperty::StaticClass(),
                                                   &EditorFactory<TStringProperty>);
    static const TPropertyEditorClass GadgetPath("TGadgetPath", &TStringProperty::StaticClass(),
                                                 &EditorFactory<TStringProperty>);
    static const TPropertyEditorClass AnyPath("TAnyPath", &TStringProperty::StaticClass(),
                                              &EditorFactory<TStringProperty>);
    static const TPropertyEditorClass SpecialString("TSpecialString", &TStringProperty::StaticClass(),
                                                    &EditorFactory<TStringProperty>);
    auto Name = [](std::string_view P, const System::TMetaClass& C) {
        return std::string(GetEditorClass(Prop(P), C).ClassName());
    };
    const System::TMetaClass& Gadget = TGadget::StaticClass();
    const System::TMetaClass& Special = TSpecialGadget::StaticClass();
    const System::TMetaClass& Plain = Classes::TComponent::StaticClass();
    // Before any binding is added, a string property gets the editor for its type.
    EXPECT_EQ(Name("Path", Gadget), "TStringProperty");

    RegisterPropertyEditor(&System::TypeInfo_String, nullptr, "", AnyString);
    RegisterPropertyEditor(&System::TypeInfo_String, nullptr, "Path", AnyPath);
    // Lower case on purpose: the property is called Path, and the match must ignore case.
    RegisterPropertyEditor(&System::TypeInfo_String, &Gadget, "path", GadgetPath);
    RegisterPropertyEditor(&System::TypeInfo_String, &Gadget, "", GadgetString);
    RegisterPropertyEditor(&System::TypeInfo_String, &Special, "", SpecialString);
    struct TCase {
        const char* Prop;
        const System::TMetaClass* Class;
        const char* Editor;
    } Cases[] = {
        {"Path", &Gadget, "TGadgetPath"},         // class and name
        {"Caption", &Gadget, "TGadgetString"},    // a binding by name covers only that property
        {"Path", &Special, "TSpecialString"},     // the more derived class wins over the name
        {"Caption", &Special, "TSpecialString"},
        {"Path", &Plain, "TAnyPath"},             // class bindings do not reach other classes
        {"Caption", &Plain, "TAnyString"},
        {"Name", &Gadget, "TGadgetString"},       // a derived class's binding beats the base's Name
        {"Count", &Gadget, "TIntegerProperty"},   // other types are untouched
    };
    for (const TCase& C : Cases) EXPECT_EQ(Name(C.Prop, *C.Class), C.Editor) << C.Prop << " of " << C.Class->ClassName();

    // Removes exactly the five classes added above, recognised by address, and returns how many
    // bindings went. The lookups after it must give the built-in editors again.
    int Removed = UnregisterPropertyEditors([](const TEditorBinding& B) {
        for (auto* E : {&AnyString, &GadgetString, &GadgetPath, &AnyPath, &SpecialString})
            if (B.EditorClass == E) return true;
        return false;
    });
    EXPECT_EQ(Removed, 5);
    EXPECT_EQ(Name("Path", Special), "TStringProperty");
    EXPECT_EQ(Name("Name", Gadget), "TComponentNameProperty");
}

TEST(EditorRegistry, LaterEqualBindingWins) {
    static const TPropertyEditorClass First("TFirst", &TStringProperty::StaticClass(), &EditorFactory<TStringProperty>);
    static const TPropertyEditorClass Second("TSecond", &TStringProperty::StaticClass(), &EditorFactory<TStringProperty>);
    RegisterPropertyEditor(&System::TypeInfo_String, &TGadget::StaticClass(), "Caption", First);
    // Same type, class and name as the line before, so only the order of registration can decide.
    // The newer one wins, which lets a later registration replace an earlier one.
    RegisterPropertyEditor(&System::TypeInfo_String, &TGadget::StaticClass(), "Caption", Second);
    EXPECT_EQ(GetEditorClass(Prop("Caption"), TGadget::StaticClass()).ClassName(), "TSecond");
    UnregisterPropertyEditors([](const TEditorBinding& B) { return B.EditorClass == &First || B.EditorClass == &Second; });
}

TEST(ComponentNameProperty, IsNotOfferedForSeveralComponents) {
    TGadget G(nullptr);
    const System::TPropInfo& NameProp = *G.ClassType().FindProperty("Name");
    // Created without a designer, so setting the name below also shows that an editor works when
    // there is none to notify.
    auto E = GetEditorClass(NameProp, G.ClassType()).Create(nullptr, {&G}, NameProp);
    EXPECT_EQ(E->ClassName(), "TComponentNameProperty");
    // Component names are meant to identify one component, so the editor doesn't offer itself for
    // a multiple selection.
    EXPECT_FALSE(HasAttribute(E->GetAttributes(), paMultiSelect));
    E->SetValue("Gadget1");
    EXPECT_EQ(G.GetName(), "Gadget1");
}

}  // namespace
