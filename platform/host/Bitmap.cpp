/*
 * Turns text pictures into palette indices, writes indices out as 4-bit BMP files, and unpacks
 * uncompressed BMP files into one 32-bit colour a pixel. ParseTextPicture yields the TIndexedImage
 * that EncodeBmp4 takes; DecodeBmp starts from the file's bytes alone and uses the palette stored
 * there, not StandardPalette. Numbers in the file are put together byte by byte, low byte first,
 * so the host's byte order does not matter. Input that cannot be used ends in EBitmapError.
 */
#include "platform/host/Bitmap.h"

namespace Host {

// The order is part of the picture format: a hex digit is a position here (9 is 0xFF0000), so
// moving an entry recolours existing pictures.
const std::array<uint32_t, 16> StandardPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

namespace {

// Gives -1 for any other character; test for it before narrowing to a byte, where it would become
// 255.
int HexDigit(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
}

void Put16(std::vector<uint8_t>& Out, uint32_t V) {
    Out.push_back(static_cast<uint8_t>(V));
    Out.push_back(static_cast<uint8_t>(V >> 8));
}
void Put32(std::vector<uint8_t>& Out, uint32_t V) {
    Put16(Out, V & 0xFFFF);
    Put16(Out, V >> 16);
}
// DecodeBmp leans on this bounds check for palette and pixel reads alike: a file that ends early
// throws here.
uint32_t Get(std::span<const uint8_t> In, size_t At, int Bytes) {
    if (At + static_cast<size_t>(Bytes) > In.size()) throw EBitmapError("The bitmap is cut short");
    uint32_t V = 0;
    for (int I = 0; I < Bytes; ++I) V |= static_cast<uint32_t>(In[At + static_cast<size_t>(I)]) << (8 * I);
    return V;
}

}  // namespace

TIndexedImage ParseTextPicture(std::string_view Text, const std::string& Source) {
    constexpr int Size = 32;
    TIndexedImage Image{Size, Size, {}};
    int LineNo = 0;
    size_t Pos = 0;
    while (Pos < Text.size()) {
        size_t End = Text.find('\n', Pos);
        if (End == std::string_view::npos) End = Text.size();
        std::string_view Line = Text.substr(Pos, End - Pos);
        Pos = End + 1;
        ++LineNo;
        while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ' || Line.back() == '\t')) Line.remove_suffix(1);
        // Tested after the trailing blanks are gone, so a line of spaces is skipped too. Leading
        // blanks stay, so an indented '#' is read as a row and refused.
        if (Line.empty() || Line.front() == '#') continue;
        const std::string Where = Source + ":" + std::to_string(LineNo) + ": ";
        if (Image.Pixels.size() == static_cast<size_t>(Size * Size)) throw EBitmapError(Where + "more than 32 rows");
        if (Line.size() != Size) throw EBitmapError(Where + "a row needs 32 hex digits, this one has " + std::to_string(Line.size()) + " characters");
        for (char C : Line) {
            const int D = HexDigit(C);
            if (D < 0) throw EBitmapError(Where + "'" + std::string(1, C) + "' is not a hex digit");
            Image.Pixels.push_back(static_cast<uint8_t>(D));
        }
    }
    // Each accepted row added exactly 32 pixels, so the division gives whole rows: 320 pixels are
    // reported as 10.
    if (Image.Pixels.size() != static_cast<size_t>(Size * Size))
        throw EBitmapError(Source + ": 32 rows needed, found " + std::to_string(Image.Pixels.size() / Size));
    return Image;
}

std::vector<uint8_t> EncodeBmp4(const TIndexedImage& Image) {
    // BMP rows are padded to whole 4-byte units: width 32 takes 16 bytes, width 33 takes 20.
    const uint32_t RowBytes = ((static_cast<uint32_t>(Image.Width) * 4 + 31) / 32) * 4;
    const uint32_t PixelBytes = RowBytes * static_cast<uint32_t>(Image.Height);
    // The pixels follow the two headers and the palette, at byte 118.
    const uint32_t Offset = 14 + 40 + 16 * 4;
    std::vector<uint8_t> Out;
    // BITMAPFILEHEADER
    Out.push_back('B');
    Out.push_back('M');
    Put32(Out, Offset + PixelBytes);
    Put32(Out, 0);
    Put32(Out, Offset);
    // BITMAPINFOHEADER: positive height is bottom-up
    Put32(Out, 40);
    Put32(Out, static_cast<uint32_t>(Image.Width));
    Put32(Out, static_cast<uint32_t>(Image.Height));
    Put16(Out, 1);   // planes
    Put16(Out, 4);   // bits a pixel
    Put32(Out, 0);   // BI_RGB
    Put32(Out, PixelBytes);
    Put32(Out, 2835);  // 72 dpi
    Put32(Out, 2835);
    Put32(Out, 16);  // colours used
    Put32(Out, 16);  // colours important
    for (uint32_t C : StandardPalette) {  // RGBQUAD: blue, green, red, reserved
        Out.push_back(static_cast<uint8_t>(C));
        Out.push_back(static_cast<uint8_t>(C >> 8));
        Out.push_back(static_cast<uint8_t>(C >> 16));
        Out.push_back(0);
    }
    for (int Y = Image.Height - 1; Y >= 0; --Y) {
        const size_t RowStart = Out.size();
        // Two pixels share a byte, the left one in the high half; an odd width leaves the last low
        // half 0. Indices must stay below 16, or the right pixel would spill into the left one's
        // bits.
        for (int X = 0; X < Image.Width; X += 2) {
            const uint8_t Hi = Image.At(X, Y);
            const uint8_t Lo = X + 1 < Image.Width ? Image.At(X + 1, Y) : 0;
            Out.push_back(static_cast<uint8_t>((Hi << 4) | Lo));
        }
        while (Out.size() - RowStart < RowBytes) Out.push_back(0);
    }
    return Out;
}

TRgbImage DecodeBmp(std::span<const uint8_t> F) {
    // 54 bytes cover both headers, so the fixed-position reads below stay inside the file.
    if (F.size() < 54 || F[0] != 'B' || F[1] != 'M') throw EBitmapError("Not a BMP file");
    const uint32_t Offset = Get(F, 10, 4);
    const uint32_t HeaderSize = Get(F, 14, 4);
    const int32_t Width = static_cast<int32_t>(Get(F, 18, 4));
    int32_t Height = static_cast<int32_t>(Get(F, 22, 4));
    const uint32_t Bits = Get(F, 28, 2);
    const uint32_t Compression = Get(F, 30, 4);
    if (Compression != 0) throw EBitmapError("Compressed bitmaps are not supported");
    // Checked before Height is negated and before the pixel buffer is sized from both numbers.
    if (Width <= 0 || Width > 4096 || Height == 0 || Height > 4096 || Height < -4096) throw EBitmapError("Bad bitmap size");
    if (Bits != 4 && Bits != 8 && Bits != 24) throw EBitmapError("Unsupported bitmap depth " + std::to_string(Bits));
    const bool BottomUp = Height > 0;
    if (!BottomUp) Height = -Height;
    std::vector<uint32_t> Palette;
    if (Bits <= 8) {
        // A count of 0 stands for the full palette: 16 entries at 4 bits, 256 at 8.
        uint32_t Used = Get(F, 46, 4);
        if (Used == 0) Used = 1u << Bits;
        for (uint32_t I = 0; I < Used; ++I) {
            // The header's own size locates the palette, so a header longer than 40 bytes is
            // stepped over.
            const size_t At = 14 + HeaderSize + I * 4;
            Palette.push_back(Get(F, At + 2, 1) << 16 | Get(F, At + 1, 1) << 8 | Get(F, At, 1));
        }
    }
    const uint32_t RowBytes = ((static_cast<uint32_t>(Width) * Bits + 31) / 32) * 4;
    TRgbImage Out{Width, Height, std::vector<uint32_t>(static_cast<size_t>(Width) * static_cast<size_t>(Height))};
    for (int Y = 0; Y < Height; ++Y) {
        // Y counts from the top of the result; in a bottom-up file of 32 rows, Y 0 is read from
        // stored row 31.
        const size_t Row = Offset + static_cast<size_t>(BottomUp ? Height - 1 - Y : Y) * RowBytes;
        for (int X = 0; X < Width; ++X) {
            uint32_t C;
            if (Bits == 24) {
                C = Get(F, Row + static_cast<size_t>(X) * 3, 3);
                C = ((C & 0xFF) << 16) | (C & 0xFF00) | (C >> 16);
            } else {
                uint32_t Index = Bits == 8 ? Get(F, Row + static_cast<size_t>(X), 1)
                                           : (Get(F, Row + static_cast<size_t>(X) / 2, 1) >> (X % 2 ? 0 : 4)) & 0xF;
                // The palette may hold fewer colours than the depth can name.
                if (Index >= Palette.size()) throw EBitmapError("A pixel names a colour outside the palette");
                C = Palette[Index];
            }
            Out.Pixels[static_cast<size_t>(Y) * static_cast<size_t>(Width) + static_cast<size_t>(X)] = C;
        }
    }
    return Out;
}

}  // namespace Host
