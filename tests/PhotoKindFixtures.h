#pragma once
// Photos of every kind made at test time, a few hundred bytes each: JPEG from the fixture bytes, TIFF and PNG
// by ffmpeg, MP4 and MOV videos by ffmpeg with a creation_time, DNG as a TIFF that ExifTool gives a DNGVersion, HEIC by heif-enc from the JPEG; then ExifTool
// sets the capture time. MakeKindPhoto is false when a tool is missing or failed.

#include "FixtureJpeg.h"
#include "GeoFixtures.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

namespace geofixtures {

inline bool RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Whether ffmpeg and heif-enc are there (tools/setup.sh installs them).
inline bool PhotoKindToolsPresent()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("heif-enc")).isEmpty();
}

// A photo of the kind its extension names (jpg, tif/tiff, png, dng, heic; mp4 and mov videos by ffmpeg)
// taken at `dateTimeOriginal` ("2018:07:11 10:00:30", Japan time).
inline bool MakeKindPhoto(const QString &path, const QString &dateTimeOriginal)
{
    const QString kind = QFileInfo(path).suffix().toLower();
    QTemporaryDir temp;
    bool made = false;
    if (kind == QLatin1String("jpg") || kind == QLatin1String("jpeg")) {
        made = WriteFixtureJpeg(path, FixtureJpeg::Blue16x16);
    } else if (kind == QLatin1String("tif") || kind == QLatin1String("tiff") || kind == QLatin1String("png")
               || kind == QLatin1String("dng")) {
        const QString image = temp.filePath(kind == QLatin1String("png") ? QStringLiteral("x.png") : QStringLiteral("x.tiff"));
        made = RunTool(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=blue:s=16x16",
                                                  "-frames:v", "1", image})
               && QFile::copy(image, path);
        if (made && kind == QLatin1String("dng"))
            made = RunExifTool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                QStringLiteral("-DNGVersion=1.4.0.0"), path})
                   == 0;
    } else if (kind == QLatin1String("mp4") || kind == QLatin1String("mov")) {
        // A video records its creation time in UTC (the QuickTime rule); `dateTimeOriginal` is Japan time.
        QDateTime local = QDateTime::fromString(dateTimeOriginal, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        local.setTimeZone(QTimeZone("Asia/Tokyo"));
        const QString utc = local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        return RunTool(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=blue:s=16x16:d=0.2",
                                                  "-c:v", "libx264", "-metadata", "creation_time=" + utc, path});
    } else if (kind == QLatin1String("heic")) {
        const QString jpeg = temp.filePath(QStringLiteral("x.jpg"));
        made = WriteFixtureJpeg(jpeg, FixtureJpeg::Blue16x16)
               && RunTool(QStringLiteral("heif-enc"), {"-q", "50", "-o", path, jpeg});
    }
    return made
           && RunExifTool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                           QStringLiteral("-DateTimeOriginal=") + dateTimeOriginal, path})
                  == 0;
}

} // namespace geofixtures
