// kartolin-cli place --lat LAT --lon LON [--service gsi|naro|yahoo]
// The place name of a position by the chosen reverse geocoder (default: the settings dialog's choice),
// through the program's cache, which is saved to the database file afterwards. A GSI name needs the
// municipality table; when it is empty, it is filled from muni.js first.
// kartolin-cli muni
// Rebuilds the municipality table from muni.js (「地名Table再作成」), in memory and in the database file.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "base/WebServices.h"
#include "db/Formats.h"
#include "db/KartolinDB.h"
#include "elevation/Elevation.h"
#include "base/Paths.h"
#include "geocoding/MuniTable.h"
#include "geocoding/ReverseGeocoder.h"

namespace {

const QString Usage = QStringLiteral("usage: kartolin-cli place --lat LAT --lon LON [--service gsi|naro|yahoo]");

QString keyText(const QString &argument)
{
    bool ok = false;
    const double value = argument.trimmed().toDouble(&ok);
    return ok ? CoordinateKeyText(value) : QString();
}

} // namespace

int RunPlaceCommand(const QStringList &args)
{
    QString lat, lon, service;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &option = args.at(i);
        QString *target = option == QLatin1String("--lat")       ? &lat
                          : option == QLatin1String("--lon")     ? &lon
                          : option == QLatin1String("--service") ? &service
                                                                 : nullptr;
        if (!target || !TakeOptionValue(args, i, *target)) {
            PrintErrorLine(Usage);
            return 2;
        }
    }
    const QStringList services{QStringLiteral("gsi"), QStringLiteral("naro"), QStringLiteral("yahoo")};
    if (keyText(lat).isEmpty() || keyText(lon).isEmpty() || (!service.isEmpty() && !services.contains(service))) {
        PrintErrorLine(Usage);
        return 2;
    }
    StderrPrompt prompt;
    ScopedPrompt scoped(&prompt);
    TKartolinDB db;
    if (!StartCliDatabase(db))
        return 1;
    const int index = service.isEmpty() ? ChosenGeocodingService() : int(services.indexOf(service));
    ReverseGeocoder geocoder(db, WebServiceSettings::load());
    const AddressResult r = geocoder.GetAdd(keyText(lat), keyText(lon), index);
    if (!r.ok) {
        PrintErrorLine(r.error);
        return 1;
    }
    // The answer is printed all the same; the exit code tells that the next run will ask again.
    QString error;
    const bool saved = SaveNewHistoryToDisk(db, &error);
    if (!saved)
        PrintErrorLine(error);
    PrintOut(r.name + QLatin1Char('\n'));
    return saved ? 0 : 1;
}

int RunMuniCommand(const QStringList &args)
{
    if (!args.isEmpty()) {
        PrintErrorLine(QStringLiteral("usage: kartolin-cli muni"));
        return 2;
    }
    StderrPrompt prompt;
    ScopedPrompt scoped(&prompt);
    TKartolinDB db;
    if (!StartCliDatabase(db))
        return 1;
    PrintErrorLine(MuniRebuildingMessage);
    const MuniRebuild result = ActionMakeMuniTable(db, WebServiceSettings::load(), DatabaseFilePath());
    if (!result.error.isEmpty())
        PrintErrorLine(result.error);
    if (!result.message.isEmpty())
        PrintErrorLine(result.message);
    if (!result.fileRebuilt)
        return 1;
    PrintOut(QStringLiteral("%1\n").arg(result.rows));
    return 0;
}
