#include "geotag/GeotagCommand.h"

#include "geotag/Correction.h"
#include "photoimport/ExifTool.h"
#include "photoimport/PhotoKinds.h"

#include <QFileInfo>

std::optional<QStringList> GeotagArguments(const QString &gpxFile, const MergeOptions &merge, const QString &target)
{
    const std::optional<qint64> correction = CorrectionSeconds(merge);
    if (!correction)
        return std::nullopt;

    QStringList args;
    args << QStringLiteral("-geotag=") + gpxFile;
    if (*correction != 0)
        args << QStringLiteral("-geosync=%1").arg(*correction);
    args << QStringLiteral("-api") << QStringLiteral("GeoMaxExtSecs=%1").arg(merge.timeRange);
    args << QStringLiteral("-api") << QStringLiteral("GeoMaxIntSecs=%1").arg(merge.completionInterval);
    if (!merge.keepBackup)
        args << QStringLiteral("-overwrite_original");
    // Only the hours, minutes and seconds go into the photos' own times; the days stay in the correction.
    // A zero shift changes nothing in the photos and costs ExifTool time, so it is left out.
    if (CorrectionSeconds(0, QStringLiteral("0"), merge.correctionTime).value_or(0) != 0) {
        const QString sign = merge.correctionSignIndex == 1 ? QStringLiteral("-") : QStringLiteral("+");
        QString time = merge.correctionTime;
        time.replace(QLatin1Char('/'), QLatin1Char(':'));
        args << QStringLiteral("-alldates") + sign + QLatin1Char('=') + time;
    }
    args << ExifToolPathArgument(target);
    return args;
}

std::optional<CommandLine> GeotagCommandLine(const QString &gpxFile, const MergeOptions &merge, const QString &target)
{
    const std::optional<QStringList> args = GeotagArguments(gpxFile, merge, target);
    if (!args)
        return std::nullopt;
    return ExifToolCommand(*args);
}

TrackWriteTargets SortTrackWriteTargets(const QString &target, const QStringList &photos, const MergeOptions &merge,
                                        const QSet<QString> &writable)
{
    TrackWriteTargets targets;
    QSet<QString> skipped;
    QSet<QString> sidecars;
    bool anyInPlace = false;
    for (const QString &photo : photos) {
        if (IsQuickTimeVideo(photo)) {
            if (!merge.writeSidecar && WritableInPlace(photo, writable)) {
                targets.videos << photo;
                skipped.insert(QFileInfo(photo).suffix());
            }
            continue;
        }
        const bool inPlace = !merge.writeSidecar && WritableInPlace(photo, writable);
        if (inPlace)
            anyInPlace = true;
        else if (!merge.writeSidecar)
            skipped.insert(QFileInfo(photo).suffix());
        const QString sidecar = SidecarPathOf(photo);
        const bool hasSidecar = QFileInfo::exists(sidecar);
        if ((inPlace && !hasSidecar) || sidecars.contains(sidecar))
            continue;
        sidecars.insert(sidecar);
        targets.sidecarPhotos << photo;
        if (!hasSidecar)
            targets.sidecarsToCreate << photo;
    }
    if (anyInPlace) {
        targets.inPlace = target;
        targets.skippedExtensions = QStringList(skipped.cbegin(), skipped.cend());
        targets.skippedExtensions.sort();
    }
    return targets;
}

std::optional<QStringList> TrackWriteArguments(const QString &gpxFile, const MergeOptions &merge,
                                               const TrackWriteTargets &targets)
{
    // GeotagArguments with the target left off: the options every part of the write shares.
    std::optional<QStringList> options = GeotagArguments(gpxFile, merge, QString());
    if (!options)
        return std::nullopt;
    options->removeLast();

    QStringList args;
    auto part = [&args](const QStringList &words) {
        if (!args.isEmpty())
            args << QStringLiteral("-execute");
        args << words;
    };
    if (!targets.inPlace.isEmpty()) {
        QStringList words = *options;
        for (const QString &extension : targets.skippedExtensions)
            words << QStringLiteral("--ext") << extension;
        part(words << ExifToolPathArgument(targets.inPlace));
    }
    if (!targets.sidecarsToCreate.isEmpty()) {
        // Without tags to set, -o to an XMP file copies the photo's metadata into it, as ExifTool makes sidecars.
        QStringList words{QStringLiteral("-o"), QStringLiteral("%d%f.xmp")};
        for (const QString &photo : targets.sidecarsToCreate)
            words << ExifToolPathArgument(photo);
        part(words);
    }
    if (!targets.sidecarPhotos.isEmpty()) {
        // The sidecar stands in for its photo: its capture time is matched and it receives the position.
        QStringList words = *options;
        words << QStringLiteral("-srcfile") << QStringLiteral("%d%f.xmp");
        for (const QString &photo : targets.sidecarPhotos)
            words << ExifToolPathArgument(photo);
        part(words);
    }
    if (!targets.videos.isEmpty()) {
        QStringList words = *options;
        words << QStringLiteral("-api") << QStringLiteral("QuickTimeUTC") << QStringLiteral("-Geotime<CreateDate");
        for (const QString &video : targets.videos)
            words << ExifToolPathArgument(video);
        part(words);
        // The position just written, with its altitude, where players and galleries look for it. The copy
        // changes the written file only: the backup of the first step stays the original.
        const QString coordinates = QStringLiteral("<${GPSLatitude#}, ${GPSLongitude#}, ${GPSAltitude#}");
        words = QStringList{QStringLiteral("-overwrite_original"), QStringLiteral("-Keys:GPSCoordinates") + coordinates,
                            QStringLiteral("-UserData:GPSCoordinates") + coordinates};
        for (const QString &video : targets.videos)
            words << ExifToolPathArgument(video);
        part(words);
    }
    if (args.isEmpty())
        return std::nullopt;
    return args;
}
