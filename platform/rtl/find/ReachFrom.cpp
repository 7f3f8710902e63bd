#include "platform/rtl/find/ReachFrom.h"

#include <climits>

namespace SysUtils {

bool Reach(TOpenDirs& List, TFindState* Above, const std::string& Dir, TStart& Start) {
    Start.Parent = nullptr;
    if (!Above || !Above->Released) {
        Start.Base = Above ? Above->Fd : AT_FDCWD;
        Start.From = Dir.c_str() + (Above ? Above->Dir.size() : 0);
        return true;
    }
    const TFindState* Held = List.Above(Dir, /*Held=*/true);
    const size_t Skip = Held ? Held->Dir.size() : 0;
    if (Dir.size() - Skip < PATH_MAX && (Above->Stamp.Device != 0 || Above->Stamp.Inode != 0)) {
        Start.Base = Held ? Held->Fd : AT_FDCWD;
        Start.From = Dir.c_str() + Skip;
        Start.Parent = Above;
        return true;
    }
    Start.Base = Above->DirFd();
    Start.From = Dir.c_str() + Above->Dir.size();
    Start.ReachedAgain = true;
    return Start.Base >= 0;
}

}  // namespace SysUtils
