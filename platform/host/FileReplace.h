#pragma once
// Replacing a file's content so that it is never lost or half written: the new text goes to a
// new file beside the old one, is flushed, and is then renamed over it. The new file stands in
// for the old one in everything but its content:
//
//   - a symbolic link is followed to the file it leads to, which is replaced; the link stays;
//   - the mode is kept, and so are the owner and the group where the process may set them;
//   - a file the user may not write is refused; so is one that nobody may write (mode 444), for
//     every user, root too: its owner marked it read-only;
//   - other hard links to the old file keep the old content: the name now leads to a new file;
//   - when the caller says what it read, the file must still be exactly that (the same file,
//     size, modification time and content) just before the rename, else EFileChanged and
//     nothing is written. An exclusive flock on the old file is held from that check to the
//     rename, so of two saves from the same reading one goes through and the other is refused;
//   - the new file's name fits the directory whatever the old one's length.
//
// Errors name the file and what failed; after any error the old file is as it was and no new
// file is left beside it.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/rtl/Exception.h"

namespace Host {

// A file could not be read or replaced.
class EFileError : public SysUtils::Exception {
public:
    using SysUtils::Exception::Exception;
};

// Another program changed the file since it was read; nothing was written.
class EFileChanged : public EFileError {
public:
    using EFileError::EFileError;
};

// A file as it was read (or written): which file, its size, modification time and content.
struct TFileState {
    bool Exists = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    timespec Modified{};
    std::string Content;
};

// The path of the file Path leads to, every symbolic link followed (a dangling one to the name
// it points at). Path itself when it is no link.
std::string LinkTarget(const std::string& Path);

// Reads the file Path leads to, whole. No file there gives Exists false; anything else that
// keeps it from being read throws EFileError, and so does what is not a regular file (a FIFO,
// a device), before anything is read from it.
TFileState ReadFileState(const std::string& Path);

// Replaces the content of the file Path leads to with Text, as described above, and returns the
// state of what it wrote. Expected null replaces whatever is there (or makes the file).
// Otherwise the file must still be as Expected says: when Expected->Exists is false, no file
// may have appeared meanwhile, and none is ever overwritten.
TFileState ReplaceFile(const std::string& Path, std::string_view Text, const TFileState* Expected = nullptr);

}  // namespace Host
