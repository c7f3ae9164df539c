// kartolin-cli undo --photos DIR [--yes]
// kartolin-cli purge-backups --photos DIR [--yes]
// 「GPS書込みを元に戻す」 and 「バックアップの削除」 from a script: imports the folder, asks the window's question
// (or takes --yes), puts ExifTool's "_original" copies back in place of the written files or deletes them,
// and prints per photo what was done. Exit codes as `write`: 0 done, 1 declined, nothing to do or a file
// that could not be handled, 2 usage.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/GeotagPlan.h"
#include "cli/TerminalPrompt.h"

#include "db/KartolinDB.h"
#include "geotag/Backups.h"

#include <QFileInfo>
#include <QSet>

namespace {

// Both verbs share argument parsing, import and reporting; only the usage text, the core call and
// the result word differ.
enum class BackupVerb { Undo, Purge };

QString usage(BackupVerb verb)
{
    if (verb == BackupVerb::Undo)
        return QStringLiteral(
            "usage: kartolin-cli undo --photos DIR [--yes]\n"
            "  Puts ExifTool's copies of the unchanged files (NAME_original) back in place of the written photos\n"
            "  and their XMP sidecars (\"GPS書込みを元に戻す\"), then prints FileName,Result per photo\n"
            "  (Result: restored, no backup or failed). Photos without a backup are left alone.\n"
            "  --yes  restore without asking; otherwise the question is asked on the terminal, and when\n"
            "         standard input is not a terminal nothing is changed (exit 1)\n");
    return QStringLiteral(
        "usage: kartolin-cli purge-backups --photos DIR [--yes]\n"
        "  Deletes ExifTool's copies of the unchanged files (NAME_original) of the photos of the folder and of\n"
        "  their XMP sidecars (\"バックアップの削除\"), then prints FileName,Result per photo (Result: deleted,\n"
        "  no backup or failed).\n"
        "  --yes  delete without asking; otherwise the question is asked on the terminal, and when\n"
        "         standard input is not a terminal nothing is changed (exit 1)\n");
}

// Exit code 2 for any argument error, raised before the database starts; 1 when start-up or import
// fails, no backup exists, the question is declined or any file fails; otherwise 0.
int runBackupVerb(BackupVerb verb, const QStringList &args)
{
    QString folder;
    // --yes may appear anywhere and more than once; it is passed to TerminalPrompt, which the
    // usage text says answers the question without asking.
    bool yes = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &name = args.at(i);
        if (name == QLatin1String("--yes")) {
            yes = true;
        } else if (name == QLatin1String("--photos")) {
            // TakeOptionValue moves i past the value so the loop does not read it as an option; a
            // repeated --photos keeps the last value.
            if (!TakeOptionValue(args, i, folder)) {
                PrintError(usage(verb));
                return 2;
            }
        } else {
            PrintErrorLine(QStringLiteral("unknown argument: %1").arg(name));
            PrintError(usage(verb));
            return 2;
        }
    }
    if (folder.isEmpty()) {
        PrintErrorLine(QStringLiteral("--photos is required"));
        PrintError(usage(verb));
        return 2;
    }

    // Declared before the work so they stay alive until the function returns, across both the
    // import and the undo or purge.
    TerminalPrompt prompt(yes);
    ScopedPrompt scoped(&prompt);
    QuietChildPrograms quiet;
    TKartolinDB db;
    if (!StartCliDatabase(db))
        return 1;
    if (!ImportPhotoFolderForCli(db, folder))
        return 1;

    QStringList photos = ImportedPhotos(db);
    // Sorted so the CSV rows come out in path order, whatever order the import listed them in.
    photos.sort();
    // The survey is taken before the undo or purge: once the copies are moved back or deleted, a
    // later survey would find fewer of them.
    const BackupSurvey survey = SurveyBackups(photos);
    const BackupResult result = verb == BackupVerb::Undo ? UndoGpsWrites(photos) : PurgeBackups(photos);
    // NoBackup returns without printing here; Done and Failed both print the table, and Failed
    // also ends with exit code 1.
    switch (result.outcome) {
    case BackupOutcome::NoBackup:
        return 1;
    case BackupOutcome::Declined:
        PrintErrorLine(QStringLiteral("中止しました。写真は変更していません"));
        return 1;
    case BackupOutcome::Done:
    case BackupOutcome::Failed:
        break;
    }

    // A photo failed when any of its files did.
    QSet<QString> failedFiles;
    // Each failure is read as a path, then ": " and a reason; "a/b.jpg: locked" gives "a/b.jpg". A
    // text with no ": " makes lastIndexOf return -1, and left(-1) keeps the whole text.
    for (const QString &failure : result.failures)
        failedFiles.insert(failure.left(failure.lastIndexOf(QStringLiteral(": "))));
    // A set so the per-photo lookup is a hash check, not a list scan.
    const QSet<QString> withBackup(survey.photosWithBackup.cbegin(), survey.photosWithBackup.cend());
    QString out = QStringLiteral("FileName,Result\n");
    for (const QString &photo : photos) {
        QString state;
        // Photos without a backup are still listed, although the core left them alone.
        if (!withBackup.contains(photo)) {
            state = QStringLiteral("no backup");
        } else {
            bool failed = false;
            // One failing file, whether the photo or its sidecar, marks the whole photo failed.
            for (const QString &file : WrittenFilesOf(photo))
                failed = failed || failedFiles.contains(file);
            state = failed ? QStringLiteral("failed")
                           : (verb == BackupVerb::Undo ? QStringLiteral("restored") : QStringLiteral("deleted"));
        }
        // The state words hold no comma or quote, so only the file name needs CsvField.
        out += CsvLine({CsvField(QFileInfo(photo).fileName()), state});
    }
    PrintOut(out);
    // The table is printed first, so the per-photo result reaches standard output even when the
    // exit code is 1.
    if (result.outcome == BackupOutcome::Failed) {
        PrintErrorLine(verb == BackupVerb::Undo ? UndoFailedMessage(result.failures)
                                                : PurgeFailedMessage(result.failures));
        return 1;
    }
    return 0;
}

} // namespace

int RunUndoCommand(const QStringList &args) { return runBackupVerb(BackupVerb::Undo, args); }
QString UndoUsage() { return usage(BackupVerb::Undo); }
int RunPurgeBackupsCommand(const QStringList &args) { return runBackupVerb(BackupVerb::Purge, args); }
QString PurgeBackupsUsage() { return usage(BackupVerb::Purge); }
