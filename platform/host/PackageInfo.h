#pragma once
// The package information a package module carries as its resource "PACKAGEINFO": what kind of
// module it is, the packages it requires and the units it contains. Little-endian:
//
//   u32 Flags
//   u32 RequiresCount, then RequiresCount x { u8 Length; char Name[Length] }
//   u32 ContainsCount, then ContainsCount x { u8 UnitFlags; u8 Length; char Name[Length] }

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Host {

// Flags: the module kind in the top two bits, then what the package may be used for.
inline constexpr uint32_t pfRunOnly = 0x00000001;     // for applications only, never in the designer
inline constexpr uint32_t pfDesignOnly = 0x00000002;  // for the designer only
inline constexpr uint32_t pfModuleKindMask = 0xC0000000;
inline constexpr uint32_t pfPackageModule = 0x40000000;  // a package (not a program or a plain library)

// Unit flags.
inline constexpr uint8_t ufMainUnit = 0x01;     // the package's own main unit
inline constexpr uint8_t ufStartupUnit = 0x02;  // the toolchain's start-up unit

struct TPackageUnit {
    std::string Name;
    uint8_t Flags = 0;
    bool operator==(const TPackageUnit&) const = default;
};

struct TPackageInfo {
    uint32_t Flags = 0;
    std::vector<std::string> Requires;
    std::vector<TPackageUnit> Contains;
};

std::vector<uint8_t> EncodePackageInfo(const TPackageInfo& Info);
// Throws EResourceError when the bytes are not package information.
TPackageInfo DecodePackageInfo(std::span<const uint8_t> Data);

}  // namespace Host
