/*
 * Provides the four elevation menu commands: look up ground elevations for the photos' or the
 * track's positions, then write them into the photos or into a new GPX file. Each look-up runs
 * through ElevationClient, with the shared overlay as its progress display and stop control, and
 * is bracketed in the memo by start and end times kept in m_started. When a look-up completes, it
 * enables the matching write action and leads into that write: the photo look-up does so directly,
 * and the track look-up after asking. Every callback in the context is checked before it is
 * called, but db, dbToExif and dbToNewGpxFile are used unchecked, so the context must supply them.
 */
#include "elevation/ui/ElevationCommands.h"

#include "base/Session.h"
#include "base/UserPrompt.h"
#include "base/WebServices.h"
#include "db/KartolinDB.h"
#include "elevation/Elevation.h"
#include "elevation/ElevationWrite.h"
#include "elevation/ui/LookupOverlay.h"

#include <QAction>
#include <QProgressBar>
#include <QTextEdit>
#include <QTime>

QString ElevationTexts::Stopped(int done, int total)
{
    // Fills in how many points were answered before the stop; for example Stopped(120, 500) puts
    // "120 / 500" into the message.
    return QStringLiteral("標高の照会を中止しました。\r\n%1 / %2 ポイントの標高を求めました。").arg(done).arg(total);
}

namespace {

// Millisecond clock text, for example 09:05:03.250.
QString timeText(const QTime &t) { return t.toString(QStringLiteral("hh:mm:ss.zzz")); }

} // namespace

TElevationCommands::TElevationCommands(ElevationCommandContext context, QObject *parent)
    : QObject(parent), m_c(std::move(context))
{
    // One overlay is created, hidden, for both look-ups and reused; start() shows it and finish()
    // hides it again.
    m_overlay = new TLookupOverlay(m_c.window);
    m_overlay->hide();
}

void TElevationCommands::memoLine(const QString &line)
{
    // Without a memo widget the log lines are simply dropped.
    if (m_c.memo)
        m_c.memo->append(line);
}

void TElevationCommands::memoStart(const QString &title)
{
    // memoEnd measures from this value, so memoStart has to run before it in each command.
    m_started = QTime::currentTime();
    memoLine(QStringLiteral("================="));
    memoLine(title);
    memoLine(QStringLiteral("    開始時刻= ") + timeText(m_started));
}

void TElevationCommands::memoEnd()
{
    const QTime end = QTime::currentTime();
    memoLine(QStringLiteral("    終了時刻= ") + timeText(end));
    // msecsTo is negative when the end time is earlier, as after midnight; the clamp shows
    // 00:00:00.000 instead of an invalid time. Example: 10:00:00.000 to 10:02:03.500 gives 123500
    // ms, shown as 00:02:03.500.
    memoLine(QStringLiteral("    経過時間= ") + timeText(QTime::fromMSecsSinceStartOfDay(std::max(0, m_started.msecsTo(end)))));
    memoLine(QStringLiteral("================="));
}

void TElevationCommands::report(const QString &error)
{
    // A context callback, when set, takes the place of the error prompt.
    if (m_c.reportFailure)
        m_c.reportFailure(error);
    else
        Prompt().inform(PromptKind::Error, error);
}

