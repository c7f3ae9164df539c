#pragma once
// Taking back GPS writes. Without -overwrite_original ExifTool keeps the unchanged file beside the written
// one as "<name>_original". 「GPS書込みを元に戻す」 puts those copies back in place of the written files;
// 「バックアップの削除」 deletes them. Both ask first, saying how many photos have a backup and how many have
// none, and never touch a photo without one.
// A photo's written files are the photo itself and its XMP sidecar "<base>.xmp" beside it when there is one:
// a photo has a backup when any of them has.

#include <QString>
#include <QStringList>

class TKartolinDB;

// ExifTool's copy of a file from before a write.
QString BackupPathOf(const QString &file);

// The files a write may have changed for a photo: the photo, and its sidecar when it exists.
QStringList WrittenFilesOf(const QString &photo);

struct BackupSurvey
{
    QStringList photosWithBackup;
    QStringList photosWithoutBackup;
    QStringList backedUpFiles; // the files (photos and sidecars) whose "_original" exists, each once
};
BackupSurvey SurveyBackups(const QStringList &photos);

// The photos of the loaded folder (every Exif row), in ID order.
QStringList ImportedPhotos(const TKartolinDB &db);

enum class BackupOutcome {
    NoBackup, // no photo has a backup: the warning was shown, nothing changed
    Declined, // the user did not answer Yes
    Done,     // every backed-up file was restored (or its backup deleted)
    Failed,   // some were not: `failures` names them with the reason; the others are done
};

struct BackupResult
{
    BackupOutcome outcome = BackupOutcome::NoBackup;
    int photos = 0;        // photos with a backup (the ones handled)
    int withoutBackup = 0; // photos left alone for want of one
    int files = 0;         // files restored or backups deleted
    QStringList failures;  // "<file>: <reason>"
};

// 「GPS書込みを元に戻す」: asks (Yes, No), then moves each "<file>_original" back over "<file>". The move is a
// rename within the folder: the file is the old one or the restored one, never a half-written mix, and it
// needs no free space. The caller re-imports the photos afterwards.
BackupResult UndoGpsWrites(const QStringList &photos);

// 「バックアップの削除」: asks (Yes, No), then deletes each "<file>_original" of the photos.
BackupResult PurgeBackups(const QStringList &photos);

// The texts of the two commands.
QString UndoQuestion(int withBackup, int withoutBackup);
QString PurgeQuestion(int withBackup, int withoutBackup);
QString NoBackupMessage(int withoutBackup);
QString UndoFailedMessage(const QStringList &failures);
QString PurgeFailedMessage(const QStringList &failures);

inline const QString UndoCaption = QStringLiteral("GPS書込みを元に戻す");
inline const QString PurgeCaption = QStringLiteral("バックアップの削除");
