// dowser: the command-line finder on the TDowser search component.

#include <signal.h>

#include <cstdio>
#include <string>

#include "apps/dowser/ArgumentOrder.h"
#include "apps/dowser/FinderOptions.h"
#include "apps/dowser/FinderRun.h"
#include "apps/dowser/Trace.h"

namespace {

int UsageError(const std::string& Message) {
    std::fprintf(stderr, "dowser: %s\nTry 'dowser --help'.\n", Message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe shows up as EPIPE from write, which ends the finder quietly.
    signal(SIGPIPE, SIG_IGN);
    Finder::TOptions O;
    try {
        O = Finder::ParseOptions(argc, argv);
    } catch (const Finder::TUsageError& E) {
        return UsageError(E.Message);
    }
    if (O.Help) {
        std::fputs(Finder::HelpText(), stdout);
        return 0;
    }
    if (O.Version) {
        std::printf("dowser %s\n", DOWSER_VERSION);
        return 0;
    }
    if (O.Trace) {
        if (!O.NotForTrace.empty()) return UsageError("--trace prints the raw events and takes no " + O.NotForTrace);
        if (O.Dirs.size() > 1) return UsageError("--trace runs one pass and takes one DIR, not " + std::to_string(O.Dirs.size()));
        return Finder::RunTrace(O.Dirs.front(), O.Mask, O.Mode != Finder::TMode::OneDir);
    }
    Finder::TakeLoneMask(O);
    for (const std::string& Dir : O.Dirs)
        if (Dir.empty()) return UsageError("DIR is empty");
    if (O.Mask.empty()) return UsageError("MASK is empty");
    return Finder::RunFinder(O);
}
