#pragma once
// Ctrl+C (SIGINT) or a request to stop (SIGTERM, as `timeout` and `kill` send) while a search
// runs: the first is only noted, so that the search can be cancelled and what it found written
// out in whole lines; a second of the same signal ends the process as that signal does by default.

namespace Finder {

class TInterrupt {
public:
    TInterrupt();   // watches from here
    ~TInterrupt();  // and no more: SIGINT and SIGTERM do what they did before
    TInterrupt(const TInterrupt&) = delete;
    TInterrupt& operator=(const TInterrupt&) = delete;

    // Whether a SIGINT or SIGTERM came while watched.
    bool Heard() const;
    // The exit status that says so: 128 plus the first signal heard (130 for Ctrl+C).
    int ExitStatus() const;
};

}  // namespace Finder
