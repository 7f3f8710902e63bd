#pragma once
// Type information for published properties: the kind of a value and its type's name.

#include <string_view>

namespace System {

enum class TTypeKind { Integer, Boolean, String, Method };

struct TTypeInfo {
    TTypeKind Kind;
    std::string_view Name;  // "string", "Boolean", "Integer", or a method type such as "TNotifyEvent"
};

extern const TTypeInfo TypeInfo_String;
extern const TTypeInfo TypeInfo_Boolean;
extern const TTypeInfo TypeInfo_Integer;

}  // namespace System
