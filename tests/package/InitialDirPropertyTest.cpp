// TInitialDirProperty from the loaded module, editing a TDowser in this process: the picker it
// opens is driven with real input on the test's own X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/designer/EditorRegistry.h"
#include "platform/host/PackageLoader.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/FileCtrl.h"
#include "platform/vcl/Forms.h"
#include "tests/package/Shell.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Xvfb.h"

namespace {

using TestSupport::OnMainThread;

// Opens the directory picker through the property editor of the loaded package, answers it with
// keys and clicks, and checks the property, the number of Modified calls and the application's
// component count. Edit holds the main thread until the dialog closes, so EditWith runs each
// test's script on a helper thread, which reaches the dialog's objects only through OnMainThread.
// TDesigner plays the host: it counts the notifications and can refuse one by throwing. The
// results are read after EditWith has joined the helper.
class TDesigner : public DsgnIntf::IFormDesigner {
public:
    bool Refuse = false;
    int ModifiedCount = 0;
    void Modified(const DsgnIntf::TPropertyEditor&) override {
        // Counted before the throw, so a refused change still counts as one call.
        ++ModifiedCount;
        if (Refuse) throw SysUtils::Exception("the host refused the value");
    }
    System::TMethod CreateMethod(const std::string&, const System::TTypeInfo&) override { return {}; }
    std::string GetMethodName(const System::TMethod&) override { return ""; }
};

// The picker Edit made: the one dialog the application owns while Edit runs.
Forms::TForm* OpenDialog() {
    // Goes by the class name, and returns null when no picker is open.
    for (int I = 0; I < Forms::Application->ComponentCount(); ++I)
        if (Forms::Application->Components(I)->ClassName() == "TSelectDirectoryDialog")
            return static_cast<Forms::TForm*>(Forms::Application->Components(I));
    return nullptr;
}

FileCtrl::TDirectoryListBox* ListOf(Forms::TForm& Dialog) {
    for (int I = 0; I < Dialog.ComponentCount(); ++I)
        if (auto* L = dynamic_cast<FileCtrl::TDirectoryListBox*>(Dialog.Components(I))) return L;
    return nullptr;
}

Buttons::TBitBtn* OkOf(Forms::TForm& Dialog) {
    // Goes by the kind, so another TBitBtn in the dialog is passed over.
    for (int I = 0; I < Dialog.ComponentCount(); ++I)
        if (auto* B = dynamic_cast<Buttons::TBitBtn*>(Dialog.Components(I)); B && B->GetKind() == Buttons::bkOK) return B;
    return nullptr;
}

class InitialDirPropertyTest : public testing::Test {
protected:
    // Loading comes first because it registers TDowser, which the next member looks up. Members
    // are destroyed in reverse, so the component is gone before the module holding its code is
    // unloaded. Keep this order.
    std::unique_ptr<Host::TPackage> Package = Host::LoadPackage(PACKAGE_FILE);
    const System::TMetaClass& Dowser = Classes::FindClass("TDowser");
    const System::TPropInfo& Prop = *Dowser.FindProperty("InitialDir");
    std::unique_ptr<Classes::TComponent> Component{Dowser.Create(nullptr)};
    PackageTest::TTempDir Tree{"initialdir"};
    TDesigner Designer;
    // Taken before any Edit; an equal count afterwards means the dialog was freed.
    int OwnedBefore = Forms::Application->ComponentCount();

    void SetUp() override {
        std::filesystem::create_directories(Tree.Path / "inner");
        Prop.Set(*Component, Tree.Path.string());
    }
    std::string Value() const { return std::get<std::string>(Prop.Get(*Component)); }

