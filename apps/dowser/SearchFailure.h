#pragma once
// The message for a pass that a handler's exception ended (the thread facility keeps it).

#include <exception>

// Writes "dowser: the search failed: WHAT" to stderr for the exception Fatal holds.
void ReportSearchFailure(std::exception_ptr Fatal);