void TElevationCommands::ActionGsiGoAboveSeaLevelToExifDB()
{
    if (Prompt().ask(PromptKind::Confirmation, ElevationTexts::PhotoLookupQuestion,
                     {PromptButton::Yes, PromptButton::Abort})
        != PromptButton::Yes)
        return;
    // Photos without a position have no ground elevation to look up and are left alone; they do not
    // count as points whose elevation could not be had.
    QList<PointKey> points = PhotoPointKeys(*m_c.db);
    // Keeps only points that have both a latitude and a longitude.
    points.removeIf([](const PointKey &p) { return p.lat.isEmpty() || p.lon.isEmpty(); });
    if (points.isEmpty()) {
        Prompt().inform(PromptKind::Information, ElevationTexts::NoPhotoPositions);
        return;
    }
    if (m_c.deleteInquiry)
        m_c.deleteInquiry();
    m_overlay->start(ElevationTexts::PhotoLookupOverlay, int(points.size()),
                     m_c.photoGridCentre ? std::optional<QPoint>(m_c.photoGridCentre()) : std::nullopt);
    memoStart(ElevationTexts::PhotoLookupTitle);
    ElevationClient client(*m_c.db, WebServiceSettings::load());
    // LookupElevations calls the overlay's step after each point and stops once step returns
    // false; the run reports done, total, stopped, anyEmpty and error.
    const LookupRun run = LookupElevations(client, points, m_overlay);
    // The overlay is hidden before any of the prompts below are shown.
    m_overlay->finish();
    // The columns are refreshed and shown even on an error or a stop, so any answers already had
    // can be seen.
    if (m_c.refreshElevations)
        m_c.refreshElevations();
    if (m_c.showPhotoElevationColumn)
        m_c.showPhotoElevationColumn(true);
    memoEnd();
    if (!run.error.isEmpty()) {
        // The answers fetched so far stay cached in memory; the next completed run saves them.
        report(run.error);
        return;
    }
    QString error;
    // After a stop the partial answers are saved before the message, and dbToExif is left in
    // whatever state it had.
    if (run.stopped) {
        const bool saved = SaveNewHistoryToDisk(*m_c.db, &error);
        Prompt().inform(PromptKind::Information, ElevationTexts::Stopped(run.done, run.total));
        if (!saved)
            report(error);
        return;
    }
    // The write command becomes available only after a complete run.
    m_c.dbToExif->setEnabled(true);
    // If some points got no answer, writing is not started automatically; the user can still start
    // it through the now enabled action. Otherwise the write follows straight away and asks its
    // own confirmation.
    if (run.anyEmpty)
        Prompt().inform(PromptKind::Information, ElevationTexts::SomePointsEmpty);
    else
        ActionGsiGoAboveSeaLevelDBToExif();
    // The history is saved after the write step as well, whether or not the user went through with
    // it.
    if (!SaveNewHistoryToDisk(*m_c.db, &error))
        report(error);
}

void TElevationCommands::ActionGsiGoAboveSeaLevelDBToExif()
{
    if (Prompt().ask(PromptKind::Confirmation, ElevationTexts::PhotoWriteQuestion,
                     {PromptButton::Yes, PromptButton::Abort})
        != PromptButton::Yes)
        return;
    // The bar's range comes from the Exif row count; max(1, …) avoids a 0..0 range, which Qt shows
    // as a busy indicator.
    const int rows = m_c.db->scalar(QStringLiteral("select count(*) from Exif")).toInt();
    if (m_c.progressBar) {
        m_c.progressBar->setRange(0, std::max(1, rows));
        m_c.progressBar->setValue(0);
        m_c.progressBar->show();
    }
    if (m_c.setBusy)
        m_c.setBusy(true, QStringLiteral("処理中"));
    // A backup is kept only when the callback exists and returns true.
    const AltitudeWriteResult result = WriteAltitudesToPhotos(
        *m_c.db, KartolinSession::current().photoFolder, m_c.keepBackup && m_c.keepBackup(),
        ElevationTexts::PhotoWriteOverlay,
        m_c.photoGridCentre ? std::optional<QPoint>(m_c.photoGridCentre()) : std::nullopt);
    if (m_c.progressBar)
        m_c.progressBar->setValue(std::max(1, rows));
    if (m_c.setBusy)
        m_c.setBusy(false, QString());
    if (!result.error.isEmpty()) {
        // On failure the bar is hidden, the photos are not re-imported and dbToExif stays enabled
        // for another try.
        if (m_c.progressBar)
            m_c.progressBar->hide();
        report(result.error);
        return;
    }
    // The photos are read back in so that the grid shows the elevations now written into the
    // files.
    if (m_c.reimportPhotos)
        m_c.reimportPhotos();
    if (m_c.showPhotoElevationColumn)
        m_c.showPhotoElevationColumn(false);
    Prompt().inform(PromptKind::Information, ElevationTexts::Updated);
    if (m_c.progressBar)
        m_c.progressBar->hide();
    // The action stays disabled until the next complete photo look-up enables it again.
    m_c.dbToExif->setEnabled(false);
}

