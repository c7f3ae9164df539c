// kartolin-cli: a headless front end to Kartolin's core for scripts and checks.
//   kartolin-cli VERB [OPTIONS]      kartolin-cli --help      kartolin-cli VERB --help

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include <QCoreApplication>

namespace {

struct Verb
{
    const char *name;
    const char *summary; // the one line of `kartolin-cli --help`
    int (*run)(const QStringList &args);
    QString (*usage)();
};

// One line per verb.
const Verb Verbs[] = {
    {"analyze", "import a photo folder and a GPX track, print the matching plan", RunAnalyzeCommand, AnalyzeUsage},
    {"updown", "print the up/down analysis of a GPX track", RunUpDownCommand, UpDownUsage},
    {"write", "write the track positions into a photo folder (GPSデータ一括書込み)", RunWriteCommand, WriteUsage},
    {"remove", "remove the GPS data of one photo (GPSデータの個別削除)", RunRemoveCommand, RemoveUsage},
    {"set", "write an explicit position into one photo", RunSetCommand, SetUsage},
};

QString overview()
{
    QString text = QStringLiteral("usage: kartolin-cli VERB [OPTIONS]\n"
                                  "       kartolin-cli VERB --help   (the options of one verb)\n\nverbs:\n");
    for (const Verb &verb : Verbs)
        text += QStringLiteral("  %1  %2\n").arg(QString::fromLatin1(verb.name).leftJustified(8), QString::fromUtf8(verb.summary));
    return text;
}

bool isHelp(const QString &word) { return word == QLatin1String("--help") || word == QLatin1String("-h"); }

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kartolin-cli"));
    QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (isHelp(command)) {
        PrintOut(overview());
        return 0;
    }
    for (const Verb &verb : Verbs) {
        if (command != QLatin1String(verb.name))
            continue;
        if (args.size() == 1 && isHelp(args.first())) {
            PrintOut(verb.usage());
            return 0;
        }
        return verb.run(args);
    }
    if (!command.isEmpty())
        PrintErrorLine(QStringLiteral("unknown verb: %1").arg(command));
    PrintError(overview());
    return 2;
}
