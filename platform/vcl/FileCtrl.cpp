/*
 * Shows a directory tree list and a drive selector that can be linked to keep each other in step.
 * The list draws the path from the root down to the current directory, then its subdirectories,
 * and opening an entry rebuilds all of that through SetDirectory. Choosing a drive sends the list
 * to that drive's root, and the list answers by telling the selector which drive it is now on.
 * That answer only moves the selection, so the exchange ends there. Both controls keep strings
 * that their widgets refer to, which ties the lifetimes and the order of updates together.
 */
#include "platform/vcl/FileCtrl.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Choice.H>
#include <FL/fl_draw.H>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/rtl/MetaClass.h"
#include "platform/vcl/DirectoryPath.h"
#include "platform/vcl/Drives.h"
#include "platform/vcl/Glyphs.h"
#include "platform/vcl/Toolkit.h"

namespace FileCtrl {

namespace {

// Every row has this height, so positions and the full height come from plain multiplication.
constexpr int EntryHeight = 16;
constexpr int LevelIndent = 10;

// One row of the list; Level is its depth below the root, which has level 0, and sets the
// indentation.
struct TEntry {
    std::string Name;
    int Level;
    bool Open;  // an ancestor (or the directory itself) rather than a subdirectory
};

// Compares without regard to ASCII case, a shorter name before a longer one it begins. Names
// differing only in case fall back to byte order, "AB" before "ab", so the order doesn't depend on
// how the directory was read.
bool NameLess(const std::string& A, const std::string& B) {
    auto Lower = [](unsigned char C) { return C >= 'A' && C <= 'Z' ? C + 32 : C; };
    for (size_t I = 0; I < A.size() && I < B.size(); ++I)
        if (Lower(A[I]) != Lower(B[I])) return Lower(A[I]) < Lower(B[I]);
    return A.size() != B.size() ? A.size() < B.size() : A < B;
}

// The visible subdirectories of Dir (links to directories count), in name order.
std::vector<std::string> SubDirectories(const std::string& Dir) {
    std::vector<std::string> Names;
    std::unique_ptr<DIR, int (*)(DIR*)> Stream(::opendir(Dir.c_str()), &::closedir);
    // A directory that cannot be opened is shown with no subdirectories rather than raising an
    // error.
    if (!Stream) return Names;
    const std::string Prefix = Dir == "/" ? Dir : Dir + "/";
    while (dirent* Entry = ::readdir(Stream.get())) {
        std::string Name = Entry->d_name;
        if (Name.empty() || Name[0] == '.') continue;  // ".", ".." and hidden directories
        bool IsDir = Entry->d_type == DT_DIR;
        // The entry type doesn't settle these two cases: a link may lead to a directory, and some
        // file systems report no type. stat follows the link and decides; a broken link fails and
        // is left out.
        if (Entry->d_type == DT_LNK || Entry->d_type == DT_UNKNOWN) {
            struct stat St;
            IsDir = ::stat((Prefix + Name).c_str(), &St) == 0 && S_ISDIR(St.st_mode);
        }
        if (IsDir) Names.push_back(std::move(Name));
    }
    std::sort(Names.begin(), Names.end(), NameLess);
    return Names;
}

// The list's widget: a browser over the entries, drawing folders and indentation itself.
class TDirListWidget : public Fl_Browser_ {
public:
    TDirListWidget() : Fl_Browser_(0, 0, 145, 97) {
        type(FL_HOLD_BROWSER);
        box(FL_DOWN_BOX);
        color(Controls::Toolkit::WindowColor);
        selection_color(Controls::Toolkit::HighlightColor);
        textfont(Controls::Toolkit::TextFont);
        textsize(Controls::Toolkit::TextSize);
        has_scrollbar(VERTICAL);
    }

    TDirectoryListBox* List = nullptr;
    std::vector<TEntry> Entries;
    int Selected = -1;

    // Swaps in a new set of rows and selects one of them; a Select out of range leaves nothing
    // selected. The browser identifies rows by their address in Entries, so it must let go of them
    // before the assignment frees the old storage.
    void Replace(std::vector<TEntry> NewEntries, int Select) {
        new_list();  // the browser forgets every pointer into the old entries
        Entries = std::move(NewEntries);
        Selected = -1;
        if (Select >= 0 && Select < static_cast<int>(Entries.size())) {
            // Reaches item_select, which sets Selected; the final 0 keeps callbacks from running.
            select(&Entries[static_cast<size_t>(Select)], 1, 0);
            display(&Entries[static_cast<size_t>(Select)]);
        }
        redraw();
    }

