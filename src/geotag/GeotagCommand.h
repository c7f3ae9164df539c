#pragma once
// ExifTool's track-matching write: ExifTool itself matches each photo against the GPX file, with the
// capture-time correction as time synchronisation, the tolerance and the interpolation width, and shifts
// the photos' own date-time tags by the hours, minutes and seconds of the correction. The matching
// analysis predicts what this command writes; the bulk and single-photo writes and the agreement test
// all build it here.

#include "base/ProcessRunner.h"
#include "base/Session.h"

#include <QSet>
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

// The photos of a track-matching write and where each gets its position.
struct TrackWriteTargets
{
    // The folder (or the one photo) ExifTool writes in place, and the extensions it must leave alone there
    // (the photos it cannot write); empty when nothing is written in place (sidecar mode).
    QString inPlace;
    QStringList skippedExtensions;
    // The photos whose XMP sidecar is written: with writeSidecar every photo, else those ExifTool cannot
    // write and those that have a sidecar already (so that photo and sidecar never disagree). One photo per
    // sidecar: a RAW and its JPEG share "<base>.xmp".
    QStringList sidecarPhotos;
    // Of those, the photos whose sidecar is missing: it is made first from the photo's own metadata.
    QStringList sidecarsToCreate;
    // The QuickTime videos written in place: matched by their CreateDate (UTC by the QuickTime rule), and
    // given Keys:GPSCoordinates and UserData:GPSCoordinates besides ExifTool's XMP position. Videos are
    // left alone in sidecar mode.
    QStringList videos;
};

// Sorts the photos of a write. `target` is the photo folder for the bulk write or the photo itself for a
// single-photo write; `photos` the photos concerned; `writable` ExifTool's writable extensions.
TrackWriteTargets SortTrackWriteTargets(const QString &target, const QStringList &photos, const MergeOptions &merge,
                                        const QSet<QString> &writable);

// The arguments of the whole write: GeotagArguments for the in-place part (with --ext for each skipped
// extension), then, each after -execute, ExifTool's sidecar creation from the photos' metadata
// (-o %d%f.xmp), the same track matching into the sidecars (-srcfile %d%f.xmp), and the videos' matching
// by CreateDate followed by the copy of their position into the players' tags. Empty when the
// correction does not read as seconds or when there is nothing to write.
std::optional<QStringList> TrackWriteArguments(const QString &gpxFile, const MergeOptions &merge,
                                               const TrackWriteTargets &targets);

// The whole command: ExifToolPath() with GeotagArguments, no output file.
std::optional<CommandLine> GeotagCommandLine(const QString &gpxFile, const MergeOptions &merge, const QString &target);
