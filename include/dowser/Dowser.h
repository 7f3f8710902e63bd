#pragma once
// Everything a program needs to search with TDowser: the component, its worker and event types,
// the method pointers its handlers are, the main-thread queue that delivers the end of a run,
// the sinks that hear of directories that could not be read (the process's, or one thread's
// scope), and the version.

#include "dowser/Version.h"
#include "platform/rtl/Find.h"
#include "platform/rtl/FindErrors.h"
#include "platform/rtl/FindScope.h"
#include "platform/rtl/MainThreadQueue.h"
#include "search/Dowser.h"
