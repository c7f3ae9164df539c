// kartolin-cli updown --gpx FILE
// Loads the track exactly as the program does, with its up/down analysis, and prints temp_Gpx_Result
// as CSV with its column names on standard output.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "tracktools/TrackLoad.h"

#include <QFileInfo>

QString UpDownUsage()
{
    return QStringLiteral("usage: kartolin-cli updown --gpx FILE\n"
                          "  Loads the track with its up/down analysis and prints the result table as CSV.\n");
}

int RunUpDownCommand(const QStringList &args)
{
    if (args.size() != 2 || args.at(0) != QLatin1String("--gpx") || args.at(1).isEmpty()) {
        PrintErrorLine(UpDownUsage().section(QLatin1Char('\n'), 0, 0));
        return 2;
    }
    StderrPrompt prompt;
    ScopedPrompt scoped(&prompt);
    QuietChildPrograms quiet;
    TKartolinDB db;
    if (!StartCliDatabase(db))
        return 1;

    KartolinSession::current().gpxFileName = QFileInfo(args.at(1)).absoluteFilePath();
    const GpxLoadResult loaded = ActionGpxToDB3();
    if (!loaded.ok()) {
        PrintErrorLine(GpxUnsuitableFileMessage);
        PrintErrorLine(loaded.error);
        return 1;
    }
    // Without its analysis the table would describe no track (or another one): a failure, not an empty result.
    if (!loaded.upDownError.isEmpty()) {
        PrintErrorLine(loaded.upDownError);
        return 1;
    }
    return PrintQueryCsv(db, TKartolinDB::datasetSql(Dataset::temp_Gpx_ResultQ)) ? 0 : 1;
}
