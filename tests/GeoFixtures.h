#pragma once
// Fixtures of the photo import, analysis and command-line tests, made at test time: tiny JPEG files whose
// tags ExifTool sets, GPX tracks written from point lists, and direct rows of the Exif and Gpx tables.

#include "FixtureJpeg.h"
#include "db/KartolinDB.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

#include <cmath>
#include <optional>

namespace geofixtures {

// A photo to make: its name and the tags ExifTool writes (empty texts and unset values are left out).
struct Photo
{
    QString name;
    QString dateTimeOriginal; // "2018:07:11 10:43:35"
    std::optional<double> lat;      // signed decimal degrees
    std::optional<double> lon;
    std::optional<double> altitude; // signed metres
    QString gpsDateTime;            // UTC "2018:07:11 01:43:35"
};

// Runs ExifTool with the arguments; its exit code (or -1 when it did not run).
inline int RunExifTool(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.setProgram(QStringLiteral("exiftool"));
    p.setArguments(args);
    p.start();
    if (!p.waitForFinished(120000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline QStringList TagArguments(const Photo &photo)
{
    QStringList args;
    if (!photo.dateTimeOriginal.isEmpty())
        args << QStringLiteral("-DateTimeOriginal=") + photo.dateTimeOriginal;
    auto number = [](double v) { return QString::number(v, 'f', 9); };
    if (photo.lat) {
        args << QStringLiteral("-GPSLatitude=") + number(std::abs(*photo.lat))
             << QStringLiteral("-GPSLatitudeRef=") + (*photo.lat < 0 ? QStringLiteral("S") : QStringLiteral("N"));
    }
    if (photo.lon) {
        args << QStringLiteral("-GPSLongitude=") + number(std::abs(*photo.lon))
             << QStringLiteral("-GPSLongitudeRef=") + (*photo.lon < 0 ? QStringLiteral("W") : QStringLiteral("E"));
    }
    if (photo.altitude) {
        args << QStringLiteral("-GPSAltitude=") + number(std::abs(*photo.altitude))
             << QStringLiteral("-GPSAltitudeRef=")
                    + (*photo.altitude < 0 ? QStringLiteral("Below Sea Level") : QStringLiteral("Above Sea Level"));
    }
    if (!photo.gpsDateTime.isEmpty()) {
        args << QStringLiteral("-GPSDateStamp=") + photo.gpsDateTime.left(10)
             << QStringLiteral("-GPSTimeStamp=") + photo.gpsDateTime.mid(11);
    }
    return args;
}

// Writes an 8x8 JPEG for every photo into the folder (created when missing) and sets the tags with one
// ExifTool run (an argument file with one -execute per photo). False when something failed.
inline bool MakePhotos(const QString &folder, const QList<Photo> &photos)
{
    if (!QDir().mkpath(folder))
        return false;
    QByteArray argFile;
    for (const Photo &photo : photos) {
        const QString path = folder + QLatin1Char('/') + photo.name;
        if (!WriteFixtureJpeg(path, FixtureJpeg::DarkGreen8x8))
            return false;
        const QStringList tags = TagArguments(photo);
        if (tags.isEmpty())
            continue;
        argFile += "-overwrite_original\n-q\n" + tags.join(QLatin1Char('\n')).toUtf8() + '\n' + path.toUtf8()
                   + "\n-execute\n";
    }
    if (argFile.isEmpty())
        return true;
    QTemporaryFile args;
    if (!args.open())
        return false;
    args.write(argFile);
    args.flush();
    return RunExifTool({QStringLiteral("-@"), args.fileName()}) == 0;
}

// A track point of a GPX file: UTC time, position, elevation (none: no <ele> element).
struct TrackPoint
{
    QDateTime utc;
    double lat = 0.0;
    double lon = 0.0;
    std::optional<double> ele;
};

inline QString GpxText(const QList<TrackPoint> &points)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<gpx version=\"1.1\" creator=\"tests\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                                  "<trk><name>track</name><trkseg>\n");
    for (const TrackPoint &p : points) {
        text += QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\">")
                    .arg(QString::number(p.lat, 'f', 9), QString::number(p.lon, 'f', 9));
        if (p.ele)
            text += QStringLiteral("<ele>%1</ele>").arg(QString::number(*p.ele, 'f', 3));
        text += QStringLiteral("<time>%1</time></trkpt>\n").arg(p.utc.toUTC().toString(Qt::ISODate));
    }
    return text + QStringLiteral("</trkseg></trk></gpx>\n");
}

inline bool WriteGpx(const QString &path, const QList<TrackPoint> &points)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(GpxText(points).toUtf8()) > 0;
}

// A UTC date-time from "yyyy-MM-dd hh:mm:ss".
inline QDateTime Utc(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeSpec(Qt::UTC);
    return t;
}

// Direct rows, for tests that need no ExifTool: a photo (capture time text or null) and a track point whose
// JST is the given text (UTC nine hours earlier).
inline bool InsertPhotoRow(const TKartolinDB &db, const QString &fileName, const QVariant &dateTimeOriginal)
{
    return db.exec(QStringLiteral("INSERT INTO Exif (SourceFile, FileName, DateTimeOriginal) VALUES (?, ?, ?)"),
                   {QStringLiteral("/photos/") + fileName, fileName, dateTimeOriginal});
}

inline bool InsertTrackRow(const TKartolinDB &db, const QString &jst, double lat, double lon, double ele)
{
    const QDateTime local = Utc(jst);
    const QString utc = local.addSecs(-9 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return db.exec(QStringLiteral("INSERT INTO Gpx (UTC, JST, Lat, Lon, Ele, Name) VALUES (?, ?, ?, ?, ?, '')"),
                   {utc, jst, lat, lon, ele});
}

} // namespace geofixtures
