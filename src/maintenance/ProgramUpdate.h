#pragma once
// The program's version check and self-update: the published version on the download site, the
// "最新バージョンの確認" command with its dialogs, the download of the distribution archive (checked
// against the SHA-256 checksum published beside it), the replacement of the running program file and
// of the template folders, the restart, and the first-start provisioning of a missing database file.
// Every address is HTTPS and comes from the settings file; without one the check stays silent.

#include "base/Internet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class IniFile;

namespace UpdateKeys {
inline const QString Section = QStringLiteral("Update");
// The program's page on the download site (HTTPS); empty: no update site.
inline const QString ProgramPageUrl = QStringLiteral("ProgramPageUrl");
// Where the archive addresses on the download page begin; empty: the program page's scheme and host + "/".
inline const QString FileServerUrl = QStringLiteral("FileServerUrl");
} // namespace UpdateKeys

// ---- Versions -----------------------------------------------------------------------------------------
// Version texts are dot-separated decimal numbers; parts are compared as numbers, left to right, a
// missing part counting as 0 ("4.10.0.001" > "4.9.0.001", "4.5.1.1" == "4.5.1.001").
bool IsVersionText(const QString &text);
// -1, 0 or 1. Texts that are not version texts are compared as lower than any version text.
int CompareVersionTexts(const QString &a, const QString &b);
// True when `published` is a version text and higher than `running`.
bool IsNewerVersion(const QString &published, const QString &running);

// ---- Site pages ---------------------------------------------------------------------------------------
struct UpdateSite
{
    QUrl programPage;
    QString fileServer; // the archive address's beginning on the download page
    bool isSet() const { return !programPage.isEmpty(); }
    static UpdateSite load(const IniFile &ini);
};

// The text between "Kartolin<span class=\"version\">" and "</span>".
QString PublishedVersionFromPage(const QString &page);
// The text between "<a href=\"/download/file/" and the next '"'.
QString DownloadLinkFromPage(const QString &page);
// The program page's scheme, host and port + "/download/file/" + link.
QUrl DownloadPageAddress(const QUrl &programPage, const QString &link);
// The address that begins with `fileServer` and ends before the next "\"><"; empty when missing.
QString ArchiveAddressFromPage(const QString &downloadPage, const QString &fileServer);
// The checksum manifest beside an archive: the same folder, file "SHA256SUMS".
QUrl ManifestAddress(const QUrl &archive);

bool IsHttps(const QUrl &url);
// GET over HTTPS (certificates verified, redirects only to HTTPS) and wait; nothing on any error, on a
// status outside 2xx, for an address that is not HTTPS, for a body over the size limit and when the
// deadline passes before the whole answer arrived.
std::optional<QByteArray> FetchHttps(const QUrl &url, const TransferLimits &limits = NetworkLimits::Page);
// The same without waiting: `done` gets the answer on `context`'s thread, never after `context` is gone.
void FetchHttpsLater(const QUrl &url, QObject *context, std::function<void(std::optional<QByteArray>)> done,
                     const TransferLimits &limits = NetworkLimits::Page);
// Lower-case hexadecimal SHA-256 of a file; empty when it cannot be read.
QString FileSha256(const QString &file);

// ---- Checks and replacement -----------------------------------------------------------------------------
// Whether the file is a program for the system this program runs on: an ELF executable (or PIE) with a
// program interpreter, of the running program's class, byte order and machine.
bool IsExecutableForThisSystem(const QString &file);
// Runs the program once with "--version" (no input, at most ProgramVersionRunMs for starting and as much
// for ending) and tells whether it ended well after printing "Kartolin <version>" for this version.
inline constexpr int ProgramVersionRunMs = 30000;
bool ProgramPrintsVersion(const QString &program, const QString &version);

// "<program>(<version>)" in the program's folder, or "<program>(<version>)(<n>)" for the first n = 1,
// 2, 3 ... that is free when that name exists.
QString BackupProgramPath(const QString &programFile, const QString &version);

struct UpdateOutcome
{
    bool ok = false;
    QString message; // what to tell the user when the reason is known; empty otherwise
};

// Downloads the archive address into `targetFile` (replaced only when the download is whole and its
// SHA-256 matches the manifest beside the archive on the same site). Nothing is left behind on failure.
UpdateOutcome DownloadVerifiedArchive(const QUrl &archive, const QString &targetFile);

