// The directory picker on a real X server, driven with real input.
#include <gtest/gtest.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "design/SelectDirectoryDialog.h"
#include "platform/rtl/MetaClass.h"
#include "platform/vcl/Drives.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Xvfb.h"
#include "tests/support/TempTree.h"

namespace {

using Dowser::TSelectDirectoryDialog;
using TestSupport::OnMainThread;

// The dialog's controls, found among the components it owns.
struct TParts {
    // The dialog owns these controls, so the pointers hold only while it lives. One that isn't
    // found stays null, which the layout test checks for before using it.
    ExtCtrls::TPanel* Panel = nullptr;
    StdCtrls::TLabel* Label = nullptr;
    FileCtrl::TDirectoryListBox* List = nullptr;
    FileCtrl::TDriveComboBox* Drive = nullptr;
    Buttons::TBitBtn* Ok = nullptr;
    Buttons::TBitBtn* Cancel = nullptr;

    explicit TParts(TSelectDirectoryDialog& D) {
        for (int I = 0; I < D.ComponentCount(); ++I) {
            Classes::TComponent* C = D.Components(I);
            if (auto* P = dynamic_cast<ExtCtrls::TPanel*>(C)) Panel = P;
            if (auto* L = dynamic_cast<StdCtrls::TLabel*>(C)) Label = L;
            if (auto* L = dynamic_cast<FileCtrl::TDirectoryListBox*>(C)) List = L;
            if (auto* B = dynamic_cast<FileCtrl::TDriveComboBox*>(C)) Drive = B;
            // Both buttons have the same class, so the kind tells them apart: bkOK goes to Ok and
            // any other kind to Cancel.
            if (auto* B = dynamic_cast<Buttons::TBitBtn*>(C)) (B->GetKind() == Buttons::bkOK ? Ok : Cancel) = B;
        }
    }
};

std::string ScreenshotPath() { return std::string(DOWSER_SCREENSHOT_DIR) + "/select-directory.png"; }

// Runs Execute while Script acts on the shown window.
bool ExecuteWith(TSelectDirectoryDialog& Dialog, const std::function<void(unsigned long Window)>& Script) {
    bool Result = false;
    // The first function runs the dialog and hands back its modal result; the second drives the
    // open window. Scripts read controls through OnMainThread, because the toolkit is busy with
    // the modal loop on that thread. Execute's own return value is kept aside in Result.
    TestSupport::RunModal(Dialog, [&] {
        Result = Dialog.Execute();
        return Dialog.GetModalResult();
    }, [&] {
        const unsigned long Window = TestSupport::WaitForWindow("Select Directory");
        // Without a window there is nothing to click, so the script gives up here instead of
        // sending input to whatever else is on the screen.
        if (Window == 0) throw std::runtime_error("the dialog's window did not appear");
        OnMainThread([] {});  // its first events are handled: it is drawn and takes input
        Script(Window);
    });
    return Result;
}

// The label shows Dir: as it stands when it fits, else shortened in the middle to fit.
testing::AssertionResult ShowsDirectory(StdCtrls::TLabel& Label, const std::string& Caption, const std::string& Dir) {
    // The width decides which form is right: a directory that fits must be shown whole, so a
    // needless shortening fails. Caption is passed separately because callers may have read it
    // earlier, while the dialog was open.
    if (Label.TextWidth(Dir) <= Label.GetWidth()) {
        if (Caption == Dir) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "'" << Caption << "' is not '" << Dir << "'";
    }
    const size_t Dots = Caption.find("...");
    // What stands before the dots must begin Dir and what follows them must end it. For
    // /tmp/...gamma the dots are at 5, so /tmp/ is compared with the start and gamma, from
    // position 8, with the end. The shortened text must itself fit.
    if (Dots != std::string::npos && Dir.starts_with(Caption.substr(0, Dots)) && Dir.ends_with(Caption.substr(Dots + 3)) &&
        Label.TextWidth(Caption) <= Label.GetWidth())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "'" << Caption << "' is not '" << Dir << "' shortened to fit";
}

// Sends a real click to the middle of the control through the X server, so the control has to be
// on the screen, as it is inside an ExecuteWith script.
void ClickOn(Controls::TControl& C) {
    const TestSupport::TScreenPoint P = TestSupport::ScreenCenter(C);
    TestSupport::Click(P.X, P.Y);
}

class SelectDirectoryDialogTest : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: Parts reads the dialog's
    // components, so Dialog must come before it, and the directories outlast the dialog that lists
    // them. gtest makes a new fixture for each test, so no choice carries over between tests.
    TestSupport::TTempTree Tree{{"alpha", "beta/inner", "gamma"}};
    std::unique_ptr<TSelectDirectoryDialog> Dialog{new TSelectDirectoryDialog(Forms::Application)};
    TParts Parts{*Dialog};
};

