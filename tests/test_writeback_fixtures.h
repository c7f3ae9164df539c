#pragma once
// Photo and track fixtures made at test time for the write-back and GPS-removal tests: tiny JPEG files
// with a capture time (and optionally a position) written by the real ExifTool, a GPX track, and what
// ExifTool reads back from a photo.

#include "FixtureJpeg.h"
#include "base/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <optional>

// A folder name that no quoting mistake survives: blanks, both quote characters, a command substitution,
// a command separator and Japanese, with 表 (whose second Shift_JIS byte is a backslash).
inline const QString HostileFolderName = QStringLiteral("写真 表'単' \"二重\" $(touch injected); echo x");

// Runs ExifTool directly (not through a command file) and returns its standard output.
inline QByteArray RunExifTool(const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(ExifToolPath(), arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// A 16×16 JPEG photo taken at `taken` (camera time), optionally already carrying a position.
inline bool MakePhoto(const QString &path, const QDateTime &taken, std::optional<QPointF> latLon = std::nullopt)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !WriteFixtureJpeg(path, FixtureJpeg::Blue16x16))
        return false;
    QStringList args{QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                     QStringLiteral("-DateTimeOriginal=") + taken.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"))};
    if (latLon) {
        args << QStringLiteral("-GPSLatitude=%1").arg(std::abs(latLon->x()))
             << QStringLiteral("-GPSLatitudeRef=%1").arg(latLon->x() < 0 ? "S" : "N")
             << QStringLiteral("-GPSLongitude=%1").arg(std::abs(latLon->y()))
             << QStringLiteral("-GPSLongitudeRef=%1").arg(latLon->y() < 0 ? "W" : "E")
             << QStringLiteral("-GPSAltitude=12") << QStringLiteral("-GPSTimeStamp=01:02:03")
             << QStringLiteral("-GPSDateStamp=2018:07:01");
    }
    args << path;
    int exitCode = -1;
    RunExifTool(args, &exitCode);
    return exitCode == 0;
}

// What ExifTool reads from a photo (numbers as numbers).
struct PhotoTags
{
    std::optional<double> latitude, longitude, altitude;
    QString latitudeRef, longitudeRef, timeStamp, dateStamp, dateTimeOriginal;
    int gpsTagCount = 0; // tags of the GPS group
};

// Reads several photos with one ExifTool run, in the order given.
inline QList<PhotoTags> ReadPhotoTags(const QStringList &paths)
{
    const QByteArray json = RunExifTool(QStringList{QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-G1"),
                                                    QStringLiteral("-GPS:all"), QStringLiteral("-DateTimeOriginal"),
                                                    QStringLiteral("-Composite:GPSLatitude"),
                                                    QStringLiteral("-Composite:GPSLongitude"),
                                                    QStringLiteral("-Composite:GPSAltitude")}
                                        + paths);
    QHash<QString, QJsonObject> byFile;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        byFile.insert(v.toObject().value(QLatin1String("SourceFile")).toString(), v.toObject());

    QList<PhotoTags> all;
    for (const QString &path : paths) {
        const QJsonObject o = byFile.value(path);
        PhotoTags tags;
        auto number = [&](const char *key) -> std::optional<double> {
            const QJsonValue v = o.value(QLatin1String(key));
            return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
        };
        // The composite tags carry the signs that the reference tags give the stored magnitudes.
        tags.latitude = number("Composite:GPSLatitude");
        tags.longitude = number("Composite:GPSLongitude");
        tags.altitude = number("Composite:GPSAltitude");
        tags.latitudeRef = o.value(QLatin1String("GPS:GPSLatitudeRef")).toVariant().toString();
        tags.longitudeRef = o.value(QLatin1String("GPS:GPSLongitudeRef")).toVariant().toString();
        tags.timeStamp = o.value(QLatin1String("GPS:GPSTimeStamp")).toVariant().toString();
        tags.dateStamp = o.value(QLatin1String("GPS:GPSDateStamp")).toVariant().toString();
        tags.dateTimeOriginal = o.value(QLatin1String("ExifIFD:DateTimeOriginal")).toVariant().toString();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it.key().startsWith(QLatin1String("GPS:")))
                ++tags.gpsTagCount;
        all.append(tags);
    }
    return all;
}

inline PhotoTags ReadPhotoTags(const QString &path) { return ReadPhotoTags(QStringList{path}).first(); }

struct TrackPoint
{
    QDateTime utc;
    double lat, lon, ele;
};

inline bool WriteGpx(const QString &path, const QList<TrackPoint> &points)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                      "<trk><name>test</name><trkseg>\n";
    for (const TrackPoint &p : points)
        text += QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\"><ele>%3</ele><time>%4</time></trkpt>\n")
                    .arg(p.lat, 0, 'f', 6)
                    .arg(p.lon, 0, 'f', 6)
                    .arg(p.ele, 0, 'f', 1)
                    .arg(p.utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")))
                    .toUtf8();
    text += "</trkseg></trk>\n</gpx>\n";
    return file.write(text) == text.size();
}
