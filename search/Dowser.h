#pragma once
// Unit Dowser: the file-search component TDowser, its worker TDowserThread and the event types.

#include "search/DowserComponent.h"
#include "search/DowserEvents.h"
#include "search/DowserThread.h"
