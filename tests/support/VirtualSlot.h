#pragma once
// The vtable slot a pointer to a virtual member names, for tests of a class's slot order.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace TestSupport {

// Itanium ABI: a pointer to a virtual member holds 1 + the slot's byte offset.
template <class M>
std::ptrdiff_t VirtualSlot(M Member) {
    struct {
        std::ptrdiff_t Ptr, Adj;
    } Raw;
    static_assert(sizeof(Member) == sizeof(Raw));
    std::memcpy(&Raw, &Member, sizeof Raw);
    EXPECT_EQ(Raw.Ptr & 1, 1) << "not a virtual member";
    return (Raw.Ptr - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

}  // namespace TestSupport
