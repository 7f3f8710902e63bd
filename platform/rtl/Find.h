#pragma once
// Directory enumeration: the entries of one directory whose names match a wildcard pattern.
//
// Names match whole and ASCII case-insensitively: '*' is any run (also none), '?' exactly one
// character; a pattern ending in "." matches only names without a '.' ("*." is "no extension";
// "." and ".." count as such); a pattern ending in ".*" also matches the name without an
// extension ("*.*" matches every name). Everything else is literal.
//
// Any number of threads may enumerate at once. A thread that walks a tree (a directory enumerated
// while the ones below it are) may be served faster, by work done ahead of it on other threads of
// the enumeration, without any change to what is returned over an unchanging tree. The walk
// holds a descriptor for each directory open on its thread while it can, lets go of the oldest
// where descriptors run short, and works under any address-space limit (with less help, or none).
//
// Over a tree that changes while it is enumerated:
//  - an entry that is in the directory from FindFirst (with faRelist, the first enumeration's) to
//    the end of the enumeration is returned exactly once; one made or removed meanwhile may be
//    returned or not (a name removed and made again is another entry, and may come as well); one
//    gone by the time it would be returned is left out;
//  - Time, Size and Attr are the entry's at some moment of the walk (of the enumerations open on
//    the thread): taken by this thread as the entry is returned, or, where the helpers serve the
//    walk, when a helper read the entry ahead of it. A change to an entry that leaves its
//    directory's own times as they were (a file that grows, say) may then not show yet;
//  - where a walk's own calls are seen waiting on the file system (a network, a cold disk), or
//    the process said its callers change no tree (SetCallersChangeTrees), a walk takes what the
//    helpers read without a stat of its own to check it: the entries of a directory entered are
//    then those it had when a helper listed it, some moment after the walk listed the directory
//    above, and one moved or replaced (by a link too) since then is walked as the helper found it;
//  - an enumeration goes on with the directory it opened, and a directory below an open one is
//    opened relative to it, so a walk inside a directory that is moved meanwhile goes on with
//    what that directory holds, under the path it was asked for. A walk that ran short of
//    descriptors and let go of the directory reaches it again by that path only while the path
//    still leads to it; otherwise what is left of it is left out, as of a directory removed. No
//    symbolic link is followed on the way back.

#include <cstdint>
#include <memory>
#include <string>

