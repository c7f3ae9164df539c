#pragma once
// The map export as one operation over the loaded data: the four GeoJSON layers, the page and the KML
// forms, and the work files they are saved to. The map window and `kartolin-cli map` both run it.

#include "mapexport/GeoJsonBuilder.h"
#include "mapexport/MapPage.h"
#include "mapexport/MapSettings.h"

#include <QList>
#include <QDateTime>
#include <QString>

#include <optional>

class TKartolinDB;
class ExifInqModel;

// What the map is built from.
struct MapData
{
    int photoRows = 0;           // rows of the photo view (ExifInqQ)
    int photosWithOwnGps = 0;    // photos whose own GPS position is stored
    QList<MapPhoto> photos;      // photos with a position (their own, else the analysis'), in view order
    QList<MapTrackPoint> track;  // all track points in UTC order
    QString gpxFileName;         // the loaded GPX file (its name goes into the line and named-point layers)
    std::optional<std::pair<double, double>> selectedPhoto; // position of the selected photo (lat, lon)
};

// Reads the photos from the photo view model (with its planned positions) and the track from the data
// module. selectedRow: the photo grid's current row (-1 for none).
MapData LoadMapData(const TKartolinDB &db, const ExifInqModel &photos, int selectedRow, const QString &gpxFileName);

// The map centre: the selected photo's position, else the middle of the track's bounding box, else the
// fixed default.
MapCentre PageMapCenter(const MapData &data);

// The KML forms of the four layers, with the reason for each one that could not be converted.
struct MapKml
{
    QString exif, gpxP, gpxL, gpxNP;
    QStringList errors; // "<tab caption>: <reason>"
};
MapKml ConvertLayersToKml(const MapLayers &layers, const MarkerStyle &style, const MapServiceUrls &urls);

enum class MapBuildStop {
    None,
    NoData,      // neither photos nor a track: "写真フォルダかGpxの指定が必要です×××"
    NoPositions, // no photo with its own GPS data and no track: "写真にGPS情報がなく、Gpxも指定されていません。×××"
};

inline const QString NoMapDataMessage = QStringLiteral("写真フォルダかGpxの指定が必要です×××");
inline const QString NoMapPositionsMessage = QStringLiteral("写真にGPS情報がなく、Gpxも指定されていません。×××");

struct MapBuild
{
    MapBuildStop stop = MapBuildStop::None;
    MapLayers layers;
    MapPage page;
};

// Steps 2 to 6 of the window's "作成": checks, the four layers (a track of fewer than two points gives no
// track layers) and the page.
MapBuild BuildMap(const MapData &data, const MarkerStyle &style, const MapServiceUrls &urls,
                  const MapTemplates &templates, const QString &leafletFolderUrl);

// ---- Files ---------------------------------------------------------------------------------------------
// Writes the text whole or not at all, UTF-8 with a byte-order mark. False with the reason on failure.
bool WriteBomTextFile(const QString &path, const QString &text, QString *error = nullptr);
// Reads a text file written so (the byte-order mark dropped); none when it cannot be read.
std::optional<QString> ReadBomTextFile(const QString &path);

// Work files in this run's own work folder (RunWorkFile), so that two programs never show each other's maps.
inline const QString ExifGeoJsonWorkFile = QStringLiteral("ExifP.GeoJson");
inline const QString GpxPointGeoJsonWorkFile = QStringLiteral("GpxP.GeoJson");
inline const QString GpxLineGeoJsonWorkFile = QStringLiteral("GpxL.GeoJson");
inline const QString GpxNamePointGeoJsonWorkFile = QStringLiteral("GpxNP.GeoJson");
inline const QString MapPageWorkFile = QStringLiteral("MapOnGpxExif.html");
inline const QString NewNavigateWorkFile = QStringLiteral("NewNavigate.html");

// Deletes "*.GeoJson" and "*.Kml" (any letter case) in this run's work folder.
void DeleteMapWorkFiles();

// What outlives a run: a run's work folder goes with it, so the map window's page and its photo,
// track-point and track-line layers are kept for the next run in the user work folder's "Temp" under the
// same names (the last run to end leaves its texts there).
QString KeptMapFile(const QString &workFileName);
// Copies this run's page and three layer files to the kept ones; a work file that does not exist removes
// its kept copy. Returns the kept page's last-write time, invalid when there is none. False in *ok when a
// copy could not be written (the kept page is then removed, so that nothing half-kept is restored).
QDateTime KeepMapTextsForNextRun(bool *ok = nullptr);
// Copies the kept page and layers into this run's work folder; the page keeps its last-write time, so
// that a page older than the data is still built anew. False when there is no kept page.
bool RestoreKeptMapTexts();
