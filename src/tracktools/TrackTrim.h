#pragma once
// Trimming the loaded track and writing what remains of it as a new GPX file, and joining GPX files.
// The questions and messages go through UserPrompt; the windows only choose the files.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class TKartolinDB;

enum class TrimSide {
    BeforeThis, // "この時刻以前のGpx記録を削除": the selected point and every earlier one
    AfterThis,  // "この時刻以降のGpx記録を削除": the selected point and every later one
};

// The question after the deletion: the count followed by this text.
inline const QString TrimDeletedQuestionText = QStringLiteral("件のGpxデータを削除しました");

struct TrimResult
{
    enum class Status { Committed, RolledBack, Failed };
    Status status = Status::Failed;
    int deleted = 0;
    QString error;
};

// Deletes the track points at or before / at or after the point's UTC time ("yyyy-mm-dd hh:mm:ss" as the
// Gpx table stores it) in a transaction, lets the grids show the result, and asks (question, OK and Cancel)
// the number of deleted rows followed by TrimDeletedQuestionText. OK commits, Cancel rolls back; both
// refresh the grids. An error rolls back and is reported in the result (the caller shows it).
TrimResult TrimTrack(TKartolinDB &db, const QString &utcText, TrimSide side);

// Deletes the points outside [from, to] (either end may be invalid: open) without asking; for the
// command-line front end. Returns the number of deleted rows, -1 on error.
int TrimTrackToRange(TKartolinDB &db, const QDateTime &fromUtc, const QDateTime &toUtc, QString *error = nullptr);

// The name proposed for the new GPX file: "New_" in front of the loaded file's name, in its folder
// (/trk/day1.gpx -> /trk/New_day1.gpx).
QString ProposedNewGpxFileName(const QString &loadedGpxFile);

struct SaveGpxResult
{
    QString error; // empty when the file was written; otherwise the message for the user
    int pointCount = 0;
    bool ok() const { return error.isEmpty(); }
};

// Writes the loaded GPX file's text without the points that are no longer in the Gpx table. The table's
// IDs are the points' numbers in the file (the reader numbers them from 1 in document order); every
// remaining point must still have the time it was loaded with, otherwise the file has changed since it
// was loaded and nothing is written. Everything else in the file (header, segments, waypoints, extensions
// of each point) stays as it is. UTF-8 with byte-order mark, written whole or not at all. On success the
// session's NewGpxFileName is set.
SaveGpxResult SaveTrimmedGpx(const TKartolinDB &db, const QString &loadedGpxFile, const QString &fileName);

// The message after a successful save.
QString SavedMessage(const QString &fileName);

// Joins the GPX files (in list order; see JoinGpxTexts) into the target, UTF-8 with byte-order mark,
// written whole or not at all. With an empty list nothing is written (and no error is given).
SaveGpxResult JoinGpxFiles(const QStringList &files, const QString &target);
