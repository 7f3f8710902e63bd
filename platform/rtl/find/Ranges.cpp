#include "platform/rtl/find/Ranges.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace SysUtils {

namespace {

constexpr size_t ReadBytes = 64 * 1024;  // asked of one getdents64 call
// The highest position a record of such a directory can give: its hash in the top 31 bits of the
// upper half, its minor hash in the lower.
constexpr uint64_t HashLimit = uint64_t{1} << 63;

}  // namespace


// Ranges start at even steps of the hash (the position's upper half), with the minor hash at
// zero, so that a range starts before every name of its first hash.
uint64_t Step(size_t Count) { return (uint64_t{1} << 31) / std::max<uint64_t>(Count, 1); }

uint64_t RangeStart(size_t K, size_t Count) {
    if (K == 0 || Count == 0) return 0;
    return std::min((Step(Count) * K) << 32, HashLimit - 1);
}

size_t RangeHolding(uint64_t At, size_t Count) {
    if (Count == 0) return 0;
    return static_cast<size_t>(std::min<uint64_t>((At >> 32) / Step(Count), Count - 1));
}

bool ReadRange(int Fd, uint64_t Start, TListingRange& Range) {
    Range.Size = 0;
    Range.AtEnd = false;
    Range.Error = 0;
    Range.Next = Start;
    if (::lseek(Fd, static_cast<off_t>(Start), SEEK_SET) < 0) {
        Range.Error = errno;
        return false;
    }
    size_t Capacity = 4 * ReadBytes;
    auto Data = std::make_unique_for_overwrite<char[]>(Capacity);
    size_t Used = 0;
    uint64_t Last = Start;
    for (;;) {
        if (Capacity - Used < ReadBytes) {
            auto Bigger = std::make_unique_for_overwrite<char[]>(Capacity * 2);
            std::memcpy(Bigger.get(), Data.get(), Used);
            Data = std::move(Bigger);
            Capacity *= 2;
        }
        const ssize_t N = ::getdents64(Fd, Data.get() + Used, ReadBytes);
        if (N < 0) {
            Range.Error = errno;
            return false;
        }
        if (N == 0) {
            Range.AtEnd = true;
            break;
        }
        bool Past = false;
        const size_t End = Used + static_cast<size_t>(N);
        while (Used < End) {
            const auto* D = reinterpret_cast<const dirent64*>(Data.get() + Used);
            const auto Off = static_cast<uint64_t>(D->d_off);
            // Positions only grow along a listing by hash; anything else is no such listing.
            if (Off < Last) {
                Range.Error = EIO;
                return false;
            }
            Last = Off;
            Used += D->d_reclen;
            if (Off >= Range.To) {
                Past = true;
                break;
            }
        }
        if (Past) break;
    }
    Range.Records = std::move(Data);
    Range.Size = Used;
    Range.Next = Last;
    return true;
}

}  // namespace SysUtils
