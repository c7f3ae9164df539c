// kartolin-cli remove --photo FILE [--backup] [--yes]
// "GPSデータの個別削除" from a script: asks the window's question (or takes --yes), has ExifTool delete every
// GPS tag of the photo, reads the photo again and prints what it holds. Exit 0 only when it holds no
// position any more.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/SinglePhoto.h"
#include "cli/TerminalPrompt.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "geotag/GpsRemoval.h"

#include <QFileInfo>

// The flags described here are the ones RunRemoveCommand parses, so the two must change together.
QString RemoveUsage()
{
    return QStringLiteral(
        "usage: kartolin-cli remove --photo FILE [--backup] [--yes]\n"
        "  Removes every GPS tag from one photo with ExifTool (\"GPSデータの個別削除\") and prints\n"
        "  FileName,Result,GPSLatitude,GPSLongitude,GPSAltitude as read back (Result: removed or not removed).\n"
        "  --backup  keep ExifTool's copy of the unchanged file (NAME_original)\n"
        "  --yes     remove without asking; otherwise the question is asked on the terminal, and when\n"
        "            standard input is not a terminal nothing is changed (exit 1)\n");
}

// Exit 2 for argument faults. Exit 1 when the database, the photo load, the removal or the re-read
// fails, or when a tag remains. Exit 0 only when the re-read shows no latitude, longitude or
// altitude.
int RunRemoveCommand(const QStringList &args)
{
    QString photo;
    bool yes = false;
    KartolinSession &session = KartolinSession::current();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &name = args.at(i);
        if (name == QLatin1String("--yes")) {
            yes = true;
        } else if (name == QLatin1String("--backup")) {
            // --backup goes straight into the session's merge options, and
            // ActionDeleteGPSFromThisExif receives the whole session.
            session.merge.keepBackup = true;
        } else if (name == QLatin1String("--photo")) {
            if (!TakeOptionValue(args, i, photo)) {
                PrintError(RemoveUsage());
                return 2;
            }
        } else {
            PrintErrorLine(QStringLiteral("unknown argument: %1").arg(name));
            PrintError(RemoveUsage());
            return 2;
        }
    }
    if (photo.isEmpty()) {
        PrintErrorLine(QStringLiteral("--photo is required"));
        PrintError(RemoveUsage());
        return 2;
    }

    // With --yes the prompt answers Yes to the removal question itself; otherwise the question
    // goes to the terminal.
    TerminalPrompt prompt(yes);
    ScopedPrompt scoped(&prompt);
    QuietChildPrograms quiet;
    TKartolinDB db;
    if (!StartCliDatabase(db))
        return 1;
    const std::optional<qint64> id = LoadSinglePhoto(db, photo);
    if (!id)
        return 1;

    const GpsRemovalResult result = ActionDeleteGPSFromThisExif(db, session, *id);
    // NoPhoto returns 1 without a message of its own here.
    switch (result.outcome) {
    case GpsRemoval::NoPhoto:
        return 1;
    case GpsRemoval::Declined:
        PrintErrorLine(QStringLiteral("削除を中止しました。写真は変更していません"));
        return 1;
    case GpsRemoval::Failed:
        PrintErrorLine(result.error);
        return 1;
    case GpsRemoval::Removed:
        break;
    }
    // The result is judged by a fresh read of the file rather than by the removal's outcome, so a
    // tag that survived is still caught.
    const std::optional<StoredPosition> now = RereadPosition(db, *id);
    if (!now)
        return 1;
    // All three fields must be null: a photo that still holds only GPSAltitude counts as not
    // removed.
    const bool removed = now->lat.isNull() && now->lon.isNull() && now->ele.isNull();
    // The CSV row is printed in both cases, so a script sees what the photo still holds.
    PrintSinglePhotoResult(QFileInfo(photo).fileName(), removed ? QStringLiteral("removed") : QStringLiteral("not removed"),
                           *now);
    if (!removed) {
        PrintErrorLine(QStringLiteral("GPS情報を削除できなかった写真：") + QFileInfo(photo).fileName());
        return 1;
    }
    return 0;
}
