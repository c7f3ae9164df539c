#include "geotag/Backups.h"

#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "photoimport/PhotoKinds.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString withoutBackupLine(int withoutBackup)
{
    // Zero photos without a backup adds nothing, so the question then ends after its first
    // line(s).
    return withoutBackup > 0
               ? QStringLiteral("\r\nバックアップのない写真%1件は変更しません").arg(withoutBackup)
               : QString();
}

QString failureList(const QStringList &failures)
{
    // A long list would not fit a message box: the first ten, then how many more.
    QStringList shown = failures.mid(0, 10);
    // With 13 failures: ten names, then "ほか3件"; with exactly ten, no count line is added.
    if (failures.size() > shown.size())
        shown << QStringLiteral("ほか%1件").arg(failures.size() - shown.size());
    return shown.join(QStringLiteral("\r\n"));
}

bool confirm(const QString &text)
{
    return Prompt().ask(PromptKind::Confirmation, text, {PromptButton::Yes, PromptButton::No}) == PromptButton::Yes;
}

} // namespace

QString BackupPathOf(const QString &file) { return file + QStringLiteral("_original"); }

QStringList WrittenFilesOf(const QString &photo)
{
    QStringList files{photo};
    const QString sidecar = SidecarPathOf(photo);
    // The sidecar is listed only when its path differs from the photo's and the file is on disk,
    // so the photo itself is always first.
    if (sidecar != photo && QFileInfo::exists(sidecar))
        files << sidecar;
    return files;
}

BackupSurvey SurveyBackups(const QStringList &photos)
{
    BackupSurvey survey;
    QSet<QString> seen;
    // `seen` spans all photos, so backedUpFiles keeps each file once, in the order first met,
    // while each photo still lands in exactly one of the two photo lists.
    for (const QString &photo : photos) {
        bool any = false;
        for (const QString &file : WrittenFilesOf(photo)) {
            if (!QFileInfo::exists(BackupPathOf(file)))
                continue;
            any = true;
            // A RAW and its JPEG share one sidecar: it is restored once.
            if (!seen.contains(file)) {
                seen.insert(file);
                survey.backedUpFiles << file;
            }
        }
        (any ? survey.photosWithBackup : survey.photosWithoutBackup) << photo;
    }
    return survey;
}

QStringList ImportedPhotos(const TKartolinDB &db)
{
    QStringList photos;
    QSqlQuery q = db.query(QStringLiteral("select SourceFile from Exif order by ID"));
    // A failed query gives an empty list, which the commands then treat as no photo having a
    // backup.
    if (q.exec())
        while (q.next())
            photos << q.value(0).toString();
    return photos;
}

QString UndoQuestion(int withBackup, int withoutBackup)
{
    return QStringLiteral("%1件の写真をバックアップ（_original）からGPS書込み前の状態に戻してよいですか").arg(withBackup)
           + withoutBackupLine(withoutBackup);
}

QString PurgeQuestion(int withBackup, int withoutBackup)
{
    return QStringLiteral("%1件の写真のバックアップ（_original）を削除してよいですか\r\n削除すると書込み前の状態には戻せません")
               .arg(withBackup)
           + withoutBackupLine(withoutBackup);
}

QString NoBackupMessage(int withoutBackup)
{
    return QStringLiteral("バックアップ（_original）のある写真がありません\r\nバックアップのない写真：%1件").arg(withoutBackup);
}

QString UndoFailedMessage(const QStringList &failures)
{
    return QStringLiteral("元に戻せなかったファイル：%1件\r\n").arg(failures.size()) + failureList(failures);
}

QString PurgeFailedMessage(const QStringList &failures)
{
    return QStringLiteral("削除できなかったバックアップ：%1件\r\n").arg(failures.size()) + failureList(failures);
}

namespace {

// Asks with the question built from the counts, then acts on each backed-up file; `act` returns the
// reason of a failure, empty on success.
template <typename Question, typename Act>
BackupResult runOnBackups(const QStringList &photos, Question question, Act act)
{
    BackupResult result;
    const BackupSurvey survey = SurveyBackups(photos);
    result.photos = int(survey.photosWithBackup.size());
    result.withoutBackup = int(survey.photosWithoutBackup.size());
    // The outcome keeps its default NoBackup here; the counts are already filled for the caller.
    if (survey.photosWithBackup.isEmpty()) {
        Prompt().inform(PromptKind::Warning, NoBackupMessage(result.withoutBackup));
        return result;
    }
    if (!confirm(question(result.photos, result.withoutBackup))) {
        result.outcome = BackupOutcome::Declined;
        return result;
    }
    // A failure does not stop the loop: each file is tried, so the result can be Failed with some
    // files already restored or deleted.
    for (const QString &file : survey.backedUpFiles) {
        const QString reason = act(file);
        if (reason.isEmpty())
            ++result.files;
        else
            result.failures << file + QStringLiteral(": ") + reason;
    }
    result.outcome = result.failures.isEmpty() ? BackupOutcome::Done : BackupOutcome::Failed;
    return result;
}

} // namespace

BackupResult UndoGpsWrites(const QStringList &photos)
{
    return runOnBackups(photos, UndoQuestion, [](const QString &file) {
        // rename() replaces the written file in one step; on any failure the written file stays as it was.
        const QByteArray from = QFile::encodeName(BackupPathOf(file));
        const QByteArray to = QFile::encodeName(file);
        // errno is read right after rename fails, before any other call can change it.
        if (std::rename(from.constData(), to.constData()) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    });
}

BackupResult PurgeBackups(const QStringList &photos)
{
    return runOnBackups(photos, PurgeQuestion, [](const QString &file) {
        QFile backup(BackupPathOf(file));
        // The reason comes from QFile's own error text rather than errno.
        if (!backup.remove())
            return backup.errorString();
        return QString();
    });
}
