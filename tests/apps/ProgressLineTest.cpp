// The progress line's first draw waits until the search has lasted a while, so that a short
// search never flashes it; once due, every draw shows the counts and clearing takes it off.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "apps/dowser/ProgressLine.h"

namespace {

using Finder::TProgressLine;

// What has been written to the pipe's write end so far.
std::string Drain(int Fd) {
    std::string Text;
    char Buf[4096];
    for (ssize_t N; (N = read(Fd, Buf, sizeof Buf)) > 0;) Text.append(Buf, static_cast<size_t>(N));
    return Text;
}

TEST(ProgressLine, DrawsNothingBeforeItIsDueAndClearsOnlyWhatItDrew) {
    int P[2];
    ASSERT_EQ(pipe2(P, O_NONBLOCK), 0);
    const TProgressLine::TClock::time_point Start{};
    TProgressLine Line(P[1], Start);
    Line.Entered("/some/dir");
    Line.Matched();
    Line.Draw(Start);
    Line.Draw(Start + TProgressLine::FirstDrawAfter - std::chrono::milliseconds(1));
    Line.Clear();
    EXPECT_EQ(Drain(P[0]), "") << "a search that ended before the first draw leaves nothing";

    Line.Draw(Start + TProgressLine::FirstDrawAfter);
    EXPECT_EQ(Drain(P[0]), "\r\033[K1 directories, 1 matches, /some/dir");
    Line.Matched();
    Line.Draw(Start + TProgressLine::FirstDrawAfter * 2);
    EXPECT_EQ(Drain(P[0]), "\r\033[K1 directories, 2 matches, /some/dir");
    Line.Clear();
    Line.Clear();
    EXPECT_EQ(Drain(P[0]), "\r\033[K") << "cleared once";
    close(P[0]);
    close(P[1]);
}

}  // namespace
