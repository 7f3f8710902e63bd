#pragma once
// The latency fixture mounted for the network comparison: mounted on construction, unmounted on
// destruction, and unmounted as well when the runner is interrupted or ended by a signal, so that
// no walk of anyone's is left hanging on a mount whose server has gone.

#include <sys/types.h>

#include <string>

namespace Bench {

class TLatencyMount {
public:
    // Mounts Source at MountPoint through the fixture binary Fixture, every lookup, getattr and
    // directory read waiting DelayUs. Mounted() tells whether it worked, Error() why not.
    TLatencyMount(const std::string& Fixture, const std::string& Source, const std::string& MountPoint, long DelayUs);
    ~TLatencyMount();
    TLatencyMount(const TLatencyMount&) = delete;
    TLatencyMount& operator=(const TLatencyMount&) = delete;

    bool Mounted() const { return Daemon > 0; }
    const std::string& Error() const { return Why; }

    // Why this process cannot mount a FUSE file system here; empty when it may try.
    static std::string Unavailable();
    // Whether Path is a mount point now (a fixture left by a runner that was killed outright).
    static bool IsMountPoint(const std::string& Path);
    // Detaches whatever is mounted at Path.
    static void Detach(const std::string& Path);

private:
    void Unmount();

    pid_t Daemon = -1;
    std::string MountPoint;
    std::string Why;
};

// On SIGINT, SIGTERM or SIGHUP: ends the launcher (which ends the tool it runs) and any mounted
// fixture, then exits.
void EndAllOnSignals(pid_t Launcher);

}  // namespace Bench
