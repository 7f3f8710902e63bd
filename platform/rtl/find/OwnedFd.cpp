#include "platform/rtl/find/OwnedFd.h"

#include <unistd.h>

namespace SysUtils {

void TOwnedFd::Reset(int NewFd) {
    if (Fd >= 0) ::close(Fd);
    Fd = NewFd;
}

}  // namespace SysUtils