// Pins the layout down to the pixel. The pickdir test clicks at fixed screen points worked out
// from the same numbers, so a change here has to be made there as well.
TEST_F(SelectDirectoryDialogTest, IsBuiltAsLaidOut) {
    EXPECT_EQ(Dialog->Owner(), Forms::Application);
    EXPECT_EQ(Dialog->GetCaption(), "Select Directory");
    EXPECT_EQ(Dialog->GetBorderStyle(), Forms::bsDialog);
    EXPECT_EQ(Dialog->GetLeft(), 200);
    EXPECT_EQ(Dialog->GetTop(), 128);
    EXPECT_EQ(Dialog->GetClientWidth(), 283);
    EXPECT_EQ(Dialog->GetClientHeight(), 179);

    // An ASSERT, because the loop below reads six components by index. The list of class names
    // fixes their order too.
    ASSERT_EQ(Dialog->ComponentCount(), 6);
    const std::vector<std::string> Created{"TPanel", "TLabel", "TDirectoryListBox", "TDriveComboBox", "TBitBtn", "TBitBtn"};
    for (int I = 0; I < 6; ++I) EXPECT_EQ(Dialog->Components(I)->ClassName(), Created[static_cast<size_t>(I)]) << I;

    struct {
        Controls::TControl* Control;
        Controls::TWinControl* Parent;
        // Left, top, right and bottom within the parent, while WindowX and WindowY count from the
        // window. The label shows the difference: its 4,4 inside the panel at 0,130 becomes 4,134.
        Controls::TRect Bounds;
        int TabOrder;  // -1: takes no focus
        int WindowX, WindowY;  // where the widget sits in the window
    } Table[] = {
        {Parts.Panel, Dialog.get(), {0, 130, 281, 150}, 4, 0, 130},
        {Parts.Label, Parts.Panel, {4, 4, 187, 17}, -1, 4, 134},
        {Parts.List, Dialog.get(), {0, 20, 281, 131}, 1, 0, 20},
        {Parts.Drive, Dialog.get(), {0, 0, 281, 19}, 0, 0, 0},
        {Parts.Ok, Dialog.get(), {127, 151, 202, 176}, 2, 127, 151},
        {Parts.Cancel, Dialog.get(), {207, 151, 282, 176}, 3, 207, 151},
    };
    for (const auto& Row : Table) {
        ASSERT_NE(Row.Control, nullptr);
        const std::string Name = Row.Control->ClassName();
        EXPECT_EQ(Row.Control->GetParent(), Row.Parent) << Name;
        EXPECT_EQ(Row.Control->BoundsRect(), Row.Bounds) << Name;
        // A control that is no TWinControl has no tab order to compare, so this check is passed
        // over for it.
        if (auto* W = dynamic_cast<Controls::TWinControl*>(Row.Control)) {
            EXPECT_EQ(W->GetTabOrder(), Row.TabOrder) << Name;
        }
        Fl_Widget* Widget = Row.Control->Widget();
        EXPECT_EQ(Widget->x(), Row.WindowX) << Name;
        EXPECT_EQ(Widget->y(), Row.WindowY) << Name;
        // The right and bottom edges lie outside the control, so the size is a plain difference:
        // OK is 202 - 127 = 75 wide and 176 - 151 = 25 high.
        EXPECT_EQ(Widget->w(), Row.Bounds.Right - Row.Bounds.Left) << Name;
        EXPECT_EQ(Widget->h(), Row.Bounds.Bottom - Row.Bounds.Top) << Name;
    }
    // The window's widgets in the order the focus visits them.
    Fl_Group* Window = Dialog->ChildGroup();
    // This is the table's tab order from 0 to 4. The label is missing because it sits inside the
    // panel, which leaves five direct children for six components.
    const std::vector<Fl_Widget*> Order{Parts.Drive->Widget(), Parts.List->Widget(), Parts.Ok->Widget(),
                                        Parts.Cancel->Widget(), Parts.Panel->Widget()};
    ASSERT_EQ(Window->children(), 5);
    for (int I = 0; I < 5; ++I) EXPECT_EQ(Window->child(I), Order[static_cast<size_t>(I)]) << I;

    EXPECT_EQ(Parts.Panel->GetBevelOuter(), ExtCtrls::bvLowered);
    EXPECT_EQ(Parts.List->GetDirLabel(), Parts.Label);
    EXPECT_EQ(Parts.Drive->GetDirList(), Parts.List);
    EXPECT_EQ(Parts.Ok->GetModalResult(), Controls::mrOk);
    EXPECT_EQ(Parts.Cancel->GetModalResult(), Controls::mrCancel);
    // Linked: the label shows the list's directory (the working directory here).
    EXPECT_TRUE(ShowsDirectory(*Parts.Label, Parts.Label->GetCaption(), Parts.List->GetDirectory()));
}

