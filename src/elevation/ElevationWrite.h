#pragma once
// Writing cached ground elevations: into the photos (an altitude CSV that ExifTool imports) and into a
// new GPX file whose <ele> values are replaced (the track file edited as text, never rebuilt).

#include "photoimport/ExifTool.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class TKartolinDB;

inline const QString AltitudeCsvHeader = QStringLiteral("SourceFile,GPSAltitudeRef,GPSAltitude");

// One line of the altitude CSV (without line break): the file in double quotes (inner ones doubled), the
// reference "1" when the elevation begins with "-", else "0", and the elevation text (possibly empty).
QString AltitudeCsvLine(const QString &file, const QString &elevation);

// The altitude CSV of every photo row with a position (ExifQ order) with its cached elevation: UTF-8 with
// byte-order mark, lines ended by CR LF. Files are named by their path in the photo folder as given.
// Photos without a position are left out, so the import leaves them alone.
QByteArray AltitudeCsv(const TKartolinDB &db, const QString &photoFolder);

// ExifTool's arguments for the import of the CSV into every photo of the folder. -n makes ExifTool take
// the reference "1" as the number it is (below sea level), not as a printed name.
QStringList AltitudeImportArguments(const QString &csvFile, const QString &photoFolder, bool keepBackup);

struct AltitudeWriteResult
{
    ExifToolRun run;
    QString csvFile;
    QString error;
    bool ok() const { return error.isEmpty() && run.ok(); }
};

// Writes the CSV (a work file of this process), runs ExifTool behind the overlay and deletes the CSV.
AltitudeWriteResult WriteAltitudesToPhotos(const TKartolinDB &db, const QString &photoFolder, bool keepBackup,
                                           const QString &overlayMessage,
                                           std::optional<QPoint> overlayCentre = std::nullopt);

// ---- The GPX file -------------------------------------------------------------------------------------

// The elevation text of a point by the texts of its lat and lon attributes; empty when there is none.
using ElevationOf = std::function<QString(QStringView lat, QStringView lon)>;

// The coordinate key text (CoordinateKeyText) of a number written as decimal text, e.g. 35.681200 gives
// 35.6812; empty when the text is not a number. Plain decimals of up to 15 significant digits are
// brought into key form as text, anything else through the number.
QString CoordinateKeyOfText(QStringView text);

struct GpxRewrite
{
    QString text; // the new file's text
    int points = 0; // track points written
    int replaced = 0; // of which given a looked-up elevation
    QString error; // why the text could not be read as a GPX document; empty when it was
};

// The new file's text from the old one, edited as text: every track point of every segment and track
// stays where and as it is written, except that the points before the first one holding firstTime and
// after the last one holding lastTime leave the file (no trim on a side whose time no point holds), and
// each kept point's <ele> is set to its looked-up elevation (added as the point's first child when it
// has none). A point without a looked-up elevation stays as it was. Everything else of the file (header,
// waypoints, routes, extensions, line breaks) is copied unchanged.
GpxRewrite RewriteGpxElevations(const QString &gpxText, const QString &firstTime, const QString &lastTime,
                                const ElevationOf &elevationOf);

// The default name of the new file: "地理院標高_" before the current file's name, in its folder.
QString ElevationGpxFileName(const QString &gpxFile);

struct GpxElevationFileResult
{
    bool ok = false;
    int points = 0;   // track points written
    int replaced = 0; // of which given a looked-up elevation
    QString error;
};

// Reads the current GPX file, rewrites it with the cached elevations and the first and last UTC of the
// Gpx table, and saves it whole (UTF-8 with byte-order mark) under newFile. The current file is never
// overwritten.
GpxElevationFileResult WriteElevationGpxFile(const TKartolinDB &db, const QString &gpxFile, const QString &newFile,
                                             const std::function<void(int done, int total)> &progress = {});