    // Item must point into the current Entries, since the index is its distance from the first
    // element. Null gives -1.
    int IndexOf(void* Item) const { return Item ? static_cast<int>(static_cast<TEntry*>(Item) - Entries.data()) : -1; }
    void* At(int Index) const {
        return Index >= 0 && Index < static_cast<int>(Entries.size()) ? const_cast<TEntry*>(&Entries[static_cast<size_t>(Index)]) : nullptr;
    }

    // Selects a row and scrolls it into view; an index out of range changes nothing.
    void SelectIndex(int Index) {
        if (void* Item = At(Index)) {
            select_only(Item, 0);
            display(Item);
        }
    }

    // The row's rectangle relative to the widget's corner, or an empty one when the row is missing
    // or not wholly visible.
    Controls::TRect EntryRect(int Index) const {
        if (!At(Index)) return {};
        int BX, BY, BW, BH;
        bbox(BX, BY, BW, BH);
        // Scrolled down by 20 pixels, row 3 starts at 3 * 16 - 20 = 28 pixels below the top of the
        // row area.
        const int Top = BY + Index * EntryHeight - position();
        if (Top < BY || Top + EntryHeight > BY + BH) return {};
        return {BX - x(), Top - y(), BX - x() + BW, Top - y() + EntryHeight};
    }

    int handle(int Event) override {
        if (Event == FL_PUSH) {
            // The click count is above zero from the second click of a quick series on, so this
            // marks a double click of the left button.
            PressedTwice = Fl::event_clicks() != 0 && Fl::event_button() == FL_LEFT_MOUSE;
            // Remembered so that the release can check that it happens on the same row.
            Pressed = IndexOf(find_item(Fl::event_y()));
        }
        // Enter opens the selected row and is consumed even when nothing is selected.
        if (Event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            if (Selected >= 0) List->OpenItem(Selected);
            return 1;
        }
        const int Handled = Fl_Browser_::handle(Event);
        if (Event == FL_RELEASE && PressedTwice) {
            PressedTwice = false;
            // Opened after the browser is done with the click: opening replaces every entry.
            if (Pressed >= 0 && Pressed == IndexOf(find_item(Fl::event_y()))) List->OpenItem(Pressed);
        }
        return Handled;
    }

protected:
    void* item_first() const override { return At(0); }
    // Stepping past the last row, or before the first in item_prev, gives an index At turns into
    // null, which ends the browser's walk.
    void* item_next(void* Item) const override { return At(IndexOf(Item) + 1); }
    void* item_prev(void* Item) const override { return At(IndexOf(Item) - 1); }
    void* item_last() const override { return At(static_cast<int>(Entries.size()) - 1); }
    void* item_at(int Index) const override { return At(Index); }
    int item_height(void*) const override { return EntryHeight; }
    int item_quick_height(void*) const override { return EntryHeight; }
    int incr_height() const override { return EntryHeight; }
    int full_height() const override { return static_cast<int>(Entries.size()) * EntryHeight; }
    const char* item_text(void* Item) const override { return static_cast<TEntry*>(Item)->Name.c_str(); }

    int item_width(void* Item) const override {
        const auto* E = static_cast<TEntry*>(Item);
        fl_font(textfont(), textsize());
        // Must agree with the layout in item_draw: the same left edge, the name, and 4 pixels of
        // margin.
        return TextLeft(*E) + static_cast<int>(fl_width(E->Name.c_str())) + 4;
    }

    // Draws one row: folder icon, name and, on the selected row, the highlight. The row's state
    // comes from Selected, not from the browser.
    void item_draw(void* Item, int X, int Y, int W, int H) const override {
        const auto* E = static_cast<TEntry*>(Item);
        const bool IsSelected = IndexOf(Item) == Selected;
        fl_font(textfont(), textsize());
        const int TextX = X + TextLeft(*E);
        const int TextW = static_cast<int>(fl_width(E->Name.c_str())) + 4;
        const int IconY = Y + (H - Controls::Glyphs::FolderHeight) / 2;
        const int IconX = X + 2 + E->Level * LevelIndent;
        if (IsSelected) {
            // The browser filled the whole row; only the name is highlighted.
            fl_color(color());
            fl_rectf(X, Y, W, H);
            fl_color(selection_color());
            fl_rectf(TextX - 2, Y + 1, TextW, H - 2);
        }
        if (E->Open) Controls::Glyphs::DrawOpenFolder(IconX, IconY);
        else Controls::Glyphs::DrawClosedFolder(IconX, IconY);
        fl_color(IsSelected ? Controls::Toolkit::HighlightTextColor : FL_BLACK);
        // fl_draw takes the baseline: the text's height is centred in the row, then the descent is
        // taken off. With a row of 16, a height of 14 and a descent of 3, that is 1 + 14 - 3 = 12
        // pixels down.
        fl_draw(E->Name.c_str(), TextX, Y + (H - fl_height()) / 2 + fl_height() - fl_descent());
        if (IsSelected && Fl::focus() == this) {
            fl_color(FL_WHITE);
            fl_line_style(FL_DOT);
            fl_rect(TextX - 2, Y + 1, TextW, H - 2);
            // The line style stays in force for later drawing, so the default is restored.
            fl_line_style(0);
        }
    }

