/*
 * Writes GPS positions into photo files through ExifTool and keeps the Exif table in step with
 * them. WriteKartolin writes one given position into one file and then stores it in that photo's
 * Exif row. ActionKartolin and ActionKartolinThis let ExifTool match photos against the loaded
 * track file. Each first checks that photos and a track are loaded and then asks the user to
 * confirm. The folder write runs the analysis and records the planned writes before its combined
 * write and re-import, then checks the new Exif rows against that plan. The single-photo write
 * re-imports only that photo; both reset the session's correction time once ExifTool started.
 */
#include "geotag/WriteBack.h"

#include "base/Paths.h"
#include "base/ProcessRunner.h"
#include "base/Session.h"
#include "base/UserPrompt.h"
#include "db/Formats.h"
#include "db/KartolinDB.h"
#include "geotag/Backups.h"
#include "geotag/CorrectionStep.h"
#include "geotag/GeotagCommand.h"
#include "photoimport/PhotoKinds.h"

#include <cmath>

namespace {

const QString PositionFailedText = QStringLiteral("位置情報の書き込みに失敗しました");
const QString NotReadyText = QStringLiteral("写真像フォルダー、Gpxファイルを指定してください");
const QString WriteQuestion = QStringLiteral("Gpxデータから写真ファイルにGPS情報を書き込んでよいですか");
const QString KeepBackupNote = QStringLiteral("元のファイルは拡張子.originalとしてバックアップされます");
const QString OverwriteNote = QStringLiteral("元のファイルに上書します");
const QString WritingText = QStringLiteral("GPS情報を書き込み中！！");

// ---- Track-matching writes ----------------------------------------------------------------------------

// Photos and a track loaded from a file: what ExifTool's track matching needs.
bool trackMatchingReady(const TKartolinDB &db, const KartolinSession &session)
{
    // Counts the rows of a table whose name is joined into the SQL text, so only fixed literal
    // names are passed in.
    const auto rows = [&](const char *table) {
        return db.scalar(QStringLiteral("select count(*) from ") + QLatin1String(table)).toLongLong();
    };
    // Needs a track file name in the session as well as at least one Exif row and one Gpx row;
    // ExifTool reads the track from the file, not from the Gpx rows.
    return !session.gpxFileName.isEmpty() && rows("Exif") > 0 && rows("Gpx") > 0;
}

// True only when the user picks Yes. The other button is Abort for the folder write and No for one
// photo, and the note tells whether a backup is kept.
bool confirmWrite(const KartolinSession &session, PromptButton otherButton)
{
    const QString text =
        WriteQuestion + QStringLiteral("\r\n") + (session.merge.keepBackup ? KeepBackupNote : OverwriteNote);
    return Prompt().ask(PromptKind::Confirmation, text, {PromptButton::Yes, otherButton}) == PromptButton::Yes;
}

// Tells the window that a write runs, and that it ended however the command leaves.
class BusyScope
{
public:
    // The callback is held as its own copy, and an empty callback is skipped at both the start and
    // the end.
    explicit BusyScope(const WriteBackView &view) : m_busy(view.busy)
    {
        if (m_busy)
            m_busy(true);
    }
    // Runs on every way out of the write function, including early returns after a failure, so the
    // window always leaves its busy state.
    ~BusyScope()
    {
        if (m_busy)
            m_busy(false);
    }
    // Copying is forbidden so the end of the write is reported only once.
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    std::function<void(bool)> m_busy;
};

WriteBackResult failed(const QString &error)
{
    WriteBackResult result;
    result.outcome = WriteOutcome::Failed;
    result.error = error;
    return result;
}

WriteBackResult declined()
{
    WriteBackResult result;
    result.outcome = WriteOutcome::Declined;
    return result;
}

// What a track-matching run of ExifTool leaves. Once it ran, the photos' own times carry the hours, minutes
// and seconds of the correction, so the time text goes back to "00:00:00"; the days and the sign stay for the
// next analysis and write.
WriteBackResult trackMatchingResult(KartolinSession &session, const ExifToolRun &run)
{
    // A run that never started fails with ExifTool's error text. A started run counts as Written
    // whatever its exit code, which is passed on to the caller.
    WriteBackResult result = run.started ? WriteBackResult{} : failed(run.error);
    result.commandFile = run.commandFile;
    result.exitCode = run.exitCode;
    if (run.started) {
        // Reset only after a start, so a run that could not start keeps the full correction for
        // another try.
        session.merge.correctionTime = QStringLiteral("00:00:00");
        result.outcome = WriteOutcome::Written;
    }
    return result;
}

QString conversionError(const MergeOptions &merge)
{
    // The message for a correction (sign index, days, time) that TrackWriteArguments could not
    // turn into arguments.
    return CorrectionConversionError({merge.correctionSignIndex, merge.correctionDays, merge.correctionTime});
}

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
    // The sign is read from the text form, so an altitude of 0 gives "0", which has no minus and
    // becomes Above Sea Level.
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
            ExifToolPathArgument(sourceFile)};
}

