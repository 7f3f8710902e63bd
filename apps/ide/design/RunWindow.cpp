#include "apps/ide/design/RunWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Table_Row.H>
#include <FL/fl_draw.H>

#include <FL/x.H>

#include <algorithm>
#include <cstdio>

#include "apps/AttributeLetters.h"

namespace Ide {

namespace {

constexpr int Width = 720, Height = 420, LineHeight = 22, ProblemLines = 3;
// How often the window takes in what arrived: often enough to look live, seldom enough that a
// fast walk spends its time walking.
constexpr double FlushSeconds = 0.05;

const char* const Headings[] = {"Component", "Path", "Size", "Time", "Attributes"};

}  // namespace

// The stamp packs its fields from the top bit down: 7 bits of years since 1980, 4 of month, 5 of
// day, 5 of hour, 6 of minute and 5 of seconds halved, so odd seconds cannot occur. 0x58A16DA5
// splits into 44, 5, 1, 13, 45 and 5 and reads 2024-05-01 13:45:10; zero reads 1980-00-00
// 00:00:00.
std::string DosTimeText(int32_t Time) {
    // Unsigned, because years from 2044 on set the top bit and a signed shift would carry the sign
    // into the year.
    const auto T = static_cast<uint32_t>(Time);
    char Text[32];
    std::snprintf(Text, sizeof Text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (T >> 25), (T >> 21) & 0xF, (T >> 16) & 0x1F,
                  (T >> 11) & 0x1F, (T >> 5) & 0x3F, (T & 0x1F) * 2);
    return Text;
}


// The matches as a table that draws only the rows in view.
class TMatchTable : public Fl_Table_Row {
public:
    TMatchTable(int X, int Y, int W, int H, const std::vector<Host::TRunMatch>& Matches)
        : Fl_Table_Row(X, Y, W, H), FMatches(Matches) {
        cols(5);
        col_header(1);
        col_resize(1);
        col_width(0, 90);
        col_width(1, W - 20 - 90 - 80 - 140 - 80);
        col_width(2, 80);
        col_width(3, 140);
        col_width(4, 80);
        type(SELECT_NONE);
        end();
    }

protected:
    void draw_cell(TableContext Context, int R, int C, int X, int Y, int W, int H) override {
        switch (Context) {
            case CONTEXT_COL_HEADER:
                fl_push_clip(X, Y, W, H);
                fl_draw_box(FL_THIN_UP_BOX, X, Y, W, H, FL_BACKGROUND_COLOR);
                fl_font(FL_HELVETICA_BOLD, 12);
                fl_color(FL_BLACK);
                fl_draw(Headings[C], X + 4, Y, W - 8, H, FL_ALIGN_LEFT);
                fl_pop_clip();
                return;
            case CONTEXT_CELL: {
                if (R >= static_cast<int>(FMatches.size())) return;
                const Host::TRunMatch& M = FMatches[static_cast<size_t>(R)];
                std::string Text;
                switch (C) {
                    case 0: Text = M.Component; break;
                    case 1: Text = M.FileName; break;
                    case 2: Text = std::to_string(M.Size); break;
                    case 3: Text = DosTimeText(M.Time); break;
                    default: Text = Apps::AttributeLetters(M.Attr); break;
                }
                fl_push_clip(X, Y, W, H);
                fl_rectf(X, Y, W, H, FL_BACKGROUND2_COLOR);
                fl_font(FL_HELVETICA, 12);
                fl_color(FL_BLACK);
                fl_draw(Text.c_str(), X + 4, Y, W - 8, H, C == 2 ? FL_ALIGN_RIGHT : FL_ALIGN_LEFT);
                fl_color(FL_LIGHT2);
                fl_line(X, Y + H - 1, X + W, Y + H - 1);
                fl_pop_clip();
                return;
            }
            default:
                return;
        }
    }

private:
    const std::vector<Host::TRunMatch>& FMatches;
};

TRunWindow::TRunWindow(std::unique_ptr<Host::TFormRun> Run, std::function<void()> OnClose)
    : Fl_Double_Window(120, 200, Width, Height, "Run"), FRun(std::move(Run)), FOnClose(std::move(OnClose)) {
    FStatus = new Fl_Box(4, 2, Width - 8, LineHeight);
    FStatus->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    FStatus->labelsize(12);
    // What stands in the components' way, when anything does: above the matches, in red, a list
    // that scrolls when there are more than it shows.
    FProblems = new Fl_Browser(4, LineHeight + 2, Width - 8, 0);
    FProblems->box(FL_FLAT_BOX);
    FProblems->color(FL_BACKGROUND_COLOR);
    FProblems->textsize(12);
    FProblems->textcolor(fl_rgb_color(176, 0, 0));
    FProblems->format_char(0);  // a path that begins with '@' is text, not a format
    FProblems->column_char(0);
    FProblems->hide();
    FTable = new TMatchTable(4, LineHeight + 4, Width - 8, Height - 2 * LineHeight - 14, FMatches);
    FCount = new Fl_Box(4, Height - LineHeight - 4, Width - 170, LineHeight);
    FCount->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    FCount->labelsize(12);
    FStop = new Fl_Button(Width - 160, Height - LineHeight - 4, 76, LineHeight, "&Stop");
    FStop->labelsize(12);
    FStop->callback(&TRunWindow::StopClicked, this);
    FCopy = new Fl_Button(Width - 80, Height - LineHeight - 4, 76, LineHeight, "&Copy");
    FCopy->labelsize(12);
    FCopy->callback(&TRunWindow::CopyClicked, this);
    end();
    resizable(FTable);
    callback(&TRunWindow::Closed, this);
    FStatusText = "Starting " + std::to_string(FRun->Components().size()) + " component(s)";
    FStatus->label(FStatusText.c_str());
    AddProblems(FRun->Problems());
    FRun->OnNews([this] { Heard(); });
    FRun->Start();
}

TRunWindow::~TRunWindow() {
    Fl::remove_timeout(&TRunWindow::Flush, this);
    // Only when the owner did not take the run: its components go first, a pass finishing.
    if (FRun) FRun->Cancel();
    FRun.reset();
}

void TRunWindow::AddProblems(const std::vector<std::string>& Problems) {
    if (Problems.empty()) return;
    for (const std::string& P : Problems) {
        FProblemLines.push_back(P);
        FProblems->add(P.c_str());
    }
    FProblems->show();
    // The list grows to a few whole lines and scrolls beyond them; the table gives up the room.
    const int Lines = std::min<int>(ProblemLines, static_cast<int>(FProblemLines.size()));
    fl_font(FProblems->textfont(), FProblems->textsize());
    const int BoxHeight = Lines * fl_height(), Bottom = FTable->y() + FTable->h();
    FProblems->resize(FProblems->x(), FProblems->y(), FProblems->w(), BoxHeight);
    FTable->resize(FTable->x(), FProblems->y() + BoxHeight + 2, FTable->w(), Bottom - (FProblems->y() + BoxHeight + 2));
    init_sizes();
    redraw();
}

void TRunWindow::Stop() {
    if (!FRun || FRun->Finished()) return;
    FRun->Cancel();
    FStopped = true;
    FStatusText = "Stopping...";
    FStatus->label(FStatusText.c_str());
    FStop->deactivate();
}

std::unique_ptr<Host::TFormRun> TRunWindow::Release() {
    Fl::remove_timeout(&TRunWindow::Flush, this);
    FFlushPending = false;
    if (FRun) {
        FRun->OnNews(nullptr);
        FRun->Cancel();
    }
    return std::move(FRun);
}

void TRunWindow::Heard() {
    // News while a timer is pending adds nothing: Flush will take it along with the rest, so a
    // burst costs one update.
    if (FFlushPending) return;
    FFlushPending = true;
    Fl::add_timeout(FlushSeconds, &TRunWindow::Flush, this);
}

void TRunWindow::Flush(void* Data) {
    auto* Self = static_cast<TRunWindow*>(Data);
    Self->FFlushPending = false;
    if (!Self->FRun) return;
    Host::TRunNews News = Self->FRun->Take();
    Self->AddProblems(News.Problems);
    if (!News.Matches.empty()) {
        Self->FMatches.insert(Self->FMatches.end(), std::make_move_iterator(News.Matches.begin()),
                              std::make_move_iterator(News.Matches.end()));
        const bool First = Self->FTable->rows() == 0;
        Self->FTable->rows(static_cast<int>(Self->FMatches.size()));
        // New rows take the last row's height, so it is set once, on the first rows.
        if (First) Self->FTable->row_height_all(18);
        Self->FTable->redraw();
    }
    if (!News.Searching.empty()) {
        Self->FStatusText = "Searching " + News.Searching;
        Self->FStatus->label(Self->FStatusText.c_str());
    }
    Self->FCountText = std::to_string(Self->FMatches.size()) + (Self->FMatches.size() == 1 ? " match" : " matches");
    Self->FCount->label(Self->FCountText.c_str());
    if (Self->FRun->Finished()) Self->Finish();
}

void TRunWindow::Finish() {
    FStop->deactivate();
    FStatusText = (FStopped ? "Stopped: " : "Done: ") + std::to_string(FRun->Components().size()) + " component(s) searched";
    FStatus->label(FStatusText.c_str());
    FCountText = std::to_string(FMatches.size()) + (FMatches.size() == 1 ? " match" : " matches");
    FCount->label(FCountText.c_str());
    redraw();
}

std::string TRunWindow::Text() const {
    std::string Out;
    for (const std::string& P : FProblemLines) Out += "! " + P + "\n";
    for (const Host::TRunMatch& M : FMatches)
        Out += M.Component + "\t" + M.FileName + "\t" + std::to_string(M.Size) + "\t" + DosTimeText(M.Time) + "\t" + Apps::AttributeLetters(M.Attr) + "\n";
    return Out;
}

int TRunWindow::handle(int Event) {
    if (Event == FL_SHORTCUT && Fl::event_state(FL_CTRL) && Fl::event_key() == 'c') {
        CopyClicked(FCopy, this);
        return 1;
    }
    if (Event == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
        Stop();
        return 1;
    }
    return Fl_Double_Window::handle(Event);
}

void TRunWindow::Closed(Fl_Widget*, void* Data) {
    auto* Self = static_cast<TRunWindow*>(Data);
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;  // Escape stops, in handle
    Self->hide();
    if (Self->FOnClose) Self->FOnClose();  // may destroy the window: nothing of it after this
}

void TRunWindow::StopClicked(Fl_Widget*, void* Data) { static_cast<TRunWindow*>(Data)->Stop(); }

void TRunWindow::CopyClicked(Fl_Widget*, void* Data) {
    auto* Self = static_cast<TRunWindow*>(Data);
    // The clipboard's text goes to a pasting program in one X request, and the server refuses
    // (and so ends the program over) one larger than it takes: whole rows up to that size.
    long Units = XExtendedMaxRequestSize(fl_display);
    if (Units == 0) Units = XMaxRequestSize(fl_display);
    const size_t Limit = static_cast<size_t>(Units) * 4 - 4096;
    std::string All = Self->Text();
    size_t Rows = Self->FMatches.size();
    if (All.size() > Limit) {
        const size_t Cut = All.rfind('\n', Limit - 1);
        All.resize(Cut == std::string::npos ? 0 : Cut + 1);
        Rows = static_cast<size_t>(std::count(All.begin(), All.end(), '\n'));
        Rows -= std::min(Rows, Self->FProblemLines.size());
    }
    Fl::copy(All.c_str(), static_cast<int>(All.size()), 1);
    Self->FCountText = std::to_string(Self->FMatches.size()) + (Self->FMatches.size() == 1 ? " match" : " matches") +
                       (Rows < Self->FMatches.size() ? ", the first " + std::to_string(Rows) + " copied" : "");
    Self->FCount->label(Self->FCountText.c_str());
}

}  // namespace Ide
