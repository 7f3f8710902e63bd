#pragma once
// Ctrl+C while a search runs: the first SIGINT is only noted, so that the search can be cancelled
// and what it found written out; a second one ends the process as SIGINT does by default.

namespace Finder {

class TInterrupt {
public:
    TInterrupt();   // watches from here
    ~TInterrupt();  // and no more: SIGINT does what it did before
    TInterrupt(const TInterrupt&) = delete;
    TInterrupt& operator=(const TInterrupt&) = delete;

    // Whether a SIGINT came while watched.
    bool Heard() const;
};

}  // namespace Finder
