#pragma once
// The Dowser unit's registration with the host, and its entries in the package's unit table.

#include "search/DowserApi.h"

namespace Dowser {

// Puts TDowser on the palette page "Third Party" and binds TInitialDirProperty to its
// InitialDir. Called once by the host after loading the package.
DOWSER_API void Register();

// The unit's initialisation and finalisation: it has no work of its own, so they keep the
// once-only counter only.
DOWSER_API void Initialization();
DOWSER_API void Finalization();

}  // namespace Dowser
