/*
 * Writes cached elevations out in two ways. For photos, AltitudeCsv builds a CSV from the ExifQ
 * rows and ElevationCache; WriteAltitudesToPhotos saves it as a work file of this process, runs
 * ExifTool with AltitudeImportArguments and deletes the file. For tracks, WriteElevationGpxFile
 * reads the GPX text and takes the Gpx table's first and last UTC and the cached elevations by key
 * text. It hands them to RewriteGpxElevations and writes the result whole with a byte-order mark.
 */
#include "elevation/ElevationWrite.h"

#include "base/CheckedWrite.h"
#include "base/KartolinFunc.h"
#include "base/Paths.h"
#include "db/Formats.h"
#include "db/KartolinDB.h"
#include "geotag/GridModels.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString quoted(const QString &text)
{
    QString q = text;
    // Standard CSV quoting: for example, a"b becomes "a""b".
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

QString AltitudeCsvLine(const QString &file, const QString &elevation)
{
    // The reference follows the text's sign. For example, ("/p/a.jpg", "-3.2") gives
    // "/p/a.jpg",1,-3.2, and an empty elevation gives reference 0 with an empty value.
    const QString reference = elevation.startsWith(QLatin1Char('-')) ? QStringLiteral("1") : QStringLiteral("0");
    return quoted(file) + QLatin1Char(',') + reference + QLatin1Char(',') + elevation;
}

QByteArray AltitudeCsv(const TKartolinDB &db, const QString &photoFolder)
{
    // The elevations are loaded once, before the row loop, and then found by each row's raw
    // coordinate values.
    const ElevationCache elevations = ElevationCache::load(db);
    // cleanPath removes a trailing slash and doubled separators, so folder + '/' + name forms one
    // path; for example, "/p/photos/" becomes "/p/photos".
    const QString folder = QDir::cleanPath(photoFolder);
    QString text = AltitudeCsvHeader + CrLf;
    QSqlQuery q = db.query(TKartolinDB::datasetSql(Dataset::ExifQ));
    if (q.exec()) {
        const QSqlRecord record = q.record();
        const int name = record.indexOf(QStringLiteral("FileName"));
        const int lat = record.indexOf(QStringLiteral("GPSLatitude"));
        const int lon = record.indexOf(QStringLiteral("GPSLongitude"));
        while (q.next()) {
            const QVariant la = q.value(lat);
            const QVariant lo = q.value(lon);
            const bool hasPosition = !la.isNull() && !lo.isNull() && !la.toString().isEmpty()
                                     && !lo.toString().isEmpty();
            // A photo without a position has no ground elevation: ExifTool is given nothing for it, so
            // that its altitude tags stay as they are.
            if (!hasPosition)
                continue;
            const QString elevation = elevations.find(la, lo).toString();
            text += AltitudeCsvLine(folder + QLatin1Char('/') + q.value(name).toString(), elevation) + CrLf;
        }
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QStringList AltitudeImportArguments(const QString &csvFile, const QString &photoFolder, bool keepBackup)
{
    // -charset filename=utf8 makes ExifTool read the CSV's file names as UTF-8.
    QStringList arguments{QStringLiteral("-n"), QStringLiteral("-csv=") + csvFile, QStringLiteral("-charset"),
                          QStringLiteral("filename=utf8")};
    // Without -overwrite_original, ExifTool keeps each photo's original as a backup copy.
    if (!keepBackup)
        arguments.append(QStringLiteral("-overwrite_original"));
    arguments.append(ExifToolPathArgument(QDir::cleanPath(photoFolder)));
    return arguments;
}

AltitudeWriteResult WriteAltitudesToPhotos(const TKartolinDB &db, const QString &photoFolder, bool keepBackup,
                                           const QString &overlayMessage, std::optional<QPoint> overlayCentre)
{
    AltitudeWriteResult result;
    // Work files of this process only, so that two windows never share them.
    const QString tag = QString::number(QCoreApplication::applicationPid());
    result.csvFile = UserWorkFile(QStringLiteral("Temp/GsiGoAboveSeaLevel_%1.CSV").arg(tag));
    QString why;
    if (!WriteWholeFile(result.csvFile, AltitudeCsv(db, photoFolder), &why)) {
        result.error = CannotWriteFileMessage(result.csvFile, why);
        return result;
    }
    result.run = RunExifTool(ExifToolCommand(AltitudeImportArguments(result.csvFile, photoFolder, keepBackup)),
                             QStringLiteral("GsiGoAboveSeaLevelToExif_%1.sh").arg(tag), overlayMessage,
                             overlayCentre);
    // The CSV is removed whether or not ExifTool started. Only a run that did not start copies its
    // error into result.error; a run that started is judged through run.ok().
    QFile::remove(result.csvFile);
    if (!result.run.started)
        result.error = result.run.error;
    return result;
}

// ---- The GPX file -------------------------------------------------------------------------------------

QString ElevationGpxFileName(const QString &gpxFile)
{
    const QFileInfo info(gpxFile);
    return info.dir().filePath(QStringLiteral("地理院標高_") + info.fileName());
}

GpxElevationFileResult WriteElevationGpxFile(const TKartolinDB &db, const QString &gpxFile, const QString &newFile,
                                             const std::function<void(int done, int total)> &progress)
{
    GpxElevationFileResult result;
    // Writing over the source file is refused before anything is read.
    if (IsSameFile(newFile, gpxFile)) {
        result.error = QStringLiteral("元のGpxファイルには上書きできません: ") + gpxFile;
        return result;
    }
    QFile in(gpxFile);
    if (!in.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("ファイルを読めません: ") + gpxFile;
        return result;
    }
    QString text = QString::fromUtf8(in.readAll());
    in.close();
    // A leading U+FEFF is dropped here, and the output gets one mark of its own when it is
    // written.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    QString firstTime;
    QString lastTime;
    {
        // If the table is empty or a value does not parse, the text stays empty, and that side of
        // the track is not trimmed.
        QSqlQuery q = db.query(QStringLiteral("SELECT min(UTC), max(UTC) FROM Gpx"));
        if (q.exec() && q.next()) {
            const QDateTime first = TKartolinDB::ParseDateTime(q.value(0));
            const QDateTime last = TKartolinDB::ParseDateTime(q.value(1));
            if (first.isValid())
                firstTime = IsoUtcText(first);
            if (last.isValid())
                lastTime = IsoUtcText(last);
        }
    }
    // The cached elevations by their key texts, read once: the first row of a point counts.
    QHash<QString, QString> elevations;
    {
        QSqlQuery q = db.query(QStringLiteral("SELECT Lat, Lon, Elevation FROM RevGeoMetriHistory "
                                              "WHERE Service = 'GsiGo_Elevation' ORDER BY Lat, Lon"));
        if (q.exec()) {
            while (q.next()) {
                // Keys join lat and lon with ';', the same form the lookup below builds.
                const QString key = q.value(0).toString() + QLatin1Char(';') + q.value(1).toString();
                if (!elevations.contains(key))
                    elevations.insert(key, q.value(2).toString());
            }
        }
    }
    const GpxRewrite rewrite = RewriteGpxElevations(text, firstTime, lastTime, [&](QStringView lat, QStringView lon) {
        // Attribute texts are brought into key form, so "35.681200" finds the row stored as
        // "35.6812". A text that is not a number gives an empty key and therefore no elevation.
        const QString latKey = CoordinateKeyOfText(lat);
        const QString lonKey = CoordinateKeyOfText(lon);
        if (latKey.isEmpty() || lonKey.isEmpty())
            return QString();
        return elevations.value(latKey + QLatin1Char(';') + lonKey);
    });
    // A text that cannot be scanned as GPX writes nothing; the message names the file and, on a
    // second line, the scanner's reason.
    if (!rewrite.error.isEmpty()) {
        result.error = QStringLiteral("ファイルを読めません: ") + gpxFile + QStringLiteral("\r\n") + rewrite.error;
        return result;
    }
    // Progress is reported once, as complete, after the whole rewrite.
    if (progress)
        progress(rewrite.points, rewrite.points);

    QString why;
    // The new file is written only after the rewrite has fully succeeded.
    if (!WriteWholeFile(newFile, QByteArrayLiteral("\xEF\xBB\xBF") + rewrite.text.toUtf8(), &why)) {
        result.error = CannotWriteFileMessage(newFile, why);
        return result;
    }
    result.ok = true;
    result.points = rewrite.points;
    result.replaced = rewrite.replaced;
    return result;
}
