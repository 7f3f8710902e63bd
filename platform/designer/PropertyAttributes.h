#pragma once
// The attributes a property editor gives its property: how the inspector offers it.

#include <cstdint>

namespace DsgnIntf {

// Bit positions in TPropertyAttributes.
enum TPropertyAttribute : uint32_t {
    paValueList = 0,      // the editor lists the values the property may take (GetValues)
    paSubProperties = 1,  // the property has sub-properties (GetProperties)
    paDialog = 2,         // Edit opens a dialog
    paMultiSelect = 3,    // the property is offered while several components are selected
    paAutoUpdate = 4,     // each change of the text is written at once
    paSortList = 5,       // the value list is shown sorted
    paReadOnly = 6,       // the text cannot be typed in
    paRevertable = 7,     // the property may be reverted to its inherited value
};

// A set of TPropertyAttribute: bit N is attribute N.
using TPropertyAttributes = uint32_t;

constexpr TPropertyAttributes AttributeSet(TPropertyAttribute A) { return TPropertyAttributes{1} << A; }
template <class... A>
constexpr TPropertyAttributes AttributeSet(TPropertyAttribute First, A... Rest) {
    return AttributeSet(First) | AttributeSet(Rest...);
}
constexpr bool HasAttribute(TPropertyAttributes Set, TPropertyAttribute A) { return (Set & AttributeSet(A)) != 0; }

}  // namespace DsgnIntf
