#include "geotag/WriteBack.h"

#include "app/Paths.h"
#include "app/ProcessRunner.h"
#include "app/UserPrompt.h"
#include "db/Formats.h"
#include "db/KartolinDB.h"

namespace {

const QString PositionFailedText = QStringLiteral("位置情報の書き込みに失敗しました");

QString commandFilePath(const QString &name) { return UserWorkFile(QStringLiteral("Temp/") + name); }

// ---- Explicit position --------------------------------------------------------------------------------

QStringList positionArguments(const QString &sourceFile, const QDateTime &utc, double altitude, double longitude,
                              double latitude)
{
    const QString latText = CoordinateKeyText(latitude);
    const QString lonText = CoordinateKeyText(longitude);
    const QString altText = CoordinateKeyText(altitude);
    // ExifTool stores the magnitudes; the reference tags carry the hemispheres and the side of sea level.
    const QString latRef = latText.startsWith(QLatin1Char('-')) ? QStringLiteral("South") : QStringLiteral("North");
    const QString lonRef = lonText.startsWith(QLatin1Char('-')) ? QStringLiteral("West") : QStringLiteral("East");
    const QString altRef = altText.startsWith(QLatin1Char('-')) ? QStringLiteral("Below Sea Level")
                                                                 : QStringLiteral("Above Sea Level");
    // ExifTool refuses time and date stamps without two-digit fields ("9:5:3"), so they are padded.
    return {QStringLiteral("-GPSLatitudeRef=") + latRef,
            QStringLiteral("-GPSLongitudeRef=") + lonRef,
            QStringLiteral("-GPSAltitudeRef=") + altRef,
            QStringLiteral("-GPSLongitude=") + lonText,
            QStringLiteral("-GPSLatitude=") + latText,
            QStringLiteral("-GPSAltitude=") + altText,
            QStringLiteral("-GPSTimeStamp=") + utc.toString(QStringLiteral("HH:mm:ss")),
            QStringLiteral("-GPSDateStamp=") + utc.toString(QStringLiteral("yyyy:MM:dd")),
            ExifToolFileArgument(sourceFile)};
}

bool storePosition(TKartolinDB &db, qint64 exifId, const QDateTime &utc, double altitude, double longitude,
                   double latitude, QString *error)
{
    DbChangeScope change(db, DbTable::Exif);
    return db.exec(QStringLiteral("Update Exif set GpsDateTime = ?, GPSLatitude = ?, GPSLongitude = ?, "
                                  "GPSAltitude = ? where ID = ?"),
                   {TKartolinDB::DateTimeText(utc), latitude, longitude, altitude, exifId}, error);
}

} // namespace

QString ExifToolFileArgument(const QString &path)
{
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

ExifToolRun RunExifToolCommand(const QString &commandFileName, const QStringList &arguments,
                               const QString &overlayMessage)
{
    ExifToolRun run;
    run.commandFile = commandFilePath(commandFileName);
    CommandLine command;
    command.program = ExifToolPath();
    command.arguments = arguments;
    if (!WriteCommandFile(run.commandFile, command)) {
        run.error = QStringLiteral("コマンドファイルを書き込めません: ") + run.commandFile;
        return run;
    }
    const ProcessResult process = overlayMessage.isEmpty()
                                      ? RunProcessAndWait(QStringLiteral("/bin/sh"), {run.commandFile})
                                      : RunBatchWithOverlay(run.commandFile, overlayMessage);
    run.exitCode = process.exitCode;
    if (!process.started || process.exitCode < 0) {
        run.error = QStringLiteral("ExifToolを実行できませんでした");
    } else if (process.exitCode == 127) { // the shell's answer when it finds no such program
        run.error = QStringLiteral("ExifToolが見つかりません: ") + command.program;
    } else {
        run.started = true;
        if (process.exitCode != 0)
            run.error = QStringLiteral("ExifToolがエラーを報告しました（終了コード %1）").arg(process.exitCode);
    }
    return run;
}

PositionWriteResult WriteKartolin(TKartolinDB &db, qint64 exifId, const QDateTime &gpsDateTime, double altitude,
                                  double longitude, double latitude)
{
    PositionWriteResult result;
    if (latitude == 0)
        return result;
    const QString sourceFile =
        db.scalar(QStringLiteral("select SourceFile from Exif where ID = ?"), {exifId}).toString();
    if (sourceFile.isEmpty()) {
        Prompt().inform(PromptKind::Warning, PositionFailedText);
        result.outcome = PositionWrite::NoPhoto;
        return result;
    }

    const QDateTime utc = JstToUtc(gpsDateTime);
    const ExifToolRun run = RunExifToolCommand(
        QStringLiteral("MapToExif.sh"), positionArguments(sourceFile, utc, altitude, longitude, latitude), {});
    result.commandFile = run.commandFile;
    // The row is changed only once the file holds the position, so that the two never disagree.
    if (!run.ok()) {
        result.outcome = PositionWrite::Failed;
        result.error = run.error;
        return result;
    }
    if (!storePosition(db, exifId, utc, altitude, longitude, latitude, &result.error)) {
        result.outcome = PositionWrite::Failed;
        return result;
    }
    result.outcome = PositionWrite::Written;
    return result;
}
