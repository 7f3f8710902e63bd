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

// The top-left corner of the first place the picture shows on the screen exactly.
std::optional<std::pair<int, int>> Find(const TScreen& S, const Host::TRgbImage& Picture) {
    for (int Y = 0; Y + Picture.Height <= S.Height; ++Y)
        for (int X = 0; X + Picture.Width <= S.Width; ++X) {
            bool Same = true;
            for (int PY = 0; Same && PY < Picture.Height; ++PY)
                for (int PX = 0; Same && PX < Picture.Width; ++PX)
                    Same = S.Pixels[size_t(Y + PY) * size_t(S.Width) + size_t(X + PX)] ==
                           Picture.Pixels[size_t(PY) * size_t(Picture.Width) + size_t(PX)];
            if (Same) return std::pair{X, Y};
        }
    return std::nullopt;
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
    void Start(const std::string& File = "Form1.dfm", const std::string& Title = FormTitle) {
        Running = std::async(std::launch::async, [this, File] {
            return Shell("cd " + Quote(Dir.Path.string()) + " && timeout 120 " + IDE_BINARY + " design " + Quote(File));
        });
        Main = TestSupport::WaitForWindow(MainTitle);
        FormWindow = TestSupport::WaitForWindow(Title);
        Inspector = TestSupport::WaitForWindow("Object Inspector");
        ASSERT_NE(Main, 0u);
        ASSERT_NE(FormWindow, 0u);
        ASSERT_NE(Inspector, 0u);
        // Placed side by side once the window manager has framed them.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        FormAt = TestSupport::WindowGeometry(FormWindow);
        InspectorAt = TestSupport::WindowGeometry(Inspector);
    }

    void SetUp() override { Start(); }

    void TearDown() override {
        if (Running.valid() && Running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            TestSupport::SendCloseRequest(Main);
            if (const unsigned long Ask = TestSupport::WaitForWindow("Unsaved changes", 5)) Keys(Ask, "d");
            Running.wait_for(std::chrono::seconds(20));
        }
    }

    // Clicks the palette's TDowser button, found by its bitmap, then the form at X, Y.
    void DropDowser(int X, int Y) {
        const auto Button = Find(Screenshot(Dir.Path.string()), PaletteBitmap());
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
        Keys(Inspector, "ctrl+a");
        Type(Inspector, Text);
        Keys(Inspector, "Return");
    }

    // Saves with Ctrl+S and waits until the file holds Expect.
    std::string SaveAndInspect(const std::string& Names, const std::string& Expect) {
        Keys(FormWindow, "ctrl+s");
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

}  // namespace