// Stores the UTC time as database text and the numbers as given. The change scope ties this update
// to the Exif table.
bool storePosition(TKartolinDB &db, qint64 exifId, const QDateTime &utc, double altitude, double longitude,
                   double latitude, QString *error)
{
    DbChangeScope change(db, DbTable::Exif);
    return db.exec(QStringLiteral("Update Exif set GpsDateTime = ?, GPSLatitude = ?, GPSLongitude = ?, "
                                  "GPSAltitude = ? where ID = ?"),
                   {TKartolinDB::DateTimeText(utc), latitude, longitude, altitude, exifId}, error);
}

} // namespace

PositionWriteResult WriteKartolin(TKartolinDB &db, qint64 exifId, const QDateTime &gpsDateTime, double altitude,
                                  double longitude, double latitude, bool keepBackup)
{
    PositionWriteResult result;
    // A latitude of exactly zero counts as no position: the default result comes back with no
    // prompt and no write.
    if (latitude == 0)
        return result;
    const QString sourceFile =
        db.scalar(QStringLiteral("select SourceFile from Exif where ID = ?"), {exifId}).toString();
    // An unknown ID gives an empty SourceFile, so the user is warned and NoPhoto is reported.
    if (sourceFile.isEmpty()) {
        Prompt().inform(PromptKind::Warning, PositionFailedText);
        result.outcome = PositionWrite::NoPhoto;
        return result;
    }

    // An empty value would make ExifTool delete the tag instead of writing it.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(altitude) || !gpsDateTime.isValid()) {
        result.outcome = PositionWrite::Failed;
        result.error = QStringLiteral("書き込む位置または時刻が正しくありません");
        return result;
    }
    // The given time is taken as JST; its UTC form fills both GPS stamps in the file and the
    // GpsDateTime of the row.
    const QDateTime utc = JstToUtc(gpsDateTime);
    QStringList arguments = positionArguments(sourceFile, utc, altitude, longitude, latitude);
    // Without a backup ExifTool overwrites the file in place; the option goes first, before the
    // tags and the file path.
    if (!keepBackup)
        arguments.prepend(QStringLiteral("-overwrite_original"));
    const ExifToolRun run = RunExifTool(ExifToolCommand(arguments), QStringLiteral("MapToExif.sh"), {});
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

WriteBackResult ActionKartolin(TKartolinDB &db, KartolinSession &session, const WriteBackView &view)
{
    // The folder write also needs the photo folder, which becomes the write target.
    if (!trackMatchingReady(db, session) || session.photoFolder.isEmpty()) {
        Prompt().inform(PromptKind::Warning, NotReadyText);
        return {};
    }
    // The imported photos of the folder, limited to the extensions ExifTool can write. No
    // arguments come back when the correction cannot be converted.
    const std::optional<QStringList> arguments = TrackWriteArguments(
        session.trackGpxFile(), session.merge,
        SortTrackWriteTargets(session.photoFolder, ImportedPhotos(db), session.merge, ExifToolWritableExtensions()));
    if (!arguments)
        return failed(conversionError(session.merge));
    // The user sees what the write will do while being asked.
    const InquiryOutcome analysis = ActionInquiry(db, session.merge);
    if (view.analysed)
        view.analysed(analysis);
    // What the photos should hold afterwards; the re-import empties Inquiry.
    const QList<PlannedWrite> plan = analysis.ran ? PlannedWrites(db) : QList<PlannedWrite>();
    if (!confirmWrite(session, PromptButton::Abort))
        return declined();

    // Busy starts only after the confirmation, so the window is not busy while the question is
    // open.
    BusyScope busy(view);
    // The write and the re-import of the folder share one ExifTool run.
    const WriteAndImportResult run = RunWriteAndFolderImport(db, ExifToolCommand(*arguments), QStringLiteral("Kartolin.sh"),
                                                             WritingText, session.photoFolder);
    WriteBackResult result = trackMatchingResult(session, run.write);
    // The re-import result is kept only after a Written run that produced one, and the checks run
    // only when that re-import succeeded.
    if (result.outcome == WriteOutcome::Written && run.reimport) {
        result.reimport = *run.reimport;
        if (result.reimport.ok())
            result.checks = CheckWrites(db, plan);
    }
    return result;
}

WriteBackResult ActionKartolinThis(TKartolinDB &db, KartolinSession &session, qint64 exifId,
                                   const WriteBackView &view)
{
    const QString sourceFile =
        db.scalar(QStringLiteral("select SourceFile from Exif where ID = ?"), {exifId}).toString();
    // The single photo needs the same loaded data as the folder write, plus a known photo.
    if (!trackMatchingReady(db, session) || sourceFile.isEmpty()) {
        Prompt().inform(PromptKind::Warning, NotReadyText);
        return {};
    }
    const std::optional<QStringList> arguments = TrackWriteArguments(
        session.trackGpxFile(), session.merge,
        SortTrackWriteTargets(sourceFile, {sourceFile}, session.merge, ExifToolWritableExtensions()));
    if (!arguments)
        return failed(conversionError(session.merge));
    if (!confirmWrite(session, PromptButton::No))
        return declined();

    BusyScope busy(view);
    WriteBackResult result = trackMatchingResult(
        session, RunExifToolWithProgress(ExifToolCommand(*arguments), QStringLiteral("KartolinThis.sh"), WritingText));
    // Only this photo's row is re-imported; no analysis or checks are made for a single photo.
    if (result.outcome == WriteOutcome::Written)
        result.reimport = ActionExifToThisDB(db, exifId, session.photoFolder);
    return result;
}
