#include "apps/dowser/FinderOptions.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace Finder {

const char* HelpText() {
    return R"(usage: dowser [OPTIONS] [DIR] [MASK]
       dowser [OPTIONS] DIR... MASK

Lists the entries of DIR (default ".") whose names match MASK (default "*"), one path a line.
Given several DIRs (MASK comes last), searches each in turn, in the order given.
MASK is matched against the whole name, ignoring ASCII case: '*' is any run of characters, '?'
one character; a mask ending in "." matches only names without an extension ("*." is every
name without a '.'), and one ending in ".*" also matches the name without the extension.
Quote the mask so that the shell does not expand it. A lone argument with a '*' or '?' that
names no directory is the mask, searched for in ".": dowser '*.txt' is dowser . '*.txt'.

Which directories a walk enters: only names without an extension. A directory whose name
has a '.' ("Old.Files", ".git", any hidden one) is neither searched nor entered, nor is
anything below it. A symbolic link is listed where its name matches (a link to a directory
shows as a directory and a link) but never entered; DIR itself may be a link. Nor is a
directory entered that the walk is already inside (a bind mount of one above it), so every
walk ends. Entries of every kind are matched, hidden ones included. However deep the tree and
however low the limit on open files, the walk loses nothing to it.

Where to search:
  -r, --recursive     DIR and every directory the walk enters below it
      --below         only the directories below DIR, not DIR's own entries
  (neither: DIR's own entries only)

What to list:
  -t, --type f|d      only entries that are not directories (f) or only directories (d)
  -a, --all           keep the "." and ".." entries, which are left out otherwise
      --max-results N stop after N matches: the search is cancelled there and what it
                      found is written out

How to print it (one of -0, -l, --json, -c, -q at most):
  -0, --print0        end each path with a NUL byte instead of a newline
  -l, --long          modification time (local, to the nanosecond, with its UTC offset),
                      size in bytes, attributes, path: the attributes are r read-only,
                      h hidden, s system (device, FIFO, socket), d directory, a archive (a
                      regular file), l symbolic link, '-' where a bit is clear
      --json          one JSON object a line: path, size (bytes), mtime (ISO 8601, local
                      time to the nanosecond with its UTC offset), mtime_sec and mtime_nsec
                      (seconds since the epoch and nanoseconds), dos_time (the search's packed
                      MS-DOS date and time), attr (its attribute bits), is_dir. Bytes of a path
                      that are not UTF-8 come out as \udcXX (XX the byte), so nothing is lost.
  -c, --count         print only the number of matches
  -q, --quiet         print nothing and end at the first match: the exit status says whether
                      there was one
  -l and --json read the size and time from the file itself, following a symbolic link (one
  that cannot be followed shows itself); what cannot be read shows as '-' (null in JSON).

      --progress      show the progress line on stderr even when it is not a terminal
      --no-progress   never show it (by default it is shown when stderr is a terminal, from
                      about 200 ms into the search; a shorter search shows none, nor does -q)
      --trace         run one pass of the search component exactly as asked (-r is the
                      walk below DIR alone) and print its raw events, nothing filtered: the
                      packed time and the low 32 bits of the size, as the search gives them
  -h, --help          this text
      --version       the version
Short options go together: -rl is -r -l, -rtf is -r -t f.

A directory that cannot be read is named on stderr ("dowser: cannot read 'DIR': why"), as is
one whose names can be listed but whose entries cannot be looked at ("cannot search"); the
search goes on with the rest, and with the next DIR.

Exit status:
  0  something was listed, and every directory could be read (also when --max-results ended
     the search, or the reader of the output went away, as "dowser | head" does)
  1  nothing matched, and every directory could be read
  2  a usage error, or DIR or a directory below it could not be read (even when something
     was listed), or the output could not be written, or the search failed
  130  Ctrl+C cancelled the search (what it had found is written out, in whole lines)
  143  SIGTERM (as timeout and kill send) did the same
With -q: 0 at the first match, whatever could not be read before it. With -c: as above, the
number printed whatever it is.
With --trace: 0 once the pass has run, whatever it found; 2 when DIR or a directory below it
could not be read (each named on stderr), the events cannot be written or the search failed;
130 after Ctrl+C, 143 after SIGTERM.
)";
}

namespace {

int64_t ParseCount(const std::string& Option, const std::string& Text) {
    char* End = nullptr;
    errno = 0;
    long long V = std::strtoll(Text.c_str(), &End, 10);
    if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos || errno != 0)
        throw TUsageError{Option + " needs a count of 0 or more, not '" + Text + "'"};
    return V;
}

