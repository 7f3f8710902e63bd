#include "bench/MachineLoad.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Bench {

namespace {

// user, nice, system and steal of the first line of /proc/stat; idle, iowait and the time of
// interrupts (those of this tree's own disk reads among them) are not counted.
long long MachineTicks() {
    std::ifstream In("/proc/stat");
    std::string Cpu;
    long long User, Nice, System, Idle, IoWait, Irq, SoftIrq, Steal;
    if (!(In >> Cpu >> User >> Nice >> System >> Idle >> IoWait >> Irq >> SoftIrq >> Steal) || Cpu != "cpu") return -1;
    return User + Nice + System + Steal;
}

// The process's own times and those of the children it waited for (fields 14 to 17, counted
// after the command name, which may hold spaces and parentheses).
long long ProcessTicks(long Pid) {
    std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
    std::string Line;
    if (!std::getline(In, Line)) return 0;  // ended meanwhile: its time is its parent's now
    const size_t Close = Line.rfind(')');
    if (Close == std::string::npos) return 0;
    std::istringstream Fields(Line.substr(Close + 2));
    std::string Skip;
    for (int Field = 3; Field < 14; ++Field) Fields >> Skip;
    long long UTime = 0, STime = 0, CUTime = 0, CSTime = 0;
    Fields >> UTime >> STime >> CUTime >> CSTime;
    return UTime + STime + CUTime + CSTime;
}

long long TreeTicks(long Pid) {
    long long Ticks = ProcessTicks(Pid);
    // Each thread's children are its own: a process forked from any of its threads is below it.
    std::vector<long> Children;
    std::error_code Error;  // a process or thread that ends meanwhile ends the listing, no more
    for (std::filesystem::directory_iterator Task("/proc/" + std::to_string(Pid) + "/task", Error), End;
         !Error && Task != End; Task.increment(Error)) {
        std::ifstream Of(Task->path() / "children");
        for (long Child; Of >> Child;) Children.push_back(Child);
    }
    for (long Child : Children) Ticks += TreeTicks(Child);
    return Ticks;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

TLoadMark MarkLoad() { return {Now(), MachineTicks(), TreeTicks(getpid())}; }

double OthersCores(const TLoadMark& Since) {
    const TLoadMark Then = MarkLoad();
    const double Seconds = Then.Wall - Since.Wall;
    if (Since.Machine < 0 || Then.Machine < 0 || Seconds <= 0) return NAN;
    const double Others = static_cast<double>((Then.Machine - Since.Machine) - (Then.Ours - Since.Ours));
    return std::max(0.0, Others / static_cast<double>(sysconf(_SC_CLK_TCK)) / Seconds);
}

}  // namespace Bench
