// kartolin-cli: a headless front end to Kartolin's core for scripts and checks.
//   kartolin-cli VERB [OPTIONS]      kartolin-cli --help      kartolin-cli VERB --help

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include <QCoreApplication>

namespace {

// One verb of the command line: the name matched against the first argument, the line for the
// overview, the function run with the remaining arguments, and the function that gives its help
// text.
struct Verb
{
    const char *name;
    const char *summary; // the one line of `kartolin-cli --help`
    int (*run)(const QStringList &args);
    // The verbs whose usage is written inline give a lambda without captures, which converts to
    // this function pointer.
    QString (*usage)();
};

// One line per verb.
const Verb Verbs[] = {
    {"analyze", "import a photo folder and a GPX track, print the matching plan", RunAnalyzeCommand, AnalyzeUsage},
    {"updown", "print the up/down analysis of a GPX track", RunUpDownCommand, UpDownUsage},
    {"write", "write the track positions into a photo folder (GPSデータ一括書込み)", RunWriteCommand, WriteUsage},
    {"remove", "remove the GPS data of one photo (GPSデータの個別削除)", RunRemoveCommand, RemoveUsage},
    {"set", "write an explicit position into one photo", RunSetCommand, SetUsage},
    {"map", "write the HTML map page, and on request its GeoJSON and KML layers", RunMapCommand,
     [] { return QStringLiteral("usage: kartolin-cli map [--photos DIR] [--gpx FILE] --html OUT.html [--geojson DIR] [--kml DIR]\n"); }},
    {"trim", "write the part of a GPX track between two times as a new file", RunTrimCommand,
     [] { return QStringLiteral("usage: kartolin-cli trim --gpx IN [--from TIME] [--to TIME] --out OUT\n"); }},
    {"export", "export a GPX track as CSV or KML", RunExportCommand,
     [] { return QStringLiteral("usage: kartolin-cli export --gpx IN (--csv OUT | --kml OUT)\n"); }},
    {"join", "join GPX files into one track, ordered by their first times", RunJoinCommand,
     [] { return QStringLiteral("usage: kartolin-cli join OUT IN...\n"); }},
    {"track", "write a GPX track of the photos that have GPS positions", RunTrackCommand, TrackUsage},
    {"elevation", "ground elevation of a point, or a GPX track with ground elevations", RunElevationCommand,
     [] { return QStringLiteral("usage: kartolin-cli elevation --lat LAT --lon LON\n"
                                "       kartolin-cli elevation --gpx IN --out OUT\n"); }},
    {"place", "place name of a position by a reverse geocoder", RunPlaceCommand,
     [] { return QStringLiteral("usage: kartolin-cli place --lat LAT --lon LON [--service gsi|naro|yahoo]\n"); }},
    {"muni", "rebuild the municipality table of the GSI place names from muni.js (地名Table再作成)", RunMuniCommand,
     [] { return QStringLiteral("usage: kartolin-cli muni\n"); }},
};

QString overview()
{
    QString text = QStringLiteral("usage: kartolin-cli VERB [OPTIONS]\n"
                                  "       kartolin-cli VERB --help   (the options of one verb)\n\nverbs:\n");
    // Names are padded to 10 characters so the summaries line up; a longer name would push its own
    // summary out of line.
    for (const Verb &verb : Verbs)
        text += QStringLiteral("  %1  %2\n").arg(QString::fromLatin1(verb.name).leftJustified(10), QString::fromUtf8(verb.summary));
    return text;
}

// Both the long and the short form count, for the program and for each verb.
bool isHelp(const QString &word) { return word == QLatin1String("--help") || word == QLatin1String("-h"); }

} // namespace

int main(int argc, char *argv[])
{
    KeepOriginalCommandLine(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kartolin-cli"));
    // The program name is dropped and the verb taken off, so each run function receives only its
    // own options.
    QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    // An empty command is no help request: with no arguments at all, the program falls through to
    // the end and exits 2.
    if (isHelp(command)) {
        PrintOut(overview());
        return 0;
    }
    for (const Verb &verb : Verbs) {
        if (command != QLatin1String(verb.name))
            continue;
        // Help only when it is the sole argument: in "write --help --yes" both words go to the
        // command, and its own parsing decides.
        if (args.size() == 1 && isHelp(args.first())) {
            PrintOut(verb.usage());
            return 0;
        }
        // The verb's return value is the program's exit code: 0 on success, 1 on failure, 2 on a
        // usage error.
        return verb.run(args);
    }
    // Without a verb only the overview is printed; with an unknown verb it follows the error line.
    // Both exit 2, the code the commands themselves use for usage errors.
    if (!command.isEmpty())
        PrintErrorLine(QStringLiteral("unknown verb: %1").arg(command));
    PrintError(overview());
    return 2;
}
