/*
 * Changes the loaded track in the Gpx table and writes GPX files from it. TrimTrack and
 * TrimTrackToRange delete rows by their stored UTC text inside a database transaction; TrimTrack
 * asks the user between the delete and the commit, so the grids show the trimmed track while the
 * question is open. SaveTrimmedGpx rereads the loaded file, checks each remaining row against the
 * file's point of the same number, and cuts the other points from the file's own text.
 * JoinGpxFiles checks each file, and then the joined text, with the GPX reader before writing.
 */
#include "tracktools/TrackTrim.h"

#include "base/CheckedWrite.h"
#include "base/KartolinFunc.h"
#include "base/Session.h"
#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "gpximport/GpxParser.h"
#include "tracktools/GpxText.h"
#include "tracktools/TrackExport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

namespace {

// The text the Gpx table stores for a point's time: UTC "yyyy-mm-dd hh:mm:ss", fractions dropped, and
// the reader's stand-in for a point without a time.
QString storedUtcText(const QDateTime &utc)
{
    // An invalid time gives the same fixed text the table holds for a point without a time, so
    // such a point still matches its row.
    if (!utc.isValid())
        return QStringLiteral("1899-12-30 00:00:00");
    const qint64 ms = utc.toMSecsSinceEpoch();
    // Rounds toward negative infinity to whole seconds, so fractions are dropped alike on both
    // sides of the epoch: -1500 ms gives -2 s, 1500 ms gives 1 s.
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return SqlDateTimeText(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
}

// Whether a point of the file has the time the Gpx table stores for it. Times written
// "yyyy-mm-ddThh:mm:ss[.fff]Z", as loggers write them, are compared as text; others are converted.
bool hasStoredTime(const GpxTextLayout &layout, const GpxTextPoint &point, const QString &stored)
{
    // The text comparison is tried only when the point has a time element and the stored text has
    // the 19-character form.
    if (point.timeBegin >= 0 && stored.size() == 19) {
        // timeBegin and timeEnd are offsets into the file's raw bytes.
        QByteArrayView t(layout.text.constData() + point.timeBegin, point.timeEnd - point.timeBegin);
        t = t.trimmed();
        // Accepts exactly 20 characters ending in Z, or a fraction starting at index 19 and ending
        // in Z; offsets and other forms go to the conversion below.
        if (t.size() >= 20 && t[10] == 'T' && t.endsWith('Z') && (t.size() == 20 || t[19] == '.')) {
            for (int i = 0; i < 19; ++i) {
                // The separator at index 10 is a space in the stored text; the other 18 characters
                // must match as they are, so a fraction is dropped by truncation, as storedUtcText
                // drops it.
                const char expected = i == 10 ? ' ' : t[i];
                if (stored[i] != QLatin1Char(expected))
                    return false;
            }
            return true;
        }
    }
    // Other forms are converted by the reader's own rule, then formatted as the table stores them.
    return storedUtcText(GpxPointUtc(layout, point)) == stored;
}

QString cannotReadMessage(const QString &fileName, const QString &why)
{
    return fileName + QStringLiteral(" を読み込めません。") + QStringLiteral("\r\n") + why;
}

// Why the GPX reader refuses the document; empty when it reads it whole.
QString readerRefusal(const QByteArray &text)
{
    // A copy, since QBuffer needs a non-const byte array.
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return buffer.errorString();
    // The callback accepts each batch of points and discards it; only the returned refusal text is
    // kept.
    return ParseGpx(buffer, [](QList<GpxPoint> &&) { return true; });
}

} // namespace

TrimResult TrimTrack(TKartolinDB &db, const QString &utcText, TrimSide side)
{
    TrimResult result;
    // Both sides include the selected point itself (<= and >=).
    const QString sql = side == TrimSide::BeforeThis
                            ? QStringLiteral("DELETE FROM Gpx WHERE Gpx.UTC <= datetime(?)")
                            : QStringLiteral("DELETE FROM Gpx WHERE Gpx.UTC >= datetime(?)");
    // asked tells a user's Cancel apart from a failed delete or commit, since each ends in a
    // rollback.
    bool asked = false;
    bool confirmed = false;
    QString error;
    const bool committed = db.transaction(
        [&] {
            {
                DbChangeScope change(db, DbTable::Gpx);
                QSqlQuery q = db.query(sql, {utcText});
                if (!q.exec()) {
                    error = q.lastError().text();
                    return false;
                }
                result.deleted = q.numRowsAffected();
            }
            asked = true;
            confirmed = Prompt().ask(PromptKind::Confirmation,
                                     QString::number(result.deleted) + TrimDeletedQuestionText,
                                     {PromptButton::OK, PromptButton::Cancel})
                        == PromptButton::OK;
            // Returning false (Cancel) makes the transaction roll back.
            return confirmed;
        },
        &error);
    if (committed) {
        result.status = TrimResult::Status::Committed;
        return result;
    }
    // Rolled back: the grids show the whole track again.
    db.beginChange(DbTable::Gpx);
    db.endChange(DbTable::Gpx);
    // Only a Cancel is RolledBack without error; a failed delete, or a commit that fails after OK,
    // is Failed with the error text.
    if (asked && !confirmed) {
        result.status = TrimResult::Status::RolledBack;
    } else {
        result.status = TrimResult::Status::Failed;
        result.error = error;
    }
    return result;
}

int TrimTrackToRange(TKartolinDB &db, const QDateTime &fromUtc, const QDateTime &toUtc, QString *error)
{
    int deleted = 0;
    const bool ok = db.transaction(
        [&] {
            DbChangeScope change(db, DbTable::Gpx);
            if (fromUtc.isValid()) {
                // Strict < and >, so the points exactly at either end stay, unlike TrimTrack's.
                QSqlQuery q = db.query(QStringLiteral("DELETE FROM Gpx WHERE Gpx.UTC < datetime(?)"),
                                       {SqlDateTimeText(fromUtc.toUTC())});
                // A failed delete returns false, so the transaction also rolls back the first
                // delete.
                if (!q.exec())
                    return false;
                deleted += q.numRowsAffected();
            }
            if (toUtc.isValid()) {
                QSqlQuery q = db.query(QStringLiteral("DELETE FROM Gpx WHERE Gpx.UTC > datetime(?)"),
                                       {SqlDateTimeText(toUtc.toUTC())});
                if (!q.exec())
                    return false;
                deleted += q.numRowsAffected();
            }
            return true;
        },
        error);
    return ok ? deleted : -1;
}

QString ProposedNewGpxFileName(const QString &loadedGpxFile)
{
    const QFileInfo info(loadedGpxFile);
    return info.dir().filePath(QStringLiteral("New_") + info.fileName());
}

QString SavedMessage(const QString &fileName) { return fileName + QStringLiteral("を保存しました"); }

SaveGpxResult SaveTrimmedGpx(const TKartolinDB &db, const QString &loadedGpxFile, const QString &fileName)
{
    SaveGpxResult result;
    // Refused before reading anything when the target is the loaded file itself.
    result.error = OverwritesLoadedTrackMessage(fileName, loadedGpxFile);
    if (!result.error.isEmpty())
        return result;
    QFile in(loadedGpxFile);
    if (!in.open(QIODevice::ReadOnly)) {
        result.error = cannotReadMessage(loadedGpxFile, in.errorString());
        return result;
    }
    const GpxTextLayout layout = ScanGpxText(in.readAll());
    in.close();
    if (!layout.ok()) {
        result.error = cannotReadMessage(loadedGpxFile, layout.error);
        return result;
    }

    // The remaining rows by their number in the file.
    QList<bool> keep(layout.points.size(), false);
    bool changed = false;
    // Each row's ID is its point's number in the file, from 1, so ID 1 is index 0.
    QSqlQuery q = db.query(QStringLiteral("SELECT ID, UTC FROM Gpx ORDER BY ID"));
    if (!q.exec()) {
        result.error = q.lastError().text();
        return result;
    }
    while (q.next()) {
        const qint64 index = q.value(0).toLongLong() - 1;
        // An ID outside the file's points, or a time that differs, means the file changed since
        // loading; the first mismatch stops the scan.
        if (index < 0 || index >= layout.points.size()
            || !hasStoredTime(layout, layout.points[index], q.value(1).toString())) {
            changed = true;
            break;
        }
        keep[index] = true;
        ++result.pointCount;
    }
    if (changed) {
        result.error = loadedGpxFile + QStringLiteral(" は読み込んだ後に変更されています。") + QStringLiteral("\r\n")
                       + QStringLiteral("もう一度読み込んでください。");
        // Reset so that every failure reports 0 points.
        result.pointCount = 0;
        return result;
    }

    // Points never marked by a row are cut; everything else in the text is kept.
    const QByteArray text = CutGpxPoints(layout, [&keep](qsizetype i) { return keep[i]; });
    QString why;
    if (!WriteWholeFile(fileName, Utf8WithBom(text), &why)) {
        result.error = CannotCreateFileMessage(fileName);
        result.pointCount = 0;
        return result;
    }
    // The session remembers the new file only after a successful write.
    KartolinSession::current().newGpxFileName = fileName;
    return result;
}

SaveGpxResult JoinGpxFiles(const QStringList &files, const QString &target)
{
    SaveGpxResult result;
    // An empty list returns success with 0 points and writes nothing.
    if (files.isEmpty())
        return result;
    QList<GpxJoinSource> sources;
    for (const QString &file : files) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            result.error = cannotReadMessage(file, in.errorString());
            return result;
        }
        // Every file is read whole and checked before any joining; the first unreadable or refused
        // file stops the join with its name.
        sources.append({file, in.readAll()});
        // A file the GPX reader refuses (not well-formed: bad UTF-8, control characters, undefined
        // entities...) would make the joined file one that no reader takes.
        const QString refused = readerRefusal(sources.last().text);
        if (!refused.isEmpty()) {
            result.error = QStringLiteral("結合できないGpxファイルがあります。") + QStringLiteral("\r\n") + file
                           + QStringLiteral(": ") + refused;
            return result;
        }
    }
    const GpxJoinResult joined = JoinGpxTexts(sources);
    if (!joined.ok()) {
        result.error = QStringLiteral("結合できないGpxファイルがあります。") + QStringLiteral("\r\n") + joined.error;
        return result;
    }
    // Each file is sound on its own, but a point may lean on its file's own declarations (an entity of its
    // DOCTYPE), which the joined file does not carry: the joined text is read once more before it is written.
    if (const QString refused = readerRefusal(joined.text); !refused.isEmpty()) {
        // The file whose points do not stand under the first file's header is named.
        QString culprit;
        // Joins the first file with each other file in turn; the first pair that fails names its
        // second file. The first file itself is never named, and when no pair fails only the
        // reader's reason is given.
        for (qsizetype i = 1; i < sources.size() && culprit.isEmpty(); ++i) {
            const GpxJoinResult pair = JoinGpxTexts({sources.first(), sources.at(i)});
            if (!pair.ok() || !readerRefusal(pair.text).isEmpty())
                culprit = sources.at(i).fileName;
        }
        result.error = QStringLiteral("結合できないGpxファイルがあります。") + QStringLiteral("\r\n")
                       + (culprit.isEmpty() ? QString() : culprit + QStringLiteral(": ")) + refused;
        return result;
    }
    if (!WriteWholeFile(target, Utf8WithBom(joined.text))) {
        result.error = CannotCreateFileMessage(target);
        return result;
    }
    // The count comes from the join, not from a reread of the written file.
    result.pointCount = joined.pointCount;
    return result;
}