    // The browser reports selecting and deselecting separately. Deselecting counts only for the
    // row that is still the selected one, so it can't wipe out a newer choice.
    void item_select(void* Item, int Value) override {
        const int Index = IndexOf(Item);
        if (Value) Selected = Index;
        else if (Selected == Index) Selected = -1;
    }
    int item_selected(void* Item) const override { return IndexOf(Item) == Selected; }

private:
    // Start of the name after the indentation and the icon; each level moves it 10 pixels to the
    // right.
    static int TextLeft(const TEntry& E) { return 2 + E.Level * LevelIndent + Controls::Glyphs::FolderWidth + 4; }

    bool PressedTwice = false;
    // Row under the last mouse press, or -1 for none.
    int Pressed = -1;
};

// The cast holds because the constructor always creates a TDirListWidget.
TDirListWidget* ListWidget(const TDirectoryListBox& List) { return static_cast<TDirListWidget*>(List.Widget()); }

}  // namespace

// ---- TDirectoryListBox ----

TDirectoryListBox::TDirectoryListBox(Classes::TComponent* AOwner)
    : Controls::TWinControl(AOwner, Controls::Toolkit::MakeWidget<TDirListWidget>()) {
    // The widget needs this link to pass double clicks and Enter on to OpenItem.
    ListWidget(*this)->List = this;
    SetDirectory("");
}

TDirectoryListBox::~TDirectoryListBox() = default;

const System::TMetaClass& TDirectoryListBox::StaticClass() {
    static const System::TMetaClass Info("TDirectoryListBox", &TWinControl::StaticClass(),
                                         &System::ComponentFactory<TDirectoryListBox>);
    return Info;
}

const System::TMetaClass& TDirectoryListBox::ClassType() const { return StaticClass(); }

// Goes to Value, or to its nearest existing ancestor. The directory is stored first because the
// rows, the label and the drive are all derived from it.
void TDirectoryListBox::SetDirectory(const std::string& Value) {
    FDirectory = ExpandDirectory(Value);
    ReadDirectory();
    UpdateLabel();
    if (FDriveCombo) FDriveCombo->FollowDirectory(FDirectory);
}

// Builds the rows anew. For "/a/b" holding "c" they are "/", "a", "b" and "c" at levels 0 to 3,
// with FCurrentLevel 2 and the row of "b" selected.
void TDirectoryListBox::ReadDirectory() {
    std::vector<TEntry> Entries;
    const std::vector<std::string> Levels = PathLevels(FDirectory);
    for (size_t I = 0; I < Levels.size(); ++I) Entries.push_back({Levels[I], static_cast<int>(I), true});
    FCurrentLevel = static_cast<int>(Levels.size()) - 1;
    for (std::string& Name : SubDirectories(FDirectory)) Entries.push_back({std::move(Name), FCurrentLevel + 1, false});
    // The names are copied for GetItemPath before the entries are moved into the widget.
    FNames.clear();
    for (const TEntry& E : Entries) FNames.push_back(E.Name);
    ListWidget(*this)->Replace(std::move(Entries), FCurrentLevel);
}

// Moves the destruction notice from the old label to the new one, so FDirLabel never points at a
// destroyed label. Null detaches the label, leaving its last caption in place.
void TDirectoryListBox::SetDirLabel(StdCtrls::TLabel* Value) {
    if (FDirLabel == Value) return;
    if (FDirLabel) RemoveFreeNotification(FDirLabel);
    FDirLabel = Value;
    if (FDirLabel) FreeNotification(FDirLabel);
    UpdateLabel();
}

void TDirectoryListBox::UpdateLabel() {
    if (!FDirLabel) return;
    StdCtrls::TLabel* Label = FDirLabel;
    // Measured by the label itself, so the shortening matches the font it draws with.
    Label->SetCaption(MinimizeMiddle(FDirectory, Label->GetWidth(), [Label](const std::string& T) { return Label->TextWidth(T); }));
}

int TDirectoryListBox::GetItemIndex() const { return ListWidget(*this)->Selected; }

void TDirectoryListBox::SetItemIndex(int Index) { ListWidget(*this)->SelectIndex(Index); }

// Rebuilds a row's full path from the names. Rows up to FCurrentLevel are ancestors, so the path
// is the names down to that row; later rows are siblings, each added to the whole current path.
// With rows "/", "a", "b", "c", "d" and FCurrentLevel 2, index 1 gives "/a" and index 4 gives
// "/a/b/d".
std::string TDirectoryListBox::GetItemPath(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FNames.size()))
        throw SysUtils::Exception("TDirectoryListBox: no entry " + std::to_string(Index));
    std::string Path = "/";
    const int Depth = std::min(Index, FCurrentLevel);
    // Starts at 1 because row 0 is the "/" already in Path.
    for (int I = 1; I <= Depth; ++I) Path += (I > 1 ? "/" : "") + FNames[static_cast<size_t>(I)];
    if (Index > FCurrentLevel) Path += (Path == "/" ? "" : "/") + FNames[static_cast<size_t>(Index)];
    return Path;
}

