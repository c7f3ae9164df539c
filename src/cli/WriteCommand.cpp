// kartolin-cli write --photos DIR --gpx FILE [--correction [+|-]D:HH:MM:SS] [--width SECONDS]
//                    [--tolerance SECONDS] [--backup] [--sidecar] [--yes]
// "GPSデータ一括書込み" from a script: imports the folder, loads the track, prints the plan as `analyze` does,
// asks (or takes --yes), runs the window's ExifTool track-matching write and re-import, and prints what
// each photo now holds. Exit 0 only when every photo of class 1 and 2 holds its planned position.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/GeotagPlan.h"
#include "cli/TerminalPrompt.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "geotag/Analysis.h"
#include "geotag/WriteBack.h"
#include "geotag/WriteCheck.h"
#include "photoimport/PhotoImport.h"

#include <QHash>
#include <QSqlQuery>

namespace {

// The plan inputs read as for analyze, plus --yes, which is handed to TerminalPrompt so that a
// confirmation is answered Yes without asking.
struct WriteOptions
{
    PlanInputs plan;
    bool yes = false;
};

std::optional<WriteOptions> parseArguments(const QStringList &args)
{
    WriteOptions options;
    // The lambda takes the options only write has: --backup and --sidecar go into the merge
    // settings that later become the session's, and --yes into the options. For any other name it
    // returns false.
    const bool read = ReadPlanArguments(args, options.plan, [&options](const QString &name) {
        if (name == QLatin1String("--yes"))
            options.yes = true;
        else if (name == QLatin1String("--backup"))
            options.plan.merge.keepBackup = true;
        else if (name == QLatin1String("--sidecar"))
            options.plan.merge.writeSidecar = true;
        else
            return false;
        return true;
    });
    // A failed read gives nullopt, which RunWriteCommand answers with the usage text and exit 2.
    if (!read)
        return std::nullopt;
    return options;
}

// The result column of one photo.
QString verdictText(const WriteCheck &check)
{
    // Differs appends the differing tag names separated by spaces after the fixed text.
    switch (check.verdict) {
    case WriteVerdict::AsPlanned:
        return QStringLiteral("written");
    case WriteVerdict::Differs:
        return QStringLiteral("written but differs: ") + check.differing.join(QLatin1Char(' '));
    case WriteVerdict::NotWritten:
        return QStringLiteral("not written");
    case WriteVerdict::Unchanged:
        return QStringLiteral("unchanged");
    case WriteVerdict::Changed:
        return QStringLiteral("changed");
    }
    // Reached only for a value outside the listed verdicts, giving an empty column.
    return {};
}

} // namespace

QString WriteUsage()
{
    return QStringLiteral("usage: kartolin-cli write --photos DIR --gpx FILE ") + MergeOptionsUsage
           + QStringLiteral(" [--backup] [--sidecar] [--yes]\n"
                            "  Prints the plan as analyze does, then writes the track positions into the photos with\n"
                            "  ExifTool (\"GPSデータ一括書込み\") and prints, per photo, the result and the position stored:\n"
                            "  FileName,ToBe,Result,GPSLatitude,GPSLongitude,GPSAltitude (Result: written, as planned;\n"
                            "  written but differs: the tags not as planned; not written; unchanged or changed for the\n"
                            "  photos not placed). Exit 0 only when every photo of class 1 and 2 holds its planned position.\n"
                            "  --correction, --width, --tolerance  as for analyze; the time part of the correction is also\n"
                            "                written into the photos' capture times\n"
                            "  --backup      keep ExifTool's copies of the unchanged files (NAME_original)\n"
                            "  --sidecar     write the positions into XMP sidecars (NAME.xmp, made from the photo's\n"
                            "                metadata when missing) and leave the photos untouched (\"XMPサイドカーに書き込む\");\n"
                            "                without it an existing sidecar is written too, and photos ExifTool cannot\n"
                            "                write get a sidecar\n"
                            "  --yes         write without asking; otherwise the question is asked on the terminal, and\n"
                            "                when standard input is not a terminal nothing is written (exit 1)\n");
}

