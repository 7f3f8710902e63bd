/*
 * Breaks a Unix time down into local calendar fields and packs them into one 32-bit value, with
 * out-of-range years replaced by the nearest limit.
 */
#include <ctime>

#include "platform/rtl/Find.h"

namespace SysUtils {

int32_t DateTimeToFileDate(int64_t UnixSeconds) {
    constexpr uint32_t Earliest = (((0u << 9) | (1u << 5) | 1u) << 16);                                  // 1980-01-01 00:00:00
    constexpr uint32_t Latest = (((127u << 9) | (12u << 5) | 31u) << 16) | (23u << 11) | (59u << 5) | 29u;  // 2107-12-31 23:59:58
    std::tm Local{};
    const std::time_t T = static_cast<std::time_t>(UnixSeconds);
    if (localtime_r(&T, &Local) == nullptr)  // beyond what the C library can break down
        return static_cast<int32_t>(UnixSeconds < 0 ? Earliest : Latest);
    const int Year = Local.tm_year + 1900;
    // Tested before the subtraction below, where an earlier year would go negative and wrap.
    if (Year < 1980) return static_cast<int32_t>(Earliest);
    if (Year > 2107) return static_cast<int32_t>(Latest);
    const int Second = Local.tm_sec > 59 ? 59 : Local.tm_sec;  // a leap second packs as :58
    const uint32_t Date = (static_cast<uint32_t>(Year - 1980) << 9) | (static_cast<uint32_t>(Local.tm_mon + 1) << 5) |
                          static_cast<uint32_t>(Local.tm_mday);
    // Seconds are stored halved: 14:30:45 packs as 0x73D6 and reads back as 14:30:44.
    const uint32_t Time = (static_cast<uint32_t>(Local.tm_hour) << 11) | (static_cast<uint32_t>(Local.tm_min) << 5) |
                          static_cast<uint32_t>(Second / 2);
    // From 2044 on, the year offset reaches 64 and sets the top bit, so the result is negative;
    // compare values as unsigned.
    return static_cast<int32_t>((Date << 16) | Time);
}

}  // namespace SysUtils