// Replaces every row, so indexes obtained earlier no longer name the same entries.
void TDirectoryListBox::OpenItem(int Index) { SetDirectory(GetItemPath(Index)); }

Controls::TRect TDirectoryListBox::ItemRect(int Index) const { return ListWidget(*this)->EntryRect(Index); }

int TDirectoryListBox::ItemHeight() const { return EntryHeight; }

// AControl is being destroyed, so it is only compared with the links and not used.
void TDirectoryListBox::Notification(Controls::TControl* AControl) {
    TWinControl::Notification(AControl);
    if (AControl == FDirLabel) FDirLabel = nullptr;
    if (AControl == FDriveCombo) FDriveCombo = nullptr;
}

// ---- TDriveComboBox ----

struct TDriveComboBox::TMenu {
    // The toolkit keeps a pointer to this array instead of copying it, so it must not grow or move
    // once handed over.
    std::vector<Fl_Menu_Item> Items;
};

namespace {

class TDriveChoice : public Fl_Choice {
public:
    TDriveChoice() : Fl_Choice(0, 0, 145, 19) {
        box(FL_DOWN_BOX);
        down_box(FL_BORDER_BOX);
        color(Controls::Toolkit::WindowColor);
        selection_color(Controls::Toolkit::HighlightColor);
        textfont(Controls::Toolkit::TextFont);
        textsize(Controls::Toolkit::TextSize);
        when(FL_WHEN_RELEASE_ALWAYS);  // choosing the shown drive again still goes to its root
    }

    // A white field with a drive and its name, highlighted while focused, and a raised arrow
    // button at the right.
    void draw() override {
        // At the initial 145x19 the button is 17 wide and the field 145 - 4 - 17 = 124, so the
        // field ends at x + 126, exactly where the button starts.
        const int ButtonW = h() - 2;
        draw_box(FL_DOWN_BOX, x(), y(), w(), h(), color());
        const int FX = x() + 2, FY = y() + 2, FW = w() - 4 - ButtonW, FH = h() - 4;
        const int BX = x() + w() - 2 - ButtonW;
        draw_box(FL_UP_BOX, BX, FY, ButtonW, FH, Controls::Toolkit::FaceColor);
        fl_color(active_r() ? FL_BLACK : FL_INACTIVE_COLOR);
        const int AX = BX + ButtonW / 2, AY = FY + FH / 2 - 1;
        fl_polygon(AX - 3, AY - 1, AX + 4, AY - 1, AX, AY + 3);
        // Keeps a long drive name from running over the arrow button; the matching pop at the end
        // must always be reached.
        fl_push_clip(FX, FY, FW, FH);
        Controls::Glyphs::DrawDrive(FX + 2, FY + (FH - Controls::Glyphs::DriveHeight) / 2);
        // Without a chosen item only the drive icon is drawn.
        if (const Fl_Menu_Item* Item = mvalue()) {
            fl_font(textfont(), textsize());
            const int TX = FX + Controls::Glyphs::DriveWidth + 6;
            const int TW = static_cast<int>(fl_width(Item->text)) + 4;
            const bool Focused = Fl::focus() == this;
            if (Focused) {
                fl_color(selection_color());
                fl_rectf(TX - 2, FY + 1, TW, FH - 2);
            }
            fl_color(Focused ? Controls::Toolkit::HighlightTextColor : FL_BLACK);
            fl_draw(Item->text, TX, FY + (FH - fl_height()) / 2 + fl_height() - fl_descent());
        }
        fl_pop_clip();
    }
};

}  // namespace

