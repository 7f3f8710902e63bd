// pickdir [START]: opens the directory picker on START (the current directory when left out);
// on OK prints the chosen directory and exits 0, on Cancel or close prints nothing and exits 1.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "design/SelectDirectoryDialog.h"

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
        std::fprintf(stderr, "usage: pickdir [START]\n");
        return 2;
    }
    const char* Display = std::getenv("DISPLAY");
    if (!Display || !*Display) {
        std::fprintf(stderr, "pickdir: no display to show the picker on (DISPLAY is not set)\n");
        return 2;
    }
    try {
        std::unique_ptr<Dowser::TSelectDirectoryDialog> Dialog(new Dowser::TSelectDirectoryDialog(Forms::Application));
        Dialog->InitialDir(argc == 2 ? argv[1] : "");
        if (!Dialog->Execute()) return 1;
        std::printf("%s\n", Dialog->SelectedDir().c_str());
        return 0;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "pickdir: %s\n", E.what());
        return 2;
    }
}
