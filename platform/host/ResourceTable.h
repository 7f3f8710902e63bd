#pragma once
// The resource table a module carries in its section ".dowser.resources": named, typed,
// language-tagged blocks of bytes. Little-endian, no pointers, so it reads the same from the
// file on disk and from the loaded module:
//
//   header    char Magic[4] = "DRES"; u32 Version = 1; u32 Count; u32 TotalSize
//   entries   Count x { u32 NameOffset; u32 Type; u32 Language; u32 DataOffset; u32 DataSize }
//   names     NUL-terminated upper-case ASCII, at NameOffset from the start of the table
//   data      each block at DataOffset, 4-byte aligned
//
// A bitmap resource holds a whole BMP file (file header included).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

namespace Host {

inline constexpr const char* ResourceSection = ".dowser.resources";
inline constexpr const char* DescriptionSection = ".dowser.description";

enum TResourceType : uint32_t {
    rtBitmap = 2,
    rtRCData = 10,
};

inline constexpr uint32_t LangNeutral = 0;
inline constexpr uint32_t LangEnglishUS = 1033;

struct TResource {
    std::string Name;
    uint32_t Type = rtRCData;
    uint32_t Language = LangNeutral;
    std::vector<uint8_t> Data;
};

// A table that does not read as one.
class EResourceError : public SysUtils::Exception {
public:
    using SysUtils::Exception::Exception;
};

// The bytes of a table holding Resources, in order.
std::vector<uint8_t> BuildResourceTable(const std::vector<TResource>& Resources);
// The resources of a table; throws EResourceError when it is damaged.
std::vector<TResource> ParseResourceTable(std::span<const uint8_t> Table);
// A resource by name (case-insensitive) and type; with several languages, Language's if there
// is one, else the first.
const TResource* FindResource(const std::vector<TResource>& Resources, std::string_view Name, uint32_t Type,
                              uint32_t Language = LangEnglishUS);

// "BITMAP", "RCDATA" or the number.
std::string ResourceTypeName(uint32_t Type);

// Text as UTF-16LE code units, NUL-terminated (the form of a "DESCRIPTION" resource).
std::vector<uint8_t> ToUtf16Le(std::string_view Utf8);
// The text of a UTF-16LE block, up to its NUL.
std::string FromUtf16Le(std::span<const uint8_t> Data);

}  // namespace Host
