/*
 * Checks the host's binary formats by building bytes from small inputs and reading them back. A
 * text picture of hex digits goes through an indexed image and a 4-bit BMP to RGB pixels, while
 * resource lists and package information are encoded and decoded again. Each format is also given
 * damaged input, which must raise its own error type.
 */
#include <gtest/gtest.h>

#include "platform/host/Bitmap.h"
#include "platform/host/PackageInfo.h"
#include "platform/host/ResourceTable.h"

namespace {

using namespace Host;

// The two heading lines take 11 characters, so the first pixel is at index 11 and each row takes
// Cols + 1.
std::string Picture(char Fill, int Rows = 32, int Cols = 32) {
    std::string T = "# comment\n\n";
    for (int R = 0; R < Rows; ++R) T += std::string(static_cast<size_t>(Cols), Fill) + "\n";
    return T;
}

TEST(Bitmap, ATextPictureBecomesABottomUp4BitBmpWithTheStandardPalette) {
    std::string Text = Picture('8');
    // Mark the top-left pixel red (9) and the bottom-right aqua (E).
    Text[11] = '9';
    // The last character is a newline, so the last pixel is the one before it.
    Text[Text.size() - 2] = 'E';
    TIndexedImage I = ParseTextPicture(Text, "p");
    std::vector<uint8_t> Bmp = EncodeBmp4(I);
    // File header, info header, 16 palette entries of 4 bytes, then 32 rows of 16 bytes; the
    // pixels therefore start at 118.
    ASSERT_EQ(Bmp.size(), 14u + 40 + 64 + 512);
    EXPECT_EQ(Bmp[0], 'B');
    EXPECT_EQ(Bmp[28], 4);   // bits a pixel
    EXPECT_EQ(Bmp[30], 0);   // BI_RGB
    EXPECT_EQ(Bmp[22], 32);  // positive height: bottom-up
    // Palette entry 9 is red, stored blue, green, red.
    EXPECT_EQ(Bmp[54 + 9 * 4 + 2], 0xFF);
    EXPECT_EQ(Bmp[54 + 9 * 4 + 0], 0x00);
    // The first stored row is the bottom one; its last pixel is E.
    EXPECT_EQ(Bmp[118 + 15], 0x8E);
    // The top row is stored last, and the left pixel of a pair takes the high four bits: 9 then 8
    // gives 0x98.
    EXPECT_EQ(Bmp[118 + 31 * 16], 0x98);
    // Decoding turns the rows back to top-down, so index 0 is the red pixel again.
    TRgbImage Rgb = DecodeBmp(Bmp);
    EXPECT_EQ(Rgb.Pixels[0], 0xFF0000u);
    EXPECT_EQ(Rgb.Pixels[32 * 32 - 1], 0x00FFFFu);
    EXPECT_EQ(Rgb.Pixels[1], 0xC0C0C0u);
}

TEST(Bitmap, ABadPictureNamesItsLine) {
    EXPECT_THROW(ParseTextPicture(Picture('8', 31), "p"), EBitmapError);
    EXPECT_THROW(ParseTextPicture(Picture('8', 33), "p"), EBitmapError);
    try {
        std::string T = Picture('8');
        T[11 + 33 * 4 + 5] = 'G';  // row 5
        ParseTextPicture(T, "p");
        ADD_FAILURE();
    } catch (const EBitmapError& E) {
        EXPECT_NE(std::string(E.what()).find("p:7: 'G' is not a hex digit"), std::string::npos) << E.what();
    }
}

TEST(ResourceTable, RoundTripsAndRejectsDamage) {
    std::vector<TResource> In = {
        {"DESCRIPTION", rtRCData, LangNeutral, ToUtf16Le("Caf\xc3\xa9")},
        {"tdowser", rtBitmap, LangEnglishUS, {1, 2, 3}},
        {"EMPTY", rtRCData, LangNeutral, {}},
    };
    std::vector<uint8_t> Table = BuildResourceTable(In);
    std::vector<TResource> Out = ParseResourceTable(Table);
    ASSERT_EQ(Out.size(), 3u);
    EXPECT_EQ(Out[1].Name, "TDOWSER");
    EXPECT_EQ(Out[1].Language, 1033u);
    EXPECT_EQ(Out[1].Data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(FromUtf16Le(Out[0].Data), "Caf\xc3\xa9");
    EXPECT_EQ(Out[0].Data.size(), 10u);  // four units and the NUL
    // The result points into Out itself, and the lookup ignores case but not type.
    EXPECT_EQ(FindResource(Out, "TDowser", rtBitmap), &Out[1]);
    EXPECT_EQ(FindResource(Out, "TDowser", rtRCData), nullptr);
    for (size_t Cut : {size_t{0}, size_t{10}, size_t{40}, Table.size() - 1})
        EXPECT_THROW(ParseResourceTable(std::span(Table).first(Cut)), EResourceError) << Cut;
}

TEST(PackageInfo, RoundTripsInOrder) {
    TPackageInfo I{0x40000002, {"VCLX30", "vcl30"}, {{"DowserPackage", ufMainUnit}, {"Dowser", 0}, {"SysInit", ufStartupUnit}}};
    std::vector<uint8_t> B = EncodePackageInfo(I);
    TPackageInfo O = DecodePackageInfo(B);
    EXPECT_EQ(O.Flags, 0x40000002u);
    EXPECT_EQ(O.Requires, I.Requires);
    EXPECT_EQ(O.Contains, I.Contains);
    // One byte too many is refused just as a cut is: decoding must use up the input exactly.
    B.push_back(0);
    EXPECT_THROW(DecodePackageInfo(B), EResourceError);
    EXPECT_THROW(DecodePackageInfo(std::span(B).first(9)), EResourceError);
}

}  // namespace
