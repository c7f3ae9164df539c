#pragma once
// Small helpers every part of the program uses: text picking, version and colour texts, SQL date-time
// texts and folder cleaning. Downloads and the internet check are in app/Internet.h; shell opening and
// help documents, which need the desktop, are in base/gui/ShellOpen.h.

#include "base/RgbColor.h"

#include <QDateTime>
#include <QString>


// ---- Text ---------------------------------------------------------------------------------------------
// The text between two markers, both found without regard to letter case; the characters returned are
// those of `text` as passed.
// - A non-empty start marker is searched from `startPosition` (counted from 1; 0 or less finds nothing);
//   when it is missing the result is empty; otherwise the result begins right after it.
//   An empty start marker makes the result begin at the first character (startPosition is not used).
// - A non-empty end marker is searched from the result's beginning; when it is missing the result is empty;
//   otherwise the result ends right before it. An empty end marker lets the result run to the end.
QString TextBetween(const QString &text, const QString &startMarker, const QString &endMarker,
                    int startPosition = 1);

// "major.minor.patch.build" with the build written with at least three digits: 2.10.3.7 -> "2.10.3.007".
QString ProgramVersion(int major, int minor, int patch, int build);
// The running program's version, from the build's version numbers.
QString ProgramVersion();

// ---- Colours ------------------------------------------------------------------------------------------
// The settings file stores colours as Windows colour values: red in the lowest byte, then green, then blue.
RgbColor ColorFromWinInt(int winColor);
int ColorToWinInt(const RgbColor &color);
// "#RRGGBB" with upper-case hexadecimal digits: 255 (red) -> "#FF0000", 0xFF0000 (blue) -> "#0000FF".
QString ColorToHtml(int winColor);
QString ColorToHtml(const RgbColor &color);

// ---- Date-time texts ----------------------------------------------------------------------------------
// "yyyy-mm-dd hh:mm:ss" of the date-time's own fields, fractions of a second dropped: the form in which the
// database stores and compares date-times. Meant for bound parameters. An invalid date-time gives empty
// text (and SqlDateTime then gives datetime(''), which SQLite reads as NULL).
QString SqlDateTimeText(const QDateTime &dateTime);
// The SQL expression "datetime('yyyy-mm-dd hh:mm:ss')" of the same text.
QString SqlDateTime(const QDateTime &dateTime);
// "yyyy-mm-ddThh:mm:ssZ" of the date-time's own fields; no zone conversion, the caller passes UTC.
QString IsoUtcText(const QDateTime &utc);

// ---- Folders ------------------------------------------------------------------------------------------
// Deletes every file in the folder and in all its sub-folders; the folders themselves stay.
// A trailing separator is allowed. Returns false when some file could not be deleted.
bool DeleteFolderFiles(const QString &folder);
// The names (without folder) of the files directly in the folder, sorted, each followed by a line break.
QString ListFolderFiles(const QString &folder);

enum class SpecialFolder { Desktop, Documents, Pictures };
QString SpecialFolderPath(SpecialFolder folder);