// Checks the property table that reads and writes the dialog by name. A null Get marks a property
// as write-only and a null Set as read-only, so code going through the table must test the pointer
// before calling it.
TEST_F(SelectDirectoryDialogTest, PublishesWriteOnlyInitialDirThenReadOnlySelectedDirAfterTheForm) {
    const System::TMetaClass& Class = Dialog->ClassType();
    EXPECT_EQ(Class.ClassName(), "TSelectDirectoryDialog");
    EXPECT_EQ(Class.ClassParent(), &Forms::TForm::StaticClass());
    const std::vector<const System::TPropInfo*> All = Class.PublishedProperties();
    // Stops the test before the index arithmetic below, where a size under 2 would wrap round to a
    // huge index.
    ASSERT_GE(All.size(), 2u);
    // The form's own properties come first and the dialog adds exactly two after them, so they are
    // found by counting back from the end.
    EXPECT_EQ(All.size(), Forms::TForm::StaticClass().PublishedProperties().size() + 2);
    const System::TPropInfo* Initial = All[All.size() - 2];
    const System::TPropInfo* Selected = All[All.size() - 1];
    EXPECT_EQ(Initial->Name, "InitialDir");
    EXPECT_EQ(Initial->Get, nullptr);
    ASSERT_NE(Initial->Set, nullptr);
    EXPECT_EQ(Selected->Name, "SelectedDir");
    EXPECT_EQ(Selected->Set, nullptr);
    ASSERT_NE(Selected->Get, nullptr);
    EXPECT_EQ(std::get<std::string>(Selected->Get(*Dialog)), "");

    // What the table writes is what Execute opens on; OK reports it back through the table.
    Initial->Set(*Dialog, Tree.Path("gamma"));
    EXPECT_TRUE(ExecuteWith(*Dialog, [&](unsigned long) { ClickOn(*Parts.Ok); }));
    EXPECT_EQ(std::get<std::string>(Selected->Get(*Dialog)), Tree.Path("gamma"));
}

TEST_F(SelectDirectoryDialogTest, OkWithoutMovingReturnsTheDirectoryShown) {
    Dialog->InitialDir(Tree.Root);
    TestSupport::TGeometry Geometry;
    std::string Shown;
    const bool Confirmed = ExecuteWith(*Dialog, [&](unsigned long Window) {
        Geometry = TestSupport::WindowGeometry(Window);
        // Read while the dialog is open and on the main thread, which may be changing the label at
        // the same time. The check itself waits until Execute has returned.
        Shown = OnMainThread([&] { return Parts.Label->GetCaption(); });
        std::filesystem::create_directories(DOWSER_SCREENSHOT_DIR);
        TestSupport::SaveWindowImage(Window, ScreenshotPath());
        ClickOn(*Parts.Ok);
    });
    EXPECT_TRUE(Confirmed);
    EXPECT_EQ(Dialog->SelectedDir(), Tree.Root);
    EXPECT_TRUE(ShowsDirectory(*Parts.Label, Shown, Tree.Root));
    // The window as the X server reports it has to agree with the position and client size that
    // the dialog claims in IsBuiltAsLaidOut.
    EXPECT_EQ(Geometry.X, 200);
    EXPECT_EQ(Geometry.Y, 128);
    EXPECT_EQ(Geometry.Width, 283);
    EXPECT_EQ(Geometry.Height, 179);
    EXPECT_GT(std::filesystem::file_size(ScreenshotPath()), 1000u);
}

