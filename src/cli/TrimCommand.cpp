// kartolin-cli trim --gpx IN [--from TIME] [--to TIME] --out OUT
// Loads the track, keeps the points from --from to --to (both included; an end not given is open) and
// writes them as the window's "新しい名前でGPXファイルを作成" does: the loaded file's own text without the
// other points.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/TrackCliSupport.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "tracktools/TrackTrim.h"

namespace {

const QString Usage = QStringLiteral("usage: kartolin-cli trim --gpx IN [--from TIME] [--to TIME] --out OUT");

} // namespace

int RunTrimCommand(const QStringList &args)
{
    QString gpx, from, to, out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        QString *target = a == QLatin1String("--gpx")    ? &gpx
                          : a == QLatin1String("--from") ? &from
                          : a == QLatin1String("--to")   ? &to
                          : a == QLatin1String("--out")  ? &out
                                                         : nullptr;
        if (!target) {
            PrintErrorLine(Usage);
            return 2;
        }
        if (!TakeOptionValue(args, i, *target))
            return 2;
    }
    const QDateTime fromUtc = from.isEmpty() ? QDateTime() : ParseCliTime(from);
    const QDateTime toUtc = to.isEmpty() ? QDateTime() : ParseCliTime(to);
    if (gpx.isEmpty() || out.isEmpty() || (from.isEmpty() && to.isEmpty()) || (!from.isEmpty() && !fromUtc.isValid())
        || (!to.isEmpty() && !toUtc.isValid())) {
        PrintErrorLine(Usage);
        return 2;
    }

    StderrPrompt prompt;
    ScopedPrompt scoped(&prompt);
    TKartolinDB db;
    if (!StartCliDatabase(db) || !LoadTrackForCli(db, gpx))
        return 1;
    QString error;
    if (TrimTrackToRange(db, fromUtc, toUtc, &error) < 0) {
        PrintErrorLine(error);
        return 1;
    }
    const SaveGpxResult saved = SaveTrimmedGpx(db, TrackTextForCli(QStringLiteral("trim")), out);
    if (!saved.ok()) {
        PrintErrorLine(saved.error);
        return 1;
    }
    PrintOut(SavedMessage(out) + QStringLiteral(" (%1)\n").arg(saved.pointCount));
    return 0;
}
