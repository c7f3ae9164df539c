#pragma once
// ExifTool's track-matching write: ExifTool itself matches each photo against the GPX file, with the
// capture-time correction as time synchronisation, the tolerance and the interpolation width, and shifts
// the photos' own date-time tags by the hours, minutes and seconds of the correction. The matching
// analysis predicts what this command writes; the bulk and single-photo writes and the agreement test
// all build it here.

#include "base/ProcessRunner.h"
#include "base/Session.h"

#include <QString>
#include <QStringList>

#include <optional>

// The arguments after the program, in this order:
//   -geotag=<gpxFile>
//   -geosync=<correction seconds>        only when the correction is not 0
//   -api GeoMaxExtSecs=<timeRange>       tolerance
//   -api GeoMaxIntSecs=<completionInterval>
//   -overwrite_original                  only when no backup is kept
//   -alldates+=hh:mm:ss / -alldates-=hh:mm:ss   the time part of the correction, only when it is not zero
//   <target>                             the photo folder or one photo
// Empty when the correction does not read as seconds.
std::optional<QStringList> GeotagArguments(const QString &gpxFile, const MergeOptions &merge, const QString &target);

// The whole command: ExifToolPath() with GeotagArguments, no output file.
std::optional<CommandLine> GeotagCommandLine(const QString &gpxFile, const MergeOptions &merge, const QString &target);
