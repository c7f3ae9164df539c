/*
 * Gathers photo positions and track points into MapData, picks the map centre, builds the four
 * GeoJSON layers and the HTML page, converts the layers to KML, and moves the page and layer texts
 * between this run's work folder and a kept copy. LoadMapData's result feeds BuildMap, which calls
 * PageMapCenter and BuildMapPage. ConvertLayersToKml takes the layers that BuildMap produced.
 * KeepMapTextsForNextRun and RestoreKeptMapTexts share one list of kept files and copy through
 * CopyMapText, so both directions read and write UTF-8 with a byte-order mark.
 */
#include "mapexport/MapExport.h"

#include "base/CheckedWrite.h"
#include "base/Paths.h"
#include "db/GridModel.h"
#include "db/KartolinDB.h"
#include "geotag/GridModels.h"
#include "mapexport/FileToKmlFunc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <cmath>
#include <limits>

namespace {

std::optional<double> Number(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// A coarse range check only: latitude within ±90 and longitude within ±360. A longitude of 200
// passes, while a latitude of 91 fails.
bool Plausible(double lat, double lon) { return std::abs(lat) <= 90.0 && std::abs(lon) <= 360.0; }

} // namespace

MapData LoadMapData(const TKartolinDB &db, const ExifInqModel &photos, int selectedRow, const QString &gpxFileName)
{
    MapData data;
    data.gpxFileName = gpxFileName;
    // Counts every row, positioned or not; BuildMap uses this to tell an empty view from one whose
    // photos have no positions.
    data.photoRows = photos.rowCount();
    data.photos.reserve(data.photoRows);
    for (int row = 0; row < data.photoRows; ++row) {
        // Own GPS is counted from the raw EXIF columns, apart from the position used for plotting.
        // A photo placed only through CurrentPhotoPosition gets a marker but does not raise
        // photosWithOwnGps.
        const auto own = std::pair{Number(photos.rawValue(row, ExifInqModel::GPSLatitude)),
                                   Number(photos.rawValue(row, ExifInqModel::GPSLongitude))};
        if (own.first && own.second)
            ++data.photosWithOwnGps;
        // Rows with no position, with a part that does not parse or is not finite, or outside
        // Plausible get no marker.
        const auto position = CurrentPhotoPosition(photos, row);
        if (!position)
            continue;
        bool okLat = false, okLon = false;
        const double lat = position->first.toDouble(&okLat);
        const double lon = position->second.toDouble(&okLon);
        if (!okLat || !okLon || !std::isfinite(lat) || !std::isfinite(lon) || !Plausible(lat, lon))
            continue;
        data.photos.append(MapPhoto{photos.rawValue(row, ExifInqModel::FileName).toString(), lat, lon});
        // Set only when the selected row passed every check above. A selected photo without a
        // usable position leaves it empty, and PageMapCenter then falls back to the track.
        if (row == selectedRow)
            data.selectedPhoto = std::pair{lat, lon};
    }
    // UTC order makes the line layer follow the track in time. If exec fails, the track stays
    // empty and no error is reported.
    QSqlQuery q = db.query(QStringLiteral("SELECT Lat, Lon, Name, JST FROM Gpx ORDER BY UTC"));
    q.setForwardOnly(true);
    if (q.exec()) {
        while (q.next()) {
            const auto lat = Number(q.value(0));
            const auto lon = Number(q.value(1));
            // Bad points are skipped one by one; the name and JST columns are kept as text without
            // checks.
            if (!lat || !lon || !Plausible(*lat, *lon))
                continue;
            data.track.append(MapTrackPoint{*lat, *lon, q.value(2).toString(), q.value(3).toString()});
        }
    }
    return data;
}

// Example: track latitudes 35.0 and 36.0 with longitudes 138.0 and 139.0 give the centre 35.5,
// 138.5. A track of one point is not used, so MapCentre's defaults stay.
MapCentre PageMapCenter(const MapData &data)
{
    MapCentre centre;
    if (data.selectedPhoto) {
        centre.lat = data.selectedPhoto->first;
        centre.lon = data.selectedPhoto->second;
        return centre;
    }
    if (data.track.size() >= 2) {
        // Minimums start at the largest double and maximums at its negative, so the first point
        // sets all four.
        double minLat = std::numeric_limits<double>::max(), maxLat = -minLat, minLon = minLat, maxLon = -minLat;
        for (const MapTrackPoint &p : data.track) {
            minLat = std::min(minLat, p.lat);
            maxLat = std::max(maxLat, p.lat);
            minLon = std::min(minLon, p.lon);
            maxLon = std::max(maxLon, p.lon);
        }
        centre.lat = (maxLat + minLat) / 2;
        centre.lon = (maxLon + minLon) / 2;
    }
    return centre;
}

// Each non-blank layer is converted with the same scale, line width and colour. A blank layer
// leaves its KML empty and adds no error. On failure, whatever KML GeoJsonToKml returned is still
// stored, and the caption and reason are added to errors.
MapKml ConvertLayersToKml(const MapLayers &layers, const MarkerStyle &style, const MapServiceUrls &urls)
{
    MapKml kml;
    const QString scale = KmlScaleText(style.exifIconSize);
    const QString width = QString::number(style.lineSize);
    const QString colour = KmlColor(style.lineColor);
    const QString pointIcon = urls.iconUrl(MarkerIconFile(style.gpxIconIndex, false));
    // Each step binds a source layer to its output field by reference, so assigning step.kml
    // writes straight into kml even through a const Step. The track-point and track-line steps
    // share the GPX point icon.
    struct Step
    {
        const QString &geoJson;
        QString icon;
        QString &kml;
        const char16_t *caption;
    };
    const Step steps[4] = {
        {layers.exif, urls.iconUrl(MarkerIconFile(style.exifIconIndex, false)), kml.exif, u"ExifPpoint.kml"},
        {layers.gpxP, pointIcon, kml.gpxP, u"GpxPoint.kml"},
        {layers.gpxL, pointIcon, kml.gpxL, u"GoxLine.kml"},
        {layers.gpxNP, urls.iconUrl(MarkerIconFile(style.gpxNamePIconIndex, true)), kml.gpxNP, u"GpxNamePoint.kml"},
    };
    for (const Step &step : steps) {
        if (step.geoJson.trimmed().isEmpty())
            continue;
        const KmlResult result = GeoJsonToKml(step.geoJson, step.icon, scale, width, colour);
        step.kml = result.kml;
        if (!result.error.isEmpty())
            kml.errors << QString::fromUtf16(step.caption) + QStringLiteral("：") + result.error;
    }
    return kml;
}

MapBuild BuildMap(const MapData &data, const MarkerStyle &style, const MapServiceUrls &urls,
                  const MapTemplates &templates, const QString &leafletFolderUrl)
{
    MapBuild build;
    // Checked in this order. Example: no rows and no track gives NoData; three rows, none with own
    // GPS, and no track give NoPositions.
    if (data.photoRows == 0 && data.track.isEmpty()) {
        build.stop = MapBuildStop::NoData;
        return build;
    }
    if (data.photosWithOwnGps == 0 && data.track.isEmpty()) {
        // Photos with only planned positions still need a track, which is missing here.
        build.stop = MapBuildStop::NoPositions;
        return build;
    }
    // The photo layer is always built, even from no photos. The track layers need two points, the
    // same rule PageMapCenter uses for its bounding box.
    build.layers.exif = BuildExifGeoJson(data.photos, style, urls);
    if (data.track.size() >= 2) {
        build.layers.gpxP = BuildGpxPointGeoJson(data.track, style, urls);
        build.layers.gpxL = BuildGpxLineGeoJson(data.track, data.gpxFileName, style);
        build.layers.gpxNP = BuildGpxNamePointGeoJson(data.track, data.gpxFileName, style, urls);
    }
    build.page = BuildMapPage(templates, build.layers, PageMapCenter(data), urls, leafletFolderUrl);
    return build;
}

bool WriteBomTextFile(const QString &path, const QString &text, QString *error)
{
    // Creates the parent folder first. Its result is not checked, so a folder that cannot be made
    // shows up only as WriteWholeFile failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return WriteWholeFile(path, QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8(), error);
}

std::optional<QString> ReadBomTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // A file without the mark is read as plain UTF-8. An empty file gives an empty string, and a
    // file that cannot be opened gives none.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

void DeleteMapWorkFiles()
{
    // The work folder is the one that holds the page work file. Only the layer files match the
    // filters, so the HTML page stays.
    QDir temp(QFileInfo(RunWorkFile(MapPageWorkFile)).absolutePath());
    const QStringList files = temp.entryList({QStringLiteral("*.GeoJson"), QStringLiteral("*.Kml")}, QDir::Files);
    for (const QString &f : files)
        temp.remove(f);
}

namespace {

// The kept files, the page first.
QStringList KeptMapFiles()
{
    // The named-point layer is not in this list, so it is neither kept nor restored.
    return {MapPageWorkFile, ExifGeoJsonWorkFile, GpxPointGeoJsonWorkFile, GpxLineGeoJsonWorkFile};
}

// Copies one text file (UTF-8 with byte-order mark) whole; a missing source removes the target.
bool CopyMapText(const QString &from, const QString &to)
{
    // Success after removing the target, so a layer absent in this run leaves no stale copy from
    // an earlier run.
    if (!QFileInfo::exists(from)) {
        QFile::remove(to);
        return true;
    }
    const std::optional<QString> text = ReadBomTextFile(from);
    // False when the source cannot be read or the target cannot be written.
    return text && WriteBomTextFile(to, *text);
}

} // namespace

QString KeptMapFile(const QString &workFileName) { return UserWorkFile(QStringLiteral("Temp/") + workFileName); }

QDateTime KeepMapTextsForNextRun(bool *ok)
{
    bool copied = true;
    for (const QString &name : KeptMapFiles())
        copied = CopyMapText(RunWorkFile(name), KeptMapFile(name)) && copied;
    if (!copied)
        QFile::remove(KeptMapFile(MapPageWorkFile));
    if (ok)
        *ok = copied;
    const QFileInfo page(KeptMapFile(MapPageWorkFile));
    // If this run had no page, CopyMapText removed the kept one, and the time returned is invalid.
    return page.exists() ? page.lastModified() : QDateTime();
}

bool RestoreKeptMapTexts()
{
    const QFileInfo kept(KeptMapFile(MapPageWorkFile));
    if (!kept.exists())
        return false;
    // Taken before copying because writing the run's page gives it the current time; that time is
    // then set back to this one.
    const QDateTime keptTime = kept.lastModified();
    for (const QString &name : KeptMapFiles()) {
        // Stops at the first failure, leaving the files copied before it in place.
        if (!CopyMapText(KeptMapFile(name), RunWorkFile(name)))
            return false;
    }
    QFile page(RunWorkFile(MapPageWorkFile));
    // Opening for writing is needed to set the time. If it fails, the page keeps its fresh write
    // time and true is still returned.
    if (page.open(QIODevice::ReadWrite))
        page.setFileTime(keptTime, QFileDevice::FileModificationTime);
    return true;
}
