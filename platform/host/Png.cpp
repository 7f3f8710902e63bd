/*
 * Turns an RGB image into the bytes of a PNG file, held in memory. EncodePng builds the body of
 * each chunk in a buffer of its own and hands it to Chunk, which frames it with length and
 * checksum. Pixels must hold Width x Height values, row by row, with red in bits 16 to 23 and blue
 * lowest.
 */
#include "platform/host/Png.h"

#include <cstring>

#include <zlib.h>

namespace Host {

namespace {

// PNG numbers are big-endian, so the high byte goes first: 36 becomes 0, 0, 0, 36.
void Put32(std::vector<uint8_t>& Out, uint32_t V) {
    for (int I = 3; I >= 0; --I) Out.push_back(static_cast<uint8_t>(V >> (8 * I)));
}

// Type must point to four characters. The length counts Data alone, while the checksum covers type
// and data but not the length.
void Chunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data) {
    Put32(Out, static_cast<uint32_t>(Data.size()));
    const size_t Start = Out.size();
    Out.insert(Out.end(), Type, Type + 4);
    Out.insert(Out.end(), Data.begin(), Data.end());
    Put32(Out, static_cast<uint32_t>(crc32(0, Out.data() + Start, static_cast<uInt>(Out.size() - Start))));
}

}  // namespace

std::vector<uint8_t> EncodePng(const TRgbImage& Image) {
    std::vector<uint8_t> Out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> Header;
    Put32(Header, static_cast<uint32_t>(Image.Width));
    Put32(Header, static_cast<uint32_t>(Image.Height));
    Header.insert(Header.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour, deflate, no filter set, no interlace
    Chunk(Out, "IHDR", Header);

    std::vector<uint8_t> Raw;
    // Each row takes a filter byte and three bytes a pixel: 36 x 36 needs 36 * 109 = 3924 bytes.
    Raw.reserve(static_cast<size_t>(Image.Height) * (1 + static_cast<size_t>(Image.Width) * 3));
    for (int Y = 0; Y < Image.Height; ++Y) {
        Raw.push_back(0);  // filter: none
        for (int X = 0; X < Image.Width; ++X) {
            const uint32_t C = Image.Pixels[static_cast<size_t>(Y) * static_cast<size_t>(Image.Width) + static_cast<size_t>(X)];
            Raw.push_back(static_cast<uint8_t>(C >> 16));
            Raw.push_back(static_cast<uint8_t>(C >> 8));
            Raw.push_back(static_cast<uint8_t>(C));
        }
    }
    // Size goes into compress2 as the buffer's capacity and comes back as the length used, hence
    // the resize afterwards.
    uLongf Size = compressBound(static_cast<uLong>(Raw.size()));
    std::vector<uint8_t> Packed(Size);
    if (compress2(Packed.data(), &Size, Raw.data(), static_cast<uLong>(Raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw EBitmapError("Cannot compress the PNG image");
    Packed.resize(Size);
    Chunk(Out, "IDAT", Packed);
    Chunk(Out, "IEND", {});
    return Out;
}

}  // namespace Host
