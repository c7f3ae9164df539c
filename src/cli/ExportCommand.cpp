// kartolin-cli export --gpx IN (--csv OUT | --kml OUT)
// Loads the track and writes the track grid as CSV or as a KML line, as the window's exports do (the KML
// line colour and width are the map window's settings): straight from the loaded table, row by row.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/TrackCliSupport.h"

#include "base/Settings.h"
#include "db/KartolinDB.h"
#include "geotag/GridModels.h"
#include "gpximport/TrackConvert.h"
#include "tracktools/TrackExport.h"

namespace {

const QString Usage = QStringLiteral("usage: kartolin-cli export --gpx IN (--csv OUT | --kml OUT)");

} // namespace

int RunExportCommand(const QStringList &args)
{
    QString gpx, csv, kml;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        QString *target = a == QLatin1String("--gpx")   ? &gpx
                          : a == QLatin1String("--csv") ? &csv
                          : a == QLatin1String("--kml") ? &kml
                                                        : nullptr;
        if (!target) {
            PrintErrorLine(Usage);
            return 2;
        }
        if (!TakeOptionValue(args, i, *target))
            return 2;
    }
    if (gpx.isEmpty() || csv.isEmpty() == kml.isEmpty()) {
        PrintErrorLine(Usage);
        return 2;
    }

    StderrPrompt prompt;
    ScopedPrompt scoped(&prompt);
    const QString file = csv.isEmpty() ? kml : csv;
    // A GPX file in the grid's order is written as it is read; any other takes the way through the table,
    // which also says what went wrong.
    if (ConverterFormatFor(gpx).isEmpty() && OverwritesLoadedTrackMessage(file, gpx).isEmpty()) {
        const IniFile ini;
        if (csv.isEmpty() ? WriteTrackKmlFromGpx(gpx, kml, ReadTrackLineStyle(ini)) : WriteTrackCsvFromGpx(gpx, csv))
            return 0;
    }
    TKartolinDB db;
    if (!StartCliDatabase(db) || !LoadTrackForCli(db, gpx))
        return 1;
    if (const QString refused = OverwritesLoadedTrackMessage(file, gpx); !refused.isEmpty()) {
        PrintErrorLine(refused);
        return 1;
    }
    bool written = false;
    if (!csv.isEmpty()) {
        const GpxModel columns; // the track grid's columns as a new window shows them; no rows are loaded
        written = WriteTrackCsvFile(db, columns, csv);
    } else {
        const IniFile ini;
        written = WriteTrackKmlFile(db, kml, ReadTrackLineStyle(ini));
    }
    if (!written) {
        PrintErrorLine(CannotCreateFileMessage(file));
        return 1;
    }
    return 0;
}
