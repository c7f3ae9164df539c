// kartolin-cli elevation --lat LAT --lon LON
// kartolin-cli elevation --gpx IN --out OUT
// The ground elevation of one point (printed, empty when the service has none), or a new GPX file whose
// points carry the ground elevations; both through the program's cache, which is saved to the database
// file afterwards like the program's look-up runs do.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "base/Session.h"
#include "base/WebServices.h"
#include "db/Formats.h"
#include "db/KartolinDB.h"
#include "elevation/Elevation.h"
#include "elevation/ElevationWrite.h"
#include "tracktools/TrackLoad.h"

#include <QFileInfo>

namespace {

const QString Usage = QStringLiteral("usage: kartolin-cli elevation --lat LAT --lon LON\n"
                                     "       kartolin-cli elevation --gpx IN --out OUT");

// A coordinate argument as its key text; empty when it is not a number.
QString keyText(const QString &argument)
{
    bool ok = false;
    const double value = argument.trimmed().toDouble(&ok);
    return ok ? CoordinateKeyText(value) : QString();
}

int pointElevation(TKartolinDB &db, const QString &lat, const QString &lon)
{
    ElevationClient client(db, WebServiceSettings::load());
    const ElevationResult r = client.GetElevationCyberjapan(lat, lon);
    if (!r.ok) {
        PrintErrorLine(r.error);
        return 1;
    }
    // The answer is printed all the same; the exit code tells that the next run will ask again.
    QString error;
    const bool saved = SaveNewHistoryToDisk(db, &error);
    if (!saved)
        PrintErrorLine(error);
    PrintOut(r.elevation + QLatin1Char('\n'));
    return saved ? 0 : 1;
}

int gpxElevations(TKartolinDB &db, const QString &in, const QString &out)
{
    KartolinSession::current().gpxFileName = QFileInfo(in).absoluteFilePath();
    const GpxLoadResult loaded = ActionGpxToDB3();
    if (!loaded.ok()) {
        PrintErrorLine(GpxUnsuitableFileMessage);
        PrintErrorLine(loaded.error);
        return 1;
    }
    ElevationClient client(db, WebServiceSettings::load());
    const LookupRun run = LookupElevations(client, TrackPointKeys(db));
    if (!run.error.isEmpty()) {
        PrintErrorLine(run.error);
        return 1;
    }
    QString error;
    const bool saved = SaveNewHistoryToDisk(db, &error);
    if (!saved)
        PrintErrorLine(error);
    const GpxElevationFileResult written = WriteElevationGpxFile(db, in, out);
    if (!written.ok) {
        PrintErrorLine(written.error);
        return 1;
    }
    PrintErrorLine(QStringLiteral("%1 points, %2 asked from the service, %3 elevations written to %4")
                       .arg(run.done)
                       .arg(run.requests)
                       .arg(written.replaced)
                       .arg(out));
    return saved ? 0 : 1;
}

} // namespace

int RunElevationCommand(const QStringList &args)
{
    QString lat, lon, gpx, out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &option = args.at(i);
        QString *target = option == QLatin1String("--lat")   ? &lat
                          : option == QLatin1String("--lon") ? &lon
                          : option == QLatin1String("--gpx") ? &gpx
                          : option == QLatin1String("--out") ? &out
                                                             : nullptr;
        if (!target || !TakeOptionValue(args, i, *target)) {
            PrintErrorLine(Usage);
            return 2;
        }
    }
    const bool point = !lat.isEmpty() && !lon.isEmpty() && gpx.isEmpty() && out.isEmpty();
    const bool track = lat.isEmpty() && lon.isEmpty() && !gpx.isEmpty() && !out.isEmpty();
    if (!point && !track) {
        PrintErrorLine(Usage);
        return 2;
    }
    if (point && (keyText(lat).isEmpty() || keyText(lon).isEmpty())) {
        PrintErrorLine(Usage);
        return 2;
    }
    StderrPrompt prompt;
    ScopedPrompt scoped(&prompt);
    QuietChildPrograms quiet;
    TKartolinDB db;
    if (!StartCliDatabase(db))
        return 1;
    return point ? pointElevation(db, keyText(lat), keyText(lon)) : gpxElevations(db, gpx, out);
}
