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

// What the worker holds for each: the method pointer or any callable taking the same arguments.
using TProgressHandler = System::TEventHandlerFor<TProgressEvent>;
using TMatchFoundHandler = System::TEventHandlerFor<TMatchFoundEvent>;

DOWSER_API extern const System::TTypeInfo TypeInfo_TProgressEvent;
DOWSER_API extern const System::TTypeInfo TypeInfo_TMatchFoundEvent;

}  // namespace Dowser