TEST_F(SelectDirectoryDialogTest, ADoubleClickOpensASubdirectoryThatOkReturns) {
    Dialog->InitialDir(Tree.Root);
    std::string Label;
    const bool Confirmed = ExecuteWith(*Dialog, [&](unsigned long) {
        const TestSupport::TScreenPoint Beta = OnMainThread([&] {
            const std::vector<std::string>& Items = Parts.List->Items();
            // The row is looked up by name, so the test doesn't depend on how many parent
            // directories the list shows above it.
            const int Index = static_cast<int>(std::find(Items.begin(), Items.end(), "beta") - Items.begin());
            const Controls::TRect R = Parts.List->ItemRect(Index);
            // A point 40 to the right of the row's left edge and halfway down it, turned from list
            // coordinates into screen coordinates.
            return TestSupport::ScreenPoint(*Parts.List, R.Left + 40, (R.Top + R.Bottom) / 2);
        });
        // The two clicks count as one double click only when they arrive close enough together;
        // on a loaded machine the input tool can be held up between them, so a double click the
        // list did not see as one is given again.
        auto Opened = [&] { return OnMainThread([&] { return Parts.List->GetDirectory(); }) == Tree.Path("beta"); };
        // Up to three double clicks, each given 40 waits of 50 ms, about 2 seconds, to take
        // effect. Opened is asked before each new try, because once the list has moved the same
        // point may lie on another row.
        for (int Try = 0; Try < 3 && !Opened(); ++Try) {
            TestSupport::DoubleClick(Beta.X, Beta.Y);
            for (int Wait = 0; Wait < 40 && !Opened(); ++Wait) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Label = OnMainThread([&] { return Parts.Label->GetCaption(); });
        ClickOn(*Parts.Ok);
    });
    EXPECT_TRUE(Confirmed);
    EXPECT_EQ(Dialog->SelectedDir(), Tree.Path("beta"));
    EXPECT_TRUE(ShowsDirectory(*Parts.Label, Label, Tree.Path("beta"))) << "the status strip follows the list";
}

TEST_F(SelectDirectoryDialogTest, EscapeCancelAndTheCloseBoxReturnFalseAndClearTheChoice) {
    struct {
        const char* Name;
        std::function<void(unsigned long)> Act;
    } Ways[] = {
        {"Escape", [](unsigned long W) { TestSupport::PressKeys(W, "Escape"); }},
        {"Cancel", [&](unsigned long) { ClickOn(*Parts.Cancel); }},
        {"close box", [](unsigned long W) { TestSupport::SendCloseRequest(W); }},
    };
    for (const auto& Way : Ways) {
        Dialog->InitialDir(Tree.Path("alpha"));
        // Makes a real choice first. Without it SelectedDir would be empty anyway, and the check
        // after the cancelled Execute would prove nothing.
        ASSERT_TRUE(ExecuteWith(*Dialog, [&](unsigned long W) { TestSupport::PressKeys(W, "Return"); })) << "Enter is OK";
        ASSERT_EQ(Dialog->SelectedDir(), Tree.Path("alpha"));
        EXPECT_FALSE(ExecuteWith(*Dialog, Way.Act)) << Way.Name;
        EXPECT_EQ(Dialog->SelectedDir(), "") << Way.Name << ": a cancelled Execute clears the earlier choice";
    }
}

TEST_F(SelectDirectoryDialogTest, TabVisitsDriveListOkCancelInTurn) {
    Dialog->InitialDir(Tree.Root);
    std::vector<Controls::TWinControl*> Seen;
    auto Focused = [&] {
        // The list's type is written out because the four pointers have different classes, from
        // which no common type can be deduced.
        for (Controls::TWinControl* W : std::initializer_list<Controls::TWinControl*>{Parts.Drive, Parts.List, Parts.Ok, Parts.Cancel})
            if (W->Focused()) return W;
        // The cast gives both returns the same type, which the lambda needs to have its return
        // type deduced. Null means that none of the four has the focus.
        return static_cast<Controls::TWinControl*>(nullptr);
    };
    EXPECT_FALSE(ExecuteWith(*Dialog, [&](unsigned long W) {
        Seen.push_back(OnMainThread(Focused));
        // One look before the first Tab and one after each of the four gives five entries. The
        // last must be the drive box again, so the focus goes round past the panel, which has a
        // tab order but takes no focus.
        for (int I = 0; I < 4; ++I) {
            TestSupport::PressKeys(W, "Tab");
            Seen.push_back(OnMainThread(Focused));
        }
        TestSupport::PressKeys(W, "Escape");
    }));
    EXPECT_EQ(Seen, (std::vector<Controls::TWinControl*>{Parts.Drive, Parts.List, Parts.Ok, Parts.Cancel, Parts.Drive}));
}

TEST_F(SelectDirectoryDialogTest, ChoosingADriveMovesTheListToItsRoot) {
    Dialog->InitialDir(Tree.Path("beta/inner"));
    // Worked out from the tree's own path, since which drives exist depends on the machine.
    const std::string Drive = FileCtrl::DriveOf(Parts.Drive->Drives(), Tree.Root);
    const bool Confirmed = ExecuteWith(*Dialog, [&](unsigned long) {
        // The drop-down opens with the shown drive under the pointer; the second click takes it.
        ClickOn(*Parts.Drive);
        ClickOn(*Parts.Drive);
        // The empty call returns once the main thread has run it, so the drop-down's click is
        // dealt with before OK is pressed.
        OnMainThread([] {});
        ClickOn(*Parts.Ok);
    });
    EXPECT_TRUE(Confirmed);
    EXPECT_EQ(Dialog->SelectedDir(), Drive);
}

TEST_F(SelectDirectoryDialogTest, TheListDecidesWhatAnEmptyOrMissingStartShows) {
    Dialog->InitialDir("");
    EXPECT_TRUE(ExecuteWith(*Dialog, [&](unsigned long) { ClickOn(*Parts.Ok); }));
    EXPECT_EQ(Dialog->SelectedDir(), std::filesystem::current_path().string());
    // Nothing below beta exists here, so the list goes up to the nearest directory that does:
    // beta/no/such/place opens on beta.
    Dialog->InitialDir(Tree.Path("beta/no/such/place"));
    EXPECT_TRUE(ExecuteWith(*Dialog, [&](unsigned long) { ClickOn(*Parts.Ok); }));
    EXPECT_EQ(Dialog->SelectedDir(), Tree.Path("beta"));
}

// Told of each control's end, in order.
class TWitness : public StdCtrls::TLabel {
public:
    using TLabel::TLabel;
    std::vector<Controls::TControl*> Freed;

protected:
    void Notification(Controls::TControl* AControl) override { Freed.push_back(AControl); }
};

TEST(SelectDirectoryDialog, FreesItsControlsInOrderBeforeTheForm) {
    // Declared before the dialog and still alive when it is deleted, because the controls call it
    // as they go.
    TWitness Witness(nullptr);
    // With no owner, the test alone is responsible for the delete that it watches.
    auto* Dialog = new TSelectDirectoryDialog(nullptr);
    TParts Parts(*Dialog);
    // Registered in the reverse of the order expected below, so the result can't simply echo the
    // order of registration.
    for (Controls::TControl* C : std::initializer_list<Controls::TControl*>{Parts.Drive, Parts.List, Parts.Panel, Parts.Cancel, Parts.Ok, Parts.Label})
        C->FreeNotification(&Witness);
    Dialog->FreeNotification(&Witness);
    delete Dialog;
    EXPECT_EQ(Witness.Freed, (std::vector<Controls::TControl*>{Parts.Label, Parts.Ok, Parts.Cancel, Parts.Panel, Parts.List, Parts.Drive, Dialog}));
}

// Without a display the dialog's constructor throws, and nothing of the toolkit runs: the
// toolkit would end the process from inside the constructor. The test runs in a process of its
// own that has never opened the display.
TEST(SelectDirectoryDialog, ThrowsWithoutADisplayInsteadOfEndingTheProgram) {
    // In this style gtest starts the test program afresh for the child, so a display opened by an
    // earlier test isn't inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            try {
                TSelectDirectoryDialog Dialog(Forms::Application);
            } catch (const Forms::EDisplayError& E) {
                std::fprintf(stderr, "%s\n", E.what());
                // Status 3 stands for the caught exception and 0 for a constructor that returned,
                // so the two can't be confused. _Exit ends the child without running static
                // destructors.
                std::_Exit(3);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(3), "cannot open the display: DISPLAY is not set");
}

}  // namespace