void TElevationCommands::ActionGsiGoAboveSeaLevelToGpxDB()
{
    if (Prompt().ask(PromptKind::Confirmation, ElevationTexts::TrackLookupQuestion,
                     {PromptButton::OK, PromptButton::Abort})
        != PromptButton::OK)
        return;
    const QList<PointKey> points = TrackPointKeys(*m_c.db);
    m_overlay->start(ElevationTexts::TrackLookupOverlay, int(points.size()),
                     m_c.gpxGridCentre ? std::optional<QPoint>(m_c.gpxGridCentre()) : std::nullopt);
    memoStart(ElevationTexts::TrackLookupTitle);
    ElevationClient client(*m_c.db, WebServiceSettings::load());
    const LookupRun run = LookupElevations(client, points, m_overlay);
    if (m_c.refreshElevations)
        m_c.refreshElevations();
    if (m_c.showTrackElevationColumn)
        m_c.showTrackElevationColumn(true);
    memoEnd();
    // On an error the overlay is hidden first; on success it stays shown until the history has
    // been saved.
    if (!run.error.isEmpty()) {
        m_overlay->finish();
        report(run.error);
        return;
    }
    QString error;
    // The history is saved whether or not the run was stopped; a failed save is reported, and the
    // steps below still run.
    const bool saved = SaveNewHistoryToDisk(*m_c.db, &error);
    m_overlay->finish();
    if (!saved)
        report(error);
    if (run.stopped) {
        Prompt().inform(PromptKind::Information, ElevationTexts::Stopped(run.done, run.total));
        return;
    }
    // Writing needs a complete run: the action is enabled, and the user is asked whether to write
    // now.
    m_c.dbToNewGpxFile->setEnabled(true);
    if (Prompt().ask(PromptKind::Confirmation, ElevationTexts::TrackWriteQuestion,
                     {PromptButton::OK, PromptButton::Abort})
        == PromptButton::OK)
        ActionGsiGoAboveSeaLevelDBToNewGpxFile();
}

void TElevationCommands::ActionGsiGoAboveSeaLevelDBToNewGpxFile()
{
    KartolinSession &session = KartolinSession::current();
    // The suggested name is derived from the current GPX file; with no dialog callback, the
    // suggestion is used as it is.
    const QString suggested = ElevationGpxFileName(session.gpxFileName);
    const QString chosen = m_c.chooseNewGpxFile ? m_c.chooseNewGpxFile(suggested) : suggested;
    // An empty choice means the save dialog was cancelled.
    if (chosen.isEmpty())
        return;
    const int rows = m_c.db->scalar(QStringLiteral("select count(*) from Gpx")).toInt();
    if (m_c.progressBar) {
        m_c.progressBar->setRange(0, std::max(1, rows));
        m_c.progressBar->setValue(0);
        m_c.progressBar->show();
    }
    // Reads the session's current GPX file and writes a copy carrying the looked-up elevations to
    // the chosen path.
    const GpxElevationFileResult result = WriteElevationGpxFile(*m_c.db, session.gpxFileName, chosen);
    if (m_c.progressBar)
        m_c.progressBar->hide();
    if (!result.ok) {
        report(result.error);
        return;
    }
    // The new file name is recorded only after a successful write, and before the user decides
    // whether to open it.
    session.newGpxFileName = chosen;
    if (Prompt().ask(PromptKind::Confirmation,
                     chosen + QStringLiteral("を保存しました") + QStringLiteral("\r\n\r\n") + chosen
                         + QStringLiteral("を開きます"),
                     {PromptButton::OK, PromptButton::Cancel})
        != PromptButton::OK)
        return;
    // Opening the new file makes it the current one, and the look-up column is hidden first.
    if (m_c.showTrackElevationColumn)
        m_c.showTrackElevationColumn(false);
    if (m_c.openGpxFile)
        m_c.openGpxFile(chosen);
}
