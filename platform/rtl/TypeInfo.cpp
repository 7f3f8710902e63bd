/*
 * Defines the shared type descriptors; the header's extern declarations give these constants
 * external linkage.
 */
#include "platform/rtl/TypeInfo.h"

namespace System {

const TTypeInfo TypeInfo_String{TTypeKind::String, "string"};
const TTypeInfo TypeInfo_Boolean{TTypeKind::Boolean, "Boolean"};
const TTypeInfo TypeInfo_Integer{TTypeKind::Integer, "Integer"};

}  // namespace System
