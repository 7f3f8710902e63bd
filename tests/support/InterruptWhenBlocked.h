#pragma once
// A program interrupted (SIGINT, as Ctrl+C sends it, or another signal) in the middle of its work: its standard
// output goes to a pipe that nobody reads until the pipe is full, so the program is then waiting
// to write, with more to come; the signal comes there, and all it writes afterwards is read.

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

struct TInterruptedRun {
    bool Filled = false;  // the pipe filled (else no signal was sent: the program wrote too little)
    bool Exited = false;  // it exited, rather than being ended by a signal
    int Status = -1;      // its exit status, or the signal that ended it
    std::string Out;      // all it wrote
};

inline TInterruptedRun RunAndInterruptWhenBlocked(const std::vector<std::string>& Args, int Signal = SIGINT) {
    TInterruptedRun R;
    int Out[2];
    if (::pipe(Out) != 0) return R;
    const pid_t Pid = ::fork();
    if (Pid < 0) return R;
    if (Pid == 0) {
        ::dup2(Out[1], STDOUT_FILENO);
        ::close(Out[0]);
        ::close(Out[1]);
        std::vector<char*> Argv;
        for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    ::close(Out[1]);
    int Queued = 0;
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((::ioctl(Out[0], FIONREAD, &Queued) != 0 || Queued < 65536) && std::chrono::steady_clock::now() < End)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    R.Filled = Queued >= 65536;
    ::kill(Pid, R.Filled ? Signal : SIGKILL);
    // The program passes the cancel on (it looks a few times a second) before it writes again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char Buf[65536];
    for (ssize_t N; (N = ::read(Out[0], Buf, sizeof Buf)) > 0;) R.Out.append(Buf, static_cast<size_t>(N));
    ::close(Out[0]);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    R.Exited = WIFEXITED(Status);
    R.Status = R.Exited ? WEXITSTATUS(Status) : WTERMSIG(Status);
    return R;
}

}  // namespace TestSupport