namespace SysUtils {

// The path separator of this platform. "/" is the root and already ends in it.
inline constexpr char PathDelim = '/';

// Attribute bits of an entry.
inline constexpr int32_t faReadOnly = 0x01;   // the owner's write bit is clear
inline constexpr int32_t faHidden = 0x02;     // the name begins with '.', except "." and ".."
inline constexpr int32_t faSysFile = 0x04;    // a device, FIFO or socket
inline constexpr int32_t faVolumeID = 0x08;   // never set here
inline constexpr int32_t faDirectory = 0x10;  // a directory (links followed)
inline constexpr int32_t faArchive = 0x20;    // a regular file
inline constexpr int32_t faSymLink = 0x400;   // a symbolic link (a dangling one reports itself)
inline constexpr int32_t faAnyFile = 0x3F;
// Added to a request's Attr: only the names and the kinds of the entries are wanted, so the
// enumeration stats an entry only where its type in the listing leaves the kind open, or where its
// identity is wanted. Time and Size are not filled, and Attr never has faReadOnly; the other bits
// are as without it, and so is which entries are returned. Device and Inode are filled for every
// directory but "." and "..", and for nothing else: from a stat (links followed), or, in a walk that
// takes what was read ahead of it as it is, from what was read of that directory then.
inline constexpr int32_t faNamesOnly = 0x10000;
// Added to a request's Attr: the directory named by Path is not followed if its last part is a
// symbolic link; the request then fails with ENOTDIR, as for a plain file. A walk asks for it when
// it enters what it listed, so that a directory replaced by a link since it was listed is not
// entered either. Links in the parts before are followed as always. A name that the enumeration
// open above it on this thread just returned as a kind that is never a directory (a plain file, a
// device) is not looked at again: the request fails with ENOTDIR, as entering it would have when
// it was listed. The walk goes by what it listed; a directory made there since is one made during
// the walk, which may be entered or not.
inline constexpr int32_t faNoFollow = 0x20000;
// Added to a request's Attr: this thread enumerated the same directory completely just before,
// and nothing the caller ran since should count as a change (a walk that lists a directory's
// matches and then, straight away, its subdirectories). The entries are then served from that
// listing, when it is still kept, without a look at the directory: they are the ones it had when
// it was read, a moment of the walk. Without it a kept listing is used only where a fresh stat
// shows the directory unchanged.
inline constexpr int32_t faRelist = 0x40000;

struct TFindState;  // the platform's private part of an enumeration

// The state of one enumeration and its current entry. Closing is FindClose's job, but a record
// that goes out of scope open closes itself, so no path leaks an enumeration.
struct TSearchRec {
    int32_t Time = 0;  // last write, local time, packed MS-DOS date (high 16 bits) and time (low)
    int32_t Size = 0;  // low 32 bits of the size
    int32_t Attr = 0;  // the attribute bits above
    std::string Name;  // the entry's name, without its directory
    // The entry's identity (links followed), from the stat already made for the fields above: a
    // walk that must not enter a directory twice needs no stat of its own. Both 0 when the entry
    // could not be stat'ed.
    uint64_t Device = 0;
    uint64_t Inode = 0;
    // The whole entry, from the same stat; all 0 under faNamesOnly or when it could not be stat'ed.
    int64_t FileSize = 0;     // the whole size in bytes (Size is its low 32 bits)
    int64_t WriteTimeNs = 0;  // last write, nanoseconds since the Unix epoch
    uint32_t Mode = 0;        // st_mode, links followed (a dangling link's own); 0 when not stat'ed

    TSearchRec();
    TSearchRec(TSearchRec&&) noexcept;
    TSearchRec& operator=(TSearchRec&&) noexcept;
    ~TSearchRec();

    std::unique_ptr<TFindState> FindHandle;
};

// An entry the directory lists but that cannot be stat'ed (the directory may be listed but not
// searched) is still returned: with the attributes its type in the listing tells (faDirectory,
// faArchive for a regular file, faSysFile, faSymLink for a link, whatever it leads to; faHidden by
// its name; never faReadOnly), and Time, Size, Device, Inode, FileSize, WriteTimeNs and Mode 0.
// Only an entry gone since it was listed is left out.
//
// Starts enumerating the entries of the directory named by Path up to its last separator whose
// names match the pattern after it, and fills F with the first. Entries with any of faHidden,
// faSysFile, faVolumeID or faDirectory are returned only when Attr has those bits too. Returns 0,
// or an errno value: ENOENT when nothing matches, else why the directory could not be read.
int FindFirst(const std::string& Path, int32_t Attr, TSearchRec& F);
// Moves F to the next matching entry; 0 while there is one, ENOENT at the end, EBADF on a record
// that is not open.
int FindNext(TSearchRec& F);
// Releases the enumeration; harmless on a record that is closed already or never opened.
void FindClose(TSearchRec& F);

// Says whether the code this process runs between a walk's calls (its event handlers) may change
// the trees it walks: true until told otherwise. A program that only reports what it finds says
// false, and its walks then take what the helpers read ahead of them as they read it, without a
// look of their own, as a walk waiting on its file system does (see above): a directory entered
// is walked as a helper found it, some moment after the walk listed the directory above, whatever
// something else has done to it since. That saves the walk a stat of every directory it enters.
void SetCallersChangeTrees(bool MayChange);
// (A thread's TFindScope, FindScope.h, may say so for that thread's walks alone.)

// Packs a time as the MS-DOS date and time of the local time zone, clamped to
// 1980-01-01 00:00:00 ... 2107-12-31 23:59:58.
int32_t DateTimeToFileDate(int64_t UnixSeconds);

}  // namespace SysUtils