    // Runs the editor's Edit here while Script answers the dialog from a helper thread; if the
    // dialog is still up long after the script, Escape closes it so the test cannot hang.
    void EditWith(const std::function<void(unsigned long Window)>& Script) {
        auto Editor = DsgnIntf::GetEditorClass(Prop, Dowser).Create(&Designer, {Component.get()}, Prop);
        ASSERT_EQ(Editor->ClassName(), "TInitialDirProperty");
        std::atomic<bool> Returned{false};
        std::thread Helper([&] {
            try {
                const unsigned long Window = TestSupport::WaitForWindow("Select Directory");
                if (!Window) throw std::runtime_error("the picker did not appear");
                OnMainThread([] {});
                EXPECT_EQ(OnMainThread([] { return OpenDialog() ? OpenDialog()->Owner() : nullptr; }), Forms::Application);
                Script(Window);
            } catch (const std::exception& E) {
                ADD_FAILURE() << "script: " << E.what();
            }
            for (int I = 0; I < 1000 && !Returned; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // A script that failed may leave the picker open, and unfocused under load: its modal
            // loop services the main-thread queue, so it is ended from there, and the test fails
            // instead of waiting for ever.
            if (!Returned) try {
                OnMainThread([] {
                    if (Forms::TForm* Dialog = OpenDialog()) Dialog->SetModalResult(Controls::mrCancel);
                });
            } catch (const std::exception& E) {
                ADD_FAILURE() << "the picker could not be closed: " << E.what();
            }
        });
        struct TJoin {
            std::atomic<bool>& Returned;
            std::thread& Helper;
            ~TJoin() {
                Returned = true;
                Helper.join();
            }
        } Join{Returned, Helper};
        Editor->Edit();
    }
};

TEST_F(InitialDirPropertyTest, OkAfterOpeningASubdirectoryWritesItThroughTheHost) {
    EditWith([&](unsigned long) {
        // Opening the entry is the list's business (its own tests click it); here the list opens
        // "inner" as a double click would, and OK is clicked for real.
        OnMainThread([&] {
            FileCtrl::TDirectoryListBox* List = ListOf(*OpenDialog());
            const std::vector<std::string>& Items = List->Items();
            // Turns the position of "inner" in the list into the index OpenItem takes.
            List->OpenItem(static_cast<int>(std::find(Items.begin(), Items.end(), "inner") - Items.begin()));
        });
        const TestSupport::TScreenPoint Ok = OnMainThread([] { return TestSupport::ScreenCenter(*OkOf(*OpenDialog())); });
        TestSupport::Click(Ok.X, Ok.Y);
    });
    EXPECT_EQ(Value(), (Tree.Path / "inner").string());
    // One OK must give exactly one notification, although the list had changed directory before
    // it.
    EXPECT_EQ(Designer.ModifiedCount, 1);
    EXPECT_EQ(Forms::Application->ComponentCount(), OwnedBefore) << "the dialog was not freed";
}

TEST_F(InitialDirPropertyTest, CancelCallsNoSetValue) {
    // The starting directory was set by SetUp without the designer, so the count expected after
    // Escape is 0.
    EditWith([](unsigned long Window) { TestSupport::PressKeys(Window, "Escape"); });
    EXPECT_EQ(Value(), Tree.Path.string());
    EXPECT_EQ(Designer.ModifiedCount, 0);
    EXPECT_EQ(Forms::Application->ComponentCount(), OwnedBefore);
}

TEST_F(InitialDirPropertyTest, TheDialogIsFreedWhenTheHostThrows) {
    Designer.Refuse = true;
    try {
        // Return accepts the directory already shown. The host then throws inside Edit, and the
        // exception has to pass through TJoin to reach this test.
        EditWith([](unsigned long Window) { TestSupport::PressKeys(Window, "Return"); });
        ADD_FAILURE() << "Edit returned";
    } catch (const SysUtils::Exception& E) {
        EXPECT_STREQ(E.what(), "the host refused the value");
    }
    // Proves that the exception came from the designer's refusal after the dialog was accepted.
    EXPECT_EQ(Designer.ModifiedCount, 1);
    EXPECT_EQ(Forms::Application->ComponentCount(), OwnedBefore) << "the dialog leaked";
}

}  // namespace
