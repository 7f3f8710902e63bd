// The real built module, loaded with the package loader into this process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <regex>

#include "design/InitialDirProperty.h"
#include "platform/designer/EditorRegistry.h"
#include "platform/designer/StringProperty.h"
#include "platform/host/Bitmap.h"
#include "platform/host/PackageLoader.h"
#include "platform/host/Palette.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/ModuleList.h"
#include "platform/rtl/UnitEntry.h"
#include "tests/package/Shell.h"
#include "tests/support/VirtualSlot.h"

namespace {

using namespace Host;

// Loads the built package into the test process and checks what it declares about itself, its unit
// table, what it registers, and that unloading takes this out again. The class, editor, module and
// unit lists belong to the process and not to the fixture, so each test relies on the package
// being unloaded when the one before it ended. Members are destroyed in reverse order, so the
// package goes while the palette still exists. Constants such as sizes and slots are compared with
// the platform's own classes linked into the test.
class DowserPackageTest : public testing::Test {
protected:
    // The palette is there before the package, as in the host, so it sees Register.
    TPalette Palette;
    std::unique_ptr<TPackage> Package = LoadPackage(PACKAGE_FILE);
};

TEST_F(DowserPackageTest, DescribesItselfAsADesignTimePackage) {
    const TPackageInfo& I = Package->Info();
    EXPECT_EQ(I.Flags, 0x40000002u);
    EXPECT_EQ(I.Requires, (std::vector<std::string>{"VCLX30", "vcl30"}));
    EXPECT_EQ(I.Contains, (std::vector<TPackageUnit>{{"DowserPackage", ufMainUnit}, {"Dowser", 0}, {"SysInit", ufStartupUnit}}));
    EXPECT_EQ(Package->Description(), "Third Party Dowser Component");
    EXPECT_EQ(Package->ModuleDescription(), "Third Party Dowser Component");

    const std::vector<TResource> R = Package->Resources();
    std::vector<std::string> Names;
    for (const TResource& X : R) Names.push_back(X.Name);
    EXPECT_EQ(Names, (std::vector<std::string>{"DESCRIPTION", "PACKAGEINFO", "PACKAGEOPTIONS", "TDOWSER"}));
    // The result points into R, so R has to outlive each pointer taken from it.
    const TResource* Description = FindResource(R, "DESCRIPTION", rtRCData);
    ASSERT_NE(Description, nullptr);
    // UTF-16LE: 'T', 0, 'h', 0 ...
    EXPECT_EQ(Description->Data[0], 'T');
    EXPECT_EQ(Description->Data[1], 0);
    const TResource* Options = FindResource(R, "PACKAGEOPTIONS", rtRCData);
    ASSERT_NE(Options, nullptr);
    // Here the description is found as plain single-byte text, unlike in DESCRIPTION, where every
    // second byte is zero.
    EXPECT_NE(std::string(Options->Data.begin(), Options->Data.end()).find("Third Party Dowser Component"), std::string::npos);
    const TResource* Bitmap = FindResource(R, "TDOWSER", rtBitmap);
    ASSERT_NE(Bitmap, nullptr);
    // 1033 is the Windows language number for US English.
    EXPECT_EQ(Bitmap->Language, 1033u);
}

TEST_F(DowserPackageTest, ItsUnitTableEndsWithTheDowserUnit) {
    // The exported symbol is a function returning the table, so the address is cast to that type
    // and called at once.
    auto* Table = reinterpret_cast<const System::TPackageInfoTable* (*)()>(Package->GetProcAddress("@GetPackageInfoTable"))();
    ASSERT_NE(Table, nullptr);
    // ASSERT, because the next line indexes by the count: with 12 units the package's own is entry
    // 11.
    ASSERT_EQ(Table->UnitCount, 12);
    const System::TUnitEntry& Own = Table->UnitInfo[Table->UnitCount - 1];
    // The long names are the compiler's symbols for Dowser::Initialization() and
    // Dowser::Finalization(). Renaming either function or its namespace changes them, and these
    // strings with it.
    EXPECT_EQ(reinterpret_cast<void*>(Own.Initialization), Package->GetProcAddress("_ZN6Dowser14InitializationEv"));
    EXPECT_EQ(reinterpret_cast<void*>(Own.Finalization), Package->GetProcAddress("_ZN6Dowser12FinalizationEv"));
    // Equal addresses show that the module uses the System unit of this process and has not
    // brought a second copy with state of its own.
    EXPECT_EQ(reinterpret_cast<void*>(Table->UnitInfo[0].Initialization), reinterpret_cast<void*>(&System::Initialization));
    EXPECT_EQ(System::UnitInitCount("Dowser"), 1);
    // The platform's units are shared: another Initialize only counts.
    const int Forms = System::UnitInitCount("Forms");
    // Each Initialize needs its Finalize. Without the call below, the units would stay counted
    // once too often for the tests that follow.
    reinterpret_cast<void (*)()>(Package->GetProcAddress("Initialize"))();
    EXPECT_EQ(System::UnitInitCount("Forms"), Forms + 1);
    reinterpret_cast<void (*)()>(Package->GetProcAddress("Finalize"))();
    EXPECT_EQ(System::UnitInitCount("Forms"), Forms);
}

TEST_F(DowserPackageTest, RegistersTDowserAloneOnThirdPartyWithItsBitmap) {
    // ASSERT, as the entries of this page are indexed below.
    ASSERT_EQ(Palette.Pages(), std::vector<std::string>{"Third Party"});
    const std::vector<TPaletteEntry> Entries = Palette.Entries("Third Party");
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_EQ(Entries[0].Class->ClassName(), "TDowser");
    // Compares addresses: the palette and the class registry must hold the very same class object.
    EXPECT_EQ(Classes::GetClass("TDowser"), Entries[0].Class);
    auto Bmp = TPalette::Bitmap(Entries[0]);
    ASSERT_TRUE(Bmp.has_value());
    TRgbImage Image = DecodeBmp(*Bmp);
    EXPECT_EQ(Image.Width, 32);
    EXPECT_EQ(Image.Height, 32);
}

TEST_F(DowserPackageTest, InitialDirHasItsEditorAndFileMaskTheOrdinaryOne) {
    const System::TMetaClass& Dowser = Classes::FindClass("TDowser");
    const DsgnIntf::TPropertyEditorClass& InitialDir = DsgnIntf::GetEditorClass(*Dowser.FindProperty("InitialDir"), Dowser);
    EXPECT_EQ(InitialDir.ClassName(), "TInitialDirProperty");
    // The parent is compared by address, so the editor must derive from the platform's
    // TStringProperty and not from a copy inside the module.
    EXPECT_EQ(InitialDir.ClassParent(), &DsgnIntf::TStringProperty::StaticClass());
    EXPECT_EQ(DsgnIntf::GetEditorClass(*Dowser.FindProperty("FileMask"), Dowser).ClassName(), "TStringProperty");
    // The binding is by name: another component's InitialDir is not TDowser's.
    EXPECT_EQ(DsgnIntf::GetEditorClass(*Dowser.FindProperty("InitialDir"), Classes::TComponent::StaticClass()).ClassName(),
              "TStringProperty");

    // Declared before the editor so that it is destroyed after it; the editor works on this
    // component.
    std::unique_ptr<Classes::TComponent> C(Dowser.Create(nullptr));
    auto E = InitialDir.Create(nullptr, {C.get()}, *Dowser.FindProperty("InitialDir"));
    // 0x84 is 0x80 paRevertable plus 0x04 paDialog. paMultiSelect is absent, so the property is
    // not offered for several components.
    EXPECT_EQ(E->GetAttributes(), 0x84u);
    // The editor was created with a null designer, and setting a value must work without one. The
    // result is then read both through the editor and directly from the component.
    E->SetValue("/tmp");
    EXPECT_EQ(E->GetValue(), "/tmp");
    EXPECT_EQ(std::get<std::string>(Dowser.FindProperty("InitialDir")->Get(*C)), "/tmp");
}

using TestSupport::VirtualSlot;

TEST_F(DowserPackageTest, TheInitialDirEditorOverridesOnlyEditAndGetAttributes) {
    static_assert(sizeof(Dowser::TInitialDirProperty) == sizeof(DsgnIntf::TStringProperty), "it adds no fields");
    using DsgnIntf::TPropertyEditor;
    const System::TMetaClass& Dowser = Classes::FindClass("TDowser");
    const System::TPropInfo& Prop = *Dowser.FindProperty("InitialDir");
    std::unique_ptr<Classes::TComponent> C(Dowser.Create(nullptr));
    // Both editors get the same component and property, so only their classes can account for a
    // difference between the tables.
    auto Own = DsgnIntf::GetEditorClass(Prop, Dowser).Create(nullptr, {C.get()}, Prop);
    auto Plain = DsgnIntf::TStringProperty::StaticClass().Create(nullptr, {C.get()}, Prop);
    // Reads the first word of the object, which in the C++ ABI used on Linux is the pointer to its
    // table of virtual functions. This holds only while the polymorphic base stands at the start
    // of the object.
    auto VTable = [](const void* Object) { return *static_cast<void* const* const*>(Object); };
    // Slot numbers come from the base class's member pointers, so they follow a reordering of its
    // methods. A new virtual method has to be added here to be checked.
    const std::pair<const char*, std::ptrdiff_t> Slots[] = {
        {"Activate", VirtualSlot(&TPropertyEditor::Activate)},       {"AllEqual", VirtualSlot(&TPropertyEditor::AllEqual)},
        {"Edit", VirtualSlot(&TPropertyEditor::Edit)},               {"GetAttributes", VirtualSlot(&TPropertyEditor::GetAttributes)},
        {"GetEditLimit", VirtualSlot(&TPropertyEditor::GetEditLimit)}, {"GetName", VirtualSlot(&TPropertyEditor::GetName)},
        {"GetProperties", VirtualSlot(&TPropertyEditor::GetProperties)}, {"GetValue", VirtualSlot(&TPropertyEditor::GetValue)},
        {"GetValues", VirtualSlot(&TPropertyEditor::GetValues)},     {"Initialize", VirtualSlot(&TPropertyEditor::Initialize)},
        {"SetValue", VirtualSlot(&TPropertyEditor::SetValue)},
    };
    std::vector<std::string> Overridden;
    // A method that is not overridden has the same address in both tables; a different one means
    // the editor has its own. Names are collected in the order of Slots.
    for (const auto& [Name, S] : Slots)
        if (VTable(Own.get())[S] != VTable(Plain.get())[S]) Overridden.push_back(Name);
    EXPECT_EQ(Overridden, (std::vector<std::string>{"Edit", "GetAttributes"}));
}

TEST_F(DowserPackageTest, UnloadingTakesOutWhatItRegistered) {
    // Saved before the reset, since the package object cannot be asked afterwards. The address
    // then serves only as a key and is not followed.
    const void* Instance = Package->Instance();
    // Proves that the module was listed, so its absence below comes from the unloading.
    ASSERT_TRUE(System::FindModule(Instance).has_value());
    Package.reset();
    EXPECT_FALSE(System::FindModule(Instance).has_value());
    EXPECT_EQ(Classes::GetClass("TDowser"), nullptr);
    // While the package is loaded this count is 1; afterwards -1 is expected, not 0.
    EXPECT_EQ(System::UnitInitCount("Dowser"), -1);
    for (const DsgnIntf::TEditorBinding& B : DsgnIntf::RegisteredPropertyEditors()) EXPECT_NE(B.PropertyName, "InitialDir");
}

TEST(DowserPackageBitmap, IsA32x32FourBitUncompressedBmpWithTheStandardPalette) {
    PackageTest::TTempDir Dir("bitmap");
    std::vector<uint8_t> Bmp;
    {
        auto P = LoadPackage(PACKAGE_FILE);
        const std::vector<TResource> R = P->Resources();
        // Copies the bytes out, so they remain after the block has released the resources and
        // unloaded the package.
        Bmp = FindResource(R, "TDOWSER", rtBitmap)->Data;
    }
    // The height follows the 14-byte file header and the first 8 bytes of the info header, at
    // offset 22, lowest byte first: 32, 0, 0, 0 gives 32. A negative number would mean rows stored
    // from the top down.
    const int32_t Height = static_cast<int32_t>(Bmp[22] | Bmp[23] << 8 | Bmp[24] << 16 | Bmp[25] << 24);
    EXPECT_EQ(Height, 32) << "positive: bottom-up";
    const std::string File = Dir / "tdowser.bmp";
    // The stream is closed at the end of this statement, so identify finds the complete file.
    std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char*>(Bmp.data()), static_cast<std::streamsize>(Bmp.size()));
    // The fields are format, width, height, bits per sample and compression, as ImageMagick sees
    // them.
    auto Short = PackageTest::Shell("identify -format '%m %w %h %z %C' " + PackageTest::Quote(File));
    ASSERT_EQ(Short.Status, 0) << Short.Err;
    EXPECT_EQ(Short.Out, "BMP3 32 32 4 None");
    auto Verbose = PackageTest::Shell("identify -verbose " + PackageTest::Quote(File));
    ASSERT_EQ(Verbose.Status, 0) << Verbose.Err;
    EXPECT_NE(Verbose.Out.find("Colormap entries: 16"), std::string::npos);
    // Cuts off all that precedes the colour map, so colour lines printed earlier are not taken for
    // its entries.
    const std::string Map = Verbose.Out.substr(Verbose.Out.find("Colormap:"));
    // Captures the index and the six hex digits of the colour; the values in parentheses are
    // skipped.
    std::regex Entry(R"(\n\s+(\d+): \([^)]*\) #([0-9A-F]{6}))");
    std::vector<std::string> Colours;
    for (auto It = std::sregex_iterator(Map.begin(), Map.end(), Entry); It != std::sregex_iterator(); ++It) {
        // Entries must count up from 0. The first match with another number is no longer part of
        // the map and ends the loop, so what is printed after it is not collected.
        if (std::stoi((*It)[1]) != static_cast<int>(Colours.size())) break;
        Colours.push_back((*It)[2]);
    }
    // The order matters as well as the colours, since each pixel stores an index into this list.
    EXPECT_EQ(Colours, (std::vector<std::string>{"000000", "800000", "008000", "808000", "000080", "800080", "008080",
                                                 "808080", "C0C0C0", "FF0000", "00FF00", "FFFF00", "0000FF", "FF00FF",
                                                 "00FFFF", "FFFFFF"}));
}

}  // namespace
