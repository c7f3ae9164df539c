/*
 * Turns the photos of one or more folders into a GPX track. CollectPhotoTrackPoints walks the
 * folders in list order, lists each through the photo import's listing, keeps every photo that has
 * a position and a usable time as a point, and counts the ones it skips; then all points are
 * sorted by time. PhotoTrackGpxText renders the points as GPX 1.1 text. WriteTrackFromPhotos joins
 * the two, names the track after the first folder and writes the file through the checked
 * whole-file write. PhotoTrackSummary and PhotoTrackSkippedLines turn the result's counts into the
 * user's message lines.
 */
#include "tracktools/TrackFromPhotos.h"

#include "base/CheckedWrite.h"
#include "photoimport/PhotoImport.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

// A stored date-time text "yyyy-MM-dd hh:mm:ss" read in the given zone; invalid for null or other text.
QDateTime storedDateTime(const QVariant &value, Qt::TimeSpec timeSpec)
{
    // A null tag gives an invalid date-time, so the caller falls through to the next source of
    // time.
    if (value.isNull())
        return {};
    QDateTime t = QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // setTimeSpec keeps the clock reading and only changes the zone it is read in: a stored
    // 10:00:00 stays 10:00:00 in that zone.
    if (t.isValid())
        t.setTimeSpec(timeSpec);
    return t;
}

} // namespace

PhotoTrackPoints CollectPhotoTrackPoints(const QList<PhotoTrackFolder> &folders, const QString &message)
{
    PhotoTrackPoints result;
    // The first folder that is missing or cannot be listed ends the collection with its error; the
    // points and counts of earlier folders stay in the result, unsorted.
    for (const PhotoTrackFolder &source : folders) {
        if (!QFileInfo(source.folder).isDir()) {
            result.error = PhotoFolderMissingMessage.arg(source.folder);
            return result;
        }
        PhotoListing listing = ListFolderPhotos(source.folder, message);
        if (!listing.ok()) {
            result.error = listing.error;
            return result;
        }
        // Within a folder the files go by name, so that photos of the same second keep a fixed order.
        std::stable_sort(listing.photos.begin(), listing.photos.end(),
                         [](const ListedPhoto &a, const ListedPhoto &b) { return a.fileName < b.fileName; });
        for (const ListedPhoto &photo : listing.photos) {
            // A photo missing either coordinate counts as without position, even when it has a
            // time.
            if (photo.latitude.isNull() || photo.longitude.isNull()) {
                ++result.withoutPosition;
                continue;
            }
            // GPSDateTime is already UTC and takes no correction. Only the capture time gets the
            // folder's correction, before conversion: with a correction of 60, a local 10:00:00
            // becomes 10:01:00 local, then UTC.
            QDateTime utc = storedDateTime(photo.gpsDateTime, Qt::UTC);
            if (!utc.isValid()) {
                const QDateTime local = storedDateTime(photo.dateTimeOriginal, Qt::LocalTime);
                if (local.isValid())
                    utc = local.addSecs(source.correctionSeconds).toUTC();
            }
            if (!utc.isValid()) {
                ++result.withoutTime;
                continue;
            }
            PhotoTrackPoint point;
            point.utc = utc;
            point.lat = photo.latitude.toDouble();
            point.lon = photo.longitude.toDouble();
            if (!photo.altitude.isNull())
                point.ele = photo.altitude.toDouble();
            point.name = photo.fileName;
            result.points.append(point);
        }
    }
    // A stable sort over all folders: points of equal time keep folder order, then the file-name
    // order from the per-folder sort.
    std::stable_sort(result.points.begin(), result.points.end(),
                     [](const PhotoTrackPoint &a, const PhotoTrackPoint &b) { return a.utc < b.utc; });
    return result;
}

QByteArray PhotoTrackGpxText(const QList<PhotoTrackPoint> &points, const QString &trackName)
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("gpx"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("creator"), QStringLiteral("Kartolin"));
    xml.writeStartElement(QStringLiteral("trk"));
    xml.writeTextElement(QStringLiteral("name"), trackName);
    xml.writeStartElement(QStringLiteral("trkseg"));
    for (const PhotoTrackPoint &p : points) {
        xml.writeStartElement(QStringLiteral("trkpt"));
        // Fixed notation, nine decimals for coordinates and three for elevation, so no exponent
        // form is written.
        xml.writeAttribute(QStringLiteral("lat"), QString::number(p.lat, 'f', 9));
        xml.writeAttribute(QStringLiteral("lon"), QString::number(p.lon, 'f', 9));
        if (p.ele)
            xml.writeTextElement(QStringLiteral("ele"), QString::number(*p.ele, 'f', 3));
        // Converted to UTC again before formatting, so the trailing Z holds whatever spec the
        // point's time carries.
        xml.writeTextElement(QStringLiteral("time"), p.utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        xml.writeTextElement(QStringLiteral("name"), p.name);
        xml.writeEndElement();
    }
    // Closes the still-open trkseg, trk and gpx elements.
    xml.writeEndDocument();
    return text;
}

PhotoTrackResult WriteTrackFromPhotos(const QList<PhotoTrackFolder> &folders, const QString &gpxFile,
                                      const QString &message)
{
    PhotoTrackResult result;
    const PhotoTrackPoints collected = CollectPhotoTrackPoints(folders, message);
    result.withoutPosition = collected.withoutPosition;
    result.withoutTime = collected.withoutTime;
    if (!collected.ok()) {
        result.error = collected.error;
        return result;
    }
    // An empty folder list also arrives here and is reported as no photo with a position.
    if (collected.points.isEmpty()) {
        result.error = NoPhotoPositionsMessage;
        return result;
    }
    // The track is named after the first folder's own name, whatever folders follow it.
    const QString trackName = folders.isEmpty() ? QString() : QDir(folders.first().folder).dirName();
    QString error;
    if (!WriteWholeFile(gpxFile, PhotoTrackGpxText(collected.points, trackName), &error)) {
        result.error = CannotWriteFileMessage(gpxFile, error);
        return result;
    }
    // Set only after a successful write, so every failed result reports 0 points while keeping the
    // skip counts.
    result.points = int(collected.points.size());
    return result;
}

QStringList PhotoTrackSkippedLines(const PhotoTrackResult &result)
{
    QStringList lines;
    // A line only for a non-zero count, so the list can be empty.
    if (result.withoutPosition > 0)
        lines << QStringLiteral("位置情報のないファイル%1件は除きました").arg(result.withoutPosition);
    if (result.withoutTime > 0)
        lines << QStringLiteral("撮影日時のない写真%1枚は除きました").arg(result.withoutTime);
    return lines;
}

QString PhotoTrackSummary(const PhotoTrackResult &result, const QString &gpxFile)
{
    // The first line is always present; skipped lines follow, joined by CR LF.
    QStringList lines{QStringLiteral("写真%1枚の位置からトラックを作成しました: %2").arg(result.points).arg(gpxFile)};
    lines << PhotoTrackSkippedLines(result);
    return lines.join(QStringLiteral("\r\n"));
}
