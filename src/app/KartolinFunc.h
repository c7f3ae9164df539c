#pragma once
// Small helpers every part of the program uses: text picking, version and colour texts, SQL date-time
// texts, folder cleaning, shell opening, help documents, downloads and the internet check.

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>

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
QColor ColorFromWinInt(int winColor);
int ColorToWinInt(const QColor &color);
// "#RRGGBB" with upper-case hexadecimal digits: 255 (red) -> "#FF0000", 0xFF0000 (blue) -> "#0000FF".
QString ColorToHtml(int winColor);
QString ColorToHtml(const QColor &color);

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

// ---- Shell --------------------------------------------------------------------------------------------
// What opens files and addresses with the desktop's default program. The default hands the URL to
// QDesktopServices::openUrl; tests install a recorder so that no viewer starts.
using ShellOpener = std::function<bool(const QUrl &)>;
// Installs an opener (an empty one restores the default) and returns the previous one.
ShellOpener SetShellOpener(ShellOpener opener);

// The URL ShellOpen hands on: an existing file or folder, or anything without a URL scheme, as a local
// file (relative paths made absolute); otherwise the address itself ("https://...", "mailto:...").
QUrl ShellTarget(const QString &fileOrAddress);
// Opens a file or an address with the default program; false when the desktop could not open it.
bool ShellOpen(const QString &fileOrAddress);
// Opens a file without showing a window: a command file (".sh") runs detached through /bin/sh, without a
// terminal; any other file is opened as by ShellOpen.
bool ShellOpenHidden(const QString &file);

// Opens the help document "<topic>_Help.doc" of the program's Help folder. When it does not exist, the
// template "Helpテンプレート.doc" is copied to that name first (never overwriting), so that the user can
// write the document. Returns the document that was opened, empty when there was none to open.
QString ShowTopicHelp(const QString &topic);

// ---- Network ------------------------------------------------------------------------------------------
// Downloads the address into the file and waits (a local event loop keeps the window painting). Creates
// the file's folders; redirects are followed, TLS certificates verified. The file is replaced atomically
// and only when the whole answer arrived with a 2xx status; any error gives false and leaves an existing
// file as it was.
bool DownloadUrlToFile(const QUrl &url, const QString &file);

// Sends a HEAD request to the probe address and waits; true only when it answers with status 200
// (a redirect counts as no answer). Any error gives false.
bool InternetAvailable(const QUrl &probeUrl);
// The same with the probe address of the settings file ([Network] InternetProbeUrl).
bool InternetAvailable();
