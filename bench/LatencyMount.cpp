#include "bench/LatencyMount.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "bench/FileText.h"

namespace Bench {

namespace {

// What a signal handler needs to clean up: plain data, set before the signal can come.
volatile pid_t SignalLauncher = -1;
volatile pid_t SignalDaemon = -1;
char SignalMountPoint[4096];

// Leaves through _exit, so no destructor runs and the unmounting has to happen here. The fixture
// gets up to 200 waits of 10 ms, about two seconds, before the mount is detached.
void EndAll(int) {
    if (SignalLauncher > 0) kill(SignalLauncher, SIGTERM);
    if (SignalDaemon > 0) {
        kill(SignalDaemon, SIGTERM);  // the fixture unmounts itself on its way out
        for (int i = 0; i < 200 && waitpid(SignalDaemon, nullptr, WNOHANG) == 0; ++i) usleep(10000);
        if (SignalMountPoint[0] != '\0') umount2(SignalMountPoint, MNT_DETACH);
    }
    _exit(130);
}

}  // namespace

void EndAllOnSignals(pid_t Launcher) {
    // Stored before the handlers are installed, so the first signal already finds the launcher's
    // pid.
    SignalLauncher = Launcher;
    struct sigaction A {};
    A.sa_handler = EndAll;
    sigemptyset(&A.sa_mask);
    for (int S : {SIGINT, SIGTERM, SIGHUP}) sigaction(S, &A, nullptr);
}

std::string TLatencyMount::Unavailable() {
    if (access("/dev/fuse", F_OK) != 0) return "there is no /dev/fuse";
    if (geteuid() != 0 && access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is not open to this user";
    if (geteuid() != 0 && std::system("command -v fusermount3 >/dev/null 2>&1") != 0)
        return "not root, and no fusermount3 (package fuse3)";
    return "";
}

bool TLatencyMount::IsMountPoint(const std::string& Path) {
    char* Real = realpath(Path.c_str(), nullptr);
    std::string Want = Real ? Real : Path;
    std::free(Real);
    std::istringstream In(ReadFile("/proc/self/mountinfo"));
    std::string Line;
    while (std::getline(In, Line)) {
        std::istringstream F(Line);
        std::string Id, Parent, Dev, Root, Point;
        F >> Id >> Parent >> Dev >> Root >> Point;
        if (Point == Want) return true;
    }
    return false;
}

// Unmounting directly takes privilege, so an ordinary user falls back on the setuid helper.
void TLatencyMount::Detach(const std::string& Path) {
    if (umount2(Path.c_str(), MNT_DETACH) != 0 && geteuid() != 0)
        std::system(("fusermount3 -uz '" + Path + "' 2>/dev/null").c_str());
}

TLatencyMount::TLatencyMount(const std::string& Fixture, const std::string& Source, const std::string& Point,
                             long DelayUs)
    : MountPoint(Point) {
    if (IsMountPoint(MountPoint)) Detach(MountPoint);
    char ErrPath[] = "/tmp/bench_latencyfs_XXXXXX";
    int ErrFd = mkstemp(ErrPath);
    int Ready[2];
    if (ErrFd < 0 || pipe2(Ready, O_CLOEXEC) != 0) {
        Why = std::string("cannot start the fixture: ") + std::strerror(errno);
        return;
    }
    pid_t Pid = fork();
    if (Pid == 0) {
        dup2(Ready[1], STDOUT_FILENO);
        dup2(ErrFd, STDERR_FILENO);
        execl(Fixture.c_str(), Fixture.c_str(), "--delay-us", std::to_string(DelayUs).c_str(), Source.c_str(),
              MountPoint.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(Ready[1]);
    close(ErrFd);
    // "ready" once mounted; an end of the pipe without it is a fixture that gave up.
    std::string Said;
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Said.find("ready") == std::string::npos && std::chrono::steady_clock::now() < Deadline) {
        struct pollfd P {Ready[0], POLLIN, 0};
        if (poll(&P, 1, 200) <= 0) continue;
        char Buf[64];
        ssize_t N = read(Ready[0], Buf, sizeof Buf);
        if (N <= 0) break;
        Said.append(Buf, static_cast<size_t>(N));
    }
    close(Ready[0]);
    if (Said.find("ready") != std::string::npos && IsMountPoint(MountPoint)) {
        Daemon = Pid;
        SignalDaemon = Pid;
        std::snprintf(SignalMountPoint, sizeof SignalMountPoint, "%s", MountPoint.c_str());
    } else {
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
        std::string Err = ReadFile(ErrPath);
        while (!Err.empty() && Err.back() == '\n') Err.pop_back();
        for (char& C : Err)
            if (C == '\n') C = ' ';
        Why = Err.empty() ? "the fixture did not come up" : Err;
        if (IsMountPoint(MountPoint)) Detach(MountPoint);
    }
    unlink(ErrPath);
}

TLatencyMount::~TLatencyMount() { Unmount(); }

void TLatencyMount::Unmount() {
    if (Daemon <= 0) return;
    kill(Daemon, SIGTERM);
    bool Ended = false;
    for (int i = 0; i < 1000 && !Ended; ++i) {  // ten seconds for a clean unmount
        Ended = waitpid(Daemon, nullptr, WNOHANG) == Daemon;
        if (!Ended) usleep(10000);
    }
    if (!Ended) {
        kill(Daemon, SIGKILL);
        waitpid(Daemon, nullptr, 0);
    }
    // Cleared after the child is reaped, when its pid may pass to another process that EndAll must
    // not signal.
    SignalDaemon = -1;
    SignalMountPoint[0] = '\0';
    Daemon = -1;
    if (IsMountPoint(MountPoint)) Detach(MountPoint);
    if (IsMountPoint(MountPoint))
        std::fprintf(stderr, "bench_run: the latency fixture is still mounted at %s\n", MountPoint.c_str());
}

}  // namespace Bench
