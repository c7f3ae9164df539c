#pragma once
// Files written from what the grids hold: the track grid and the photo grid (with a place name per photo)
// as CSV, the track as a KML line, and ExifTool's CSV of every file of the photo folder. Every file is
// written whole or not at all: a write that fails leaves an existing file as it was.

#include "base/RgbColor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class GridModel;
class IniFile;
class TKartolinDB;

// The warning shown when an export's file cannot be written.
QString CannotCreateFileMessage(const QString &fileName);
// The refusal of a track export or a trimmed track whose target is the loaded GPX file itself (the same
// path, or the same file through a link): "元のGpxファイルには上書きできません: " + the loaded file. Empty
// when the target is another file or no track is loaded.
QString OverwritesLoadedTrackMessage(const QString &target, const QString &loadedGpxFile);

// UTF-8 with a byte-order mark, as the program writes GPX files.
QByteArray Utf8WithBom(const QString &text);
QByteArray Utf8WithBom(const QByteArray &utf8); // a leading byte-order mark is not doubled

// ---- Comma text ---------------------------------------------------------------------------------------
// A value as a CSV field: enclosed in double quotes (inner double quotes doubled) when it holds a blank,
// a control character, a comma or a double quote; otherwise, and when empty, as it is.
QString CommaTextField(const QString &value);
// The fields joined by commas.
QString CommaTextLine(const QStringList &values);

// ---- Grid CSV -----------------------------------------------------------------------------------------
// The place name of a position given as latitude and longitude texts (GetAdd of the reverse geocoding):
// the name (empty when the service knows none), or the error of a request that failed.
struct PlaceNameLookupResult
{
    QString name;
    QString error; // empty when the name could be had
    bool ok() const { return error.isEmpty(); }
};
using PlaceNameLookup = std::function<PlaceNameLookupResult(const QString &lat, const QString &lon)>;

// The question after the first failed look-up of the photo CSV: go on without names, or stop.
QString PlaceNameFailedQuestion(const QString &error);

// The CSV text of a grid: a header line with the labels of its visible columns, then one line per row with
// the plain text of each visible column (numbers in general form, date-times as stored). Lines end with
// CR LF. `extraHeader` and `extraValue(row)` add one column at the end when given.
QString GridCsvText(const GridModel &model, const QString &extraHeader = {},
                    const std::function<QString(int row)> &extraValue = {});

// The photo grid's CSV with the place name of each photo's own GPSLatitude and GPSLongitude as "地名"
// (empty for a photo without a position, which is not looked up). `model` is the photo grid's model.
// At the first look-up that fails the user is asked (PlaceNameFailedQuestion) whether to go on without
// names: Yes leaves "地名" empty from there on without asking the service again; otherwise there is no
// text (none).
std::optional<QString> PhotoCsvText(const GridModel &model, const PlaceNameLookup &placeName);

// The track grid's CSV (GridCsvText of the loaded track grid) written straight from the Gpx table, row by row
// as the grid's query gives them, without loading the grid: the columns, their labels and their visibility
// are those of `trackModel` (the track grid's model; its rows are not read). Written as WriteCsvFile writes.
bool WriteTrackCsvFile(const TKartolinDB &db, const GridModel &trackModel, const QString &fileName,
                       QString *error = nullptr);

// Writes CSV text as UTF-8 (no byte-order mark).
bool WriteCsvFile(const QString &fileName, const QString &csvText, QString *error = nullptr);

// ---- KML ----------------------------------------------------------------------------------------------
// The map window's track line: colour and width, from the settings file's "GeoJson" section.
struct TrackLineStyle
{
    RgbColor color{0, 0, 255}; // blue
    int width = 5;
};
// The line colour and width the map window keeps in its section "GeoJson" (read as the window reads them;
// the window writes them whenever it closes).
TrackLineStyle ReadTrackLineStyle(const IniFile &ini);

// KML's aabbggrr with alpha 128: pure red gives "800000FF", white "80FFFFFF".
QString KmlColorText(const RgbColor &color);

struct KmlPoint
{
    double lon = 0.0;
    double lat = 0.0;
    std::optional<double> ele; // 0 is written when missing
};

// The KML document of the track as one line, CR LF line ends.
QString TrackKmlText(const QList<KmlPoint> &points, const TrackLineStyle &style);
// The track grid's points in its order (longitude, latitude, elevation of each row).
QList<KmlPoint> KmlPointsOfGrid(const GridModel &trackModel);
// The KML document of the track grid's points (TrackKmlText of KmlPointsOfGrid) written straight from the
// Gpx table in the grid's order, without loading the grid, through the checked whole-file write.
bool WriteTrackKmlFile(const TKartolinDB &db, const QString &fileName, const TrackLineStyle &style,
                       QString *error = nullptr);

// ---- Exports straight from a GPX file ---------------------------------------------------------------
// The track CSV (the track grid's columns as a new window shows them) or the track KML of a GPX file,
// written while the file is read, without the Gpx table: the same bytes as loading the file into an empty
// Gpx and WriteTrackCsvFile / WriteTrackKmlFile, for a readable file whose points come in the grid's order
// (their UTC texts never decreasing). True when the file was written; false when it was not (a file out of
// that order, a file that cannot be read or refused, a target that cannot be written: nothing is written
// then, and the caller takes the table's way, which says why).
bool WriteTrackCsvFromGpx(const QString &gpxFile, const QString &fileName);
bool WriteTrackKmlFromGpx(const QString &gpxFile, const QString &fileName, const TrackLineStyle &style);

// ---- ExifTool's CSV of the folder ---------------------------------------------------------------------
// The command file's name (in the run's own work folder, RunWorkFile) and the overlay text.
inline const QString ExifAllCsvCommandFile = QStringLiteral("ExifToCSV.sh");
QString ExifAllCsvMessage(const QString &csvFile);

struct ExifAllCsvResult
{
    QString error; // empty when the file was written
    bool ok() const { return error.isEmpty(); }
};

// Has ExifTool write the CSV of every file in the folder (arguments "-csv" and the folder) into a
// temporary file beside the target, which then replaces the target; when ExifTool cannot run or writes
// nothing, the target is left as it was.
ExifAllCsvResult WriteExifAllCsv(const QString &photoFolder, const QString &csvFile);
