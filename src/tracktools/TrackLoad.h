#pragma once
// Loading a track as the main window and kartolin-cli do: the GPX reader fills Gpx, then the up/down
// analysis runs over the new track. The reader itself only reads.

#include "gpximport/GpxReader.h"

#include <QPoint>

#include <optional>

// The main window's "load the track" command for the file named by KartolinSession::gpxFileName:
// empties Gpx (numbering restarts at 1) and, when it held a track, also Inquiry (an analysis against the
// previous track no longer applies); reads the file; runs the up/down analysis; marks the session's data
// as changed. On failure Gpx and the up/down work tables are left empty and the caller shows
// GpxUnsuitableFileMessage. The overlay shows GpxBuildingMessage, centred on `overlayCentre` when given.
// The caller owns the busy cursor, the status bar and the enabling of the elevation commands.
GpxLoadResult ActionGpxToDB3(std::optional<QPoint> overlayCentre = std::nullopt);

// The first half of ActionGpxToDB3: empties Gpx (and Inquiry when it held a track) and reads the file,
// without the up/down analysis, for a caller that runs the analysis its own way. On failure the work tables
// are emptied too.
GpxLoadResult LoadTrackIntoGpx(std::optional<QPoint> overlayCentre = std::nullopt);
