// The designer's model without a display: names, selection, the inspector's list, where each
// component sits, and undo/redo over every kind of change, on the fixture package's TGizmo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/designer/StandardEditors.h"
#include "platform/host/DesignModel.h"
#include "platform/host/PackageLoader.h"

namespace {

using Host::TDesignChange;
using Host::TDesignModel;
using Host::TInspectorPage;

// Binary mode keeps CR LF as it is on disk, which the line-end checks rely on. A file that can't
// be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Googletest builds a new fixture for each test, so each starts with an empty form and history.
// Package is declared before Model and therefore destroyed after it, which keeps the package alive
// while the model lets go of components whose classes come from it.
class DesignModelTest : public testing::Test {
protected:
    std::unique_ptr<Host::TPackage> Package = Host::LoadPackage(std::string(FIXTURE_DIR) + "/GizmoPackage.so");
    // The process id keeps test programs running at the same time out of each other's files.
    std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("design-model-" + std::to_string(::getpid()));
    TDesignModel Model;

    void SetUp() override { std::filesystem::create_directories(Dir); }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    // The form as its file would hold it (with LF line ends); looking saves nothing.
    std::string Text() { return Host::FormatForm(Model.Form().Store()); }

    std::vector<std::string> Names(TInspectorPage Page) {
        std::vector<std::string> Out;
        for (auto& E : Model.Editors(Page)) Out.push_back(E->GetName());
        return Out;
    }

    // Sets a property of the selection through the inspector's editor, as one change.
    void Set(const std::string& Prop, const std::string& Value) {
        // Both pages are searched so that callers need not say where a property is listed.
        // Returning at the first match also means that no other editor of the list is used once
        // the change has run.
        for (auto& E : Model.Editors(TInspectorPage::Properties))
            if (E->GetName() == Prop) return Model.Change([&] { E->SetValue(Value); });
        for (auto& E : Model.Editors(TInspectorPage::Events))
            if (E->GetName() == Prop) return Model.Change([&] { E->SetValue(Value); });
        // FAIL returns from this helper only; the calling test goes on.
        FAIL() << Prop << " is not listed";
    }

