#pragma once
// 16-colour bitmaps: the text pictures they are drawn as in the source tree, the BMP files the
// build makes of them, and the pixels the host paints from a BMP.
//
// A text picture is 32 rows of 32 hex digits, top row first, each digit a pixel's index in the
// standard palette; lines starting with '#' and blank lines are comments.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

namespace Host {

class EBitmapError : public SysUtils::Exception {
public:
    using SysUtils::Exception::Exception;
};

// The standard 16-colour palette as 0xRRGGBB, in index order.
extern const std::array<uint32_t, 16> StandardPalette;

// Pixels as palette indices, row by row from the top.
struct TIndexedImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;
    uint8_t At(int X, int Y) const { return Pixels[static_cast<size_t>(Y) * static_cast<size_t>(Width) + static_cast<size_t>(X)]; }
};

// Parses a text picture; Source labels the messages (which name the line).
TIndexedImage ParseTextPicture(std::string_view Text, const std::string& Source);

// A BMP file: 4 bits a pixel, BI_RGB (uncompressed), bottom-up, the standard palette.
std::vector<uint8_t> EncodeBmp4(const TIndexedImage& Image);

// RGB pixels (0xRRGGBB) read from an uncompressed 4- or 8-bit palette BMP (or a 24-bit one).
struct TRgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;  // top row first
};
TRgbImage DecodeBmp(std::span<const uint8_t> File);

}  // namespace Host
