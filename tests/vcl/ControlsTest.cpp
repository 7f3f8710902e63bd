// The controls on a real X server, driven with real input where input is what matters.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/rtl/MainThreadQueue.h"
#include "platform/rtl/MetaClass.h"
#include "platform/vcl/Drives.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FileCtrl.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Xvfb.h"
#include "tests/support/TempTree.h"

namespace {

using TestSupport::OnMainThread;

// A widget's place and size as the toolkit holds them, compared as a whole. The output operator
// lets a failed check print a box as 10,20 150x60.
struct TBox {
    int X, Y, W, H;
    bool operator==(const TBox&) const = default;
};
std::ostream& operator<<(std::ostream& S, const TBox& B) { return S << B.X << "," << B.Y << " " << B.W << "x" << B.H; }
TBox WidgetBox(const Controls::TControl& C) { return {C.Widget()->x(), C.Widget()->y(), C.Widget()->w(), C.Widget()->h()}; }

// Makes a control whose owner is also its parent, so a test need not delete it. The bounds are set
// after the parent because they count from the parent's corner.
template <class T>
T* Place(Controls::TWinControl* Parent, int L, int T_, int W, int H) {
    auto* C = new T(Parent);
    C->SetParent(Parent);
    C->SetBounds(L, T_, W, H);
    return C;
}

// The form's widget children from first to last: the order Tab moves the focus in.
std::vector<Fl_Widget*> ChildOrder(Controls::TWinControl& Parent) {
    // Reads the toolkit's own child list rather than the controls' tab order numbers, so a test
    // sees what the keyboard will really follow.
    std::vector<Fl_Widget*> Order;
    for (int I = 0; I < Parent.ChildGroup()->children(); ++I) Order.push_back(Parent.ChildGroup()->child(I));
    return Order;
}

TEST(Controls, WidgetsSitExactlyWhereTheBoundsSay) {
    Forms::TForm Form(nullptr, Forms::CreateNew);
    Form.SetBounds(50, 60, 200, 100);
    auto* Panel = Place<ExtCtrls::TPanel>(&Form, 10, 20, 150, 60);
    // The form owns this label but the panel shows it, so its position has to follow the panel and
    // not the owner.
    auto* Label = new StdCtrls::TLabel(&Form);
    Label->SetParent(Panel);
    Label->SetBounds(4, 5, 100, 13);
    auto* Button = Place<Buttons::TBitBtn>(&Form, 5, 70, 75, 25);

    EXPECT_EQ(WidgetBox(Form), (TBox{50, 60, 200, 100}));
    EXPECT_EQ(WidgetBox(*Panel), (TBox{10, 20, 150, 60}));
    // Toolkit coordinates count from the window, not from the panel: 10 + 4 = 14 and 20 + 5 = 25.
    EXPECT_EQ(WidgetBox(*Label), (TBox{14, 25, 100, 13})) << "a child counts from its panel's corner";
    EXPECT_EQ(WidgetBox(*Button), (TBox{5, 70, 75, 25}));

    // The label's widget must move along although its own Left stays 4: 30 + 4 = 34.
    Panel->SetLeft(30);
    // A toolkit group by default scales its children when it is resized; the button's unchanged
    // box shows that this does not happen here.
    Form.SetClientWidth(260);
    EXPECT_EQ(WidgetBox(*Label), (TBox{34, 25, 100, 13})) << "moving the panel moves what it holds, sizes kept";
    EXPECT_EQ(WidgetBox(*Button), (TBox{5, 70, 75, 25})) << "resizing the form scales nothing";
    EXPECT_EQ(Form.GetClientWidth(), 260);

    const System::TPropInfo* Left = Label->ClassType().FindProperty("Left");
    ASSERT_NE(Left, nullptr);
    // Setting the property by name has to reach the widget as the setter does: the panel's 30 plus
    // 9 gives 39.
    Left->Set(*Label, 9);
    EXPECT_EQ(Label->Widget()->x(), 39);
    EXPECT_EQ(std::get<std::string>(Label->ClassType().FindProperty("Caption")->Get(*Label)), "");
}

TEST(Controls, AParentFreesItsChildrenAndLinksDieWithEitherEnd) {
    TestSupport::TTempTree Tree({"sub"});
    Forms::TForm Form(nullptr, Forms::CreateNew);
    auto* Panel = Place<ExtCtrls::TPanel>(&Form, 0, 0, 100, 40);
    auto* Inner = new StdCtrls::TLabel(&Form);
    Inner->SetParent(Panel);
    ASSERT_EQ(Form.ComponentCount(), 2);
    // The form owns both controls, but the label's parent is the panel. Deleting the panel must
    // free the label too and take both off the form's list, from 2 components to 0.
    delete Panel;
    EXPECT_EQ(Form.ComponentCount(), 0) << "the label shown in the panel went with it";

    auto* List = Place<FileCtrl::TDirectoryListBox>(&Form, 0, 20, 200, 100);
    auto* Label = new StdCtrls::TLabel(&Form);
    auto* Drive = Place<FileCtrl::TDriveComboBox>(&Form, 0, 0, 200, 19);
    List->SetDirLabel(Label);
    Drive->SetDirListBox(List);
    // Here the linked end dies first: the list must forget the label, or its next directory change
    // would write to freed memory.
    delete Label;
    EXPECT_EQ(List->GetDirLabel(), nullptr);
    List->SetDirectory(Tree.Path("sub"));  // would write to the freed label if the link held
    // The same rule for the next link: the drive box must drop the list, and setting a drive must
    // still work with no list attached.
    delete List;
    EXPECT_EQ(Drive->GetDirList(), nullptr);
    Drive->SetDrive("/");
    EXPECT_EQ(Drive->GetDrive(), "/");
}

TEST(Controls, BitButtonKindsSetCaptionResultAndKey) {
    Buttons::TBitBtn B(nullptr);
    EXPECT_EQ(B.GetModalResult(), Controls::mrNone);
    struct {
        Buttons::TBitBtnKind Kind;
        const char* Caption;
        Controls::TModalResult Result;
        bool Default, Cancel;
    } Cases[] = {{Buttons::bkOK, "OK", Controls::mrOk, true, false}, {Buttons::bkCancel, "Cancel", Controls::mrCancel, false, true}};
    for (const auto& C : Cases) {
        Buttons::TBitBtn Button(nullptr);
        // B only supplies the class's property table; the value is set on Button, a fresh one for
        // each case, so nothing is left over from the case before.
        B.ClassType().FindProperty("Kind")->Set(Button, C.Kind);
        EXPECT_EQ(Button.GetKind(), C.Kind);
        EXPECT_EQ(Button.GetCaption(), C.Caption);
        EXPECT_EQ(Button.GetModalResult(), C.Result);
        EXPECT_EQ(Button.GetDefault(), C.Default);
        EXPECT_EQ(Button.GetCancel(), C.Cancel);
    }
    // A number that is no button kind must be refused with an exception.
    EXPECT_THROW(B.SetKind(42), SysUtils::Exception);
}

TEST(Controls, TabMovesTheFocusInTabOrder) {
    Forms::TForm Form(nullptr, Forms::CreateNew);
    Form.SetCaption("Tab Order Test");
    Form.SetBounds(100, 100, 300, 120);
    auto* Panel = Place<ExtCtrls::TPanel>(&Form, 0, 90, 300, 30);  // holds nothing that takes the focus
    auto* A = Place<Buttons::TBitBtn>(&Form, 10, 10, 75, 25);
    auto* B = Place<Buttons::TBitBtn>(&Form, 100, 10, 75, 25);
    auto* C = Place<Buttons::TBitBtn>(&Form, 190, 10, 75, 25);
    // The controls were made in the order Panel, A, B, C. The numbers 0 to 3 put them as C, A, B,
    // Panel, and the widgets must be reordered to match, since that is the order Tab follows.
    Panel->SetTabOrder(3);
    C->SetTabOrder(0);
    A->SetTabOrder(1);
    B->SetTabOrder(2);
    EXPECT_EQ(ChildOrder(Form), (std::vector<Fl_Widget*>{C->Widget(), A->Widget(), B->Widget(), Panel->Widget()}));

    std::vector<Controls::TWinControl*> Seen;
    // Returns the button that has the focus, or null when none of the three has it. The script
    // calls it through OnMainThread, because the main thread is working on the controls meanwhile.
    auto Focused = [&] {
        for (Controls::TWinControl* W : {A, B, C})
            if (W->Focused()) return W;
        return static_cast<Controls::TWinControl*>(nullptr);
    };
    Controls::TModalResult Result = TestSupport::RunModal(Form, [&] { return Form.ShowModal(); }, [&] {
        const unsigned long Window = TestSupport::WaitForWindow("Tab Order Test");
        // A failed ASSERT leaves only this lambda. RunModal then waits out its grace time and
        // closes the form with mrStuck, so the result check below fails as well.
        ASSERT_NE(Window, 0u);
        Seen.push_back(OnMainThread(Focused));
        for (int I = 0; I < 3; ++I) {
            TestSupport::PressKeys(Window, "Tab");
            Seen.push_back(OnMainThread(Focused));
        }
        TestSupport::PressKeys(Window, "Escape");
    });
    EXPECT_EQ(Result, Controls::mrCancel);
    // Seen holds the focus at the start and after each of three Tabs. The third Tab skips the
    // panel, which takes no focus, and wraps round from B to C. Reading Seen here needs no lock,
    // as RunModal has joined the script's thread.
    EXPECT_EQ(Seen, (std::vector<Controls::TWinControl*>{C, A, B, C}));
}

TEST(Controls, AModalFormEndsByButtonEnterEscapeCloseBoxOrAPostedCall) {
    TestSupport::TTempTree Tree;
    Forms::TForm Form(nullptr, Forms::CreateNew);
    Form.SetCaption("Modal Test");
    Form.SetBounds(120, 90, 250, 150);
    Form.SetBorderStyle(Forms::bsDialog);
    auto* Drive = Place<FileCtrl::TDriveComboBox>(&Form, 0, 0, 250, 19);  // takes no Enter itself
    // First in the tab order, the drive box has the focus when the form opens, so Enter and Escape
    // are tried while no button is focused.
    Drive->SetTabOrder(0);
    auto* Custom = Place<Buttons::TBitBtn>(&Form, 10, 110, 75, 25);
    Custom->SetModalResult(5);
    auto* Ok = Place<Buttons::TBitBtn>(&Form, 170, 110, 75, 25);
    // This kind also makes the button the default one, which is how Enter comes to end the form
    // with mrOk. No button here is a Cancel button, so Escape has to work through the form itself.
    Ok->SetKind(Buttons::bkOK);
    int Clicks = 0;
    // The handler is bound to this object by pointer, so Counter has to live as long as clicks can
    // arrive.
    struct TCounter {
        int* N;
        void Clicked(System::TObject*) { ++*N; }
    } Counter{&Clicks};
    Custom->SetOnClick(System::Bind<&TCounter::Clicked>(&Counter));

    struct TWay {
        const char* Name;
        std::function<void(unsigned long Window)> Act;
        Controls::TModalResult Expected;
    } Ways[] = {
        {"click", [&](unsigned long) { auto P = TestSupport::ScreenCenter(*Custom); TestSupport::Click(P.X, P.Y); }, 5},
        {"Enter", [](unsigned long W) { TestSupport::PressKeys(W, "Return"); }, Controls::mrOk},
        {"Escape", [](unsigned long W) { TestSupport::PressKeys(W, "Escape"); }, Controls::mrCancel},
        {"close box", [](unsigned long W) { TestSupport::SendCloseRequest(W); }, Controls::mrCancel},
        {"posted", [&](unsigned long) {
             // The join waits only until the call is queued; the form's modal loop on the main
             // thread runs it later. Form outlives both, so capturing it by reference holds.
             std::thread([&] { Classes::QueueOnMainThread([&] { Form.SetModalResult(7); }); }).join();
         }, 7},
    };
    // One form is shown five times in a row, so each way of closing must also leave it fit to be
    // shown again, with no result carried over.
    for (const TWay& Way : Ways) {
        TestSupport::TGeometry Geometry;
        Controls::TModalResult Result = TestSupport::RunModal(Form, [&] { return Form.ShowModal(); }, [&] {
            const unsigned long Window = TestSupport::WaitForWindow("Modal Test");
            ASSERT_NE(Window, 0u);
            // Taken while the window is up, since a closed form may have no window to ask. The
            // checks run after RunModal has joined the helper thread.
            Geometry = TestSupport::WindowGeometry(Window);
            OnMainThread([] {});  // the form has handled its first events: it is ready for input
            Way.Act(Window);
        });
        EXPECT_EQ(Result, Way.Expected) << Way.Name;
        EXPECT_FALSE(Form.Showing()) << Way.Name;
        // The X server must report the very numbers given to SetBounds, without any offset for a
        // border or title.
        EXPECT_EQ(Geometry.X, 120) << Way.Name;
        EXPECT_EQ(Geometry.Y, 90) << Way.Name;
        EXPECT_EQ(Geometry.Width, 250) << Way.Name;
        EXPECT_EQ(Geometry.Height, 150) << Way.Name;
    }
    // Of the five ways only the first presses Custom; the others must end the form without running
    // its click handler.
    EXPECT_EQ(Clicks, 1);
}

TEST(Controls, TheMessagePumpRunsCallsPostedFromOtherThreads) {
    int Ran = 0;
    std::thread([&] {
        // The thread is joined before the pump runs, so all three calls are already waiting. They
        // run on this thread, which is why Ran can be a plain int.
        for (int I = 0; I < 3; ++I) Classes::QueueOnMainThread([&] { ++Ran; });
    }).join();
    Forms::Application->ProcessMessages();
    EXPECT_EQ(Ran, 3);
}

TEST(Controls, APostFromAnotherThreadEndsTheToolkitsWait) {
    StdCtrls::TLabel Label(nullptr);  // the toolkit is set up with the first control
    bool Ran = false;
    std::thread Poster([&] {
        // The pause gives the main thread time to enter Fl::wait, so that the post has a sleeping
        // loop to wake.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Classes::QueueOnMainThread([&] { Ran = true; });
    });
    // Without the wake-up this would sleep the full minute (nothing else happens on the display).
    const auto Start = std::chrono::steady_clock::now();
    // Other events can end a wait too, so the loop goes on until the call has run. Ran is set
    // inside CheckSynchronize, on this same thread, and needs no lock.
    while (!Ran && std::chrono::steady_clock::now() - Start < std::chrono::seconds(60)) {
        Fl::wait(60.0);
        Classes::CheckSynchronize(0);
    }
    Poster.join();
    EXPECT_TRUE(Ran);
    // The limit lies far from both outcomes: a working wake-up takes about 50 ms, a missing one 60
    // seconds, so a slow machine still passes.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(30));
}

TEST(DirectoryListBox, ShowsAncestorsThenVisibleSubdirectories) {
    TestSupport::TTempTree Tree({"alpha", "Beta", "gamma/deep", ".hidden"});
    Tree.AddFile("file.txt");
    // A link to a directory is listed like a directory, while file.txt and .hidden must not
    // appear.
    std::filesystem::create_directory_symlink(Tree.Path("alpha"), Tree.Path("zlink"));
    FileCtrl::TDirectoryListBox List(nullptr);
    List.SetDirectory(Tree.Root + "/./gamma/../");

    std::vector<std::string> Expected;
    std::string Path = "/";
    // Iterating over an absolute path yields the root first and then each name: /tmp/dowser-ab
    // gives "/", "tmp" and "dowser-ab", so Current is 2, the last ancestor row.
    for (const std::filesystem::path& Part : std::filesystem::path(Tree.Root)) Expected.push_back(Part.string());
    const int Current = static_cast<int>(Expected.size()) - 1;
    // The order ignores case: sorted by bytes, Beta would come before alpha.
    for (const char* Sub : {"alpha", "Beta", "gamma", "zlink"}) Expected.push_back(Sub);
    EXPECT_EQ(List.GetDirectory(), Tree.Root);
    EXPECT_EQ(List.Items(), Expected);
    EXPECT_EQ(List.GetItemIndex(), Current);
    EXPECT_EQ(List.GetItemPath(0), "/");
    EXPECT_EQ(List.GetItemPath(Current), Tree.Root);
    // The subdirectories follow the current row: alpha is Current + 1, Beta + 2 and gamma + 3.
    EXPECT_EQ(List.GetItemPath(Current + 3), Tree.Path("gamma"));

    List.OpenItem(Current + 3);
    EXPECT_EQ(List.GetDirectory(), Tree.Path("gamma"));
    EXPECT_EQ(List.Items().back(), "deep");
    List.OpenItem(Current);
    EXPECT_EQ(List.GetDirectory(), Tree.Root) << "an ancestor opens upwards";

    // Missing parts are dropped until an existing directory is left, here alpha.
    List.SetDirectory(Tree.Path("alpha/no/such"));
    EXPECT_EQ(List.GetDirectory(), Tree.Path("alpha"));
    // An empty path stands for the working directory.
    List.SetDirectory("");
    EXPECT_EQ(List.GetDirectory(), std::filesystem::current_path().string());
    List.OpenItem(0);
    EXPECT_EQ(List.GetDirectory(), "/");
    EXPECT_EQ(List.Items().front(), "/");
    EXPECT_EQ(List.GetItemIndex(), 0);
}

TEST(DirectoryListBox, TheLabelFollowsFromTheMomentItIsLinked) {
    TestSupport::TTempTree Tree({"sub/deeper-and-deeper"});
    FileCtrl::TDirectoryListBox List(nullptr);
    StdCtrls::TLabel Label(nullptr);
    Label.SetBounds(0, 0, 400, 13);
    List.SetDirectory(Tree.Root);
    EXPECT_EQ(Label.GetCaption(), "");
    // Linking alone must fill the label, without waiting for the next directory change.
    List.SetDirLabel(&Label);
    EXPECT_EQ(Label.GetCaption(), Tree.Root);
    const std::string Deep = Tree.Path("sub/deeper-and-deeper");
    List.SetDirectory(Deep);
    EXPECT_EQ(Label.GetCaption(), Deep);

    // The path is too long for 120 pixels, so the caption must be cut in the middle. What follows
    // the dots has to be the true end of the path, found by skipping the three dots.
    StdCtrls::TLabel Narrow(nullptr);
    Narrow.SetBounds(0, 0, 120, 13);
    List.SetDirLabel(&Narrow);
    const std::string Shown = Narrow.GetCaption();
    EXPECT_NE(Shown.find("..."), std::string::npos) << Shown;
    EXPECT_LE(Narrow.TextWidth(Shown), 120) << Shown;
    EXPECT_TRUE(Deep.ends_with(Shown.substr(Shown.find("...") + 3))) << Shown;
    // Linking Narrow replaced Label, so this change must not reach the old one.
    List.SetDirectory(Tree.Root);
    EXPECT_EQ(Label.GetCaption(), Deep) << "an unlinked label keeps its text";
}

TEST(DirectoryListBox, EnterOpensTheSelectedEntryAndTheDriveBoxGoesToARoot) {
    TestSupport::TTempTree Tree({"first", "second"});
    Forms::TForm Form(nullptr, Forms::CreateNew);
    Form.SetCaption("List Test");
    Form.SetBounds(100, 100, 300, 200);
    auto* Drive = Place<FileCtrl::TDriveComboBox>(&Form, 0, 0, 300, 19);
    auto* List = Place<FileCtrl::TDirectoryListBox>(&Form, 0, 20, 300, 180);
    // The list comes first in the tab order so that the script's Down and Return go to it and not
    // to the drive box.
    List->SetTabOrder(0);
    Drive->SetTabOrder(1);
    List->SetDirectory(Tree.Root);
    Drive->SetDirListBox(List);
    EXPECT_EQ(Drive->GetDrive(), FileCtrl::DriveOf(Drive->Drives(), Tree.Root)) << "the box follows the list";
    EXPECT_EQ(Drive->Drives().front(), "/");

    std::string AfterEnter, AfterDrive;
    // The drive depends on how the machine's disks are mounted, so the test remembers what is
    // shown instead of expecting "/".
    const std::string ShownDrive = Drive->GetDrive();
    Controls::TModalResult Result = TestSupport::RunModal(Form, [&] { return Form.ShowModal(); }, [&] {
        const unsigned long Window = TestSupport::WaitForWindow("List Test");
        ASSERT_NE(Window, 0u);
        OnMainThread([] {});
        // The selection starts on the current directory's row; Down reaches "first", which sorts
        // before "second", and Return opens it.
        TestSupport::PressKeys(Window, "Down Return");  // from the current directory to its first child
        AfterEnter = OnMainThread([&] { return List->GetDirectory(); });
        // The first click drops the drive list down with the shown drive under the pointer; the
        // second chooses it.
        const TestSupport::TScreenPoint P = TestSupport::ScreenCenter(*Drive);
        TestSupport::Click(P.X, P.Y);
        TestSupport::Click(P.X, P.Y);
        AfterDrive = OnMainThread([&] { return List->GetDirectory(); });
        TestSupport::PressKeys(Window, "Escape");
    });
    EXPECT_EQ(Result, Controls::mrCancel);
    EXPECT_EQ(AfterEnter, Tree.Path("first"));
    // The list stood in "first" before the clicks, so choosing even the drive already shown must
    // move it.
    EXPECT_EQ(AfterDrive, ShownDrive) << "choosing a drive goes to its root";

    // The link works both ways: the box moves the list to a root, and the list then moves the box
    // back to the drive that holds the tree.
    Drive->SetDrive("/");
    EXPECT_EQ(List->GetDirectory(), "/");
    List->SetDirectory(Tree.Root);
    EXPECT_EQ(Drive->GetDrive(), ShownDrive);
}

}  // namespace
