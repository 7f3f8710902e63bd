#pragma once
// What an enumeration could not read, for a program that wants to tell its user.
//
// FindFirst's result says only that nothing came back; a directory that may not be read and one
// that holds no match look alike to the component's events. A program that must say which
// directories it could not read (a command-line finder, say) sets a sink here: every enumeration
// of the process then reports to it each directory it could not open or list, and each directory
// whose entries it could list but not stat, with the reason. Names that vanished (ENOENT) and
// names that turned out not to be directories (ENOTDIR, a link where faNoFollow was asked, or a
// plain file by the listing above) are not failures and are not reported.
//
// Each enumeration reports a directory at most once: an Open failure, or a List failure (what was
// read before it is still returned), and at most one Stat failure with the first stat's errno (the
// entries are still returned, see Find.h). A walk enumerates each directory twice (its matches,
// then its subdirectories), so the same directory can come twice from one walk.

#include <functional>
#include <string>

namespace SysUtils {

enum class TFindFailure {
    Open,  // the directory could not be opened (no permission to list it, say)
    List,  // it was opened, but reading its listing failed part way
    Stat,  // its names were listed, but its entries could not be stat'ed (no permission to search it)
};

struct TFindError {
    std::string Dir;  // the directory as the request named it, without a trailing separator ("/" stays)
    int Error = 0;    // the errno value
    TFindFailure What = TFindFailure::Open;
};

// Called on the thread that enumerates, at most once per directory and enumeration.
using TFindErrorSink = std::function<void(const TFindError&)>;

// Sets the sink every enumeration of the process reports to (empty: none, the default); returns
// the one set before. Set it before any enumeration that should report starts.
// A thread's TFindScope (FindScope.h) may name a sink of its own, which then takes its reports.
TFindErrorSink SetFindErrorSink(TFindErrorSink Sink);

// Hands Error to the sink, if one is set. For the enumeration itself.
void ReportFindError(const TFindError& Error);

}  // namespace SysUtils
