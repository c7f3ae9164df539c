/*
 * Removes one photo's GPS tags through ExifTool and then clears its position in the database, and
 * separately empties the Inquiry table. The file is written before the database. The Exif row is
 * changed only after ExifTool reports success, so a failed run leaves the row and the file still
 * agreeing. Each database change runs while a DbChangeScope for the table it touches is held.
 */
#include "geotag/GpsRemoval.h"

#include "base/Session.h"
#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "geotag/WriteBack.h"

namespace {

const QString NoFolderText = QStringLiteral("画像フォルダーが選択されていません");
const QString RemovalQuestion = QStringLiteral("この写真からGPS情報を削除してよろしいですか");
const QString RemovingText = QStringLiteral("GPS情報を削除中！！");

// The DbChangeScope is opened before the transaction and is held until return. On failure the
// update or the transaction fills `error` and the call returns false. The text columns
// GPSLatitudeS and GPSLongitudeS are not part of this update.
bool clearPosition(TKartolinDB &db, qint64 exifId, QString *error)
{
    DbChangeScope change(db, DbTable::Exif);
    return db.transaction(
        [&] {
            return db.exec(QStringLiteral("Update Exif set GpsDateTime = Null, GPSLatitude = Null, "
                                          "GPSLongitude = Null, GPSAltitude = Null where ID = ?"),
                           {exifId}, error);
        },
        error);
}

} // namespace

GpsRemovalResult ActionDeleteGPSFromThisExif(TKartolinDB &db, const KartolinSession &session, qint64 exifId)
{
    GpsRemovalResult result;
    const QString sourceFile =
        db.scalar(QStringLiteral("select SourceFile from Exif where ID = ?"), {exifId}).toString();
    // An empty SourceFile, however it arises, ends here with `outcome` still at its NoPhoto
    // default and no ExifTool run.
    if (sourceFile.isEmpty()) {
        Prompt().inform(PromptKind::Warning, NoFolderText);
        return result;
    }
    // Any answer other than Yes counts as declining, including a closed prompt.
    if (Prompt().ask(PromptKind::Confirmation, RemovalQuestion, {PromptButton::Yes, PromptButton::No})
        != PromptButton::Yes) {
        result.outcome = GpsRemoval::Declined;
        return result;
    }

    QStringList arguments{QStringLiteral("-GPS:all=")};
    // Without -overwrite_original ExifTool keeps the unchanged file beside the new one, so the
    // flag is left out exactly when a backup is wanted.
    if (!session.merge.keepBackup)
        arguments << QStringLiteral("-overwrite_original");
    arguments << ExifToolPathArgument(sourceFile);
    const ExifToolRun run =
        RunExifTool(ExifToolCommand(arguments), QStringLiteral("DeleteGPSFromThisExif.sh"), RemovingText);
    result.commandFile = run.commandFile;
    // The row follows the file: when ExifTool failed, the photo still holds its position.
    if (!run.ok()) {
        result.outcome = GpsRemoval::Failed;
        result.error = run.error;
        return result;
    }
    // clearPosition writes its failure text straight into result.error, so nothing more is copied
    // here.
    if (!clearPosition(db, exifId, &result.error)) {
        result.outcome = GpsRemoval::Failed;
        return result;
    }
    result.outcome = GpsRemoval::Removed;
    return result;
}

bool ActionDeleteInquiry(TKartolinDB &db, QString *error)
{
    DbChangeScope change(db, DbTable::Inquiry);
    return db.exec(QStringLiteral("Delete  from Inquiry"), {}, error);
}