// Short options given together ("-ra", "-l0", "-tf") taken apart; anything else as it was.
std::vector<std::string> Unbundle(int argc, char** argv) {
    std::vector<std::string> Args;
    bool OptionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string A = argv[i];
        if (A == "--") OptionsEnd = true;
        bool Bundle = !OptionsEnd && A.size() > 2 && A[0] == '-' && A[1] != '-';
        std::vector<std::string> Parts;
        for (size_t k = 1; Bundle && k < A.size(); ++k) {
            char C = A[k];
            if (C == 't') {  // takes the rest, or the next argument
                Parts.push_back("-t");
                if (k + 1 < A.size()) Parts.push_back(A.substr(k + 1));
                break;
            }
            if (std::string_view("r0lahcq").find(C) == std::string_view::npos) Bundle = false;
            Parts.push_back(std::string("-") + C);
        }
        if (Bundle) Args.insert(Args.end(), Parts.begin(), Parts.end());
        else Args.push_back(A);
    }
    return Args;
}

// Each output format is a different program to read it: two of them together are a mistake to
// point out, not one of them to pick in silence.
void ChooseFormat(TOptions& O, TFormat Format, const std::string& Option) {
    // Lines is the default and stands for no choice yet, so the first format is accepted.
    // Repeating the same one, as in "-l --long", is no conflict; "-l --json" is, and the stored
    // FormatOption lets the message name both.
    if (O.Format != TFormat::Lines && O.Format != Format)
        throw TUsageError{O.FormatOption + " and " + Option + " cannot be used together: choose one output format"};
    O.Format = Format;
    O.FormatOption = Option;
}

}  // namespace

TOptions ParseOptions(int argc, char** argv) {
    TOptions O;
    const std::vector<std::string> Args = Unbundle(argc, argv);
    const size_t Count = Args.size();
    std::vector<std::string> Positional;
    bool OptionsEnd = false;
    for (size_t i = 0; i < Count; ++i) {
        std::string A = Args[i];
        auto Value = [&](const std::string& Name) -> std::string {
            if (i + 1 >= Count) throw TUsageError{Name + " needs a value"};
            return Args[++i];
        };
        // "--name=value" for the long options that take a value.
        std::string Name = A, Inline;
        bool HasInline = false;
        if (A.rfind("--", 0) == 0 && A.find('=') != std::string::npos) {
            Name = A.substr(0, A.find('='));
            Inline = A.substr(A.find('=') + 1);
            HasInline = true;
        }
        auto Take = [&](const std::string& N) { return HasInline ? Inline : Value(N); };
        const bool TraceTakes = A == "-r" || A == "--recursive" || A == "--below" || A == "--trace" || A == "--" ||
                                A == "-h" || A == "--help" || A == "--version";
        if (!OptionsEnd && !A.empty() && A[0] == '-' && A != "-" && !TraceTakes && O.NotForTrace.empty())
            O.NotForTrace = A;
        if (OptionsEnd || A == "-" || A.empty() || A[0] != '-') {
            Positional.push_back(A);
        } else if (A == "--") {
            OptionsEnd = true;
        } else if (A == "-r" || A == "--recursive") {
            if (O.Mode != TMode::Below) O.Mode = TMode::Recursive;
        } else if (A == "--below") {
            O.Mode = TMode::Below;
        } else if (A == "-0" || A == "--print0") {
            ChooseFormat(O, TFormat::Print0, A);
        } else if (A == "-l" || A == "--long") {
            ChooseFormat(O, TFormat::Long, A);
        } else if (A == "--json") {
            ChooseFormat(O, TFormat::Json, A);
        } else if (A == "-c" || A == "--count") {
            ChooseFormat(O, TFormat::Count, A);
        } else if (A == "-q" || A == "--quiet") {
            ChooseFormat(O, TFormat::Quiet, A);
        } else if (A == "-t" || Name == "--type") {
            std::string T = Name == "--type" ? Take(Name) : Value(A);
            if (T == "f") O.Type = TType::Files;
            else if (T == "d") O.Type = TType::Dirs;
            else throw TUsageError{"--type takes f or d, not '" + T + "'"};
        } else if (A == "-a" || A == "--all") {
            O.All = true;
        } else if (Name == "--max-results") {
            O.MaxResults = ParseCount(Name, Take(Name));
        } else if (A == "--progress") {
            O.Progress = true;
        } else if (A == "--no-progress") {
            O.Progress = false;
        } else if (A == "--trace") {
            O.Trace = true;
        } else if (A == "-h" || A == "--help") {
            O.Help = true;
        } else if (A == "--version") {
            O.Version = true;
        } else {
            throw TUsageError{"unknown option '" + A + "'"};
        }
    }
    O.Arguments = Positional.size();
    if (Positional.size() >= 2) {
        O.Mask = Positional.back();
        Positional.pop_back();
    }
    if (!Positional.empty()) O.Dirs = Positional;
    return O;
}

}  // namespace Finder
