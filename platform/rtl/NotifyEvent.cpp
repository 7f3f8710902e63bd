/*
 * Gives published events the type information that DeducedTypeInfo does not supply for method
 * types.
 */
#include "platform/rtl/NotifyEvent.h"

namespace Classes {

const System::TTypeInfo TypeInfo_TNotifyEvent{System::TTypeKind::Method, "TNotifyEvent"};

}  // namespace Classes
