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

#include <algorithm>
#include <chrono>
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
    // When HoldOutputFor is set, stdout is left unread (through the smallest pipe there is) for
    // that long, or until stderr shows HoldOutputUntil: a finder with more to print than its
    // output buffer holds then waits on its reader, and its search lasts that long.
    std::chrono::milliseconds HoldOutputFor{0};
    std::string HoldOutputUntil;
};

// The least output that outlasts the finder's output buffer (1 MiB on a pipe) and the pipe's.
constexpr size_t MoreThanTheOutputBuffer = (1u << 20) + (1u << 17);

// Makes in Dir (which exists) empty files named NNNN...Suffix whose paths, printed, come to more
// than MoreThanTheOutputBuffer: a finder listing them waits for its reader.
inline void MakeFilesThatFillTheOutput(const std::string& Dir, const std::string& Suffix) {
    const std::string Padding(200, 'p');
    size_t Printed = 0;
    for (int i = 0; Printed < MoreThanTheOutputBuffer; ++i) {
        const std::string Path = Dir + "/" + std::to_string(i) + Padding + Suffix;
        const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(Fd, 0) << Path;
        close(Fd);
        Printed += Path.size() + 1;
    }
}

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
    using TClock = std::chrono::steady_clock;
    bool Holding = Settings.HoldOutputFor.count() > 0;
    const TClock::time_point HoldEnd = TClock::now() + Settings.HoldOutputFor;
    if (Holding) {
        EXPECT_GT(fcntl(Out[1], F_SETPIPE_SZ, 4096), 0);
    }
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
        if (Holding && (TClock::now() >= HoldEnd ||
                        (!Settings.HoldOutputUntil.empty() && R.Err.find(Settings.HoldOutputUntil) != std::string::npos)))
            Holding = false;
        const int Wait = Holding ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(HoldEnd - TClock::now()).count()) : 10000;
        pollfd P[2] = {{OutOpen && !Holding ? Out[0] : -1, POLLIN, 0}, {ErrOpen ? Err[0] : -1, POLLIN, 0}};
        const int Ready = poll(P, 2, std::max(Wait, 0));
        if (Ready == 0 && Holding) continue;
        if (Ready <= 0) break;  // a hung finder fails the checks below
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
