/*
 * Registers one photo file in the Exif table and fills its row with the single-photo read. After a
 * change it reads the file again and returns the stored GPS fields. RereadPosition uses the
 * session photo folder that LoadSinglePhoto sets, so LoadSinglePhoto must run first.
 */
#include "cli/SinglePhoto.h"

#include "cli/CliSupport.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "photoimport/PhotoImport.h"

#include <QFileInfo>
#include <QSqlQuery>

std::optional<qint64> LoadSinglePhoto(TKartolinDB &db, const QString &file)
{
    const QFileInfo info(file);
    // isFile rejects both directories and missing paths, before any row is inserted.
    if (!info.isFile()) {
        PrintErrorLine(QStringLiteral("写真ファイルが見つかりません：") + file);
        return std::nullopt;
    }
    const QString path = info.absoluteFilePath();
    QString error;
    if (!db.exec(QStringLiteral("INSERT INTO Exif (SourceFile, FileName) VALUES (?, ?)"), {path, info.fileName()},
                 &error)) {
        PrintErrorLine(error);
        return std::nullopt;
    }
    // The ID is looked up by the same absolute path that was just inserted.
    const qint64 id = db.scalar(QStringLiteral("select ID from Exif where SourceFile = ?"), {path}).toLongLong();
    // Set before the read; RereadPosition later reuses this folder.
    KartolinSession::current().photoFolder = info.absolutePath();
    const PhotoImportResult read = ActionExifToThisDB(db, id, info.absolutePath());
    // A read that reports success but counts no photo is treated as a failure too.
    if (!read.ok() || read.photos < 1) {
        if (!read.error.isEmpty())
            PrintErrorLine(read.error);
        return std::nullopt;
    }
    return id;
}

std::optional<StoredPosition> RereadPosition(TKartolinDB &db, qint64 exifId)
{
    const PhotoImportResult read = ActionExifToThisDB(db, exifId, KartolinSession::current().photoFolder);
    if (!read.ok() || read.photos < 1) {
        if (!read.error.isEmpty())
            PrintErrorLine(read.error);
        PrintErrorLine(QStringLiteral("書き込んだ写真を読み直せませんでした"));
        return std::nullopt;
    }
    QSqlQuery q =
        db.query(QStringLiteral("select GPSLatitude, GPSLongitude, GPSAltitude from Exif where ID = ?"), {exifId});
    // If the query or its row fails, none is returned without any message.
    if (!q.exec() || !q.next())
        return std::nullopt;
    return StoredPosition{q.value(0), q.value(1), q.value(2)};
}

void PrintSinglePhotoResult(const QString &fileName, const QString &result, const StoredPosition &now)
{
    PrintOut(QStringLiteral("FileName,Result,GPSLatitude,GPSLongitude,GPSAltitude\n")
             + CsvLine({CsvField(fileName), result, CsvValue(now.lat), CsvValue(now.lon), CsvValue(now.ele)}));
}
