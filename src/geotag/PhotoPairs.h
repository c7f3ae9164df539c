#pragma once
// RAW+JPEG pairs: a camera that records both writes two files of one shot, with the same name but for the
// extension and the same capture time. Each file is matched and written on its own (they get the same
// position, as their times are the same) and the grid shows both; the analysis summary counts the shot once.

#include "geotag/Analysis.h"

class TKartolinDB;

// The files beyond the first of each pair (or larger group) in the analysis now in Inquiry, by class:
// `photos` all of them, `interpolated` and `nearest` those of class 1 and 2.
AnalysisCounts PairedExtraFiles(const TKartolinDB &db);

// The counts with every pair counted once.
AnalysisCounts CountPairsOnce(const AnalysisCounts &counts, const AnalysisCounts &extra);
