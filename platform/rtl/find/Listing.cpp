#include "platform/rtl/find/Listing.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace SysUtils {

namespace {

constexpr size_t FirstCapacity = 32 * 1024;  // room for what one getdents64 call may fill
// The most room a listing needs: all it keeps whole, and one more read.
constexpr size_t MostKept = ListingKeepLimit + FirstCapacity;

// Buffers kept per thread so that a walk does not allocate one per directory.
struct TBufferPool {
    std::vector<std::pair<std::unique_ptr<char[]>, size_t>> Spare;
    static constexpr size_t MaxSpare = 16, MaxKeptSize = 1024 * 1024;
};

thread_local bool PoolGone = false;

TBufferPool* Pool() {
    struct THolder {
        TBufferPool P;
        ~THolder() { PoolGone = true; }
    };
    if (PoolGone) return nullptr;
    thread_local THolder H;
    return &H.P;
}

}  // namespace

TListing::TListing() = default;
TListing::TListing(TListing&& O) noexcept
    : Data(std::move(O.Data)), Capacity(std::exchange(O.Capacity, 0)), Used(std::exchange(O.Used, 0)),
      AtEnd(O.AtEnd), Whole(O.Whole), Failed(O.Failed) {}
TListing& TListing::operator=(TListing&& O) noexcept {
    if (this != &O) {
        Release();
        Data = std::move(O.Data);
        Capacity = std::exchange(O.Capacity, 0);
        Used = std::exchange(O.Used, 0);
        AtEnd = O.AtEnd;
        Failed = O.Failed;
        Whole = O.Whole;
    }
    return *this;
}
TListing::~TListing() { Release(); }

void TListing::Release() {
    // A buffer too small for one read is not worth keeping (adopted ones are cut to size).
    if (Data && Capacity >= FirstCapacity && Capacity <= TBufferPool::MaxKeptSize)
        if (TBufferPool* P = Pool(); P && P->Spare.size() < TBufferPool::MaxSpare) P->Spare.emplace_back(std::move(Data), Capacity);
    Data.reset();
    Capacity = Used = 0;
}

bool TListing::ReadMore(int Fd, size_t Expected, size_t MaxBytes) {
    if (AtEnd) return false;
    MakeRoom(Expected, FirstCapacity);
    return Fetch(Fd, std::max(MaxBytes, FirstCapacity));
}

size_t TListing::Append(const char* Records, size_t Size, size_t Expected, size_t MaxBytes, bool InPlace) {
    if (AtEnd || (InPlace && !RoomInPlace())) return 0;
    if (!InPlace) MakeRoom(Expected, FirstCapacity);
    const size_t Room = std::min(Capacity - Used, std::max(MaxBytes, FirstCapacity));
    size_t Taken = 0;
    while (Taken < Size) {
        const size_t Length = reinterpret_cast<const dirent64*>(Records + Taken)->d_reclen;
        if (Taken + Length > Room) break;
        Taken += Length;
    }
    std::copy(Records, Records + Taken, Data.get() + Used);
    Used += Taken;
    return Taken;
}

void TListing::EndAt(int Error) {
    AtEnd = true;
    Failed = Error;
}

void TListing::MakeRoom(size_t Expected, size_t Needed) {
    if (!Data && Expected > TBufferPool::MaxKeptSize) {
        // A big directory: the room it will need, not doubled to step by step (every step a copy
        // and fresh pages to fault in).
        Capacity = std::min(Expected, MostKept);
        Data = std::make_unique_for_overwrite<char[]>(Capacity);
    } else if (!Data) {
        if (TBufferPool* P = Pool(); P && !P->Spare.empty()) {
            Data = std::move(P->Spare.back().first);
            Capacity = P->Spare.back().second;
            P->Spare.pop_back();
        } else {
            Data = std::make_unique_for_overwrite<char[]>(FirstCapacity);
            Capacity = FirstCapacity;
        }
    }
    if (Capacity - Used < Needed) {
        // No more than a listing kept whole can need, where the records passed are dropped beyond
        // it; doubled on where they are all kept (a listing read whole to let go of its directory).
        size_t Grown = Capacity * 2;
        if (Used + Needed <= MostKept) Grown = std::min(Grown, MostKept);
        Grown = std::max(Grown, Used + Needed);
        auto Bigger = std::make_unique_for_overwrite<char[]>(Grown);
        std::copy(Data.get(), Data.get() + Used, Bigger.get());
        Data = std::move(Bigger);
        Capacity = Grown;
    }
}

bool TListing::RoomInPlace() const { return Data && Capacity - Used >= FirstCapacity; }

bool TListing::ReadInPlace(int Fd, size_t MaxBytes) {
    if (AtEnd || !RoomInPlace()) return false;
    return Fetch(Fd, std::max(MaxBytes, FirstCapacity));
}

bool TListing::Fetch(int Fd, size_t MaxBytes) {
    const ssize_t N = ::getdents64(Fd, Data.get() + Used, std::min(Capacity - Used, MaxBytes));
    if (N <= 0) {
        AtEnd = true;
        Failed = N < 0 ? errno : 0;
        return false;
    }
    Used += static_cast<size_t>(N);
    return true;
}

void TListing::Adopt(std::unique_ptr<char[]> Records, size_t Size) {
    Release();
    Data = std::move(Records);
    Capacity = Used = Size;
    AtEnd = Whole = true;
    Failed = 0;
}

size_t TListing::Compact(size_t Offset) {
    if (!Drops(Offset)) return Offset;
    std::copy(Data.get() + Offset, Data.get() + Used, Data.get());
    Used -= Offset;
    Whole = false;
    return 0;
}

}  // namespace SysUtils
