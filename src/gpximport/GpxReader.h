#pragma once
// Reading a GPX track file into the Gpx table: every trkpt of every trkseg of every trk of the document
// becomes one row, in document order, with its time in UTC and in the computer's local time zone, its
// latitude, longitude and elevation, and a name. Loading a file always replaces the previous track.
// The user's file is only read, never written.

#include "gpximport/GpxParser.h"

#include <QPoint>
#include <QString>

#include <optional>

// What the main window shows (warning, OK) when a track cannot be loaded.
inline const QString GpxUnsuitableFileMessage = QStringLiteral("選択されたファイルが不適当です");
// The please-wait overlay shown while the Gpx table is built.
inline const QString GpxBuildingMessage = QStringLiteral("Gpxデータベースを作成中！！");

struct GpxLoadResult
{
    int pointCount = 0;
    QString error;        // empty when the file was loaded
    QString upDownError;  // the up/down analysis after a load failed (the track itself is loaded)
    bool ok() const { return error.isEmpty(); }
};

// Parses the file and inserts its points into Gpx (which the caller has emptied) in one transaction:
// on any error nothing is inserted. The file is opened read-only.
GpxLoadResult ReadGpxFile(const QString &fileName);

// The main window's "load the track" command for the file named by KartolinSession::gpxFileName:
// empties Gpx (numbering restarts at 1) and, when it held a track, also Inquiry (an analysis against the
// previous track no longer applies); reads the file; runs the up/down analysis; marks the session's data
// as changed. On failure Gpx and the up/down work tables are left empty and the caller shows
// GpxUnsuitableFileMessage. The overlay shows GpxBuildingMessage, centred on `overlayCentre` when given.
// The caller owns the busy cursor, the status bar and the enabling of the elevation commands.
GpxLoadResult ActionGpxToDB3(std::optional<QPoint> overlayCentre = std::nullopt);
