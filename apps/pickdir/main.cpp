// pickdir [--title TEXT] [--] [START]: opens the directory picker on START (the current
// directory when left out); on OK prints the chosen directory and exits 0, on Cancel or close
// prints nothing and exits 1; a usage error or no display exits 2.

#include <signal.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "apps/StandardOutput.h"
#include "design/SelectDirectoryDialog.h"

namespace {

const char* const Usage =
    "usage: pickdir [--title TEXT] [--] [START]\n"
    "Opens the directory picker on START (the current directory when left out; a path that does\n"
    "not exist opens on its nearest existing parent). OK prints the chosen directory.\n"
    "  --title TEXT   the dialog's caption (\"Select Directory\" when left out)\n"
    "  -h, --help     this text\n"
    "  --version      the version\n"
    "  --             ends the options: a START that begins with '-' follows it\n"
    "Exit status: 0 OK, 1 Cancel or the window closed, 2 a usage error or no display.\n";

int UsageError(const std::string& Message) {
    std::fprintf(stderr, "pickdir: %s\n%s", Message.c_str(), Usage);
    return 2;
}

// START as the picker reaches it: absolute, normalised. The system takes paths of fewer than
// PATH_MAX bytes, so a longer one would open on an ancestor; it is refused instead.
std::string PathTooLong(const std::string& Start) {
    std::error_code Ec;
    std::filesystem::path P = Start.empty() ? "." : Start;
    if (P.is_relative()) P = std::filesystem::current_path(Ec) / P;
    if (Ec) return "cannot tell the current directory: " + Ec.message();
    const size_t Length = P.lexically_normal().string().size();
    if (Length < PATH_MAX) return "";
    return "START is " + std::to_string(Length) + " bytes long; the picker opens paths of at most " +
           std::to_string(PATH_MAX - 1);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away shows as EPIPE, which FinishOutput takes as the quiet end it is.
    signal(SIGPIPE, SIG_IGN);
    std::string Start;
    std::optional<std::string> Title;
    bool HaveStart = false, Options = true;
    for (int I = 1; I < argc; ++I) {
        const std::string A = argv[I];
        if (Options && A == "--") {
            Options = false;
        } else if (Options && (A == "-h" || A == "--help")) {
            std::fputs(Usage, stdout);
            return Apps::FinishOutput("pickdir");
        } else if (Options && A == "--version") {
            std::printf("pickdir %s\n", DOWSER_VERSION);
            return Apps::FinishOutput("pickdir");
        } else if (Options && A == "--title") {
            if (++I == argc) return UsageError("--title needs a TEXT");
            Title = argv[I];
        } else if (Options && A.starts_with("--title=")) {
            Title = A.substr(8);
        } else if (Options && A.size() > 1 && A[0] == '-') {
            return UsageError("unknown option " + A);
        } else if (HaveStart) {
            return UsageError("more than one START");
        } else {
            Start = A;
            HaveStart = true;
        }
    }
    if (const std::string Why = PathTooLong(Start); !Why.empty()) return UsageError(Why);
    try {
        Forms::Application->OpenDisplay();
        std::unique_ptr<Dowser::TSelectDirectoryDialog> Dialog(new Dowser::TSelectDirectoryDialog(Forms::Application));
        Dialog->InitialDir(Start);
        if (Title) Dialog->SetCaption(*Title);
        if (!Dialog->Execute()) return 1;
        std::printf("%s\n", Dialog->SelectedDir().c_str());
        return Apps::FinishOutput("pickdir");
    } catch (const std::exception& E) {
        std::fprintf(stderr, "pickdir: %s\n", E.what());
        return 2;
    }
}