    // Throws because a reference can't say "not found". Undo, redo and opening a file replace the
    // form's components, so look one up again afterwards instead of keeping the reference.
    Classes::TComponent& Named(const std::string& Name) {
        Classes::TComponent* C = Model.Form().FindComponent(Name);
        if (!C) throw std::runtime_error("no component " + Name);
        return *C;
    }
};

TEST_F(DesignModelTest, NewComponentsTakeTheNextFreeNameWhereTheyAreDropped) {
    EXPECT_EQ(Model.FormName(), "Form1");
    EXPECT_EQ(Model.InspectedText(), "Form1: TForm1");
    EXPECT_FALSE(Model.IsModified());
    EXPECT_EQ(Model.Add("TGizmo", {40, 24}).GetName(), "Gizmo1");
    EXPECT_EQ(Model.InspectedText(), "Gizmo1: TGizmo") << "a new component is selected";
    EXPECT_EQ(Model.Add("TGizmo", {100, 24}).GetName(), "Gizmo2");
    Model.Select(&Named("Gizmo1"));
    // With nothing left selected, the inspector falls back to the form itself.
    Model.DeleteSelection();
    EXPECT_EQ(Model.InspectedText(), "Form1: TForm1");
    // The lowest free number is taken, not the next after the highest: Gizmo2 still exists, yet
    // the new one is Gizmo1. Its Left of -5 is raised to 0, and it's written after Gizmo2 because
    // it was added later.
    EXPECT_EQ(Model.Add("TGizmo", {-5, 8}).GetName(), "Gizmo1") << "a freed name is taken again";
    EXPECT_EQ(Text(), "object Form1: TForm1\n"
                      "  object Gizmo2: TGizmo\n    Left = 100\n    Top = 24\n  end\n"
                      "  object Gizmo1: TGizmo\n    Left = 0\n    Top = 8\n  end\n"
                      "end\n");
    EXPECT_THROW(Model.Add("TNoSuchClass", {0, 0}), SysUtils::Exception);
}

TEST_F(DesignModelTest, SelectionGrowsAndShrinksAndSaysWhatIsInspected) {
    Classes::TComponent& A = Model.Add("TGizmo", {0, 0});
    Classes::TComponent& B = Model.Add("TGizmo", {60, 0});
    Classes::TComponent& C = Model.Add("TGizmo", {120, 0});
    int Told = 0;
    // Subscribing after the three Adds keeps the selection changes they make out of the count.
    Model.Subscribe([&](TDesignChange Change) { Told += Change == TDesignChange::Selection; });
    Model.Select(&A);
    Model.ToggleSelected(C);
    EXPECT_EQ(Model.Selection(), (std::vector<Classes::TComponent*>{&A, &C}));
    EXPECT_EQ(Model.InspectedText(), "2 components");
    // Toggling a selected component takes it out and leaves the others selected.
    Model.ToggleSelected(A);
    EXPECT_EQ(Model.Selection(), (std::vector<Classes::TComponent*>{&C}));
    Model.SelectAll();
    EXPECT_EQ(Model.InspectedText(), "3 components");
    EXPECT_TRUE(Model.IsSelected(B));
    // Null clears the selection, and what is inspected is then the form's root, although the root
    // is never in the selection.
    Model.Select(nullptr);
    EXPECT_EQ(Model.Inspected(), (std::vector<Classes::TComponent*>{&Model.Form().Root()}));
    // Two calls of Select, two of ToggleSelected and one of SelectAll: each tells subscribers
    // exactly once.
    EXPECT_EQ(Told, 5);
    // Selecting is no step of the history: one undo takes back the last Add.
    Model.Undo();
    EXPECT_EQ(Model.Components().size(), 2u);
}

TEST_F(DesignModelTest, SeveralSelectedListOnlyWhatTheirEditorsAllowTogether) {
    Classes::TComponent& A = Model.Add("TGizmo", {0, 0});
    Classes::TComponent& B = Model.Add("TGizmo", {60, 0});
    // Add leaves only B selected, so this narrows the list to what a single component offers
    // before B joins again.
    Model.Select(&A);
    EXPECT_EQ(Names(TInspectorPage::Properties), (std::vector<std::string>{"Name", "Tag", "Caption", "Folder", "Enabled"}));
    EXPECT_EQ(Names(TInspectorPage::Events), (std::vector<std::string>{"OnChange"}));
    Model.ToggleSelected(B);
    // Name is unique to each and Folder's editor opens a dialog for one component only.
    EXPECT_EQ(Names(TInspectorPage::Properties), (std::vector<std::string>{"Tag", "Caption", "Enabled"}));
    EXPECT_EQ(Names(TInspectorPage::Events), (std::vector<std::string>{"OnChange"}));
    // One edit writes both, and one undo takes it back from both.
    const std::string Before = Text();
    // The Caption editor was made for both components, so a single SetValue inside one Change
    // reaches both.
    Set("Caption", "both");
    EXPECT_NE(Text().find("  object Gizmo2: TGizmo\n    Caption = 'both'\n"), std::string::npos) << Text();
    EXPECT_NE(Text().find("  object Gizmo1: TGizmo\n    Caption = 'both'\n"), std::string::npos) << Text();
    // A and B must not be used from here on, as undo builds the form anew; the selection is
    // checked by its text instead.
    Model.Undo();
    EXPECT_EQ(Text(), Before);
    EXPECT_EQ(Model.InspectedText(), "2 components") << "undo brings the selection back";
}

TEST_F(DesignModelTest, UndoAndRedoWalkBackAndForthOverEveryKindOfChange) {
    // Each step changes the form one way; the text after each is what undo and redo must bring back.
    const std::function<void()> Steps[] = {
        [&] { Model.Add("TGizmo", {8, 8}); },
        [&] { Model.Add("TGizmo", {80, 8}); },
        [&] { Model.MoveSelection(16, 24); },
        [&] { Set("Caption", "It's"); },
        [&] { Set("Enabled", "True"); },
        [&] { Set("OnChange", "Gizmo2Change"); },
        [&] { Set("Name", "Second"); },
        [&] {
            // Set would write the value directly. Calling Edit instead takes the dialog's way in,
            // and it must still be undone as one change.
            for (auto& E : Model.Editors(TInspectorPage::Properties))
                if (E->GetName() == "Folder") Model.Change([&] { E->Edit(); });
        },
        [&] {
            // Selecting adds no step, so this lambda still counts as one undo. Gizmo1 is looked up
            // here since the reference must belong to the form as it is now.
            Model.Select(&Named("Gizmo1"));
            Model.DeleteSelection();
        },
    };
    // Texts[0] is the empty form and Texts[N] the form after step N, so undoing step N must give
    // Texts[N - 1].
    std::vector<std::string> Texts{Text()};
    for (const auto& Step : Steps) {
        Step();
        Texts.push_back(Text());
        // Undoing a step without effect would pass unnoticed below, so each step must show in the
        // text.
        ASSERT_NE(Texts.back(), Texts[Texts.size() - 2]) << "a step changed nothing:\n" << Texts.back();
    }
    // Index 8 is the form just before the deletion. The handler keeps its name Gizmo2Change
    // although the component was renamed to Second in the step between.
    EXPECT_NE(Texts[8].find("Folder = '/picked'"), std::string::npos) << Texts[8];
    EXPECT_NE(Texts[8].find("OnChange = Gizmo2Change"), std::string::npos) << Texts[8];
    EXPECT_NE(Texts[8].find("object Second: TGizmo"), std::string::npos) << Texts[8];
    // The second Add left Gizmo2 selected, so the move applies to it alone: 80 + 16 is 96 and 8 +
    // 24 is 32.
    EXPECT_NE(Texts[3].find("Left = 96\n    Top = 32"), std::string::npos) << Texts[3];
    for (size_t I = Texts.size() - 1; I > 0; --I) {
        ASSERT_TRUE(Model.CanUndo()) << I;
        Model.Undo();
        EXPECT_EQ(Text(), Texts[I - 1]) << "after undoing step " << I;
    }
    // Nine undos empty the history, so no step was recorded twice and none left out.
    EXPECT_FALSE(Model.CanUndo());
    for (size_t I = 1; I < Texts.size(); ++I) {
        ASSERT_TRUE(Model.CanRedo()) << I;
        Model.Redo();
        EXPECT_EQ(Text(), Texts[I]) << "after redoing step " << I;
    }
    EXPECT_FALSE(Model.CanRedo());
    // A new change after an undo drops what could have been redone.
    Model.Undo();
    // Two steps are waiting to be redone at this point, and the Add must drop both.
    Model.Undo();
    Model.Add("TGizmo", {200, 200});
    EXPECT_FALSE(Model.CanRedo());
}

TEST_F(DesignModelTest, ARefusedValueChangesNothingAndLeavesNoStep) {
    Model.Add("TGizmo", {0, 0});
    // Saving here, with one component, marks the state that the single undo at the end must return
    // to.
    Model.SaveAs((Dir / "Main.dfm").string());
    Model.Add("TGizmo", {60, 0});
    // Add selected Gizmo2, so this makes it two and the refused edits concern both.
    Model.ToggleSelected(Named("Gizmo1"));
    ASSERT_EQ(Model.InspectedText(), "2 components");
    const std::string Before = Text();
    EXPECT_THROW(Set("Tag", "twelve"), DsgnIntf::EPropertyError);
    EXPECT_THROW(Set("OnChange", "not a name"), DsgnIntf::EPropertyError);
    // An edit that fails after writing one of the two components is undone whole.
    EXPECT_THROW(Model.Change([&] {
        // The tag is set on the component directly, not through an editor, so only Change itself
        // can take it back when the exception passes through.
        Named("Gizmo1").SetTag(5);
        throw DsgnIntf::EPropertyError("refused halfway");
    }), DsgnIntf::EPropertyError);
    EXPECT_EQ(Text(), Before);
    // The newest step must be the second Add. Undoing it gives the saved form, which is why the
    // model then counts as unmodified.
    Model.Undo();
    EXPECT_EQ(Model.Components().size(), 1u) << "the refused edits left steps in the history";
    EXPECT_FALSE(Model.IsModified());
}

// A name the form file could not hold again is refused as it is entered, whichever editor sets it.
TEST_F(DesignModelTest, ANameTheFormCannotHoldIsRefusedAndChangesNothing) {
    Model.Add("TGizmo", {0, 0});
    Model.Add("TGizmo", {60, 0});
    const std::string Before = Text();
    for (const char* Name : {"", "two words", "gizmo1", "FORM1"}) {
        EXPECT_THROW(Set("Name", Name), Classes::EComponentError) << "'" << Name << "'";
        EXPECT_EQ(Text(), Before) << "'" << Name << "'";
    }
    Set("Name", "Gizmo2");  // its own name, unchanged
    Set("Name", "Other");
    EXPECT_NE(Text().find("object Other: TGizmo"), std::string::npos);
    Model.Undo();
    EXPECT_EQ(Text(), Before) << "the refusals left steps in the history";
}

// A step whose classes are gone cannot be rebuilt: the form and the history stay as they were,
// and the step works again once its package is back.
TEST_F(DesignModelTest, AStepThatCannotBeRebuiltLeavesTheFormAndTheHistory) {
    Model.Add("TGizmo", {8, 8});
    Model.DeleteSelection();
    const std::string Empty = Text();
    Package.reset();
    EXPECT_THROW(Model.Undo(), Host::EFormError);
    EXPECT_EQ(Text(), Empty);
    EXPECT_TRUE(Model.CanUndo());
    EXPECT_FALSE(Model.CanRedo());
    Package = Host::LoadPackage(std::string(FIXTURE_DIR) + "/GizmoPackage.so");
    Model.Undo();
    EXPECT_EQ(Model.Components().size(), 1u) << "the step works again";
    // Back to the empty start, with the Gizmo's step to redo; its class goes once more.
    Model.Undo();
    ASSERT_TRUE(Model.Components().empty());
    Package.reset();
    EXPECT_THROW(Model.Redo(), Host::EFormError);
    EXPECT_TRUE(Model.Components().empty());
    EXPECT_TRUE(Model.CanRedo());
    EXPECT_FALSE(Model.CanUndo());
    Package = Host::LoadPackage(std::string(FIXTURE_DIR) + "/GizmoPackage.so");
    Model.Redo();
    EXPECT_EQ(Model.Components().size(), 1u);
}

TEST_F(DesignModelTest, PastedComponentsTakeNewNamesBesideTheCopied) {
    Model.Add("TGizmo", {16, 24});
    Set("Caption", "kept");
    Model.Add("TGizmo", {80, 24});
    Model.ToggleSelected(Named("Gizmo1"));
    const std::string Copied = Model.CopyText();
    EXPECT_EQ(Copied, "object Gizmo1: TGizmo\n  Caption = 'kept'\n  Left = 16\n  Top = 24\nend\n"
                      "object Gizmo2: TGizmo\n  Left = 80\n  Top = 24\nend\n");
    Model.Paste(Copied);
    EXPECT_EQ(Model.InspectedText(), "2 components") << "the pasted ones are selected";
    EXPECT_NE(Text().find("object Gizmo3: TGizmo\n    Caption = 'kept'\n    Left = 24\n    Top = 32\n"), std::string::npos) << Text();
    EXPECT_NE(Text().find("object Gizmo4: TGizmo\n    Left = 88\n    Top = 32\n"), std::string::npos) << Text();
    Model.Undo();
    EXPECT_EQ(Model.Components().size(), 2u) << "a paste is one step";
    const std::string Before = Text();
    EXPECT_THROW(Model.Paste("not a form"), Host::EFormError);
    EXPECT_THROW(Model.Paste(""), Host::EFormError);
    EXPECT_EQ(Text(), Before);
}

TEST_F(DesignModelTest, ADirectoryThatIsNotThereIsMarked) {
    Model.Add("TGizmo", {0, 0});
    const auto Marked = [&](const std::string& Prop) {
        for (auto& E : Model.Editors(TInspectorPage::Properties))
            if (E->GetName() == Prop) return Model.NamesMissingDirectory(*E);
        throw std::runtime_error(Prop + " is not listed");
    };
    EXPECT_FALSE(Marked("Folder")) << "empty";
    Set("Folder", (Dir / "missing").string());
    EXPECT_TRUE(Marked("Folder"));
    EXPECT_NE(Text().find("missing"), std::string::npos) << "accepted all the same";
    Set("Folder", Dir.string());
    EXPECT_FALSE(Marked("Folder"));
    Set("Caption", (Dir / "missing").string());
    EXPECT_FALSE(Marked("Caption")) << "not a directory's property";
}

TEST_F(DesignModelTest, ASavedFormReopensWhereItWasAndTracksUnsavedChanges) {
    const std::string Path = (Dir / "Main.dfm").string();
    // The form takes its name from the file: Main.dfm gives Main, of class TMain.
    Model.New(Path);
    EXPECT_EQ(Model.FormName(), "Main");
    EXPECT_FALSE(Model.IsModified());
    Model.Add("TGizmo", {33, 44});
    Set("Caption", "x");
    EXPECT_TRUE(Model.IsModified());
    Model.Save();
    EXPECT_FALSE(Model.IsModified());
    // Modified is judged against the saved point in the history, so stepping back from it counts
    // as a change and stepping forward again clears it.
    Model.Undo();
    EXPECT_TRUE(Model.IsModified());
    Model.Redo();
    EXPECT_FALSE(Model.IsModified()) << "back at what was saved";
    EXPECT_EQ(ReadFile(Path), "object Main: TMain\n  object Gizmo1: TGizmo\n    Caption = 'x'\n    Left = 33\n    Top = 44\n"
                              "  end\nend\n");
    // A second model reads the file without help from the first one's memory, and it starts with
    // no history.
    TDesignModel Other;
    Other.Open(Path);
    EXPECT_EQ(Other.PositionOf(*Other.Form().FindComponent("Gizmo1")), (Host::TDesignPosition{33, 44}));
    EXPECT_FALSE(Other.CanUndo());
    EXPECT_FALSE(Other.IsModified());
}

// The designer saves as the command-line verbs do, also after undo and redo, which build the
// form anew: through a link, keeping mode and line ends, and never over another program's change.
TEST_F(DesignModelTest, SavingKeepsTheFileAndLosesNoOtherProgramsChangeAcrossUndo) {
    const std::string Path = (Dir / "Main.dfm").string(), Link = (Dir / "Link.dfm").string();
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // next line uses the file.
    std::ofstream(Path, std::ios::binary) << "object Main: TMain\r\n  object Gizmo1: TGizmo\r\n    Left = 8\r\n    Top = 8\r\n"
                                             "  end\r\nend\r\n";
    // Mode 0600 differs from what a new file usually gets, so a save that lost the mode would
    // show.
    std::filesystem::permissions(Path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink("Main.dfm", Link);
    Model.Open(Link);
    Model.Add("TGizmo", {80, 8});
    // Undo and redo replace the form before the save, so what is known about the file and its line
    // ends must survive outside the form.
    Model.Undo();
    Model.Redo();
    Model.Save();
    EXPECT_TRUE(std::filesystem::is_symlink(Link)) << "the link was replaced by a file";
    EXPECT_EQ(ReadFile(Path), "object Main: TMain\r\n  object Gizmo1: TGizmo\r\n    Left = 8\r\n    Top = 8\r\n  end\r\n"
                              "  object Gizmo2: TGizmo\r\n    Left = 80\r\n    Top = 8\r\n  end\r\nend\r\n");
    EXPECT_EQ(std::filesystem::status(Path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Another program writes the file; an undo later the designer's save must not undo that.
    const std::string Theirs = "object Main: TMain\n  object Gizmo1: TGizmo\n    Tag = 100\n  end\nend\n";
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Theirs;
    // The undo gives the model a form that differs from both its last save and the other program's
    // text. Save must compare the file with what was last read or written, not with the form.
    Model.Undo();
    EXPECT_THROW(Model.Save(), Host::EFileChanged);
    EXPECT_EQ(ReadFile(Path), Theirs);
    EXPECT_TRUE(Model.IsModified()) << "a refused save left the form marked saved";

    // A new form for a file that is not there yet: one that appears meanwhile is not overwritten.
    const std::string Fresh = (Dir / "Fresh.dfm").string();
    Model.New(Fresh);
    Model.Add("TGizmo", {0, 0});
    // The file appears only after New, when the model has already taken it to be absent.
    std::ofstream(Fresh) << Theirs;
    EXPECT_THROW(Model.Save(), Host::EFileChanged);
    EXPECT_EQ(ReadFile(Fresh), Theirs);

    // A file nobody may write is refused, naming why.
    const std::string Locked = (Dir / "Locked.dfm").string();
    std::ofstream(Locked) << "object Locked: TLocked\nend\n";
    std::filesystem::permissions(Locked, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    // Opening a read-only file works; the refusal comes when saving.
    Model.Open(Locked);
    Model.Add("TGizmo", {0, 0});
    try {
        Model.Save();
        FAIL() << "a read-only form was overwritten";
    } catch (const Host::EFileError& E) {
        EXPECT_EQ(std::string(E.what()), "Cannot save " + Locked + ": it is read-only (mode 0444)");
    }
    EXPECT_EQ(ReadFile(Locked), "object Locked: TLocked\nend\n");
}

TEST_F(DesignModelTest, AFormThatDoesNotReadChangesNothing) {
    Model.Add("TGizmo", {1, 2});
    const std::string Before = Text();
    const std::string Bad = (Dir / "Bad.dfm").string();
    // The bad value is on the third line, inside a component, so reading fails after part of the
    // form has been understood.
    std::ofstream(Bad) << "object Bad: TBad\n  object Gizmo1: TGizmo\n    Enabled = 3\n  end\nend\n";
    try {
        Model.Open(Bad);
        FAIL() << "a bad form opened";
    } catch (const Host::EFormError& E) {
        EXPECT_NE(std::string(E.what()).find("Bad.dfm:3: Enabled needs True or False"), std::string::npos) << E.what();
    }
    // Name, content and history are all still those of the old form, so Open must replace nothing
    // until the file has been read whole.
    EXPECT_EQ(Model.FormName(), "Form1");
    EXPECT_EQ(Text(), Before);
    EXPECT_TRUE(Model.CanUndo());
}

TEST_F(DesignModelTest, ComponentsTheFileDoesNotPlaceGetFreePlaces) {
    // As `ide add` leaves them: no position at all; one placed where the first free cell would be.
    const std::string Path = (Dir / "Main.dfm").string();
    // Gizmo1 comes before the placed Gizmo2 in the file, so positions the file gives must be known
    // before free places are handed out.
    std::ofstream(Path) << "object Main: TMain\n  object Gizmo1: TGizmo\n  end\n  object Gizmo2: TGizmo\n"
                           "    Left = 16\n    Top = 16\n  end\n  object Gizmo3: TGizmo\n  end\nend\n";
    Model.Open(Path);
    const auto P1 = Model.PositionOf(Named("Gizmo1")), P3 = Model.PositionOf(Named("Gizmo3"));
    EXPECT_EQ(Model.PositionOf(Named("Gizmo2")), (Host::TDesignPosition{16, 16}));
    EXPECT_NE(P1, (Host::TDesignPosition{16, 16}));
    EXPECT_NE(P1, P3);
    EXPECT_FALSE(Model.IsModified()) << "placing them is no change of the user's";
    // For a size of 36 by 36, a point 5 in from the corner hits Gizmo3, while one 40 to the right
    // is past its edge and over no other component.
    EXPECT_EQ(Model.ComponentAt(P3.Left + 5, P3.Top + 5, 36, 36), &Named("Gizmo3"));
    EXPECT_EQ(Model.ComponentAt(P3.Left + 40, P3.Top + 5, 36, 36), nullptr);
}

TEST_F(DesignModelTest, MovesStopAtTheFormsEdges) {
    // The selection moves as one, so it keeps its shape when one of them reaches an edge.
    Model.Add("TGizmo", {10, 30});
    Model.Add("TGizmo", {50, 5});
    Model.ToggleSelected(Named("Gizmo1"));
    // The shift is cut to what all can make: Gizmo1 has 10 to the left and Gizmo2 has 5 above, so
    // both move by -10 and -5.
    Model.MoveSelection(-20, -10);
    EXPECT_EQ(Model.PositionOf(Named("Gizmo1")), (Host::TDesignPosition{0, 25}));
    EXPECT_EQ(Model.PositionOf(Named("Gizmo2")), (Host::TDesignPosition{40, 0}));
    const std::string Before = Text();
    // Gizmo1 is already at the left edge, which leaves a shift of 0 for both.
    Model.MoveSelection(-1, 0);
    EXPECT_EQ(Text(), Before);
}

TEST_F(DesignModelTest, BoldAndRevertFollowTheDefaults) {
    Model.Add("TGizmo", {0, 0});
    Set("Caption", "c");
    Set("Enabled", "True");
    Set("OnChange", "Gizmo1Change");
    // A null Revert marks a property that can't be reverted; an empty string is a real value to
    // revert to.
    struct TCase {
        const char* Prop;
        bool Bold;
        const char* Revert;
    } Cases[] = {
        {"Name", false, nullptr}, {"Tag", false, "0"},   {"Caption", true, ""},
        {"Folder", false, ""},    {"Enabled", true, "False"}, {"OnChange", true, ""},
    };
    for (const TCase& C : Cases) {
        // A case doesn't say its page, so both are searched.
        for (TInspectorPage Page : {TInspectorPage::Properties, TInspectorPage::Events})
            for (auto& E : Model.Editors(Page)) {
                if (E->GetName() != C.Prop) continue;
                EXPECT_EQ(Model.DiffersFromDefault(*E), C.Bold) << C.Prop;
                const auto Revert = Model.RevertText(*E);
                if (DsgnIntf::HasAttribute(E->GetAttributes(), DsgnIntf::paRevertable)) {
                    // Stops the test before the empty optional would be read.
                    ASSERT_TRUE(Revert) << C.Prop;
                    EXPECT_EQ(*Revert, C.Revert) << C.Prop;
                    // Reverting is an ordinary edit through the same editor. It also runs for Tag
                    // and Folder, which already have their defaults and must accept them again.
                    Model.Change([&] { E->SetValue(*Revert); });
                } else {
                    EXPECT_EQ(C.Revert, nullptr) << C.Prop << " should be revertable";
                }
                break;
            }
    }
    // Values back at their defaults are no longer written, so only the position remains.
    EXPECT_EQ(Text(), "object Form1: TForm1\n  object Gizmo1: TGizmo\n    Left = 0\n    Top = 0\n  end\nend\n");
}

}  // namespace
