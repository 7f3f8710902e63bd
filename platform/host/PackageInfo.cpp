/*
 * Converts package information to and from bytes, with both directions handling the fields in the
 * same order. While decoding, TReader keeps the position, and each read either advances it or
 * throws EResourceError, so a caller gets a complete record or none.
 */
#include "platform/host/PackageInfo.h"

#include "platform/host/ResourceTable.h"

namespace Host {

namespace {

void Put32(std::vector<uint8_t>& Out, uint32_t V) {
    // Lowest byte first: 0x40000002 is written as 02 00 00 40.
    for (int I = 0; I < 4; ++I) Out.push_back(static_cast<uint8_t>(V >> (8 * I)));
}

void PutName(std::vector<uint8_t>& Out, const std::string& Name) {
    // The length is stored in one byte, hence the limit of 255. TReader::Name refuses an empty
    // name, so none may be written.
    if (Name.empty() || Name.size() > 255) throw EResourceError("Bad name '" + Name + "' in package information");
    Out.push_back(static_cast<uint8_t>(Name.size()));
    Out.insert(Out.end(), Name.begin(), Name.end());
}

struct TReader {
    std::span<const uint8_t> In;
    size_t At = 0;
    uint8_t Byte() {
        if (At >= In.size()) throw EResourceError("The package information is cut short");
        return In[At++];
    }
    uint32_t U32() {
        uint32_t V = 0;
        for (int I = 0; I < 4; ++I) V |= static_cast<uint32_t>(Byte()) << (8 * I);
        return V;
    }
    std::string Name() {
        const size_t Len = Byte();
        // At is already past the length byte here, so At + Len is the end of the name.
        if (Len == 0 || At + Len > In.size()) throw EResourceError("The package information is cut short");
        std::string S(reinterpret_cast<const char*>(In.data() + At), Len);
        At += Len;
        return S;
    }
};

}  // namespace

std::vector<uint8_t> EncodePackageInfo(const TPackageInfo& Info) {
    std::vector<uint8_t> Out;
    Put32(Out, Info.Flags);
    Put32(Out, static_cast<uint32_t>(Info.Requires.size()));
    for (const std::string& R : Info.Requires) PutName(Out, R);
    Put32(Out, static_cast<uint32_t>(Info.Contains.size()));
    for (const TPackageUnit& U : Info.Contains) {
        Out.push_back(U.Flags);
        PutName(Out, U.Name);
    }
    return Out;
}

TPackageInfo DecodePackageInfo(std::span<const uint8_t> Data) {
    TReader R{Data};
    TPackageInfo Info;
    Info.Flags = R.U32();
    const uint32_t Requires = R.U32();
    // Every name takes at least two bytes, so a count above the size of the whole data cannot be
    // genuine and is refused before the loop.
    if (Requires > Data.size()) throw EResourceError("The package information is damaged");
    for (uint32_t I = 0; I < Requires; ++I) Info.Requires.push_back(R.Name());
    const uint32_t Contains = R.U32();
    if (Contains > Data.size()) throw EResourceError("The package information is damaged");
    for (uint32_t I = 0; I < Contains; ++I) {
        TPackageUnit U;
        U.Flags = R.Byte();
        U.Name = R.Name();
        Info.Contains.push_back(std::move(U));
    }
    // The last unit must end exactly where the data ends.
    if (R.At != Data.size()) throw EResourceError("The package information has trailing bytes");
    return Info;
}

}  // namespace Host
