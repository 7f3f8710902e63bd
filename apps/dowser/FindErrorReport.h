#pragma once
// The directories a search could not read, told to the user on stderr, each once.
//
// The search's events stay silent about a directory it may not read; the enumeration tells the
// process through its error sink instead. A pass may meet the same directory twice (its matches
// and its subdirectories are listed apart) and -r runs two passes, so what was said once is not
// said again.

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/rtl/FindErrors.h"
#include "search/DowserEvents.h"

namespace Finder {

class TFindErrorReport {
public:
    // Write gets each line to show, newline included. While the report lives, it is the sink
    // every enumeration of the process reports to; the one set before comes back afterwards.
    explicit TFindErrorReport(std::function<void(std::string_view Line)> Write);
    ~TFindErrorReport();
    TFindErrorReport(const TFindErrorReport&) = delete;
    TFindErrorReport& operator=(const TFindErrorReport&) = delete;

    // Says what went wrong with one directory, unless that was said already. Any thread.
    void Take(const SysUtils::TFindError& Error);
    // The same for what a component's OnError tells.
    void Take(const std::string& Dir, int Error, Dowser::TSearchFailure What);
    // Whether anything was said: the search then ends with exit status 2.
    bool Any() const;

    // The line for one failure: "dowser: cannot read 'DIR': REASON" for a directory that could
    // not be listed, "dowser: cannot search 'DIR': REASON" for one whose entries could not be
    // looked at.
    static std::string Message(const SysUtils::TFindError& Error);

private:
    std::function<void(std::string_view)> Write;
    SysUtils::TFindErrorSink Before;
    mutable std::mutex Lock;
    std::set<std::string> Said;  // guarded by Lock
};

}  // namespace Finder
