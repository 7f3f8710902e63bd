// `ide design` driven as a user drives it, among a real window manager's frames (openbox): real
// clicks and keys (xdotool) on its real windows, the palette button found by its bitmap on a
// screenshot, and every result read back from the saved form with `ide inspect`, from what the
// windows put on the clipboard, from the screen's pixels or from the windows' geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <thread>

#include "platform/host/Bitmap.h"
#include "platform/host/PackageLoader.h"
#include "tests/package/Shell.h"
#include "tests/support/Openbox.h"
#include "tests/support/Xvfb.h"

namespace {

using PackageTest::Quote;
using PackageTest::ReadFile;
using PackageTest::Shell;
using PackageTest::TTempDir;
using TestSupport::Click;
using TestSupport::TGeometry;

// Where the inspector's rows are: below the component drop-down (24) and the page tabs (24),
// 20 pixels each, the value column from the middle.
constexpr int FirstRowTop = 52, RowHeight = 20;
enum TRow { rName, rTag, rFileMask, rInitialDir, rSearchSubDirectories };

// The screen as RGB pixels, read from a PPM that imagemagick writes.
struct TScreen {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
};

TScreen Screenshot(const std::string& Dir) {
    const std::string File = Dir + "/screen.ppm";
    const auto R = TestSupport::Run("import -window root -depth 8 'ppm:" + File + "'", 60);
    if (R.ExitCode != 0) throw std::runtime_error("import could not take a screenshot");
    const std::string Data = ReadFile(File);
    TScreen S;
    int MaxValue = 0, Used = 0;
    if (std::sscanf(Data.c_str(), "P6 %d %d %d%n", &S.Width, &S.Height, &MaxValue, &Used) != 3 || MaxValue != 255)
        throw std::runtime_error("not a PPM import wrote");
    const auto* P = reinterpret_cast<const unsigned char*>(Data.data()) + Used + 1;
    for (int I = 0; I < S.Width * S.Height; ++I, P += 3) S.Pixels.push_back(uint32_t(P[0]) << 16 | uint32_t(P[1]) << 8 | P[2]);
    return S;
}

// How many pixels of the rectangle are dark (text, a cursor), and how many are of Color.
int DarkPixels(const TScreen& S, int X, int Y, int W, int H) {
    int N = 0;
    for (int PY = std::max(0, Y); PY < std::min(S.Height, Y + H); ++PY)
        for (int PX = std::max(0, X); PX < std::min(S.Width, X + W); ++PX) {
            const uint32_t P = S.Pixels[size_t(PY) * size_t(S.Width) + size_t(PX)];
            N += (P >> 16 & 0xFF) < 96 && (P >> 8 & 0xFF) < 96 && (P & 0xFF) < 96;
        }
    return N;
}
int PixelsOf(const TScreen& S, uint32_t Color, int X, int Y, int W, int H) {
    int N = 0;
    for (int PY = std::max(0, Y); PY < std::min(S.Height, Y + H); ++PY)
        for (int PX = std::max(0, X); PX < std::min(S.Width, X + W); ++PX)
            N += S.Pixels[size_t(PY) * size_t(S.Width) + size_t(PX)] == Color;
    return N;
}

// Every place the picture shows on the screen exactly.
std::vector<std::pair<int, int>> FindAll(const TScreen& S, const Host::TRgbImage& Picture) {
    std::vector<std::pair<int, int>> Out;
    for (int Y = 0; Y + Picture.Height <= S.Height; ++Y)
        for (int X = 0; X + Picture.Width <= S.Width; ++X) {
            bool Same = true;
            for (int PY = 0; Same && PY < Picture.Height; ++PY)
                for (int PX = 0; Same && PX < Picture.Width; ++PX)
                    Same = S.Pixels[size_t(Y + PY) * size_t(S.Width) + size_t(X + PX)] ==
                           Picture.Pixels[size_t(PY) * size_t(Picture.Width) + size_t(PX)];
            if (Same) Out.emplace_back(X, Y);
        }
    return Out;
}

// The top-left corner of the first place the picture shows on the screen exactly.
std::optional<std::pair<int, int>> Find(const TScreen& S, const Host::TRgbImage& Picture) {
    const auto All = FindAll(S, Picture);
    if (All.empty()) return std::nullopt;
    return All.front();
}

// The package's palette bitmap as it ships in the module.
Host::TRgbImage PaletteBitmap() {
    for (const Host::TResource& R : Host::ReadModuleResources(PACKAGE_FILE))
        if (R.Name == "TDOWSER") return Host::DecodeBmp(R.Data);
    throw std::runtime_error("the package has no TDOWSER bitmap");
}

std::string Clipboard() { return TestSupport::Run("xclip -selection clipboard -o", 10).Output; }

void Keys(unsigned long Window, const std::string& Keys) { TestSupport::PressKeys(Window, Keys); }

void Type(unsigned long Window, const std::string& Text) {
    TestSupport::Run("xdotool windowfocus --sync " + std::to_string(Window));
    const auto R = TestSupport::Run("xdotool type --delay 20 " + Quote(Text));
    if (R.ExitCode != 0) throw std::runtime_error("xdotool type failed");
}

// Waits until Title has no shown window any more.
bool WaitGone(const std::string& Title, int Seconds = 20) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (std::chrono::steady_clock::now() < Deadline) {
        if (TestSupport::Run("xdotool search --onlyvisible --name '^" + Title + "$'", 5).ExitCode != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Polls Read until it returns Expected, for up to Seconds; returns what it last read.
std::string WaitFor(const std::function<std::string()>& Read, const std::function<bool(const std::string&)>& Done,
                    int Seconds = 15) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    std::string Last = Read();
    while (!Done(Last) && std::chrono::steady_clock::now() < Deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Last = Read();
    }
    return Last;
}

// The window titles: the file's name, and " \*" while there are unsaved changes.
const std::string MainTitle = "Dowser IDE - .*", FormTitle = "Form1 - .*";

class DesignerTest : public testing::Test {
protected:
    static inline std::unique_ptr<TestSupport::TOpenbox> WindowManager;
    static void SetUpTestSuite() { WindowManager = std::make_unique<TestSupport::TOpenbox>(); }
    // The other tests of the program run without one, as before.
    static void TearDownTestSuite() { WindowManager.reset(); }

    TTempDir Dir{"designer"};
    std::string Form = Dir / "Form1.dfm";
    std::future<PackageTest::TResult> Running;
    unsigned long Main = 0, FormWindow = 0, Inspector = 0;
    TGeometry FormAt, InspectorAt;

    // Starts the designer on File, in its own directory (which the picker then opens on).
    // As is runs it as the given user ("setpriv ..."), or as this one when empty.
    void Start(const std::string& File = "Form1.dfm", const std::string& Title = FormTitle, const std::string& As = "") {
        Running = std::async(std::launch::async, [this, File, As] {
            return Shell("cd " + Quote(Dir.Path.string()) + " && timeout 120 " + As + " " + IDE_BINARY + " design " + Quote(File));
        });
        Main = TestSupport::WaitForWindow(MainTitle);
        FormWindow = TestSupport::WaitForWindow(Title);
        Inspector = TestSupport::WaitForWindow("Object Inspector");
        ASSERT_NE(Main, 0u);
        ASSERT_NE(FormWindow, 0u);
        ASSERT_NE(Inspector, 0u);
        // Placed side by side once the window manager has framed them, which a busy machine can
        // hold up for seconds: the places are read until they have stood still for a second.
        TGeometry Last[3] = {};
        for (int Still = 0, Tries = 0; Still < 4 && Tries < 80; ++Tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const TGeometry Now[3] = {TestSupport::WindowGeometry(Main), TestSupport::WindowGeometry(FormWindow),
                                      TestSupport::WindowGeometry(Inspector)};
            bool Same = true;
            for (int I = 0; I < 3; ++I)
                Same = Same && Now[I].X == Last[I].X && Now[I].Y == Last[I].Y && Now[I].Width == Last[I].Width &&
                       Now[I].Height == Last[I].Height;
            Still = Same ? Still + 1 : 0;
            std::copy(std::begin(Now), std::end(Now), std::begin(Last));
        }
        FormAt = TestSupport::WindowGeometry(FormWindow);
        InspectorAt = TestSupport::WindowGeometry(Inspector);
    }

    void SetUp() override { Start(); }

    bool StillRunning() { return Running.valid() && Running.wait_for(std::chrono::seconds(0)) != std::future_status::ready; }

    // Types Text into the value of Row and presses Enter, then answers the error that must come.
    void ExpectRefused(TRow Row, const std::string& Text) {
        TypeValue(Row, Text);
        const unsigned long Error = TestSupport::WaitForWindow("Error", 10);
        ASSERT_NE(Error, 0u) << "'" << Text << "' was not refused";
        Keys(Error, "Return");
        ASSERT_TRUE(WaitGone("Error"));
    }

    // Clicks the main window's menu Title (its left edge Left pixels in), then the item whose
    // underlined letter is Letter.
    void Menu(int Left, const std::string& Letter) {
        const TGeometry M = TestSupport::WindowGeometry(Main);
        Click(M.X + Left, M.Y + 12);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        TestSupport::Run("xdotool key " + Letter);
    }

    // Ctrl+C on the Run window: its rows as text.
    std::string RunRows(unsigned long Run) {
        Keys(Run, "ctrl+c");
        return Clipboard();
    }

    void TearDown() override {
        if (Running.valid() && Running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            TestSupport::SendCloseRequest(Main);
            if (const unsigned long Ask = TestSupport::WaitForWindow("Unsaved changes", 5)) Keys(Ask, "d");
            Running.wait_for(std::chrono::seconds(20));
        }
    }

    // Where the palette's TDowser button is on the screen, found by its bitmap. A busy machine
    // can draw the palette a while after its window stands in place, so it is looked for again.
    auto PaletteButton() {
        auto Button = Find(Screenshot(Dir.Path.string()), PaletteBitmap());
        for (int Tries = 0; !Button && Tries < 20; ++Tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            Button = Find(Screenshot(Dir.Path.string()), PaletteBitmap());
        }
        return Button;
    }

    // Clicks the palette's TDowser button, then the form at X, Y.
    void DropDowser(int X, int Y) {
        const auto Button = PaletteButton();
        ASSERT_TRUE(Button) << "the palette bitmap is not on the screen";
        Click(Button->first + 16, Button->second + 16);
        Click(FormAt.X + X, FormAt.Y + Y);
    }

    int RowY(TRow Row) const { return InspectorAt.Y + FirstRowTop + Row * RowHeight + RowHeight / 2; }
    void ClickValue(TRow Row) { Click(InspectorAt.X + InspectorAt.Width * 3 / 4, RowY(Row)); }
    void ClickName(TRow Row) { Click(InspectorAt.X + 30, RowY(Row)); }
    // Replaces the value of Row by Text and commits it with Enter.
    void TypeValue(TRow Row, const std::string& Text) {
        ClickValue(Row);
        Keys(Inspector, "ctrl+a BackSpace");
        Type(Inspector, Text);
        Keys(Inspector, "Return");
    }

    // Saves with Ctrl+S pressed in From (the form window when 0) and waits until the file holds Expect.
    std::string SaveAndInspect(const std::string& Names, const std::string& Expect, unsigned long From = 0) {
        Keys(From ? From : FormWindow, "ctrl+s");
        return WaitFor([&] { return Shell(std::string(IDE_BINARY) + " inspect " + Quote(Form) + " " + Names).Out; },
                       [&](const std::string& S) { return S.find(Expect) != std::string::npos; });
    }

    // The inspector's page as its Ctrl+C copies it, with nothing being edited.
    std::string InspectorText() {
        Click(InspectorAt.X + 30, InspectorAt.Y + InspectorAt.Height - 30);
        Keys(Inspector, "ctrl+c");
        return Clipboard();
    }
};

TEST_F(DesignerTest, BuildsAFormWithPaletteInspectorPickerAndUndo) {
    DropDowser(140, 120);
    std::string Shown = SaveAndInspect("Dowser1", "Dowser1: TDowser at 140,120");
    ASSERT_NE(Shown.find("Dowser1: TDowser at 140,120\n"), std::string::npos) << Shown;

    TypeValue(rFileMask, "*.txt");
    ClickName(rInitialDir);
    Click(InspectorAt.X + InspectorAt.Width - 14, RowY(rInitialDir));  // the "..." button
    const unsigned long Picker = TestSupport::WaitForWindow("Select Directory");
    ASSERT_NE(Picker, 0u) << "InitialDir's ... opened no picker";
    Keys(Picker, "Return");  // OK, on the directory it opened on
    ASSERT_TRUE(WaitGone("Select Directory"));
    const std::string Chosen = std::filesystem::canonical(Dir.Path).string();
    Shown = SaveAndInspect("Dowser1", "InitialDir\tstring\t" + Chosen + "\t");
    EXPECT_NE(Shown.find("FileMask\tstring\t*.txt\t"), std::string::npos) << Shown;
    EXPECT_NE(Shown.find("InitialDir\tstring\t" + Chosen + "\tTInitialDirProperty"), std::string::npos) << Shown;

    // A second one, then Shift+click on the first: InitialDir is not offered for both.
    DropDowser(260, 60);
    const std::string One = InspectorText();
    EXPECT_NE(One.find("Name\tDowser2\n"), std::string::npos) << One;
    TestSupport::Run("xdotool mousemove " + std::to_string(FormAt.X + 158) + " " + std::to_string(FormAt.Y + 138) +
                     " keydown shift click 1 keyup shift");
    const std::string Both = WaitFor([&] { return InspectorText(); },
                                     [](const std::string& S) { return S.find("Name\t") == std::string::npos; }, 5);
    EXPECT_EQ(Both, "Tag\t0\nFileMask\t\nSearchSubDirectories\tFalse\n") << "two selected";

    // Undo takes the second one away again, and the file says so once saved.
    Keys(FormWindow, "ctrl+z");
    Shown = SaveAndInspect("Dowser1", "Dowser1: TDowser at 140,120");
    EXPECT_EQ(ReadFile(Form), "object Form1: TForm1\n  object Dowser1: TDowser\n    FileMask = '*.txt'\n    InitialDir = '" +
                                  Chosen + "'\n    Left = 140\n    Top = 120\n  end\nend\n");
    // Redo brings it back where it was dropped.
    Keys(FormWindow, "ctrl+y");
    Shown = SaveAndInspect("Dowser2", "Dowser2: TDowser at 260,60");
    EXPECT_NE(Shown.find("Dowser2: TDowser at 260,60\n"), std::string::npos) << Shown;

    // Everything is saved, so quitting asks nothing.
    Keys(Main, "ctrl+q");
    ASSERT_EQ(Running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto R = Running.get();
    EXPECT_EQ(R.Status, 0) << R.Err;
}

TEST_F(DesignerTest, RunsTheFormItBuiltAndAsksBeforeDroppingIt) {
    TTempDir Tree("tree");
    std::filesystem::create_directories(Tree.Path / "sub" / "deep");
    for (const char* F : {"top.h", "sub/a.h", "sub/deep/b.h", "sub/c.cpp"}) std::ofstream(Tree.Path / F) << "int x;\n";
    DropDowser(40, 40);
    TypeValue(rFileMask, "*.h");
    TypeValue(rInitialDir, Tree.Path.string());
    // The Boolean's value list: its drop-down, the second value (True).
    ClickName(rSearchSubDirectories);
    Click(InspectorAt.X + InspectorAt.Width - 16, RowY(rSearchSubDirectories));
    TestSupport::Run("xdotool key --delay 80 Down Down Return");
    // A refused value shows the editor's error and leaves the property as it was.
    TypeValue(rTag, "seven");
    const unsigned long Error = TestSupport::WaitForWindow("Error");
    ASSERT_NE(Error, 0u) << "no message for a bad integer";
    Keys(Error, "Return");
    ASSERT_TRUE(WaitGone("Error"));
    // Escape puts back what the editor holds.
    ClickValue(rFileMask);
    Keys(Inspector, "ctrl+a");
    Type(Inspector, "zzz");
    Keys(Inspector, "Escape");
    EXPECT_EQ(InspectorText(), "Name\tDowser1\nTag\t0\nFileMask\t*.h\nInitialDir\t" + Tree.Path.string() +
                                   "\nSearchSubDirectories\tTrue\n");

    Keys(FormWindow, "F9");
    const unsigned long Run = TestSupport::WaitForWindow("Run");
    ASSERT_NE(Run, 0u);
    // The subdirectory walk: what is below the start directory, not its own entries.
    const std::string Expected[] = {Tree.Path.string() + "/sub/a.h\t7\t", Tree.Path.string() + "/sub/deep/b.h\t7\t"};
    const std::string Listed = WaitFor(
        [&] {
            Keys(Run, "ctrl+c");
            return Clipboard();
        },
        [&](const std::string& S) { return std::count(S.begin(), S.end(), '\n') == 2; });
    for (const std::string& E : Expected) EXPECT_NE(Listed.find(E), std::string::npos) << Listed;
    EXPECT_EQ(std::count(Listed.begin(), Listed.end(), '\n'), 2) << Listed;
    TestSupport::SendCloseRequest(Run);
    ASSERT_TRUE(WaitGone("Run"));

    // Quitting with unsaved changes asks; Discard leaves no file behind.
    Keys(Main, "ctrl+q");
    const unsigned long Ask = TestSupport::WaitForWindow("Unsaved changes");
    ASSERT_NE(Ask, 0u);
    Keys(Ask, "d");
    ASSERT_EQ(Running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(Running.get().Status, 0);
    EXPECT_FALSE(std::filesystem::exists(Form));
}

// Names the form file could not hold are refused with a message, the old name stays, and undo
// and redo across the refusals never end the designer; the file reads back.
TEST_F(DesignerTest, RefusedNamesLeaveAReadableFileAndUndoKeepsRunning) {
    DropDowser(40, 40);
    DropDowser(140, 40);
    for (const char* Bad : {"", "form1", "DOWSER1", "two words"}) ExpectRefused(rName, Bad);
    EXPECT_NE(InspectorText().find("Name\tDowser2\n"), std::string::npos) << "the old name stays";
    Keys(FormWindow, "ctrl+z ctrl+z ctrl+z ctrl+z ctrl+shift+z ctrl+shift+z ctrl+shift+z");
    EXPECT_TRUE(StillRunning()) << "undo across refused names ended the designer";
    const std::string Shown = SaveAndInspect("Dowser1 Dowser2", "Dowser2: TDowser at 140,40");
    EXPECT_NE(Shown.find("Dowser1: TDowser at 40,40"), std::string::npos) << Shown;
    EXPECT_NE(Shown.find("Dowser2: TDowser at 140,40"), std::string::npos) << Shown;
    EXPECT_EQ(Shell(std::string(IDE_BINARY) + " inspect " + Quote(Form) + " Dowser1 Dowser2").Status, 0);
}

// What is typed shows as typed, over nothing of the old value; leaving the box commits it,
// Escape does not; Up and Down move between rows; a directory that is not there is marked.
TEST_F(DesignerTest, TheInspectorShowsWhatIsTypedAndKeepsItWhenLeft) {
    DropDowser(40, 40);
    // The value box's pixels while "iii" is being typed over Old (not yet committed).
    const int Left = InspectorAt.X + InspectorAt.Width / 2, Top = RowY(rFileMask) - RowHeight / 2 + 2;
    const auto TypedOver = [&](const std::string& Old) {
        TypeValue(rFileMask, Old);
        ClickValue(rFileMask);
        Keys(Inspector, "ctrl+a");
        Type(Inspector, "iii");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const TScreen S = Screenshot(Dir.Path.string());
        std::vector<uint32_t> Box;
        for (int Y = Top; Y < Top + RowHeight - 4; ++Y)
            for (int X = Left; X < InspectorAt.X + InspectorAt.Width - 4; ++X) Box.push_back(S.Pixels[size_t(Y) * size_t(S.Width) + size_t(X)]);
        return std::pair{Box, DarkPixels(S, Left, Top, InspectorAt.Width / 2 - 4, RowHeight - 4)};
    };
    // Over an old value of i's a fault would not show; over W's a W's part would stay beside
    // the first i. Both must look the same, and show something.
    const auto [Reference, Inked] = TypedOver("iiiiiiiiiiii");
    EXPECT_GT(Inked, 10) << "what was typed is not drawn";
    EXPECT_TRUE(TypedOver("WWWWWWWWWWWW").first == Reference) << "the old value shows under what was typed";
    // Leaving the box for another row commits it; Down moves to the next row and commits too.
    ClickValue(rTag);
    Keys(Inspector, "ctrl+a");
    Type(Inspector, "5");
    Keys(Inspector, "Down");
    Type(Inspector, "X");
    Keys(Inspector, "Up Escape");  // Tag's box again, then Escape: nothing to take back
    ClickValue(rFileMask);
    Keys(Inspector, "ctrl+a");
    Type(Inspector, "dropped");
    Keys(Inspector, "Escape");
    ClickName(rInitialDir);
    std::string Shown = SaveAndInspect("Dowser1", "Tag\tInteger\t5\t", Inspector);  // the keys work from every window
    EXPECT_NE(Shown.find("Tag\tInteger\t5\t"), std::string::npos) << Shown;
    EXPECT_NE(Shown.find("FileMask\tstring\tX\t"), std::string::npos) << Shown;
    // Shift+Tab leaves the value for the names (committing it), Down moves there, Tab goes back in.
    ClickValue(rTag);
    Keys(Inspector, "ctrl+a");
    Type(Inspector, "3");
    Keys(Inspector, "shift+Tab Down Tab");
    Type(Inspector, "tabbed");
    Keys(Inspector, "Return");
    Shown = SaveAndInspect("Dowser1", "tabbed");
    EXPECT_NE(Shown.find("Tag\tInteger\t3\t"), std::string::npos) << Shown;
    EXPECT_NE(Shown.find("FileMask\tstring\ttabbed\t"), std::string::npos) << Shown;
    // The line between names and values, dragged 40 pixels left: the value column's white
    // begins there.
    const int SplitX = InspectorAt.X + 2 + (InspectorAt.Width - 4) / 2, Probe = SplitX - 20, ProbeY = RowY(rTag) - 4;
    const auto At = [](const TScreen& S, int X, int Y) { return S.Pixels[size_t(Y) * size_t(S.Width) + size_t(X)]; };
    EXPECT_NE(At(Screenshot(Dir.Path.string()), Probe, ProbeY), 0xFFFFFFu) << "the names column is white already";
    for (const std::string& Step : {"mousemove " + std::to_string(SplitX) + " " + std::to_string(ProbeY), std::string("mousedown 1"),
                                    std::string("mousemove_relative -- -20 0"), std::string("mousemove_relative -- -20 0"),
                                    std::string("mouseup 1")}) {
        TestSupport::Run("xdotool " + Step);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(At(Screenshot(Dir.Path.string()), Probe, ProbeY), 0xFFFFFFu) << "the split did not move";

    // Focus going to another window commits too.
    ClickValue(rInitialDir);
    Keys(Inspector, "ctrl+a");
    Type(Inspector, Dir / "nowhere");
    Click(FormAt.X + 40 + 16, FormAt.Y + 40 + 16);
    Shown = SaveAndInspect("Dowser1", "nowhere");
    EXPECT_NE(Shown.find("InitialDir\tstring\t" + Dir / "nowhere" + "\t"), std::string::npos) << Shown;
    EXPECT_NE(InspectorText().find("InitialDir\t" + Dir / "nowhere" + "\t(no such directory)\n"), std::string::npos);
}

// At start no window covers another, the main window widens, the View menu brings back a
// closed inspector, a typed path opens as typed, and Save As asks before replacing a file.
TEST_F(DesignerTest, WindowsSitSideBySideAndFilesAreNamedAsTyped) {
    struct TRect {
        int X0, Y0, X1, Y1;
    };
    std::vector<TRect> Frames;
    const auto Overlap = [&](size_t A, size_t B) {
        return Frames[A].X0 < Frames[B].X1 && Frames[B].X0 < Frames[A].X1 && Frames[A].Y0 < Frames[B].Y1 &&
               Frames[B].Y0 < Frames[A].Y1;
    };
    // The designer corrects its places once the window manager has framed the windows; on a
    // loaded machine that can come after the windows are first seen, so the frames are read
    // again until they settle apart, for a while.
    for (const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
        Frames.clear();
        for (unsigned long W : {Main, FormWindow, Inspector}) {
            const TGeometry G = TestSupport::WindowGeometry(W);
            const TestSupport::TFrameExtents F = TestSupport::FrameExtents(W);
            Frames.push_back({G.X - F.Left, G.Y - F.Top, G.X + G.Width + F.Right, G.Y + G.Height + F.Bottom});
        }
        if ((!Overlap(0, 1) && !Overlap(0, 2) && !Overlap(1, 2)) || std::chrono::steady_clock::now() > GiveUp) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (unsigned long W : {Main, FormWindow, Inspector})
        EXPECT_GT(TestSupport::FrameExtents(W).Top, 0) << "openbox drew no title bar";
    for (size_t A = 0; A < Frames.size(); ++A)
        for (size_t B = A + 1; B < Frames.size(); ++B) EXPECT_FALSE(Overlap(A, B)) << "windows " << A << " and " << B << " overlap";
    const TGeometry Before = TestSupport::WindowGeometry(Main);
    TestSupport::Run("xdotool windowsize --sync " + std::to_string(Main) + " 900 " + std::to_string(Before.Height), 5);
    const TGeometry Wider = TestSupport::WindowGeometry(Main);
    EXPECT_EQ(Wider.Width, 900);
    EXPECT_EQ(Wider.Height, Before.Height);

    TestSupport::SendCloseRequest(Inspector);
    ASSERT_TRUE(WaitGone("Object Inspector"));
    Menu(99, "i");  // View > Object Inspector
    EXPECT_NE(TestSupport::WaitForWindow("Object Inspector", 10), 0u);

    // A path typed slowly into File > Open, relative to where the designer started.
    std::filesystem::create_directories(Dir.Path / "sub" / "deep");
    std::ofstream(Dir / "sub/deep/Other.dfm") << "object Other: TOther\nend\n";
    Keys(Main, "ctrl+o");
    const unsigned long Open = TestSupport::WaitForWindow("Open Form", 10);
    ASSERT_NE(Open, 0u);
    TestSupport::Run("xdotool type --delay 150 sub/deep/Other.dfm", 30);
    Keys(Open, "Return");
    const unsigned long Other = TestSupport::WaitForWindow("Other - Other.dfm", 10);
    ASSERT_NE(Other, 0u) << "the typed path did not open";
    FormWindow = Other;

    // Save As onto a file that is there: Cancel keeps it, Replace replaces it.
    std::ofstream(Dir / "Kept.dfm") << "object Kept: TKept\nend\n";
    for (const char* Answer : {"Escape", "r"}) {
        Menu(19, "a");  // File > Save As...
        const unsigned long Ask = TestSupport::WaitForWindow("Save Form As", 10);
        ASSERT_NE(Ask, 0u);
        Keys(Ask, "ctrl+a");
        TestSupport::Run("xdotool type --delay 20 " + Quote(Dir / "Kept.dfm"));
        Keys(Ask, "Return");
        const unsigned long Replace = TestSupport::WaitForWindow("Replace file", 10);
        ASSERT_NE(Replace, 0u) << "Save As replaced a file without asking";
        Keys(Replace, Answer);
        ASSERT_TRUE(WaitGone("Replace file"));
        if (std::string(Answer) == "Escape") {
            EXPECT_EQ(ReadFile(Dir / "Kept.dfm"), "object Kept: TKept\nend\n");
        }
    }
    EXPECT_EQ(WaitFor([&] { return ReadFile(Dir / "Kept.dfm"); }, [](const std::string& S) { return S.find("Other") != std::string::npos; }),
              "object Other: TOther\nend\n");
}

// The palette from the keyboard, Copy and Paste with new names, drags onto the grid, and a file
// another program changed meanwhile, offered to be read again.
TEST_F(DesignerTest, KeyboardClipboardGridAndAFileChangedMeanwhile) {
    const auto Button = PaletteButton();
    ASSERT_TRUE(Button);
    Click(Button->first + 16, Button->second + 16);
    Keys(Main, "Return");  // the button has the keyboard: Enter places its component at once
    std::string Shown = SaveAndInspect("Dowser1", "Dowser1: TDowser at 16,16");
    ASSERT_NE(Shown.find("Dowser1: TDowser at 16,16\n"), std::string::npos) << Shown;

    Click(FormAt.X + 16 + 18, FormAt.Y + 16 + 18);
    Keys(FormWindow, "ctrl+c ctrl+v");
    const std::string Pasted = WaitFor([&] { return InspectorText(); },
                                       [](const std::string& S) { return S.find("Name\tDowser2\n") != std::string::npos; }, 10);
    ASSERT_NE(Pasted.find("Name\tDowser2\n"), std::string::npos) << "the paste did not select a new Dowser2:\n" << Pasted;
    // The pasted one sits a grid step off; dragged by 13,21 it lands on the grid at 40,48.
    const int FromX = FormAt.X + 24 + 18, FromY = FormAt.Y + 24 + 30;
    for (const std::string& Step : {"mousemove " + std::to_string(FromX) + " " + std::to_string(FromY), std::string("mousedown 1"),
                                   std::string("mousemove_relative 5 9"), std::string("mousemove_relative 8 12"),
                                   std::string("mouseup 1")}) {
        TestSupport::Run("xdotool " + Step);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a hand's pace
    }
    Shown = SaveAndInspect("Dowser1 Dowser2", "Dowser2: TDowser at 40,48");
    EXPECT_NE(Shown.find("Dowser2: TDowser at 40,48\n"), std::string::npos) << Shown;
    EXPECT_NE(Shown.find("Dowser1: TDowser at 16,16\n"), std::string::npos) << Shown;
    EXPECT_NE(TestSupport::WaitForWindow("Form1 - Form1.dfm", 5), 0u) << "no unsaved mark once saved";

    // Another program sets a value; the designer's own change then meets it at Save.
    ASSERT_EQ(Shell(std::string(IDE_BINARY) + " set " + Quote(Form) + " Dowser1.Tag 7").Status, 0);
    Keys(FormWindow, "ctrl+Right");
    EXPECT_NE(TestSupport::WaitForWindow("Form1 - Form1.dfm \\*", 5), 0u) << "no unsaved mark";
    Keys(FormWindow, "ctrl+s");
    const unsigned long Changed = TestSupport::WaitForWindow("File changed", 10);
    ASSERT_NE(Changed, 0u) << "the other program's change was not noticed";
    Keys(Changed, "r");  // Reload
    ASSERT_TRUE(WaitGone("File changed"));
    EXPECT_NE(TestSupport::WaitForWindow("Form1 - Form1.dfm", 5), 0u) << "the form read again is not as the file";
    EXPECT_NE(ReadFile(Form).find("Tag = 7"), std::string::npos);
    Click(FormAt.X + 18, FormAt.Y + 18);  // Dowser1 alone: Dowser2 covers it from 24,24 on
    const std::string Reread = InspectorText();
    EXPECT_NE(Reread.find("Tag\t7\n"), std::string::npos) << "the designer does not show the file's Tag:\n" << Reread;
}

// A question asked because of a key pressed in the form window comes up on top and takes the
// next key: the window manager gives focus to a dialog only when it belongs to the window in use.
TEST_F(DesignerTest, AQuestionAskedFromTheFormComesOnTopAndTakesTheKeys) {
    DropDowser(140, 120);
    // A real click gives the form the window manager's focus; keys then go where it sends them.
    Click(FormAt.X + FormAt.Width - 60, FormAt.Y + FormAt.Height - 60);
    TestSupport::Run("xdotool key ctrl+q");
    const unsigned long Ask = TestSupport::WaitForWindow("Unsaved changes", 10);
    ASSERT_NE(Ask, 0u);
    const std::string Active = WaitFor([] { return TestSupport::Run("xdotool getactivewindow", 5).Output; },
                                       [&](const std::string& S) { return S == std::to_string(Ask) + "\n"; }, 3);
    EXPECT_EQ(Active, std::to_string(Ask) + "\n") << "the question is not the active window";
    // Escape, pressed without naming a window, cancels the question: the designer stays.
    TestSupport::Run("xdotool key Escape");
    EXPECT_TRUE(WaitGone("Unsaved changes", 5)) << "the question did not get the key";
    EXPECT_TRUE(StillRunning());
}

// Closing the form leaves nothing of it in the inspector: no name in its component drop-down.
TEST_F(DesignerTest, ClosingTheFormEmptiesTheInspector) {
    // The drop-down's text, inside its frame and left of its arrow button.
    const auto NameShown = [&] {
        return DarkPixels(Screenshot(Dir.Path.string()), InspectorAt.X + 6, InspectorAt.Y + 6, InspectorAt.Width - 40, 14);
    };
    ASSERT_GT(NameShown(), 20) << "Form1: TForm1 is not shown at first";
    Menu(19, "c");  // File > Close
    ASSERT_TRUE(WaitGone(FormTitle));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(NameShown(), 0) << "the closed form's name is still shown";
    EXPECT_TRUE(StillRunning());
}

// Components placed from the keyboard, one after the other, keep their names apart.
TEST_F(DesignerTest, ComponentsPlacedFromTheKeyboardKeepTheirNamesApart) {
    const auto Button = PaletteButton();
    ASSERT_TRUE(Button);
    Click(Button->first + 16, Button->second + 16);
    Keys(Main, "Return Return Return");
    ASSERT_NE(SaveAndInspect("Dowser3", "Dowser3: TDowser at").find("Dowser3"), std::string::npos);
    // The names' band under the first row of frames: runs of columns with text, apart when
    // more than a few blank columns lie between them.
    const TScreen S = Screenshot(Dir.Path.string());
    const int Top = FormAt.Y + 16 + 36 + 2;
    int Names = 0, Blank = 100;
    for (int X = FormAt.X; X < FormAt.X + FormAt.Width - 20; ++X) {
        if (DarkPixels(S, X, Top, 1, 14) == 0) {
            ++Blank;
            continue;
        }
        if (Blank > 4) ++Names;
        Blank = 0;
    }
    EXPECT_EQ(Names, 3) << "the three names run into each other";
}

// A value still being typed in the inspector is part of what Ctrl+S saves, and Ctrl+Q asks
// about it rather than quitting without it.
TEST_F(DesignerTest, AValueBeingTypedIsSavedAndAskedAbout) {
    DropDowser(140, 120);
    ClickValue(rFileMask);
    Type(Inspector, "*.typed");
    std::string Shown = SaveAndInspect("Dowser1", "FileMask\tstring\t*.typed\t", Inspector);
    EXPECT_NE(Shown.find("FileMask\tstring\t*.typed\t"), std::string::npos) << Shown;

    ClickValue(rFileMask);
    Keys(Inspector, "ctrl+a BackSpace");
    Type(Inspector, "*.later");
    Keys(Inspector, "ctrl+q");
    const unsigned long Ask = TestSupport::WaitForWindow("Unsaved changes", 10);
    ASSERT_NE(Ask, 0u) << "quit without asking, the typed value lost";
    Keys(Ask, "s");
    ASSERT_EQ(Running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(Running.get().Status, 0);
    Shown = Shell(std::string(IDE_BINARY) + " inspect " + Quote(Form) + " Dowser1").Out;
    EXPECT_NE(Shown.find("FileMask\tstring\t*.later\t"), std::string::npos) << Shown;
}

// A designer started on a form of its own.
class DesignerOnFormTest : public DesignerTest {
protected:
    void SetUp() override {}
    void StartOn(const std::string& Text, const std::string& As = "") {
        std::ofstream(Dir / "Far.dfm") << Text;
        Start("Far.dfm", "Far - Far.dfm", As);
    }
};

TEST_F(DesignerOnFormTest, AComponentFarDownIsReachedByScrolling) {
    StartOn("object Far: TFar\n  object Near: TDowser\n    Left = 16\n    Top = 16\n  end\n"
            "  object Down: TDowser\n    Left = 200\n    Top = 2000\n  end\nend\n");
    const auto InForm = [&](const std::pair<int, int>& P) {
        return P.first >= FormAt.X && P.first < FormAt.X + FormAt.Width && P.second >= FormAt.Y && P.second < FormAt.Y + FormAt.Height;
    };
    const auto Shown = [&] {
        std::vector<std::pair<int, int>> Out;
        for (const auto& P : FindAll(Screenshot(Dir.Path.string()), PaletteBitmap()))
            if (InForm(P)) Out.push_back(P);
        return Out;
    };
    for (int Tries = 0; Shown().empty() && Tries < 20; ++Tries) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(Shown().size(), 1u) << "only Near is in view at first";
    TestSupport::Run("xdotool mousemove " + std::to_string(FormAt.X + FormAt.Width / 2) + " " +
                     std::to_string(FormAt.Y + FormAt.Height / 2) + " click --repeat 200 --delay 5 5", 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto After = Shown();
    ASSERT_EQ(After.size(), 1u) << "scrolling did not bring Down into view";
    Click(After.front().first + 16, After.front().second + 16);
    EXPECT_NE(InspectorText().find("Name\tDown\n"), std::string::npos);

    // Deleting it shrinks the form back into the window: the grid and Near are in view again,
    // not an empty stretch past the form's end.
    Click(After.front().first + 16, After.front().second + 16);
    Keys(FormWindow, "Delete");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const TScreen S = Screenshot(Dir.Path.string());
    constexpr uint32_t GridDot = 0x7B7262;
    EXPECT_GT(PixelsOf(S, GridDot, FormAt.X, FormAt.Y, FormAt.Width - 20, FormAt.Height - 20), 1000) << "no grid in view";
    std::vector<std::pair<int, int>> Left;
    for (const auto& P : FindAll(S, PaletteBitmap()))
        if (InForm(P)) Left.push_back(P);
    EXPECT_EQ(Left.size(), 1u) << "Near is not in view after Down was deleted";
}

// Stop, Escape, F9 again and closing the Run window cancel a run over a slow file system and
// never hold the designer: a menu click is answered at once. Each component's problems show.
TEST_F(DesignerOnFormTest, RunsOverASlowShareNeverHoldTheDesigner) {
    TTempDir Slow("slow");
    const std::string Source = Slow / "src", Mount = Slow / "mnt";
    if (Shell(std::string(TREEGEN_BINARY) + " --seed 11 --files 2000 --dirs 160 " + Quote(Source)).Status != 0)
        GTEST_SKIP() << "treegen failed";
    std::filesystem::create_directories(Mount);
    // Every round trip to the file system waits 20 ms: a whole pass takes well over a minute.
    auto Fixture = std::async(std::launch::async, [&] {
        return Shell("exec " + std::string(LATENCYFS_BINARY) + " --delay-us 20000 " + Quote(Source) + " " + Quote(Mount));
    });
    const bool Mounted = WaitFor([&] { return ReadFile("/proc/self/mountinfo"); },
                                 [&](const std::string& S) { return S.find(" " + Mount + " ") != std::string::npos; }, 10)
                             .find(" " + Mount + " ") != std::string::npos;
    struct TUnmount {
        std::string Mount;
        ~TUnmount() { TestSupport::Run("fusermount3 -uz " + Quote(Mount) + " || umount -l " + Quote(Mount), 10); }
    } Unmount{Mount};
    if (!Mounted) GTEST_SKIP() << "FUSE is not allowed here";
    StartOn("object Far: TFar\n  object Walker: TDowser\n    FileMask = '*'\n    InitialDir = '" + Mount +
            "'\n    SearchSubDirectories = True\n    Left = 16\n    Top = 16\n  end\n"
            "  object Lost: TDowser\n    FileMask = '*'\n    InitialDir = '" + Dir / "nowhere" +
            "'\n    Left = 80\n    Top = 16\n  end\nend\n");

    // Answered: the About box comes up from a click on the Help menu within a second.
    const auto Answered = [&] {
        const auto Begin = std::chrono::steady_clock::now();
        Menu(183, "a");
        bool Came = false;
        while (!Came && std::chrono::steady_clock::now() - Begin < std::chrono::seconds(10)) {
            Came = TestSupport::Run("xdotool search --onlyvisible --name '^About Dowser IDE$'", 5).ExitCode == 0;
            if (!Came) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Begin);
        std::printf("the About box came after %lld ms\n", static_cast<long long>(Took.count()));
        if (const unsigned long About = TestSupport::WaitForWindow("About Dowser IDE", 1)) Keys(About, "Return");
        WaitGone("About Dowser IDE");
        return Came && Took < std::chrono::seconds(1);
    };
    const auto Rows = [](const std::string& S) { return std::count(S.begin(), S.end(), '\n'); };

    Keys(FormWindow, "F9");
    unsigned long Run = TestSupport::WaitForWindow("Run", 10);
    ASSERT_NE(Run, 0u);
    // The missing directory is told of in red on the Run window.
    const TGeometry RunAt = TestSupport::WindowGeometry(Run);
    EXPECT_GT(PixelsOf(Screenshot(Dir.Path.string()), 0xB00000, RunAt.X, RunAt.Y, RunAt.Width, 60), 20)
        << "no problem shown for Lost's missing InitialDir";
    std::string Found = WaitFor([&] { return RunRows(Run); }, [&](const std::string& S) { return Rows(S) >= 6; });
    ASSERT_GE(Rows(Found), 6);
    const std::string Lost = "! Lost: InitialDir " + Dir / "nowhere" + " does not exist\n";
    EXPECT_EQ(Found.rfind(Lost, 0), 0u) << "Lost's problem is not listed first:\n" << Found;
    EXPECT_EQ(Found.find("Walker\t" + Mount + "/"), Lost.size()) << "a row does not say which component found it:\n" << Found;
    Keys(Run, "Escape");
    EXPECT_TRUE(Answered()) << "Stop left the designer held";
    const auto Stopped = Rows(RunRows(Run));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Rows(RunRows(Run)), Stopped) << "rows still came after Stop";

    // F9 again, pressed in the Run window, starts anew; closing its window mid-run holds nothing either.
    Keys(Run, "F9");
    ASSERT_TRUE(WaitFor([&] { return RunRows(TestSupport::WaitForWindow("Run", 10)); },
                        [&](const std::string& S) { return Rows(S) >= 6 && Rows(S) != Stopped; }).size() > 0);
    Run = TestSupport::WaitForWindow("Run", 10);
    TestSupport::SendCloseRequest(Run);
    ASSERT_TRUE(WaitGone("Run", 5));
    EXPECT_TRUE(Answered()) << "closing the Run window left the designer held";

    // Quitting mid-run ends the designer promptly.
    Keys(FormWindow, "F9");
    ASSERT_NE(TestSupport::WaitForWindow("Run", 10), 0u);
    Keys(Main, "ctrl+q");
    ASSERT_EQ(Running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(Running.get().Status, 0);
}

// More problems than the Run window has room for scroll into view, each line drawn whole.
TEST_F(DesignerOnFormTest, EveryProblemOfARunCanBeScrolledTo) {
    std::string Text = "object Far: TFar\n";
    for (int I = 1; I <= 4; ++I)  // each with an empty FileMask and InitialDir: two problems
        Text += "  object D" + std::to_string(I) + ": TDowser\n    Left = " + std::to_string(I * 60) + "\n    Top = 16\n  end\n";
    StartOn(Text + "end\n");
    Keys(FormWindow, "F9");
    const unsigned long Run = TestSupport::WaitForWindow("Run", 10);
    ASSERT_NE(Run, 0u);
    ASSERT_EQ(WaitFor([&] { return RunRows(Run); }, [](const std::string& S) { return S.find("D4: InitialDir") != std::string::npos; })
                  .rfind("! D1: FileMask is empty\n", 0), 0u);
    const TGeometry At = TestSupport::WindowGeometry(Run);
    // Where the problems' lines, below the status line, are red (their text, smoothed or not).
    const auto Lines = [&] {
        const TScreen S = Screenshot(Dir.Path.string());
        std::vector<bool> Out;
        for (int Y = At.Y + 24; Y < At.Y + 100; ++Y)
            for (int X = At.X; X < At.X + 300; ++X) {
                const uint32_t P = S.Pixels[size_t(Y) * size_t(S.Width) + size_t(X)];
                Out.push_back((P >> 16 & 0xFF) > 120 && (P >> 8 & 0xFF) < 100 && (P & 0xFF) < 100);
            }
        return Out;
    };
    const auto First = Lines();
    ASSERT_GT(std::count(First.begin(), First.end(), true), 60) << "no problem shown";
    TestSupport::Run("xdotool mousemove " + std::to_string(At.X + 200) + " " + std::to_string(At.Y + 40) +
                     " click --repeat 8 --delay 30 5");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Lines() != First) << "the problems below the first lines cannot be scrolled to";
}

// A directory below InitialDir that cannot be read is named in the Run window, with the
// component whose pass met it; run as an unprivileged user, since root reads every directory.
TEST_F(DesignerOnFormTest, DirectoriesThatCannotBeReadAreNamedWithTheirComponent) {
    const std::string Tree = Dir / "tree";
    std::filesystem::create_directories(Tree + "/a/locked");
    std::ofstream(Tree + "/a/1.txt");
    ::chmod(Tree.c_str(), 0755);
    ::chmod((Tree + "/a").c_str(), 0755);
    ::chmod((Tree + "/a/locked").c_str(), 0);
    StartOn("object Far: TFar\n  object Walker: TDowser\n    FileMask = '*.txt'\n    InitialDir = '" + Tree +
                "'\n    SearchSubDirectories = True\n    Left = 16\n    Top = 16\n  end\nend\n",
            "setpriv --reuid=65534 --regid=65534 --clear-groups");
    Keys(FormWindow, "F9");
    const unsigned long Run = TestSupport::WaitForWindow("Run", 10);
    ASSERT_NE(Run, 0u);
    const std::string Problem = "! Walker: cannot open '" + Tree + "/a/locked': Permission denied\n";
    const std::string Shown = WaitFor([&] { return RunRows(Run); },
                                      [&](const std::string& S) { return S.find("1.txt") != std::string::npos; });
    EXPECT_EQ(Shown.find(Problem), 0u) << Shown;
    EXPECT_NE(Shown.find("Walker\t" + Tree + "/a/1.txt\t0\t"), std::string::npos) << Shown;
    ::chmod((Tree + "/a/locked").c_str(), 0755);
}

}  // namespace
