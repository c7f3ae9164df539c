#pragma once
// Reading a GPX track file into the Gpx table: every trkpt of every trkseg of every trk of the document
// becomes one row, in document order, with its time in UTC and in the computer's local time zone, its
// latitude, longitude and elevation, and a name. Loading a file always replaces the previous track.
// The user's file is only read, never written.

#include "gpximport/GpxParser.h"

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
    QString upDownError;  // the up/down analysis after a load failed (the track itself is loaded; set by
                          // the load command, ActionGpxToDB3)
    bool ok() const { return error.isEmpty(); }
};

// The texts that Gpx stores as a point's UTC and JST ("yyyy-mm-dd hh:mm:ss", the JST in the computer's
// local time zone; "1899-12-30 00:00:00" in both for a point without <time>), into the arrays given, whose
// room is kept from call to call. The caller calls tzset() once before a run of points.
void GpxTimeTexts(const QDateTime &utc, QByteArray &utcText, QByteArray &localText);

// Parses the file and inserts its points into Gpx (which the caller has emptied) in one transaction:
// on any error nothing is inserted. The file is opened read-only.
GpxLoadResult ReadGpxFile(const QString &fileName);
