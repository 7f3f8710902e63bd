#include "apps/dowser/FindErrorReport.h"

#include <cstring>
#include <utility>

namespace Finder {

namespace {

// "a/b/" and "a/b" are one directory; "/" stays itself.
std::string WithoutTrailingDelim(std::string Dir) {
    while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
    return Dir;
}

const char* Verb(SysUtils::TFindFailure What) {
    return What == SysUtils::TFindFailure::Stat ? "search" : "read";
}

}  // namespace

TFindErrorReport::TFindErrorReport(std::function<void(std::string_view)> W) : Write(std::move(W)) {
    Before = SysUtils::SetFindErrorSink([this](const SysUtils::TFindError& E) { Take(E); });
}

TFindErrorReport::~TFindErrorReport() { SysUtils::SetFindErrorSink(std::move(Before)); }

std::string TFindErrorReport::Message(const SysUtils::TFindError& E) {
    return std::string("dowser: cannot ") + Verb(E.What) + " '" + WithoutTrailingDelim(E.Dir) +
           "': " + std::strerror(E.Error) + "\n";
}

void TFindErrorReport::Take(const SysUtils::TFindError& E) {
    // Once a directory is named as unreadable (or unsearchable), saying it again tells nothing.
    std::string Key = std::string(Verb(E.What)) + '\0' + WithoutTrailingDelim(E.Dir);
    {
        std::lock_guard G(Lock);
        if (!Said.insert(std::move(Key)).second) return;
    }
    // Runs after Lock is released, so a slow Write holds up no other thread and a callback that
    // calls Any() does not deadlock.
    Write(Message(E));
}

void TFindErrorReport::Take(const std::string& Dir, int Error, Dowser::TSearchFailure What) {
    using Dowser::TSearchFailure;
    Take({Dir, Error,
          What == TSearchFailure::Open   ? SysUtils::TFindFailure::Open
          : What == TSearchFailure::List ? SysUtils::TFindFailure::List
                                         : SysUtils::TFindFailure::Stat});
}

bool TFindErrorReport::Any() const {
    std::lock_guard G(Lock);
    return !Said.empty();
}

}  // namespace Finder
