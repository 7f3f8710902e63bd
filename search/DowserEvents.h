#pragma once
// The unit's event types and their type information.

#include <cstdint>
#include <string>

#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/TypeInfo.h"
#include "search/DowserApi.h"

namespace Dowser {

// Raised for each subdirectory about to be searched: its full path without a trailing separator,
// and the mask in force.
using TProgressEvent = System::TMethodPointer<System::TObject* /*Sender*/, const std::string& /*SearchDir*/,
                                              const std::string& /*SearchMask*/>;

// Raised for each matching entry: its packed time, size, attributes and full name.
using TMatchFoundEvent = System::TMethodPointer<System::TObject* /*Sender*/, int32_t /*Time*/, int32_t /*Size*/,
                                                int32_t /*Attr*/, const std::string& /*FileName*/>;

// A matching entry whole, as the walk found it: what OnMatchFound cannot carry in 32 bits.
struct TFoundEntry {
    std::string Path;         // as OnMatchFound's FileName
    int64_t Size = 0;         // the size in bytes
    int64_t WriteTimeNs = 0;  // the last write, nanoseconds since the Unix epoch
    uint32_t Mode = 0;        // st_mode, links followed (a dangling link's own); 0 when it could not be looked up
    int32_t Attr = 0;         // the attribute bits, as OnMatchFound's Attr
    bool IsLink = false;      // the entry is a symbolic link (Attr has faSymLink)
};

// Raised for each matching entry right after its OnMatchFound, with the whole entry. The values
// are those of the same look at the entry that OnMatchFound's come from (no second one).
using TFoundEvent = System::TMethodPointer<System::TObject* /*Sender*/, const TFoundEntry& /*Entry*/>;

// What could not be done with a directory the pass could not read.
enum class TSearchFailure {
    Open,    // it could not be opened (no permission to list it, say)
    List,    // it was opened, but reading its listing failed part way
    LookUp,  // its names were listed, but its entries could not be looked up (no search permission)
};

// Raised, on the worker thread, for each directory the pass could not read: its path without a
// trailing separator ("/" stays), the errno value and what failed. A directory that vanished
// during the pass, or turned out to be no directory, is no failure and raises nothing.
using TSearchErrorEvent = System::TMethodPointer<System::TObject* /*Sender*/, const std::string& /*Dir*/,
                                                 int /*Error*/, TSearchFailure /*What*/>;

// What the worker holds for each: the method pointer or any callable taking the same arguments.
using TProgressHandler = System::TEventHandlerFor<TProgressEvent>;
using TMatchFoundHandler = System::TEventHandlerFor<TMatchFoundEvent>;
using TSearchErrorHandler = System::TEventHandlerFor<TSearchErrorEvent>;
using TFoundHandler = System::TEventHandlerFor<TFoundEvent>;

DOWSER_API extern const System::TTypeInfo TypeInfo_TProgressEvent;
DOWSER_API extern const System::TTypeInfo TypeInfo_TMatchFoundEvent;

}  // namespace Dowser
