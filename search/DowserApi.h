#pragma once
// DOWSER_API marks what the unit exports: the package module is built with hidden visibility
// and must export the unit's classes and their members, nothing else of its own.

#define DOWSER_API __attribute__((visibility("default")))
