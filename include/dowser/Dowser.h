#pragma once
// Everything a program needs to search with TDowser: the component, its worker and event types,
// the method pointers its handlers are, the main-thread queue that delivers the end of a run,
// the sink that hears of directories that could not be read, and the version.

#include "dowser/Version.h"
#include "platform/rtl/Find.h"
#include "platform/rtl/FindErrors.h"
#include "platform/rtl/MainThreadQueue.h"
#include "search/Dowser.h"
