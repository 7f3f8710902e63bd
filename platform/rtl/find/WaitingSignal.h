#pragma once
// Whether the file system makes someone wait: the history of the last few calls (a walk's own,
// or the helpers' for a walk) and how long the waiting ones took. Internal to the enumeration.

#include <bit>
#include <chrono>
#include <cstdint>

namespace SysUtils {

class TWaitingSignal {
public:
    // Notes one call: Slow when it waited on the file system, which took Took.
    void Note(bool Slow, std::chrono::nanoseconds Took) {
        Recent = (Recent << 1) | (Slow ? 1u : 0u);
        if (Slow) Average = Average.count() == 0 ? Took : (7 * Average + Took) / 8;
    }
    // Half of the last eight calls waited. One slow call is no sign; several are (not all in a
    // row: on a cold disk the open of a directory waits for its inode and its read then often
    // finds the records there, every other call).
    bool Waits() const { return std::popcount(Recent & 0xFFu) >= 4; }
    // How long a waiting call takes, on average of the recent ones; zero before the first.
    std::chrono::nanoseconds Typical() const { return Average; }
    // Takes At as the typical wait where that is longer (another's calls were seen to wait so).
    void AtLeast(std::chrono::nanoseconds At) {
        if (At > Average) Average = At;
    }

private:
    uint32_t Recent = 0;  // newest in the low bit
    std::chrono::nanoseconds Average{0};
};

}  // namespace SysUtils