TDriveComboBox::TDriveComboBox(Classes::TComponent* AOwner)
    : Controls::TWinControl(AOwner, Controls::Toolkit::MakeWidget<TDriveChoice>()), FDrives(GetDrives()), FMenu(std::make_unique<TMenu>()) {
    for (const std::string& D : FDrives) {
        Fl_Menu_Item Item{};
        // The item borrows the string's characters, so FDrives must stay unchanged for as long as
        // the menu is in use.
        Item.text = D.c_str();
        Item.labeltype_ = Controls::Toolkit::PlainLabel();
        Item.labelfont_ = Controls::Toolkit::TextFont;
        Item.labelsize_ = Controls::Toolkit::TextSize;
        Item.labelcolor_ = FL_BLACK;
        FMenu->Items.push_back(Item);
    }
    // An item without text marks the end of a menu array.
    FMenu->Items.push_back(Fl_Menu_Item{});
    auto* Choice = static_cast<Fl_Choice*>(Widget());
    // Handed over only after the last push_back, which could have moved the array.
    Choice->menu(FMenu->Items.data());
    Choice->callback(&TDriveComboBox::Chosen, this);
    // Starts on the drive of the working directory, the same directory a new list shows.
    SelectDrive(DriveOf(FDrives, ExpandDirectory("")));
}

TDriveComboBox::~TDriveComboBox() {
    // The widget belongs to the base class and outlives FMenu and FDrives, so it must drop its
    // pointer to the menu before they are freed.
    static_cast<Fl_Choice*>(Widget())->menu(nullptr);
}

const System::TMetaClass& TDriveComboBox::StaticClass() {
    static const System::TMetaClass Info("TDriveComboBox", &TWinControl::StaticClass(),
                                         &System::ComponentFactory<TDriveComboBox>);
    return Info;
}

const System::TMetaClass& TDriveComboBox::ClassType() const { return StaticClass(); }

// Changes the stored drive and the shown item without touching the linked list. An unknown drive
// throws before either changes.
void TDriveComboBox::SelectDrive(const std::string& Drive) {
    auto It = std::find(FDrives.begin(), FDrives.end(), Drive);
    if (It == FDrives.end()) throw SysUtils::Exception("TDriveComboBox: '" + Drive + "' is not a drive");
    FDrive = Drive;
    // Menu items were added in the order of FDrives, so one index serves both. Setting the value
    // from code doesn't run the callback.
    static_cast<Fl_Choice*>(Widget())->value(static_cast<int>(It - FDrives.begin()));
}

// Also sends the linked list to the drive's root. The list calls back through FollowDirectory, so
// the selector ends up on the drive actually shown, even if the list had to fall back to an
// ancestor.
void TDriveComboBox::SetDrive(const std::string& Value) {
    SelectDrive(Value);
    if (FDirList) FDirList->SetDirectory(FDrive);
}

// DriveOf returns a member of FDrives or "/", which GetDrives always includes, so SelectDrive
// finds it.
void TDriveComboBox::FollowDirectory(const std::string& Dir) { SelectDrive(DriveOf(FDrives, Dir)); }

// Links this selector and a list in both directions, one to one. The old list is released first;
// null only unlinks.
void TDriveComboBox::SetDirListBox(TDirectoryListBox* Value) {
    if (FDirList == Value) return;
    if (FDirList) {
        FDirList->FDriveCombo = nullptr;
        RemoveFreeNotification(FDirList);
    }
    FDirList = Value;
    if (FDirList) {
        // A list held by another selector is taken from it before the new link is made. The other
        // way round, that call would clear the link just set.
        if (FDirList->FDriveCombo) FDirList->FDriveCombo->SetDirListBox(nullptr);
        FDirList->FDriveCombo = this;
        FreeNotification(FDirList);
        // On linking, the list's directory decides and the selector adapts to it.
        FollowDirectory(FDirList->GetDirectory());
    }
}

void TDriveComboBox::Notification(Controls::TControl* AControl) {
    TWinControl::Notification(AControl);
    if (AControl == FDirList) FDirList = nullptr;
}

// Toolkit callback; Box is the selector registered in the constructor. The index is checked
// because the value is negative when nothing is chosen.
void TDriveComboBox::Chosen(Fl_Widget* Widget, void* Box) {
    auto* Self = static_cast<TDriveComboBox*>(Box);
    const int Index = static_cast<Fl_Choice*>(Widget)->value();
    if (Index >= 0 && Index < static_cast<int>(Self->FDrives.size())) Self->SetDrive(Self->FDrives[static_cast<size_t>(Index)]);
}

}  // namespace FileCtrl
