// kartolin-cli analyze --photos DIR --gpx FILE [--correction [+|-]D:HH:MM:SS] [--width SECONDS]
//                      [--tolerance SECONDS]
// Imports the photo folder, loads the track and runs the matching analysis exactly as the program does,
// then prints one CSV row per Inquiry row (InquiryQ order) on standard output and the nine summary lines
// on standard error.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/GeotagPlan.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "geotag/Analysis.h"

namespace {

std::optional<PlanInputs> parseArguments(const QStringList &args)
{
    PlanInputs inputs;
    if (!ReadPlanArguments(args, inputs, [](const QString &) { return false; }))
        return std::nullopt;
    return inputs;
}

} // namespace

QString AnalyzeUsage()
{
    return QStringLiteral("usage: kartolin-cli analyze --photos DIR --gpx FILE ") + MergeOptionsUsage
           + QStringLiteral("\n"
                            "  Imports the photo folder, loads the track and prints the matching plan as CSV\n"
                            "  (one row per photo) on standard output, the summary on standard error.\n"
                            "  --correction  camera clock correction added to the capture times (default +0:00:00:00)\n"
                            "  --width       interpolation width in seconds, 0 switches interpolation off (default 60)\n"
                            "  --tolerance   nearest-point tolerance in seconds (default 30)\n");
}

int RunAnalyzeCommand(const QStringList &args)
{
    const std::optional<PlanInputs> options = parseArguments(args);
    if (!options) {
        PrintError(AnalyzeUsage());
        return 2;
    }
    StderrPrompt prompt;
    ScopedPrompt scoped(&prompt);
    QuietChildPrograms quiet;
    TKartolinDB db;
    if (!StartCliDatabase(db))
        return 1;

    KartolinSession &session = KartolinSession::current();
    session.merge = options->merge;
    if (!LoadPhotosAndTrack(db, options->photos, options->gpx))
        return 1;

    const InquiryOutcome outcome = ActionInquiry(db, session.merge);
    if (!outcome.error.isEmpty()) {
        PrintErrorLine(outcome.error);
        return 1;
    }
    PrintPlan(CollectPlan(db));
    for (const ReportLine &line : outcome.report.summary)
        PrintErrorLine(line.text);
    return 0;
}
