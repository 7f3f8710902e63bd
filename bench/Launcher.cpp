#include "bench/Launcher.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bench/UsableCores.h"

namespace Bench {

namespace {

// The tool running now, whose process group an interrupt of the launcher ends with it.
volatile pid_t Current = 0;
// Whether the tool running now outlived its time and was ended.
volatile sig_atomic_t Overdue = 0;

void EndCurrent(int) {
    if (Current > 0) kill(-Current, SIGKILL);
    _exit(130);
}

void EndOverdue(int) {
    if (Current > 0) {
        Overdue = 1;
        kill(-Current, SIGKILL);
    }
}

void WriteAll(int Fd, const void* Data, size_t Size) {
    const char* P = static_cast<const char*>(Data);
    while (Size > 0) {
        ssize_t N = write(Fd, P, Size);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) std::exit(1);
        P += N;
        Size -= static_cast<size_t>(N);
    }
}

bool ReadAll(int Fd, void* Data, size_t Size) {
    char* P = static_cast<char*>(Data);
    while (Size > 0) {
        ssize_t N = read(Fd, P, Size);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return false;
        P += N;
        Size -= static_cast<size_t>(N);
    }
    return true;
}

// The request: flags, the timeout, the output path, then the arguments, each ending in NUL.
void Serve(int In, int Out) {
    const std::vector<int> Cpus = PinnedCpus();
    uint32_t Size;
    while (ReadAll(In, &Size, sizeof Size)) {
        std::vector<char> Message(Size);
        if (!ReadAll(In, Message.data(), Size)) break;
        std::vector<char*> Args;
        for (size_t i = 0; i < Size; i += std::strlen(Message.data() + i) + 1) Args.push_back(Message.data() + i);
        const bool Pinned = Args[0][0] == 'p';
        const unsigned Timeout = static_cast<unsigned>(std::atoi(Args[1]));
        const char* OutPath = Args[2];
        Args.erase(Args.begin(), Args.begin() + 3);
        Args.push_back(nullptr);
        auto Start = std::chrono::steady_clock::now();
        pid_t Pid = fork();
        if (Pid == 0) {
            int OutFd = open(OutPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            int Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            dup2(OutFd, STDOUT_FILENO);
            dup2(Null, STDERR_FILENO);
            if (Pinned) {
                cpu_set_t Set;
                CPU_ZERO(&Set);
                for (int C : Cpus) CPU_SET(C, &Set);
                if (sched_setaffinity(0, sizeof Set, &Set) != 0) _exit(126);
            }
            setpgid(0, 0);  // so that a timeout ends the tool and whatever it started
            execvp(Args[0], Args.data());
            _exit(127);
        }
        setpgid(Pid, Pid);
        Current = Pid;
        Overdue = 0;
        // The launcher sleeps in wait4 until the tool ends, so the time taken is the tool's to
        // within a wake-up; an alarm ends a tool that runs too long.
        alarm(Timeout);
        int Status = 0;
        struct rusage Usage {};
        while (wait4(Pid, &Status, 0, &Usage) < 0 && errno == EINTR) {
        }
        auto End = std::chrono::steady_clock::now();
        Current = 0;
        alarm(0);
        const bool TimedOut = Overdue && WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
        TSample S;
        S.Seconds = std::chrono::duration<double>(End - Start).count();
        S.MaxRssKiB = Usage.ru_maxrss;
        S.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        S.TimedOut = TimedOut;
        WriteAll(Out, &S, sizeof S);
    }
}

}  // namespace

std::vector<int> PinnedCpus() {
    std::vector<int> Cpus = FirstUsableCores(2);
    if (Cpus.empty()) return {0, 1};
    return Cpus;
}

void TLauncher::Start() {
    int Req[2], Resp[2];
    if (pipe2(Req, O_CLOEXEC) != 0 || pipe2(Resp, O_CLOEXEC) != 0) std::exit(1);
    LauncherPid = fork();
    if (LauncherPid == 0) {
        close(Req[1]);
        close(Resp[0]);
        // Each tool runs in its own process group (so that a timeout ends all of it), out of reach
        // of the terminal's interrupt: an interrupt of the launcher passes it on.
        signal(SIGINT, EndCurrent);
        signal(SIGTERM, EndCurrent);
        signal(SIGHUP, EndCurrent);
        struct sigaction Alarm {};
        Alarm.sa_handler = EndOverdue;
        sigaction(SIGALRM, &Alarm, nullptr);
        Serve(Req[0], Resp[1]);
        _exit(0);
    }
    close(Req[0]);
    close(Resp[1]);
    ToLauncher = Req[1];
    FromLauncher = Resp[0];
}

TSample TLauncher::Run(const std::vector<std::string>& Argv, const std::string& OutPath, bool Pinned,
                       unsigned TimeoutSeconds) {
    std::string Message = std::string(Pinned ? "p" : "a") + '\0' + std::to_string(TimeoutSeconds) + '\0' + OutPath + '\0';
    for (const auto& A : Argv) Message += A + '\0';
    uint32_t Size = static_cast<uint32_t>(Message.size());
    WriteAll(ToLauncher, &Size, sizeof Size);
    WriteAll(ToLauncher, Message.data(), Message.size());
    TSample S;
    if (!ReadAll(FromLauncher, &S, sizeof S)) std::exit(1);
    return S;
}

}  // namespace Bench
