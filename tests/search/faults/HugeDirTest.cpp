// One directory of a million entries: every one is reported once and the walk's memory stays
// bounded, far below what holding the listing or the names would take.
//
// The directory is made once for the suite, on a memory file system when there is one (making
// a million files on a disk takes minutes). The sanitizer builds use a tenth of it: they run
// many times slower, and AddressSanitizer holds freed memory back in quarantine, so its peak says
// less about the walk. Under a sanitizer the peak is not judged at all: the runtime's shadow memory
// and quarantine grow with every address the walk touches, and say nothing of the walk's own use.

#include <cinttypes>
#include <sstream>

#include "tests/search/faults/FaultSupport.h"

namespace {

using namespace FaultTest;

constexpr int EntryCount = ScaledDown ? 100'000 : 1'000'000;
// Growth of the peak resident size allowed for the whole walk. The listing alone of a million
// entries is some 32 MB and their names as strings more; the enumeration keeps at most a few MB.
constexpr long BoundKb = 24 * 1024;
#ifdef DOWSER_FAULTS_SANITIZED_MEMORY
constexpr bool JudgeMemory = false;
#else
constexpr bool JudgeMemory = true;
#endif

// Entry i: "p<i>" (no extension: the walk enters it, a plain file, and finds it empty) for every
// tenth, else "e<i>.dat".
std::string EntryName(int I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, I % 10 == 0 ? "p%07d" : "e%07d.dat", I);
    return Name;
}
// The index of an entry's name, or -1.
int EntryIndex(const std::string& Name) {
    if (Name.size() < 8 || (Name[0] != 'p' && Name[0] != 'e')) return -1;
    const int I = std::atoi(Name.c_str() + 1);
    return EntryName(I) == Name ? I : -1;
}

class HugeDirectory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A memory file system when there is one with room, else where the other trees go.
        if (::access("/dev/shm", W_OK) == 0 && TryMake("/dev/shm")) return;
        if (!TryMake(ScratchBase())) Fail("cannot make the huge directory");
    }
    static bool TryMake(const std::string& Under) {
        std::string Template = Under + "/dowserhuge.XXXXXX";
        if (!::mkdtemp(Template.data())) return false;
        Base = Under;
        Root = Template;
        const int R = OpenDirAt(AT_FDCWD, Root);
        MakeDirAt(R, "huge");
        const int H = OpenDirAt(R, "huge");
        bool Made = true;
        for (int I = 0; I < EntryCount && Made; ++I) {
            const int Fd = ::openat(H, EntryName(I).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            Made = Fd >= 0;
            if (Made) ::close(Fd);
        }
        ::close(H);
        ::close(R);
        if (!Made) RemoveTree(Root);  // a small memory file system: out of room or inodes
        return Made;
    }
    static void TearDownTestSuite() { RemoveTree(Root); }
    // One walk of the huge directory on the first Cores cores (0: every one), judged.
    void WalkOnce(unsigned Cores);

    static inline std::string Base, Root;
};

// Walks the huge directory in a child (so the measure is the walk's alone) and checks every
// entry was matched once and every entry without an extension entered once. On one core, on two
// and on every core: on one there are no read-ahead helpers unless the walk is seen waiting on its
// file system, which a big directory's long reads on a memory file system must not pass for; on two
// one helper shares the reads and the stats with the walk.
TEST_F(HugeDirectory, EveryEntryOnceInBoundedMemory) {
    for (const unsigned Cores : HelperModes()) {
        SCOPED_TRACE(DescribeMode(Cores));
        WalkOnce(Cores);
    }
}

