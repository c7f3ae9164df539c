// kartolin-cli: a headless front end to Kartolin's core for scripts and checks.
//   kartolin-cli analyze --photos DIR --gpx FILE [--correction [+|-]D:HH:MM:SS] [--width S] [--tolerance S]
//   kartolin-cli updown --gpx FILE
//   kartolin-cli map [--photos DIR] [--gpx FILE] --html OUT.html [--geojson DIR] [--kml DIR]
//   kartolin-cli trim --gpx IN [--from TIME] [--to TIME] --out OUT
//   kartolin-cli export --gpx IN (--csv OUT | --kml OUT)
//   kartolin-cli join OUT IN...
//   kartolin-cli elevation --lat LAT --lon LON | --gpx IN --out OUT
//   kartolin-cli place --lat LAT --lon LON [--service gsi|naro|yahoo]

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include <QCoreApplication>

namespace {

const QString Usage = QStringLiteral(
    "usage: kartolin-cli analyze --photos DIR --gpx FILE [--correction [+|-]D:HH:MM:SS] [--width SECONDS] "
    "[--tolerance SECONDS]\n"
    "       kartolin-cli updown --gpx FILE\n"
    "       kartolin-cli map [--photos DIR] [--gpx FILE] --html OUT.html [--geojson DIR] [--kml DIR]\n"
    "       kartolin-cli trim --gpx IN [--from TIME] [--to TIME] --out OUT\n"
    "       kartolin-cli export --gpx IN (--csv OUT | --kml OUT)\n"
    "       kartolin-cli join OUT IN...\n"
    "       kartolin-cli elevation --lat LAT --lon LON\n"
    "       kartolin-cli elevation --gpx IN --out OUT\n"
    "       kartolin-cli place --lat LAT --lon LON [--service gsi|naro|yahoo]\n");

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kartolin-cli"));
    QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("analyze"))
        return RunAnalyzeCommand(args);
    if (command == QLatin1String("updown"))
        return RunUpDownCommand(args);
    if (command == QLatin1String("map"))
        return RunMapCommand(args);
    if (command == QLatin1String("trim"))
        return RunTrimCommand(args);
    if (command == QLatin1String("export"))
        return RunExportCommand(args);
    if (command == QLatin1String("join"))
        return RunJoinCommand(args);
    if (command == QLatin1String("elevation"))
        return RunElevationCommand(args);
    if (command == QLatin1String("place"))
        return RunPlaceCommand(args);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        PrintOut(Usage);
        return 0;
    }
    PrintError(Usage);
    return 2;
}
