// The names in a directory's records, as the enumeration reads them.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/find/Listing.h"

namespace {

namespace fs = std::filesystem;

// Every name length up to well past a few paddings.
TEST(FindListing, NamesOfEveryLengthComeWholeFromTheirRecords) {
    const fs::path Dir = fs::temp_directory_path() / ("find_listing_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    std::set<std::string> Made = {".", ".."};
    for (size_t Length = 1; Length <= 70; ++Length) {
        const std::string Name(Length, static_cast<char>('a' + Length % 26));
        Made.insert(Name);
        std::ofstream(Dir / Name) << "";
    }
    const int Fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(Fd, 0);
    SysUtils::TListing Listing;
    while (Listing.ReadMore(Fd)) {
    }
    ::close(Fd);
    ASSERT_TRUE(Listing.Complete());
    std::set<std::string> Read;
    for (size_t Pos = 0; Pos < Listing.Size();) {
        const dirent64* D = Listing.At(Pos);
        Pos += D->d_reclen;
        const std::string_view Name = SysUtils::NameOf(D);
        EXPECT_EQ(Name, std::string_view(D->d_name)) << "record of " << D->d_reclen << " bytes";
        Read.emplace(Name);
    }
    EXPECT_EQ(Read, Made);
    fs::remove_all(Dir);
}

// Records made by hand need not be padded as the kernel pads them: the name still comes whole.
TEST(FindListing, RecordsPaddedOtherwiseStillGiveTheirNames) {
    alignas(8) char Buffer[64];
    auto Make = [&](const char* Name, size_t RecordLength, char Padding = 'z') {
        std::memset(Buffer, Padding, sizeof Buffer);
        auto* D = reinterpret_cast<dirent64*>(Buffer);
        D->d_reclen = static_cast<unsigned short>(RecordLength);
        std::memcpy(D->d_name, Name, std::strlen(Name) + 1);
        return D;
    };
    EXPECT_EQ(SysUtils::NameOf(Make("ab", 24)), "ab");                     // shortest record
    EXPECT_EQ(SysUtils::NameOf(Make("abc", 48)), "abc");                   // far more room than the name needs
    EXPECT_EQ(SysUtils::NameOf(Make("abc", 48, 0)), "abc");                // the same, padded with NULs
    EXPECT_EQ(SysUtils::NameOf(Make("abcdefghijklmnopqrst", 40)), "abcdefghijklmnopqrst");  // its NUL in the last byte
}

}  // namespace
