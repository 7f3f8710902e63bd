#pragma once
// Units and their entries: a package's unit table lists, for each unit it uses, the unit's
// initialisation and finalisation in dependency order. Units are shared by every package and
// the host, so each entry keeps a once-only counter: the first initialisation does the unit's
// work, the last finalisation undoes it, the calls between only count.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace System {

struct TUnitEntry {
    void (*Initialization)();
    void (*Finalization)();
};

// What a package's GetPackageInfoTable returns.
struct TPackageInfoTable {
    int32_t UnitCount;
    const TUnitEntry* UnitInfo;
};

// A unit's once-only counter; it makes itself known by the unit's name while it exists.
class TUnitCounter {
public:
    explicit TUnitCounter(std::string_view Unit);
    ~TUnitCounter();
    TUnitCounter(const TUnitCounter&) = delete;
    TUnitCounter& operator=(const TUnitCounter&) = delete;

    // True for the first initialisation: the unit's work is to be done now.
    bool Initialize() { return FCount.fetch_add(1) == 0; }
    // True for the finalisation that balances the first: the unit's work is to be undone now.
    // A finalisation without an initialisation does nothing.
    bool Finalize();
    int Count() const { return FCount.load(); }
    std::string_view Unit() const { return FUnit; }

private:
    std::string_view FUnit;
    std::atomic<int> FCount{0};
};

// How often the named unit is initialised at the moment; -1 for a unit that is not known.
int UnitInitCount(std::string_view Unit);

// The runtime's own units.
void Initialization();  // System
void Finalization();

}  // namespace System

namespace SysUtils {
void Initialization();
void Finalization();
}  // namespace SysUtils

namespace Classes {
void Initialization();
void Finalization();
}  // namespace Classes

// The control units (platform/vcl) keep no state that needs making at initialisation either;
// their entries sit here with the runtime's so that they exist wherever the controls do.
namespace Controls {
void Initialization();
void Finalization();
}  // namespace Controls
namespace Forms {
void Initialization();
void Finalization();
}  // namespace Forms
namespace StdCtrls {
void Initialization();
void Finalization();
}  // namespace StdCtrls
namespace ExtCtrls {
void Initialization();
void Finalization();
}  // namespace ExtCtrls
namespace Buttons {
void Initialization();
void Finalization();
}  // namespace Buttons
namespace FileCtrl {
void Initialization();
void Finalization();
}  // namespace FileCtrl
