#pragma once
// TNotifyEvent: the plain event that passes only its sender.

#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/TypeInfo.h"

namespace Classes {

using TNotifyEvent = System::TMethodPointer<System::TObject*>;
// A TNotifyEvent or any callable taking the sender.
using TNotifyHandler = System::TEventHandlerFor<TNotifyEvent>;

// Its type information, for published events of this type.
extern const System::TTypeInfo TypeInfo_TNotifyEvent;

}  // namespace Classes