int RunWriteCommand(const QStringList &args)
{
    const std::optional<WriteOptions> options = parseArguments(args);
    if (!options) {
        PrintError(WriteUsage());
        return 2;
    }
    // Under --yes this prompt answers a confirmation Yes itself; otherwise it asks on the
    // terminal, or refuses when standard input is no terminal.
    TerminalPrompt prompt(options->yes);
    ScopedPrompt scoped(&prompt);
    QuietChildPrograms quiet;
    TKartolinDB db;
    if (!StartCliDatabase(db))
        return 1;

    KartolinSession &session = KartolinSession::current();
    // The correction, width, tolerance, backup and sidecar choices are placed in the session
    // before the photos and the track are loaded and the write runs.
    session.merge = options->plan.merge;
    if (!LoadPhotosAndTrack(db, options->plan.photos, options->plan.gpx))
        return 1;

    // The plan is printed while the write's own analysis stands, before the question; the write checks each
    // photo against it after the re-import.
    QString analysisError;
    WriteBackView view;
    // On an analysis error, the error is kept in analysisError, which the guard below reads, and
    // no plan is printed.
    view.analysed = [&](const InquiryOutcome &outcome) {
        if (!outcome.error.isEmpty()) {
            analysisError = outcome.error;
            PrintErrorLine(outcome.error);
            return;
        }
        // The plan goes to standard output and the report's summary to standard error, so standard
        // output holds only the plan and then the result rows.
        PrintPlan(CollectPlan(db));
        for (const ReportLine &line : outcome.report.summary)
            PrintErrorLine(line.text);
    };
    // Without a plan there is nothing to compare the write with: the question is answered for the user.
    class RefuseAfterFailedAnalysis : public UserPrompt
    {
    public:
        RefuseAfterFailedAnalysis(UserPrompt &inner, const QString &error) : m_inner(inner), m_error(error) {}
        // When the analysis failed and the question is a confirmation (its buttons include Yes),
        // the last button is returned without asking; for buttons Yes then No that is No. Every
        // other prompt, and every prompt after a clean analysis, goes to the inner prompt.
        PromptButton ask(PromptKind kind, const QString &text, const PromptButtons &buttons) override
        {
            if (!m_error.isEmpty() && buttons.list.contains(PromptButton::Yes))
                return buttons.list.last();
            return m_inner.ask(kind, text, buttons);
        }

    private:
        UserPrompt &m_inner;
        // A reference, so the guard sees the error that view.analysed stores during
        // ActionKartolin, not the empty string it held when the guard was built.
        const QString &m_error;
    } guarded(prompt, analysisError);
    // guardedScope is made after scoped and is therefore destroyed before it.
    ScopedPrompt guardedScope(&guarded);

    const WriteBackResult result = ActionKartolin(db, session, view);
    switch (result.outcome) {
    case WriteOutcome::NotReady:
        return 1;
    case WriteOutcome::Declined:
        PrintErrorLine(QStringLiteral("書き込みを中止しました。写真は変更していません"));
        return 1;
    case WriteOutcome::Failed:
        PrintErrorLine(result.error);
        return 1;
    case WriteOutcome::Written:
        break;
    }
    // A Written outcome can still carry an error text; it is printed, but on its own it does not
    // change the exit code.
    if (!result.error.isEmpty())
        PrintErrorLine(result.error);
    // Without the re-import there is nothing to check the photos against, so the command fails
    // with exit 1 although the write ran.
    if (!result.reimport.ok()) {
        if (!result.reimport.error.isEmpty())
            PrintErrorLine(result.reimport.error);
        PrintErrorLine(QStringLiteral("書き込んだ写真を読み直せませんでした"));
        return 1;
    }

    if (!result.reimport.sidecarPositions.isEmpty())
        PrintErrorLine(SidecarPositionsMessage(result.reimport.sidecarPositions));
    // The leading empty line separates the result rows from the plan printed earlier on standard
    // output.
    QString out = QStringLiteral("\nFileName,ToBe,Result,GPSLatitude,GPSLongitude,GPSAltitude\n");
    QStringList missed;
    for (const WriteCheck &check : result.checks) {
        // A photo off its plan still gets its CSV row; its name is also listed on standard error
        // and makes the exit code 1.
        if (check.offPlan())
            missed.append(check.plan.fileName);
        out += CsvLine({CsvField(check.plan.fileName), QString::number(check.plan.toBe), verdictText(check),
                        CsvValue(check.now.lat), CsvValue(check.now.lon), CsvValue(check.now.ele)});
    }
    PrintOut(out);
    // With no checks at all, missed stays empty and the exit code is 0.
    if (missed.isEmpty())
        return 0;
    PrintErrorLine(QStringLiteral("計画どおりの位置が書き込まれなかった写真：%1件").arg(missed.size()));
    for (const QString &name : missed)
        PrintErrorLine(QStringLiteral("  ") + name);
    return 1;
}
