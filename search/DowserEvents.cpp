/*
 * Defines the type descriptions under which the component's search events are published.
 */
#include "search/DowserEvents.h"

namespace Dowser {

const System::TTypeInfo TypeInfo_TProgressEvent{System::TTypeKind::Method, "TProgressEvent"};
const System::TTypeInfo TypeInfo_TMatchFoundEvent{System::TTypeKind::Method, "TMatchFoundEvent"};

}  // namespace Dowser
