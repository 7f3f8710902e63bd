/*
 * Turns a property value into text, picking the variant alternative by the type's kind; a value
 * that holds a different alternative makes std::get throw std::bad_variant_access.
 */
#include "platform/rtl/PropInfo.h"

#include <cstdio>

namespace System {

std::string PropValueToText(const TTypeInfo& Type, const TPropValue& Value) {
    switch (Type.Kind) {
        case TTypeKind::String: return std::get<std::string>(Value);
        case TTypeKind::Boolean: return std::get<bool>(Value) ? "True" : "False";
        case TTypeKind::Integer: return std::to_string(std::get<int32_t>(Value));
        case TTypeKind::Method: {
            const TMethod& M = std::get<TMethod>(Value);
            // Code alone decides: without it the text is empty, whatever Data holds.
            if (!M.Code) return "";
            char Text[64];
            std::snprintf(Text, sizeof Text, "(method %p)", reinterpret_cast<void*>(M.Code));
            return Text;
        }
    }
    return "";
}

}  // namespace System
