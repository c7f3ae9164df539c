#include "gpximport/GpxFilePick.h"

#include "gpximport/TrackConvert.h"

#include <QDir>
#include <QFileInfo>

QStringList GpxFilesInFolder(const QString &folder)
{
    QStringList files;
    // QDir name filters ignore letter case unless QDir::CaseSensitive is given: "x.GPX" and "x.Gpx" count.
    // Track files of the other formats count too, except CSV: a photo folder's CSV files are tables (the
    // program's own exports among them) far more often than a track, which the file dialog still opens.
    QStringList patterns;
    for (const QString &extension : TrackFileExtensions())
        if (extension != QLatin1String("csv"))
            patterns.append(QStringLiteral("*.") + extension);
    const QFileInfoList entries = QDir(folder).entryInfoList(patterns, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &fi : entries)
        files.append(fi.absoluteFilePath());
    return files;
}

GpxPick PickGpxFile(const QStringList &gpxFiles)
{
    constexpr int TooManyFrom = 100;
    GpxPick pick;
    pick.candidates = int(gpxFiles.size());
    if (gpxFiles.isEmpty())
        pick.kind = GpxPickKind::None;
    else if (gpxFiles.size() == 1) {
        pick.kind = GpxPickKind::One;
        pick.file = gpxFiles.first();
    } else if (gpxFiles.size() < TooManyFrom)
        pick.kind = GpxPickKind::Choose;
    else
        pick.kind = GpxPickKind::TooMany;
    return pick;
}

bool HasGpxExtension(const QString &path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("gpx");
}
