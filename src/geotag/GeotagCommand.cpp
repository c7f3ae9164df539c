#include "geotag/GeotagCommand.h"

#include "geotag/Correction.h"
#include "photoimport/ExifTool.h"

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
