// kartolin-cli updown --gpx FILE
// Loads the track exactly as the program does and prints its up/down analysis, the rows and columns of
// temp_Gpx_Result, as CSV with its column names on standard output. The rows are printed as the analysis
// works them out: nothing reads the work tables back here, so they are not filled.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "tracktools/TrackLoad.h"
#include "tracktools/UpDownAnalysis.h"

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
    const GpxLoadResult loaded = LoadTrackIntoGpx();
    if (!loaded.ok()) {
        PrintErrorLine(GpxUnsuitableFileMessage);
        PrintErrorLine(loaded.error);
        return 1;
    }
    CsvStdout out;
    const char *const columns[] = {"JST",      "Lat",          "Lon",           "Ele",          "Distance",
                                   "EleD",     "Interval",     "ElapsedTime2",  "SlopeDistance", "CumulDistance",
                                   "CumulSlopeDistance"};
    for (int i = 0; i < int(std::size(columns)); ++i) {
        out.separator(i);
        out.text(columns[i]);
    }
    out.endLine();
    const auto number = [&out](const std::optional<double> &value) {
        out.separator(1);
        if (value)
            out.number(*value);
    };
    // Each value as the result table gives it back: the columns' affinities keep every number's type.
    const std::optional<QString> failure = StreamUpDownAnalysis([&](const UpDownRow &row) {
        out.text(row.jst);
        number(row.lat);
        number(row.lon);
        number(row.ele);
        number(row.distance);
        number(row.eleD);
        out.separator(1);
        if (row.interval)
            out.integer(*row.interval);
        out.separator(1);
        if (row.elapsedSeconds) {
            char text[8];
            UpDownElapsedText(*row.elapsedSeconds, text);
            out.text(QByteArrayView(text, 8));
        }
        number(row.slopeDistance);
        number(row.cumulDistance);
        number(row.cumulSlopeDistance);
        out.endLine();
        return true;
    });
    // Without its analysis the output would describe no track: a failure, not a result.
    if (failure) {
        out.flush();
        PrintErrorLine(*failure);
        return 1;
    }
    return 0;
}
