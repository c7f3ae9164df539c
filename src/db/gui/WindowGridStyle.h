#pragma once
// The grids' style in the window: the row colours as brushes, the marked cell in the default font made bold.

#include "db/GridModel.h"

// One style for every grid of the program; it lives as long as the program.
const GridStyle *WindowGridStyle();
