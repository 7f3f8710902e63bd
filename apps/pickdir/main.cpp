// pickdir [--title TEXT] [--] [START]: opens the directory picker on START (the current
// directory when left out); on OK prints the chosen directory and exits 0, on Cancel or close
// prints nothing and exits 1; a usage error or no display exits 2.

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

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

// Returns the exit status so that main can hand it straight on; the text goes to stderr, which
// leaves stdout to the chosen directory.
int UsageError(const std::string& Message) {
    std::fprintf(stderr, "pickdir: %s\n%s", Message.c_str(), Usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string Start;
    std::optional<std::string> Title;
    bool HaveStart = false, Options = true;
    for (int I = 1; I < argc; ++I) {
        const std::string A = argv[I];
        if (Options && A == "--") {
            Options = false;
        } else if (Options && (A == "-h" || A == "--help")) {
            std::fputs(Usage, stdout);
            return 0;
        } else if (Options && A == "--version") {
            std::printf("pickdir %s\n", DOWSER_VERSION);
            return 0;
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
    try {
        Forms::Application->OpenDisplay();
        std::unique_ptr<Dowser::TSelectDirectoryDialog> Dialog(new Dowser::TSelectDirectoryDialog(Forms::Application));
        Dialog->InitialDir(Start);
        if (Title) Dialog->SetCaption(*Title);
        if (!Dialog->Execute()) return 1;
        std::printf("%s\n", Dialog->SelectedDir().c_str());
        return 0;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "pickdir: %s\n", E.what());
        return 2;
    }
}
