#pragma once
// DOWSER_API marks the unit's classes as the package module's exports; the module hides all
// else. The search unit may define the same mark first.

#ifndef DOWSER_API
#define DOWSER_API __attribute__((visibility("default")))
#endif
