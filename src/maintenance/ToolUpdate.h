#pragma once
// Updates and checks of the outside components: ExifTool (the Perl distribution from its publisher,
// unpacked into the program folder's "exiftool_files", which then takes precedence over the system's
// exiftool), the SQLite library (the system's, updated by its package manager) and which ExifTool runs.

#include <QString>
#include <QUrl>

class IniFile;

namespace UpdateKeys {
// The ExifTool publisher's site: "ver.txt", "Image-ExifTool-<version>.tar.gz" and "checksums.txt" on it.
inline const QString ExifToolSiteUrl = QStringLiteral("ExifToolSiteUrl");
} // namespace UpdateKeys

QUrl ExifToolSite(const IniFile &ini); // default https://exiftool.org/

// The command "ExifToolの更新": downloads the newest distribution (checksum verified), checks that its
// exiftool runs and reports the published version, and swaps it in as the program folder's
// "exiftool_files". Any failure leaves the ExifTool used before in place.
void ActionDownLoardExifTool3(const QUrl &site);

// Moves the unpacked distribution folder to `target`, keeping the previous folder until the new one is in
// place and putting it back when that fails.
bool InstallFolder(const QString &distribution, const QString &target);

// The version `exiftool -ver` prints for the program, empty when it does not run.
QString ExifToolVersionOf(const QString &program);

// The text of "ExifToolのバージョン": the version and which ExifTool is used.
QString ExifToolVersionReport();
// The text of the SQLite command: the version in use and that the system's package manager updates it.
QString SqliteVersionReport();

namespace UpdateText {
inline const QString ExifToolConfirm = QStringLiteral("写真の位置情報を取り出すためのExifTool.exeを最新に更新します。");
inline const QString ExifToolOverlay = QStringLiteral("Download New Exiftool.....");
inline const QString UrlUnreachable = QStringLiteral("URLが確認出ませんでした。 処理を中止します。");
inline const QString ToolUpdateFailed = QStringLiteral("Updateに失敗しました。");
inline const QString ToolUpdated = QStringLiteral("Update成功");
} // namespace UpdateText