void HugeDirectory::WalkOnce(unsigned Cores) {
    const std::string Huge = Root + "/huge";
    const cpu_set_t Kept = FirstCores(Cores);
    const TChildResult Child = RunInChild(
        [&](int Out) {
            if (Cores && ::sched_setaffinity(0, sizeof Kept, &Kept) != 0) {
                Say(Out, "cannot keep to the cores");
                std::fflush(nullptr);
                ::_exit(4);
            }
            std::vector<uint8_t> Matched(EntryCount, 0), Entered(EntryCount, 0);
            long Others = 0;
            struct THandler {
                std::vector<uint8_t> *Matched, *Entered;
                long* Others;
                size_t Prefix;
                std::atomic<int> Passes{0};
                void Match(System::TObject*, int32_t, int32_t, int32_t, const std::string& Name) {
                    const int I = EntryIndex(Name.substr(Prefix));
                    if (I < 0) ++*Others;
                    else ++(*Matched)[static_cast<size_t>(I)];
                }
                void Progress(System::TObject*, const std::string& Dir, const std::string&) {
                    if (Dir.size() <= Prefix) return;  // the huge directory itself
                    const int I = EntryIndex(Dir.substr(Prefix));
                    if (I < 0) ++*Others;
                    else ++(*Entered)[static_cast<size_t>(I)];
                }
                void Complete(System::TObject*) { ++Passes; }
            } H{&Matched, &Entered, &Others, Huge.size() + 1};

            if (!ResetPeakRss()) Say(Out, "cannot reset the peak resident size");
            const long Start = StatusKb("VmRSS");
            {
                Dowser::TDowser D(nullptr);
                D.SetOnMatchFound(System::Bind<&THandler::Match>(&H));
                D.SetOnProgress(System::Bind<&THandler::Progress>(&H));
                D.SetOnComplete(System::Bind<&THandler::Complete>(&H));
                D.SetInitialDir(Root);
                D.SetFileMask("*");
                D.SetSearchSubDirs(true);
                D.Execute();
                const auto End = std::chrono::steady_clock::now() + 240s;
                while (H.Passes < 1) {
                    if (std::chrono::steady_clock::now() > End) {
                        Say(Out, "the walk did not complete");
                        std::fflush(nullptr);
                        ::_exit(3);
                    }
                    std::this_thread::sleep_for(10ms);
                }
            }
            const long Peak = StatusKb("VmHWM");
            int Missing = 0, Twice = 0, EnteredWrong = 0;
            for (int I = 0; I < EntryCount; ++I) {
                if (Matched[static_cast<size_t>(I)] == 0) ++Missing;
                if (Matched[static_cast<size_t>(I)] > 1) ++Twice;
                if (Entered[static_cast<size_t>(I)] != (I % 10 == 0 ? 1 : 0)) ++EnteredWrong;
            }
            Say(Out, "missing " + std::to_string(Missing));
            Say(Out, "twice " + std::to_string(Twice));
            Say(Out, "entered-wrong " + std::to_string(EnteredWrong));
            Say(Out, "others " + std::to_string(Others));  // "huge/." and "huge/.."
            Say(Out, "growth-kb " + std::to_string(Peak - Start));
            return 0;
        },
        false, 300s);
    ASSERT_TRUE(Child.Exited && Child.Status == 0) << Child.Describe();
    std::map<std::string, long> Got;
    std::istringstream In(Child.Output);
    for (std::string Key; In >> Key;) In >> Got[Key];
    EXPECT_EQ(Got["missing"], 0) << Child.Output;
    EXPECT_EQ(Got["twice"], 0) << Child.Output;
    EXPECT_EQ(Got["entered-wrong"], 0) << Child.Output;
    EXPECT_EQ(Got["others"], 2) << Child.Output;
    EXPECT_GT(Got.count("growth-kb"), 0u) << Child.Output;
    if (JudgeMemory) {
        EXPECT_LT(Got["growth-kb"], BoundKb) << Child.Output;
    } else {
        std::printf("SKIPPED: the huge directory's memory bound: a sanitizer's runtime grows the resident size by design\n");
    }
    RecordProperty(Cores ? "PeakGrowthKbTwoCores" : "PeakGrowthKb", std::to_string(Got["growth-kb"]));
    std::printf("%d entries under %s %s: peak resident growth %ld kB\n", EntryCount, Base.c_str(), DescribeMode(Cores).c_str(),
                Got["growth-kb"]);
}

}  // namespace