// Unpacks the archive into a fresh folder of the run's work folder, checks that its top folder
// holds a program file of the running program's name that is an executable for this system, then
// copies it to "<program>(<published>).new" and runs that once (it must print the published version),
// copies the folders "DataBase/SQL", "Html" and "static"
// over the program folder's (files replaced, other files left), moves the running program file to its
// backup name and the new file to the program's name. When the second move fails the first is undone.
// The database file and the settings are not touched. An installed program folder (Paths.h) is refused.
UpdateOutcome ReplaceProgramFromArchive(const QString &archiveFile, const QString &programFile,
                                        const QString &programVersion, const QString &publishedVersion);

// The restart command file "PrgReboot.sh" in the program folder: one line, the program file quoted.
QString WriteRestartCommand(const QString &programFile);

// ---- Commands -------------------------------------------------------------------------------------------
// What the window provides to the commands.
struct UpdateEnvironment
{
    QString programFile;    // the running program file
    QString programVersion; // ProgramVersion()
    UpdateSite site;
    QString downloadsFolder;
    // The save dialog: the chosen file for a proposed path, empty when cancelled.
    std::function<QString(const QString &proposedPath)> chooseSaveFile;
    // Runs the restart command file and ends the program.
    std::function<void(const QString &commandFile)> restart;
    // Hides the notice item "(新しいバージョンが利用できます)".
    std::function<void()> hideUpgradeNotice;
};

// The published version, asked at start: empty without a site (nothing shown), without internet
// ("インターネットに接続できません。" shown), when the page cannot be fetched or has no version.
QString LatestPublishedVersion(const UpdateSite &site);

// The same question without waiting, so that a slow or silent site never holds the window: `done` runs
// once on `context`'s thread with the answer (never after `context` is gone). It shows nothing itself.
struct PublishedVersionAnswer
{
    bool noInternet = false; // the internet check failed: nothing was asked of the site
    QString version;         // empty without a site, when the page could not be had or has no version
};
void AskPublishedVersionLater(const UpdateSite &site, QObject *context,
                              std::function<void(const PublishedVersionAnswer &answer)> done);

// The command "最新バージョンの確認".
void ActionDownloadNewVer(const UpdateEnvironment &env);

// First start without a database file: fetches the archive as the update does (checksum verified) and
// puts its "DataBase/Kartolin.Sqlite" into the program folder's DataBase folder. True when the file was
// provisioned; without a site nothing is done.
bool ActionSqliteSet(const UpdateSite &site);

// Messages of the commands.
namespace UpdateText {
inline const QString NoInternet = QStringLiteral("インターネットに接続できません。");
inline const QString NoSite = QStringLiteral("更新サイトが設定されていません。\r\n設定ファイル Kartolin.ini の [Update] ProgramPageUrl に更新サイトのアドレス（https）を設定してください。");
inline const QString NotHttps = QStringLiteral("更新サイトのアドレスが https ではないため、接続しません。");
inline const QString NoPublishedVersion = QStringLiteral("公開バージョンの確認が出来ませんでした。");
inline const QString DownloadUpdateFailed = QStringLiteral("何らかの理由によりダウンロード・更新に失敗しました。");
inline const QString Downloaded = QStringLiteral("ダウンロードしました。");
inline const QString UpdateFailed = QStringLiteral("何らかの理由により更新を失敗しました。");
inline const QString DownloadFailed = QStringLiteral("ダウンロードに失敗しました。");
inline const QString NoChecksum = QStringLiteral("公開されているチェックサムを取得できませんでした。\r\n確認できないファイルは使用しません。");
inline const QString ChecksumMismatch = QStringLiteral("ダウンロードしたファイルのチェックサムが公開されている値と一致しません。\r\nファイルが壊れているか改ざんされています。ファイルは使用せず、何も変更していません。");
inline const QString UnsafeArchive = QStringLiteral("アーカイブに安全でない項目（絶対パス、「..」、外を指すリンク）があるため、展開を中止しました。何も変更していません。");
inline const QString NotExecutable = QStringLiteral("アーカイブのプログラムはこのシステムで実行できる形式ではないため、更新を中止しました。何も変更していません。");
inline const QString InstalledProgram = QStringLiteral("インストールされたプログラムはここでは更新しません。\r\nパッケージ管理（apt など）で更新してください。");
} // namespace UpdateText
