// kartolin-cli track --photos DIR [--correction [+|-]D:HH:MM:SS] [--photos DIR2 ...] --out TRACK.gpx
// Makes a GPX track from the photos that already have positions: one point per photo, in time order, named
// by its file. A --correction applies to the capture times of the --photos folder before it (photos with
// GPSDateTime keep that time).

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/GeotagPlan.h"

#include "base/Session.h"
#include "geotag/Correction.h"
#include "tracktools/TrackFromPhotos.h"
#include "tracktools/TrackTrim.h"

QString TrackUsage()
{
    return QStringLiteral(
        "usage: kartolin-cli track --photos DIR [--correction [+|-]D:HH:MM:SS] [--photos DIR2 ...] --out TRACK.gpx\n"
        "  Writes a GPX track of the photos that have GPS positions: each such photo is a point (latitude,\n"
        "  longitude, altitude when present), its time GPSDateTime when present, else the capture time in the\n"
        "  local time zone plus the --correction given after its folder; points in time order, named by file.\n");
}

int RunTrackCommand(const QStringList &args)
{
    QList<PhotoTrackFolder> folders;
    QString out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &name = args.at(i);
        QString value;
        const bool known = name == QLatin1String("--photos") || name == QLatin1String("--out")
                           || (name == QLatin1String("--correction") && !folders.isEmpty());
        if (!known) {
            PrintError(TrackUsage());
            return 2;
        }
        if (!TakeOptionValue(args, i, value))
            return 2;
        if (name == QLatin1String("--photos")) {
            folders.append({value, 0});
        } else if (name == QLatin1String("--out")) {
            out = value;
        } else {
            MergeOptions merge;
            const std::optional<qint64> seconds =
                ReadMergeOption(name, value, merge) ? CorrectionSeconds(merge) : std::nullopt;
            if (!seconds) {
                PrintErrorLine(QStringLiteral("invalid value for %1: %2").arg(name, value));
                return 2;
            }
            folders.last().correctionSeconds = *seconds;
        }
    }
    if (folders.isEmpty() || out.isEmpty()) {
        PrintError(TrackUsage());
        return 2;
    }

    StderrPrompt prompt;
    ScopedPrompt scoped(&prompt);
    QuietChildPrograms quiet;
    const PhotoTrackResult result = WriteTrackFromPhotos(folders, out);
    for (const QString &line : PhotoTrackSkippedLines(result))
        PrintErrorLine(line);
    if (!result.ok()) {
        PrintErrorLine(result.error);
        return 1;
    }
    PrintOut(SavedMessage(out) + QStringLiteral(" (%1)\n").arg(result.points));
    return 0;
}
