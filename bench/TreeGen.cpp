// treegen: writes a deterministic directory tree for the benchmarks.
//
//   treegen [--seed N] [--files N] [--dirs N] [--depth N] [--flat] [DIR]
//
// DIR defaults to build/bench-tree/tree, below the current directory.
//
// The same seed and sizes give the same names, shape and sizes on every machine. A tree holds
// --files files spread over --dirs directories (default: one directory per 21 files) no deeper
// than --depth; a few per cent of the directory names carry an extension (the finder's walk skips
// them and all below), a few are hidden, most file names carry one of a mix of extensions and a
// few carry none. --flat puts every file straight into DIR. File sizes are set with ftruncate,
// so the tree costs inodes, not data blocks.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct TOptions {
    uint64_t Seed = 1;
    long Files = 300000;
    long Dirs = 0;  // 0: Files / 21
    int Depth = 7;
    bool Flat = false;
    std::string Root;
};

[[noreturn]] void Usage(const char* Message) {
    std::fprintf(stderr, "treegen: %s\nusage: treegen [--seed N] [--files N] [--dirs N] [--depth N] [--flat] [DIR]\n",
                 Message);
    std::exit(2);
}

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "treegen: %s: %s\n", What.c_str(), std::strerror(errno));
    std::exit(1);
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions O;
    for (int i = 1; i < argc; ++i) {
        std::string A = argv[i];
        auto Value = [&]() -> long {
            if (i + 1 >= argc) Usage(("missing value after " + A).c_str());
            char* End = nullptr;
            long V = std::strtol(argv[++i], &End, 10);
            if (*End != '\0' || V < 0) Usage(("bad value for " + A).c_str());
            return V;
        };
        if (A == "--seed") O.Seed = static_cast<uint64_t>(Value());
        else if (A == "--files") O.Files = Value();
        else if (A == "--dirs") O.Dirs = Value();
        else if (A == "--depth") O.Depth = static_cast<int>(Value());
        else if (A == "--flat") O.Flat = true;
        else if (!A.empty() && A[0] == '-') Usage(("unknown option " + A).c_str());
        else if (O.Root.empty()) O.Root = A;
        else Usage("more than one directory given");
    }
    if (O.Root.empty()) {
        mkdir("build", 0755);
        mkdir("build/bench-tree", 0755);
        O.Root = "build/bench-tree/tree";
    }
    if (O.Dirs == 0) O.Dirs = O.Files / 21 > 0 ? O.Files / 21 : 1;
    if (O.Depth < 1) O.Depth = 1;
    return O;
}

// Weighted picks from small tables; the weights are per mille.
struct TChoice {
    const char* Text;
    int Weight;
};

const TChoice FileExtensions[] = {
    {".cpp", 160}, {".h", 150}, {".txt", 140}, {".md", 60}, {".json", 60}, {".o", 80},
    {".py", 60},   {".c", 60},  {".hpp", 50},  {".log", 40}, {".CPP", 20}, {".Cpp", 10},
    {".tar.gz", 20}, {".cpp.bak", 20}, {".", 10}, {"", 30},  // no extension at all
    {".yml", 20},
};
const char* const FileWords[] = {"alpha", "beta", "core", "data", "file",  "main", "util", "test",
                                 "node",  "view", "model", "item", "page", "task", "log",  "Config"};
const char* const DirWords[] = {"src", "lib", "docs", "pkg", "mod", "include", "assets", "build", "Tools", "third"};
const char* const DirExtensions[] = {".d", ".old", ".bak", ".Files"};

const char* Pick(std::mt19937_64& Random, const TChoice* Table, size_t Count) {
    int Total = 0;
    for (size_t i = 0; i < Count; ++i) Total += Table[i].Weight;
    int R = static_cast<int>(Random() % static_cast<uint64_t>(Total));
    for (size_t i = 0; i < Count; ++i) {
        if (R < Table[i].Weight) return Table[i].Text;
        R -= Table[i].Weight;
    }
    return Table[Count - 1].Text;
}

std::string Base36(unsigned long N) {
    std::string S;
    do {
        S.insert(S.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[N % 36]);
        N /= 36;
    } while (N != 0);
    return S;
}

struct TDir {
    std::string Path;
    int Depth = 0;
    unsigned long NextName = 0;  // keeps names unique within the directory
};

std::string FileName(std::mt19937_64& Random, TDir& Dir) {
    std::string Name;
    if (Random() % 100 == 0) Name = ".";  // hidden
    Name += FileWords[Random() % std::size(FileWords)];
    Name += '_';
    Name += Base36(Dir.NextName++);
    Name += Pick(Random, FileExtensions, std::size(FileExtensions));
    return Name;
}

std::string DirName(std::mt19937_64& Random, TDir& Parent) {
    std::string Name;
    unsigned R = static_cast<unsigned>(Random() % 100);
    if (R == 0) Name = ".";  // hidden: the walk never enters it
    Name += DirWords[Random() % std::size(DirWords)];
    Name += Base36(Parent.NextName++);
    if (R >= 1 && R <= 3) Name += DirExtensions[Random() % std::size(DirExtensions)];
    return Name;
}

void MakeDir(const std::string& Path) {
    if (mkdir(Path.c_str(), 0755) != 0) Fail("cannot create directory " + Path);
}

}  // namespace

int main(int argc, char** argv) {
    TOptions O = ParseOptions(argc, argv);
    std::mt19937_64 Random(O.Seed);

    if (mkdir(O.Root.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot create directory " + O.Root);
    std::vector<TDir> Dirs;
    Dirs.push_back(TDir{O.Root, 0, 0});

    if (!O.Flat) {
        // A random recursive tree: each new directory hangs below one already made that is not yet
        // at the depth limit, so the shape is bushy near the top and reaches the limit often.
        std::vector<size_t> Open{0};
        for (long i = 1; i < O.Dirs; ++i) {
            size_t Slot = static_cast<size_t>(Random() % Open.size());
            size_t Parent = Open[Slot];
            TDir Child;
            Child.Path = Dirs[Parent].Path + "/" + DirName(Random, Dirs[Parent]);
            Child.Depth = Dirs[Parent].Depth + 1;
            MakeDir(Child.Path);
            Dirs.push_back(std::move(Child));
            if (Dirs.back().Depth < O.Depth) Open.push_back(Dirs.size() - 1);
        }
    }

    // Files go to directories chosen at random; one open directory at a time.
    std::vector<std::vector<std::pair<std::string, off_t>>> Files(Dirs.size());
    for (long i = 0; i < O.Files; ++i) {
        size_t D = static_cast<size_t>(Random() % Dirs.size());
        std::string Name = FileName(Random, Dirs[D]);
        off_t Size = static_cast<off_t>(Random() % 200000);
        Files[D].emplace_back(std::move(Name), Size);
    }
    for (size_t D = 0; D < Dirs.size(); ++D) {
        if (Files[D].empty()) continue;
        int DirFd = open(Dirs[D].Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (DirFd < 0) Fail("cannot open " + Dirs[D].Path);
        for (const auto& [Name, Size] : Files[D]) {
            int Fd = openat(DirFd, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (Fd < 0) Fail("cannot create " + Dirs[D].Path + "/" + Name);
            if (Size != 0 && ftruncate(Fd, Size) != 0) Fail("cannot size " + Dirs[D].Path + "/" + Name);
            close(Fd);
        }
        close(DirFd);
    }
    std::printf("%s: %ld files, %zu directories\n", O.Root.c_str(), O.Files, Dirs.size() - 1);
    return 0;
}
