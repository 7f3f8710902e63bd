// What the enumeration tells a program through the error sink: directories it could not open,
// listings that failed part way, entries it could list but not stat. Permissions bind only below
// root, so those cases run in a forked child that has become nobody; a listing that fails part
// way cannot be had from a real file system on demand, so this binary's own getdents64 fails the
// reads a test arms it to fail.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/Find.h"
#include "platform/rtl/FindErrors.h"

namespace {

// Reads of directory records on this thread still to pass before one fails with EIO; negative:
// none fails.
thread_local int ReadsBeforeFailure = -1;

}  // namespace

// Takes the place of the C library's for the whole binary; passes every call on unless armed.
extern "C" ssize_t getdents64(int Fd, void* Buffer, size_t Size) noexcept {
    using TReal = ssize_t (*)(int, void*, size_t);
    static const auto Real = reinterpret_cast<TReal>(::dlsym(RTLD_NEXT, "getdents64"));
    if (ReadsBeforeFailure == 0) {
        ReadsBeforeFailure = -1;
        errno = EIO;
        return -1;
    }
    if (ReadsBeforeFailure > 0) --ReadsBeforeFailure;
    return Real(Fd, Buffer, Size);
}

namespace {

using namespace SysUtils;

class TTempDir {
public:
    TTempDir() {
        char Template[] = "/tmp/finderrors.XXXXXX";
        if (!::mkdtemp(Template)) throw std::runtime_error("mkdtemp failed");
        Path = Template;
        ::chmod(Path.c_str(), 0755);  // nobody must reach it
    }
    ~TTempDir() {
        std::error_code Ignored;
        for (const auto& E : std::filesystem::recursive_directory_iterator(Path, Ignored))
            if (E.is_directory(Ignored) && !E.is_symlink(Ignored)) ::chmod(E.path().c_str(), 0755);
        std::filesystem::remove_all(Path, Ignored);
    }
    std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
    std::string Path;
};

void MakeFile(const std::string& Path, const std::string& Content = "") {
    const int Fd = ::open(Path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(Fd, 0) << Path;
    if (!Content.empty()) {
        ASSERT_EQ(::write(Fd, Content.data(), Content.size()), static_cast<ssize_t>(Content.size()));
    }
    ::close(Fd);
}

// Collects what the enumerations report while it lives.
class TSinkRecorder {
public:
    TSinkRecorder() {
        Old = SetFindErrorSink([this](const TFindError& E) {
            std::lock_guard G(Lock);
            Seen.push_back(E);
        });
    }
    ~TSinkRecorder() { SetFindErrorSink(Old); }
    std::vector<std::string> Lines() const {
        std::lock_guard G(Lock);
        std::vector<std::string> L;
        for (const TFindError& E : Seen) L.push_back(Describe(E));
        return L;
    }
    static std::string Describe(const TFindError& E) {
        const char* What = E.What == TFindFailure::Open ? "open" : E.What == TFindFailure::List ? "list" : "stat";
        return std::string(What) + " " + E.Dir + " " + std::strerror(E.Error);
    }

private:
    mutable std::mutex Lock;
    std::vector<TFindError> Seen;
    TFindErrorSink Old;
};

struct TEntry {
    int32_t Attr, Time, Size;
    uint64_t Device, Inode;
};
std::map<std::string, TEntry> Collect(const std::string& Pattern, int32_t Attr) {
    std::map<std::string, TEntry> Seen;
    TSearchRec F;
    for (int R = FindFirst(Pattern, Attr, F); R == 0; R = FindNext(F)) Seen[F.Name] = {F.Attr, F.Time, F.Size, F.Device, F.Inode};
    FindClose(F);
    return Seen;
}

// Runs Body in a forked child that has become nobody; its exit status is the number of failed
// checks it counted (0: all held), 100 and up when it could not run them. Output goes to Out.
int AsNobody(const std::function<int(std::string& Out)>& Body, std::string& Out) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return 200;
    std::fflush(nullptr);
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::close(Pipe[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(101);
        std::string Said;
        const int Rc = Body(Said);
        (void)!::write(Pipe[1], Said.data(), Said.size());
        ::_exit(Rc);
    }
    ::close(Pipe[1]);
    char Buf[4096];
    ssize_t N;
    while ((N = ::read(Pipe[0], Buf, sizeof Buf)) > 0) Out.append(Buf, static_cast<size_t>(N));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 300;
}

TEST(FindErrors, AnOpenThatFailsIsReportedAndWhatIsGoneIsNot) {
    TTempDir T;
    MakeFile(T / "file");
    ASSERT_EQ(::symlink("loop", (T / "loop").c_str()), 0);
    TSinkRecorder Sink;
    for (const char* Pattern : {"missing/*", "file/*", "loop/*"}) {
        TSearchRec F;
        EXPECT_NE(FindFirst(T / Pattern, faAnyFile, F), 0) << Pattern;
        FindClose(F);
    }
    EXPECT_EQ(Sink.Lines(), std::vector<std::string>{"open " + T / "loop" + " " + std::strerror(ELOOP)});
}

// A read of the listing that fails part way ends the enumeration with what was read before it,
// and is reported once, as a failure to list.
TEST(FindErrors, AListingThatFailsPartWayIsReportedOnce) {
    TTempDir T;
    for (int I = 0; I < 5; ++I) MakeFile(T / ("f" + std::to_string(I) + ".txt"));
    const size_t All = Collect(T / "*", faAnyFile).size();
    ASSERT_EQ(All, 7u);
    for (const int Passing : {0, 1}) {
        SCOPED_TRACE(std::to_string(Passing) + " reads before the failure");
        TSinkRecorder Sink;
        ReadsBeforeFailure = Passing;
        const auto Seen = Collect(T / "*", faAnyFile);
        ReadsBeforeFailure = -1;
        // One read holds every record here: the failure comes first, or after all of them.
        EXPECT_EQ(Seen.size(), Passing == 0 ? 0u : All);
        EXPECT_EQ(Sink.Lines(), std::vector<std::string>{"list " + T.Path + " " + std::strerror(EIO)});
    }
}

// A directory that may be listed but not searched: every name it lists is returned, with what the
// listing's type tells, and the failed stats are reported once per enumeration.
TEST(FindErrors, EntriesListedButNotStatedAreReturnedWithTheirListedKind) {
    TTempDir T;
    ASSERT_EQ(::mkdir((T / "listonly").c_str(), 0755), 0);
    MakeFile(T / "listonly/a.txt", "some bytes");
    MakeFile(T / "listonly/.hid");
    ASSERT_EQ(::mkdir((T / "listonly/sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("sub", (T / "listonly/lnk").c_str()), 0);
    ASSERT_EQ(::mkfifo((T / "listonly/fifo").c_str(), 0644), 0);
    for (const mode_t Mode : {0444, 0644}) {
        SCOPED_TRACE("mode " + std::to_string(Mode));
        ASSERT_EQ(::chmod((T / "listonly").c_str(), Mode), 0);
        std::string Out;
        const int Failed = AsNobody(
            [&](std::string& Say) {
                int Bad = 0;
                auto Check = [&](bool Ok, const std::string& What) {
                    if (!Ok) {
                        ++Bad;
                        Say += What + "\n";
                    }
                };
                struct stat St;
                if (::stat((T / "listonly/a.txt").c_str(), &St) == 0) {
                    Say += "privileges did not bind\n";
                    return 104;
                }
                TSinkRecorder Sink;
                const auto All = Collect(T / "listonly/*", faAnyFile);
                const std::map<std::string, int32_t> Want = {
                    // The directory itself: a stat of the open descriptor, which tells everything.
                    {".", faDirectory | ((Mode & S_IWUSR) ? 0 : faReadOnly)},
                    {"..", faDirectory},
                    {"a.txt", faArchive},
                    {".hid", faArchive | faHidden},
                    {"sub", faDirectory},
                    {"lnk", faSymLink},
                    {"fifo", faSysFile},
                };
                Check(All.size() == Want.size(), "entries: " + std::to_string(All.size()));
                for (const auto& [Name, Attr] : Want) {
                    const auto It = All.find(Name);
                    if (It == All.end()) {
                        Check(false, "missing " + Name);
                        continue;
                    }
                    Check(It->second.Attr == Attr, Name + " attr " + std::to_string(It->second.Attr));
                    if (Name != ".") Check(It->second.Time == 0 && It->second.Size == 0 && It->second.Inode == 0, Name + " has values");
                }
                const auto Lines = Sink.Lines();
                Check(Lines == std::vector<std::string>{"stat " + T / "listonly" + " " + std::strerror(EACCES)},
                      "reports: " + std::to_string(Lines.size()) + (Lines.empty() ? "" : " " + Lines[0]));
                // Asked for no directories and no hidden or system entries: only what the type
                // says is none of those.
                const auto Plain = Collect(T / "listonly/*", 0);
                Check(Plain.size() == 2 && Plain.count("a.txt") && Plain.count("lnk"), "plain: " + std::to_string(Plain.size()));
                return Bad;
            },
            Out);
        EXPECT_EQ(Failed, 0) << Out;
    }
}

}  // namespace
