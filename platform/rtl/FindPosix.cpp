// The directory enumeration on POSIX: getdents64 on a directory descriptor, the type taken from
// d_type, and fstatat relative to that descriptor only for entries that are returned. Here are
// the entry points only: FindFirst, FindNext and FindClose. The pieces they drive are in find/
// (find/Cursor.h lists them) and find/readahead/.
//
// A walk enumerates a directory while it enumerates the ones below it, and lists each directory
// twice in a row (once for the matches, once for the subdirectories). So each thread keeps
//  - the enumerations it has open: a directory below one of them is opened relative to it (openat
//    on the rest of the path) instead of resolving the whole path from the root again;
//  - the listing of the directory it enumerated completely last, while an enumeration of a
//    directory above is still open (a walk is under way): enumerating that directory again straight
//    away is served from it, as long as a fresh stat shows the directory unchanged;
//  - what an open listing says of its current entry: a request for the entries "in" a plain file
//    that a settled, unchanged listing just returned fails as opening it would, without the open.
// And an enumeration that asks for directories (a walk looking where to go next) hands the ones it
// will return to the read-ahead helpers, which read them and what lies below in the order the walk
// enters them, while the walk is still busy with the ones before. The walk then takes a directory
// a helper prepared (still open, every record read, its matches and subdirectories stat'ed) once
// a stat of the helper's descriptor shows it unchanged since before the helper read it.

#include <cerrno>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/rtl/Find.h"
#include "platform/rtl/FindErrors.h"
#include "platform/rtl/Wildcard.h"
#include "platform/rtl/find/BeginEnumeration.h"
#include "platform/rtl/find/Cursor.h"
#include "platform/rtl/find/Entries.h"
#include "platform/rtl/find/ThreadContext.h"
#include "platform/rtl/find/ThreadState.h"
#include "platform/rtl/find/WalkReadAhead.h"

namespace SysUtils {

TSearchRec::TSearchRec() = default;
TSearchRec::TSearchRec(TSearchRec&&) noexcept = default;
TSearchRec& TSearchRec::operator=(TSearchRec&& Other) noexcept {
    if (this != &Other) {
        FindClose(*this);
        Time = Other.Time;
        Size = Other.Size;
        Attr = Other.Attr;
        Name = std::move(Other.Name);
        Device = Other.Device;
        Inode = Other.Inode;
        FileSize = Other.FileSize;
        WriteTimeNs = Other.WriteTimeNs;
        Mode = Other.Mode;
        FindHandle = std::move(Other.FindHandle);
    }
    return *this;
}
TSearchRec::~TSearchRec() { FindClose(*this); }

int FindFirst(const std::string& Path, int32_t Attr, TSearchRec& F) {
    FindClose(F);
    if (FindCancelled()) return ECANCELED;
    // The time zone is read before any walk holds descriptors: where a walk's hold the last one,
    // reading it at the first time stamp would fail, and every time would come out in UTC.
    static const bool ZoneRead = (::tzset(), true);
    (void)ZoneRead;
    const size_t Slash = Path.rfind(PathDelim);
    if (Slash + 1 == Path.size()) return ENOENT;  // no pattern: nothing can match
    // The directory part, in this thread's buffer (a walk makes two of these calls a directory):
    // only Open reads it, and it runs none of the caller's code.
    thread_local std::string DirPart;
    if (Slash == std::string::npos)
        DirPart.assign(".");
    else
        DirPart.assign(Path, 0, Slash + 1);
    const std::string& Dir = DirPart;

    TThreadState* T = ThisThread();
    const TInFindCall InCall(T);
    std::unique_ptr<TFindState> State;
    const std::string_view Pattern = Slash == std::string::npos ? std::string_view(Path) : std::string_view(Path).substr(Slash + 1);
    const int32_t Excluded = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    if (const int R = BeginEnumeration(T, Dir, (Attr & faNoFollow) != 0, (Attr & faRelist) != 0, Pattern, Excluded, State); R != 0) {
        if (FindCancelled()) return ECANCELED;  // a wait for descriptors it cut short is no failure
        // A name that is gone, or that is no directory, is no failure to read one.
        if (R != ENOENT && R != ENOTDIR)
            ReportFindError(TFindError{ReportedName(Dir), R, TFindFailure::Open});
        return R;
    }
    State->Mask = TMaskMatcher(Pattern);
    State->Excluded = Excluded;
    State->NamesOnly = (Attr & faNamesOnly) != 0;
    State->UseIndex();
    if (T) NoteAnyFileMask(*T, *State);
    if (T && !State->Dir.empty()) {
        State->OpenedOn = T->OpenDirs;
        T->OpenDirs->Add(State.get());
    }
    if (T) ReadAheadForWalk(*T, *State);
    F.FindHandle = std::move(State);
    const int R = F.FindHandle->Advance(F);
    F.FindHandle->SelfFresh = false;  // later entries get stats of their own time
    return FindCancelled() ? ECANCELED : R;
}

int FindNext(TSearchRec& F) {
    if (!F.FindHandle) return EBADF;
    if (FindCancelled()) return ECANCELED;
    TFindState& S = *F.FindHandle;
    if (S.OpenedOn) {
        const TThreadState* T = ThisThread();
        if (!T || S.OpenedOn != T->OpenDirs) {  // moved to another thread: off the list it was on
            S.OpenedOn->Remove(&S);
            S.OpenedOn.reset();
        }
    }
    const int R = S.Advance(F);
    return FindCancelled() ? ECANCELED : R;
}

void FindClose(TSearchRec& F) {
    if (!F.FindHandle) return;
    TFindState& S = *F.FindHandle;
    TThreadState* T = ThisThread();
    const TInFindCall InCall(T);  // until the descriptor is closed
    if (S.OpenedOn) {
        const bool Outermost = S.OpenedOn->Remove(&S);
        const bool SameThread = T && S.OpenedOn == T->OpenDirs;
        S.OpenedOn.reset();
        if (SameThread && Outermost) {
            // The walk is over: hold no directory open after it (one could not be unmounted).
            T->Kept.reset();
            F.FindHandle.reset();
            EndThreadWalk(*T);
            return;
        } else if (SameThread) {
            S.CutToGathered();  // a listing too big to keep keeps what its relisting looks at
            if (S.WorthKeeping()) {
                T->Kept = std::move(F.FindHandle);  // the one kept before is closed here
                return;
            }
        }
    }
    F.FindHandle.reset();
}

}  // namespace SysUtils
