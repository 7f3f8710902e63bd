#pragma once
// A small PNG writer: 8-bit RGB, one IDAT, compressed with zlib.

#include <cstdint>
#include <vector>

#include "platform/host/Bitmap.h"

namespace Host {

std::vector<uint8_t> EncodePng(const TRgbImage& Image);

}  // namespace Host
