#pragma once
// The finder run as a user runs it: the real binary in a child process, stdout to a pipe, stderr
// to a pipe or a pseudo-terminal, optionally in another directory, with more environment, or as
// the unprivileged user nobody.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace FinderProcess {

struct TRun {
    int Status = -1;  // exit status, or 128 + signal
    std::string Out, Err;
};

enum class TErrTo { Pipe, Terminal };

struct TRunSettings {
    TErrTo ErrTo = TErrTo::Pipe;
    // When set, the read end of stdout is closed once that many bytes have arrived.
    std::optional<size_t> CloseAfter;
    std::string Cwd;               // where the finder starts; empty: here
    std::vector<std::string> Env;  // NAME=VALUE added to (or replacing in) the environment
    // Run as nobody (uid and gid 65534, no supplementary groups). Only root has rights to drop:
    // for anyone else permissions bind already and the finder runs as it is.
    bool AsNobody = false;
};

// Runs the finder with Args and returns how it ended and what it wrote.
inline TRun RunDowser(const std::vector<std::string>& Args, const TRunSettings& Settings = {}) {
    std::vector<std::string> EnvText;
    for (char** E = environ; *E; ++E) {
        const std::string Entry = *E;
        bool Replaced = false;
        for (const std::string& Add : Settings.Env)
            Replaced |= Entry.compare(0, Add.find('=') + 1, Add, 0, Add.find('=') + 1) == 0;
        if (!Replaced) EnvText.push_back(Entry);
    }
    EnvText.insert(EnvText.end(), Settings.Env.begin(), Settings.Env.end());
    std::vector<char*> Envp;
    for (std::string& E : EnvText) Envp.push_back(E.data());
    Envp.push_back(nullptr);
    std::vector<char*> Argv{const_cast<char*>(DOWSER_BINARY)};
    for (const auto& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);

    int Out[2], Err[2];
    EXPECT_EQ(pipe(Out), 0);
    int Master = -1, Slave = -1;
    if (Settings.ErrTo == TErrTo::Terminal) {
        EXPECT_EQ(openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
        Err[0] = Master;
        Err[1] = Slave;
    } else {
        EXPECT_EQ(pipe(Err), 0);
    }
    pid_t Pid = fork();
    if (Pid == 0) {
        dup2(Out[1], STDOUT_FILENO);
        dup2(Err[1], STDERR_FILENO);
        close(Out[0]);
        close(Out[1]);
        close(Err[0]);
        close(Err[1]);
        signal(SIGPIPE, SIG_DFL);
        if (!Settings.Cwd.empty() && chdir(Settings.Cwd.c_str()) != 0) _exit(125);
        if (Settings.AsNobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        execve(DOWSER_BINARY, Argv.data(), Envp.data());
        _exit(127);
    }
    close(Out[1]);
    close(Err[1]);
    TRun R;
    bool OutOpen = true, ErrOpen = true;
    char Buf[65536];
    while (OutOpen || ErrOpen) {
        pollfd P[2] = {{OutOpen ? Out[0] : -1, POLLIN, 0}, {ErrOpen ? Err[0] : -1, POLLIN, 0}};
        if (poll(P, 2, 10000) <= 0) break;  // a hung finder fails the checks below
        for (int i = 0; i < 2; ++i) {
            if (P[i].revents == 0) continue;
            ssize_t N = read(P[i].fd, Buf, sizeof Buf);
            if (N <= 0) {  // EOF (a pseudo-terminal reports EIO once the child is gone)
                (i == 0 ? OutOpen : ErrOpen) = false;
                continue;
            }
            (i == 0 ? R.Out : R.Err).append(Buf, static_cast<size_t>(N));
            if (i == 0 && Settings.CloseAfter && R.Out.size() >= *Settings.CloseAfter) {
                close(Out[0]);
                OutOpen = false;
                Out[0] = -1;
            }
        }
    }
    if (Out[0] >= 0) close(Out[0]);
    close(Err[0]);
    int Status = 0;
    waitpid(Pid, &Status, 0);
    R.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return R;
}

inline TRun RunDowser(const std::vector<std::string>& Args, TErrTo ErrTo, std::optional<size_t> CloseAfter = std::nullopt) {
    TRunSettings S;
    S.ErrTo = ErrTo;
    S.CloseAfter = CloseAfter;
    return RunDowser(Args, S);
}

// Text cut at each Sep; the text must end with one.
inline std::vector<std::string> Split(const std::string& S, char Sep) {
    std::vector<std::string> Parts;
    std::string Part;
    for (char C : S) {
        if (C == Sep) {
            Parts.push_back(Part);
            Part.clear();
        } else {
            Part.push_back(C);
        }
    }
    EXPECT_TRUE(Part.empty()) << "output does not end with its separator";
    return Parts;
}

inline std::set<std::string> Lines(const std::string& S) {
    auto V = Split(S, '\n');
    return {V.begin(), V.end()};
}

}  // namespace FinderProcess
