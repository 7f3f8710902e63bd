#pragma once
// The raw entries of one directory as getdents64 returns them. Internal to the enumeration.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

// Those that hold a listing hold its directory's descriptor and stamp beside it.
#include "platform/rtl/find/DirStamp.h"
#include "platform/rtl/find/OwnedFd.h"

namespace SysUtils {

inline constexpr size_t NoEntry = static_cast<size_t>(-1);  // the offset of no record
inline constexpr size_t ListingKeepLimit = 4 * 1024 * 1024;  // a listing bigger than this is read, not kept

// The name in record D. A record is padded to eight bytes only after the name's terminating NUL,
// so that NUL lies in the record's last eight bytes: found there with one load rather than with
// a search from the start, on every record a walk looks at (twice at least).
inline std::string_view NameOf(const dirent64* D) {
    const char* Name = D->d_name;
    const size_t Room = D->d_reclen - offsetof(dirent64, d_name);  // the name, its NUL, the padding
    if (Room <= 8 || Name[Room - 9] == 0) return Name;  // a short record, or not padded that way
    uint64_t Tail;
    std::memcpy(&Tail, Name + Room - 8, sizeof Tail);
    // The top bit of each NUL byte (of the first one exactly; borrows may mark some after it).
    const uint64_t Zero = (Tail - 0x0101010101010101u) & ~Tail & 0x8080808080808080u;
    if (Zero == 0) return Name;  // no NUL there: not a record of the kernel's making
    return {Name, Room - 8 + static_cast<size_t>(std::countr_zero(Zero)) / 8};
}

// A directory's entries in getdents64's own records, kept whole up to a limit so that a second
// enumeration can be served from them; beyond it the records already passed are dropped.
class TListing {
public:
    TListing();
    ~TListing();
    TListing(TListing&&) noexcept;
    TListing& operator=(TListing&&) noexcept;

    // Appends the next records of Fd; false at the end of the directory or on a read error (kept
    // in ReadError). Expected, where known, is about how many bytes the whole listing takes (a
    // directory's own size tells): room for them, as far as they are kept, is made at once.
    // At most MaxBytes are read (never less than one call's worth).
    bool ReadMore(int Fd, size_t Expected = 0, size_t MaxBytes = SIZE_MAX);
    // Appends the next records of Fd, at most MaxBytes, only where there is room for them without
    // moving the records there are (pointers into the listing stay good); false when nothing was
    // read: at the end, on a read error, or without room.
    bool ReadInPlace(int Fd, size_t MaxBytes);
    // Appends the first of Size bytes of records read elsewhere, the next of the directory, as
    // many whole ones as a read with the same Expected, MaxBytes and InPlace would; returns how
    // many bytes it took (none: without room, InPlace, or at the end).
    size_t Append(const char* Records, size_t Size, size_t Expected, size_t MaxBytes, bool InPlace);
    // Ends the listing as a read would: at the directory's end, or on a read that failed with Error.
    void EndAt(int Error);
    // Takes over a buffer holding Size bytes of records that make up a whole directory.
    void Adopt(std::unique_ptr<char[]> Records, size_t Size);
    // Forgets the records before Offset when the listing is too big to keep (keeps Offset valid
    // for the record at Offset by returning the new offset).
    size_t Compact(size_t Offset);
    // Whether Compact(Offset) would forget any records.
    bool Drops(size_t Offset) const { return Used >= ListingKeepLimit && Offset != 0; }

    const dirent64* At(size_t Offset) const { return reinterpret_cast<const dirent64*>(Data.get() + Offset); }
    size_t Size() const { return Used; }
    bool Complete() const { return AtEnd && !Failed && Whole; }  // every entry, from the start
    bool Finished() const { return AtEnd; }
    bool FromStart() const { return Whole; }  // no record was forgotten yet
    int ReadError() const { return Failed; }  // the errno of the read that failed, 0 if none did

private:
    void Release();  // hands the buffer back to this thread's spares
    void MakeRoom(size_t Expected, size_t Needed);  // for Needed more bytes (see ReadMore)
    bool RoomInPlace() const;  // room for one read without moving the records there are
    bool Fetch(int Fd, size_t MaxBytes);  // one read into the room there is

    std::unique_ptr<char[]> Data;
    size_t Capacity = 0, Used = 0;
    bool AtEnd = false, Whole = true;
    int Failed = 0;
};

}  // namespace SysUtils
