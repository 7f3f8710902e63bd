#pragma once
// DOWSER_API for the design-time classes: they belong to unit Dowser, whose export mark the
// search unit defines.

#include "search/DowserApi.h"
