#include "platform/rtl/find/readahead/ReadForWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Find.h"
#include "platform/rtl/find/Entries.h"
#include "platform/rtl/find/FileSystemKinds.h"
#include "platform/rtl/find/Listing.h"
#include "platform/rtl/find/readahead/Counts.h"
#include "platform/rtl/find/readahead/Places.h"

namespace SysUtils {

namespace {

constexpr size_t MaxOffered = 256 * 1024;  // a bigger directory the walk reads itself

// The records of the directory read last on this thread: a helper reads one after another.
thread_local std::vector<char> Records;

// Whether the directory (Device, Inode) is one of the directories above Node.
bool AbovePathTo(const TReadAheadNode& Node, dev_t Device, ino_t Inode) {
    for (TNodeRef P = Node.Parent.lock(); P; P = P->Parent.lock())
        if (P->Device == Device && P->Inode == Inode) return true;
    return false;
}

// Whether the directory (Device, Inode) is Node or one of the directories above it.
bool OnPathTo(const TReadAheadNode& Node, dev_t Device, ino_t Inode) {
    return (Node.Device == Device && Node.Inode == Inode) || AbovePathTo(Node, Device, Inode);
}

// Whether the listing just read (in Records) names the directory Node and the one it was
// listed in as "." and "..", as the listing above gave them.
bool ListedAsItself(const TReadAheadNode& Node) {
    ino_t Dot = 0, DotDot = 0;
    for (size_t Pos = 0; Pos < Records.size();) {
        const auto* D = reinterpret_cast<const dirent64*>(Records.data() + Pos);
        Pos += D->d_reclen;
        if (D->d_name[0] != '.') continue;
        if (D->d_name[1] == 0) Dot = D->d_ino;
        else if (D->d_name[1] == '.' && D->d_name[2] == 0) DotDot = D->d_ino;
    }
    // A file system's root lists itself as its own parent.
    return Dot == Node.Inode && DotDot == Node.ParentInode && Dot != DotDot;
}

// A node for the subdirectory Name of Node, the Index-th the walk may enter there.
TNodeRef NewChild(TReadAheadNode& Node, const char* Name, size_t Index, dev_t Device, ino_t Inode, ino_t ParentInode) {
    auto C = std::make_shared<TReadAheadNode>();
    C->Walk = Node.Walk;
    C->Place = ChildPlace(Node.Place, Index);
    C->Name = Name;
    C->Dir.reserve(Node.Dir.size() + C->Name.size() + 1);
    C->Dir.append(Node.Dir).append(C->Name) += PathDelim;
    C->Device = Device;
    C->Inode = Inode;
    C->ParentInode = ParentInode;
    C->Parent = Node.weak_from_this();
    return C;
}

}  // namespace

bool ReadForWalk(TReadAheadNode& Node, const TFilter& F, char* Buffer, size_t BufferSize, TPreparedDir& Out, std::vector<TNodeRef>& Children,
                 TReadForWalkPool& Pool, std::vector<size_t>& ChildOffsets, std::chrono::nanoseconds& OpenTook) {
    // Relative to the parent saves resolving the whole path again.
    // The walk enters no link, so neither does a helper: a directory replaced by one since
    // its parent was listed is not read (the name goes without the trailing separator, which
    // would make the kernel follow it).
    constexpr int Flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    const TSharedFd Parent = std::move(Node.ParentFd);  // not held any longer than needed
    // Without the parent, only a path from the root means what it meant to the walk.
    if (!Parent && Node.Dir.front() != PathDelim) return false;
    const auto Began = std::chrono::steady_clock::now();
    const int Fd = Parent ? ::openat(Parent->Get(), Node.Name.c_str(), Flags)
                          : ::open(Node.Dir.substr(0, Node.Dir.size() - 1).c_str(), Flags);
    if (Fd < 0) return false;
    // An open that waited is a file system whose walks come to take what is prepared as it is
    // (they wait as long): its directory is read even where its stamp cannot vouch for it. A
    // walk that checks what it takes finds such a stamp vouching for nothing, and reads the
    // directory itself.
    OpenTook = std::chrono::steady_clock::now() - Began;
    const bool Waited = OpenTook >= WaitingCall;
    Out.Fd = Share(Fd);
    struct stat Self;
    // A walk that does not trust what is prepared checks it against its stamp, which must
    // then vouch for the directory. Opened by its name in the very directory whose helper
    // stat'ed that name, the directory takes that stat as its stamp, with no stat of its
    // own: the walk's check (a stat of this descriptor, or of the path) then shows the same
    // identity and times only where the name led to this same directory throughout, since
    // moving or removing a directory moves its change time on. A walk that trusts what is
    // prepared makes no such check, so there the descriptor's own stat tells, or its
    // listing: where the file system lists each entry's inode as a stat of it tells, "."
    // and ".." name the directory and the one it was listed in unless it is a mount point.
    // (The identity is all such a walk needs of a directory it enters.)
    bool Stamped = true;
    bool ByListing = F.Trusts && Parent && !Node.Listed && Node.ParentInode != 0 &&
                     ListsIdentities(Parent->Get(), Node.Device);
    if (Parent && Node.Listed && !F.Trusts) {
        Self = Node.ListedStat;
        Out.Stamp = TDirStamp::FromStat(Self, Node.ListedAt, Fd);
    } else if (ByListing) {
        Self = {};
        Self.st_dev = Node.Device;
        Self.st_ino = Node.Inode;
        Self.st_mode = S_IFDIR;
        Out.Stamp = TDirStamp{Node.Device, Node.Inode, {}, {}, false};
    } else {
        Stamped = TDirStamp::Of(Fd, Out.Stamp, Self);
    }
    bool Offer = Stamped && (Out.Stamp.Settled || F.Trusts || Waited);
    // Queued before any stat, a subdirectory is known by its listing only: by its own stat it
    // must not lead back up.
    if (Offer && !ByListing && AbovePathTo(Node, Self.st_dev, Self.st_ino)) return false;
    Records.clear();
    ChildOffsets.clear();
    ssize_t N;
    while ((N = ::getdents64(Fd, Buffer, BufferSize)) > 0) {
        if (!Offer || Records.size() + static_cast<size_t>(N) > MaxOffered) return false;  // the walk reads it itself
        Records.insert(Records.end(), Buffer, Buffer + N);
    }
    if (!Offer || N < 0) return false;
    if (ByListing) {
        // A mount point, say, lists itself otherwise: its own stat tells.
        if (!ListedAsItself(Node) && !TDirStamp::Of(Fd, Out.Stamp, Self)) return false;
        if (AbovePathTo(Node, Self.st_dev, Self.st_ino)) return false;
    }
    // Only what the walk will stat: the subdirectories it enters (a plain file it looks at
    // needs no stat) and its matches. Every inode read costs the kernel a global lock, so
    // fewer is faster. (A link is stat'ed, as the walk stats it to learn what it leads to, but
    // never entered.) The other entries only once the walk's matches are known: until then
    // the walk stats its own, and a stat of an entry it neither reports nor enters is an inode
    // read for nothing (on a cold disk, a seek).
    struct TToStat {
        size_t Offset;
        size_t Child;  // its node among Children when it has one already, else NoChild
        bool Enters;
    };
    constexpr size_t NoChild = static_cast<size_t>(-1);
    // Kept from one directory to the next, as Records is: a helper reads one after another.
    static thread_local std::vector<TToStat> ToStat;
    ToStat.clear();
    size_t Index = 0;  // of the next subdirectory the walk may enter, for its place
    static thread_local std::vector<size_t> Indexes;
    Indexes.clear();
    // Where the one helper shares the directories with the walk (two cores), it is as busy as
    // the walk, and what it would note for the walk costs it what the walk saves.
    const bool Noting = !Pool.SharesWithWalk();
    if (Noting) Out.WalkMask = F.Mask;
    if (Noting && F.KnowsAlso) Out.MatchMask = F.Also;
    for (size_t Pos = 0; Pos < Records.size();) {
        const auto* D = reinterpret_cast<const dirent64*>(Records.data() + Pos);
        const size_t Offset = Pos;
        Pos += D->d_reclen;
        const char* Name = D->d_name;
        const std::string_view Whole = NameOf(D);
        const bool Walked = F.Mask.Matches(Whole), Also = F.KnowsAlso && F.Also.Matches(Whole);
        if (Walked && Noting) Out.Walked.push_back(static_cast<uint32_t>(Offset));
        if (Also && Noting) Out.Matching.push_back(static_cast<uint32_t>(Offset));
        if (IsDotOrDotDot(Name)) continue;
        const bool MayEnter = D->d_type == DT_DIR || D->d_type == DT_LNK || D->d_type == DT_UNKNOWN;
        const bool Enters = MayEnter && !(Name[0] == '.' && (F.Excluded & faHidden)) && Walked;
        if (!Enters && !Also) continue;
        size_t Child = NoChild;
        if (Enters) {
            Indexes.push_back(Index++);
            if (F.Trusts && D->d_type == DT_DIR) {
                Child = Children.size();
                Children.push_back(NewChild(Node, Name, Indexes.back(), Self.st_dev, D->d_ino, Self.st_ino));
                ChildOffsets.push_back(Offset);
            }
        }
        ToStat.push_back(TToStat{Offset, Child, Enters});
    }
    if (!Children.empty()) {
        for (const TNodeRef& C : Children) C->ParentFd = Out.Fd;
        Pool.QueueEarly(Children);
    }
    size_t Entering = 0;
    static thread_local std::vector<TNodeRef> Early;  // emptied again below
    Early.swap(Children);
    ChildOffsets.clear();
    Out.Stats.reserve(ToStat.size());
    timespec StatsAt;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &StatsAt);  // before any of them
    for (const TToStat& T : ToStat) {
        // Queued already (for a walk that takes what is prepared as it is), and not stat'ed
        // here: the identity is all such a walk needs of a directory it enters, and the
        // directory's own read gives it (its listing where that tells, else the stat of the
        // descriptor it opens). Across a network a stat by name is two round trips.
        if (T.Child != NoChild) {
            Children.push_back(std::move(Early[T.Child]));
            ChildOffsets.push_back(T.Offset);
            ++Entering;
            continue;
        }
        const char* Name = reinterpret_cast<const dirent64*>(Records.data() + T.Offset)->d_name;
        TEntryStat E{T.Offset, false, false, {}};
        E.Error = StatFollowingLinks(Fd, Name, E.St, E.Link);
        E.Found = E.Error == 0;
        Out.Stats.push_back(E);
        if (!T.Enters) continue;
        const size_t I = Indexes[Entering++];
        // One the walk will not enter is let go of (queued already, it is skipped).
        if (!E.Found || E.Link || !S_ISDIR(E.St.st_mode) || OnPathTo(Node, E.St.st_dev, E.St.st_ino)) continue;
        Children.push_back(NewChild(Node, Name, I, E.St.st_dev, E.St.st_ino, Self.st_ino));
        Children.back()->Listed = true;
        Children.back()->ListedStat = E.St;
        Children.back()->ListedAt = StatsAt;
        ChildOffsets.push_back(T.Offset);
    }
    Early.clear();  // those not entered after all
    auto Owned = std::make_unique_for_overwrite<char[]>(Records.size());
    std::memcpy(Owned.get(), Records.data(), Records.size());
    Out.Listing.Adopt(std::move(Owned), Records.size());
    return true;
}

}  // namespace SysUtils
