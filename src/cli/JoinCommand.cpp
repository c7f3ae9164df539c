// kartolin-cli join OUT IN...
// Joins the GPX files into OUT as the join window does: one track segment, the header of the first file,
// each file's points together, the files ordered by the time of their first point.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "gpximport/TrackConvert.h"
#include "tracktools/TrackTrim.h"

namespace {

const QString Usage = QStringLiteral("usage: kartolin-cli join OUT IN...");

} // namespace

int RunJoinCommand(const QStringList &args)
{
    if (args.size() < 2 || args.first().startsWith(QLatin1Char('-'))) {
        PrintErrorLine(Usage);
        return 2;
    }
    // Track files of other formats are joined through their GPX conversions.
    QStringList inputs;
    for (const QString &in : args.mid(1)) {
        const TrackGpx gpx = PrepareTrackGpx(in);
        if (!gpx.ok()) {
            PrintErrorLine(in + QStringLiteral(": ") + gpx.error);
            return 1;
        }
        if (gpx.converted)
            PrintErrorLine(QStringLiteral("join works on the GPX conversion of %1: %2").arg(in, gpx.gpxFile));
        inputs.append(gpx.gpxFile);
    }
    const SaveGpxResult joined = JoinGpxFiles(inputs, args.first());
    if (!joined.ok()) {
        PrintErrorLine(joined.error);
        return 1;
    }
    PrintOut(SavedMessage(args.first()) + QStringLiteral(" (%1)\n").arg(joined.pointCount));
    return 0;
}
