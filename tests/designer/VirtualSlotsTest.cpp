// The editors' operations sit in fixed slots that descendants override selectively; this reads
// the Itanium ABI's pointers to virtual members and the objects' vtables.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/designer/DsgnIntf.h"
#include "tests/designer/Fixtures.h"
#include "tests/support/VirtualSlot.h"

namespace {

using DsgnIntf::TPropertyEditor;

using TestSupport::VirtualSlot;

// The order here is the contract: the tests expect these slots to be consecutive, and the Names
// array below pairs with this list by index. An operation added or moved here must change in both
// places.
std::vector<std::ptrdiff_t> OperationSlots() {
    return {VirtualSlot(&TPropertyEditor::Activate),   VirtualSlot(&TPropertyEditor::AllEqual),
            VirtualSlot(&TPropertyEditor::Edit),       VirtualSlot(&TPropertyEditor::GetAttributes),
            VirtualSlot(&TPropertyEditor::GetEditLimit), VirtualSlot(&TPropertyEditor::GetName),
            VirtualSlot(&TPropertyEditor::GetProperties), VirtualSlot(&TPropertyEditor::GetValue),
            VirtualSlot(&TPropertyEditor::GetValues),  VirtualSlot(&TPropertyEditor::Initialize),
            VirtualSlot(&TPropertyEditor::SetValue)};
}

// Reads the object's first word, which the Itanium ABI makes the vtable pointer when the class is
// polymorphic without virtual bases. Entry 0 is the first virtual function, so a slot number
// indexes the result directly.
void* const* VTable(const void* Object) { return *static_cast<void* const* const*>(Object); }

TEST(PropertyEditorSlots, TheElevenOperationsFollowTheObjectsOwnInOrder) {
    std::vector<std::ptrdiff_t> Slots = OperationSlots();
    // The object's own virtuals (destructor pair, ClassType) come first.
    EXPECT_EQ(Slots.front(), VirtualSlot(&System::TObject::ClassType) + 1);
    // With the destructor pair in 0 and 1 and ClassType in 2, Activate is 3 and SetValue 13; a
    // virtual inserted between two operations breaks the chain at its index.
    for (size_t I = 1; I < Slots.size(); ++I) EXPECT_EQ(Slots[I], Slots[I - 1] + 1) << "operation " << I;
}

TEST(PropertyEditorSlots, TheStringEditorOverridesExactlyItsFour) {
    DesignerTest::TGadget G(nullptr);
    const System::TPropInfo& Caption = *G.ClassType().FindProperty("Caption");
    auto Base = TPropertyEditor::StaticClass().Create(nullptr, {&G}, Caption);
    auto Str = DsgnIntf::TStringProperty::StaticClass().Create(nullptr, {&G}, Caption);
    const char* Names[] = {"Activate", "AllEqual", "Edit", "GetAttributes", "GetEditLimit", "GetName",
                           "GetProperties", "GetValue", "GetValues", "Initialize", "SetValue"};
    std::vector<std::string> Own;
    std::vector<std::ptrdiff_t> Slots = OperationSlots();
    // An inherited function has the same address in both vtables, so a differing entry means an
    // override.
    for (size_t I = 0; I < Slots.size(); ++I)
        if (VTable(Str.get())[Slots[I]] != VTable(Base.get())[Slots[I]]) Own.push_back(Names[I]);
    EXPECT_EQ(Own, (std::vector<std::string>{"AllEqual", "GetEditLimit", "GetValue", "SetValue"}));
}

}  // namespace
