/*
 * Downloads the newest ExifTool distribution from the configured site over HTTPS, checks it
 * against the published SHA-256 checksum, unpacks it with safe_archive into a temporary work
 * folder, and swaps it in as the tool folder's "exiftool_files". InstallFolder does the swap
 * through a staging name and a backup name, so a failed step can put the previous folder back.
 * ExifToolVersionOf runs `exiftool -ver`, both to confirm the unpacked program before it is
 * installed and to build the version report. The processing overlay is shown once the user
 * confirms, and OverlayGuard closes it on every return path.
 */
#include "maintenance/ToolUpdate.h"

#include "base/CheckedWrite.h"
#include "base/Internet.h"
#include "base/KartolinFunc.h"
#include "base/Paths.h"
#include "base/ProcessRunner.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "maintenance/ProgramUpdate.h"
#include "maintenance/SafeArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>

namespace {

QString randomSuffix()
{
    // 64 random bits as hexadecimal, up to 16 digits, so the staging and backup names beside the
    // target are unlikely to clash with existing folders.
    return QString::number(QRandomGenerator::global()->generate64(), 16);
}

// Copies a folder with its sub-folders; permissions go with the files (CopyFileChecked keeps them).
bool copyTree(const QString &from, const QString &to)
{
    // The target is created first, so an empty source still yields the folder.
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // relativeFilePath maps "/w/dist/lib/X.pm" under "/w/dist" to "lib/X.pm", giving the
        // target "<to>/lib/X.pm".
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(path);
        // Links are neither followed nor recreated. QFileInfo::isDir follows links, so without
        // this check a link to a folder would become a real folder in the copy.
        if (info.isSymLink())
            continue;
        if (info.isDir() ? !QDir().mkpath(target) : !CopyFileChecked(path, target))
            return false;
    }
    return true;
}

// Closes the overlay however the command ends.
struct OverlayGuard
{
    // On success the command closes the overlay itself before the final message, and the guard
    // calls CloseProcessing again on return.
    ~OverlayGuard() { CloseProcessing(); }
};

} // namespace

QUrl ExifToolSite(const IniFile &ini)
{
    QString site = ini.readString(UpdateKeys::Section, UpdateKeys::ExifToolSiteUrl, QStringLiteral("https://exiftool.org/")).trimmed();
    if (!site.endsWith(QLatin1Char('/')))
        site += QLatin1Char('/');
    return QUrl(site);
}

bool InstallFolder(const QString &distribution, const QString &target)
{
    // The staging folder sits beside the target, in the same parent, so the final rename stays
    // within one file system.
    const QString staging = target + QStringLiteral(".new-") + randomSuffix();
    // A rename moves the distribution away, while a copy leaves it in place.
    if (!QDir().rename(distribution, staging)) {
        // Another file system: copy instead.
        if (!copyTree(distribution, staging)) {
            // A partial copy is removed so that no half-filled staging folder remains.
            QDir(staging).removeRecursively();
            return false;
        }
    }
    const QString previous = target + QStringLiteral(".old-") + randomSuffix();
    const bool hadPrevious = QFileInfo::exists(target);
    // The current folder is moved aside rather than deleted, so it can be restored if the new
    // folder cannot take its name.
    if (hadPrevious && !QDir().rename(target, previous)) {
        QDir(staging).removeRecursively();
        return false;
    }
    if (!QDir().rename(staging, target)) {
        if (hadPrevious)
            QDir().rename(previous, target);
        QDir(staging).removeRecursively();
        return false;
    }
    // The previous folder is deleted only once the new one is in place under the target name.
    if (hadPrevious)
        QDir(previous).removeRecursively();
    return true;
}

QString ExifToolVersionOf(const QString &program)
{
    QProcess process;
    // Standard input comes from the null device, so exiftool never waits for input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, {QStringLiteral("-ver")});
    // A timeout of -1 waits without limit, so a program that hangs blocks this call.
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1))
        return {};
    // A crash or a non-zero exit returns empty, the same as a failure to start, so callers treat
    // empty as "does not run".
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    // Trimmed so that output such as "12.76\n" compares equal to "12.76" from ver.txt.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void ActionDownLoardExifTool3(const QUrl &site)
{
    UserPrompt &prompt = Prompt();
    if (!InternetAvailable()) {
        prompt.inform(PromptKind::Warning, UpdateText::NoInternet);
        return;
    }
    if (prompt.ask(PromptKind::Information, UpdateText::ExifToolConfirm, {PromptButton::OK, PromptButton::Cancel})
        != PromptButton::OK)
        return;
    ShowProcessing(UpdateText::ExifToolOverlay);
    OverlayGuard overlay;
    const auto fail = [&prompt](const QString &text) { prompt.ask(PromptKind::Error, text, {PromptButton::Close}); };

    if (!IsHttps(site)) {
        fail(UpdateText::NotHttps);
        return;
    }
    // ver.txt is fetched only after the site has been confirmed to use HTTPS.
    const std::optional<QByteArray> versionFile = FetchHttps(site.resolved(QUrl(QStringLiteral("ver.txt"))));
    if (!versionFile) {
        fail(UpdateText::UrlUnreachable);
        return;
    }
    // Only a plain version number goes into the file names.
    QString version = QString::fromUtf8(*versionFile).trimmed();
    // Accepts "12.76" but rejects "12.76a" or "../x". A rejected version is cleared, so the
    // failure message shows the URL built with an empty version.
    static const QRegularExpression plainVersion(QStringLiteral("^[0-9]+\\.[0-9]+$"));
    if (!plainVersion.match(version).hasMatch())
        version.clear();
    const QString name = QStringLiteral("Image-ExifTool-") + version + QStringLiteral(".tar.gz");
    const QUrl archive = site.resolved(QUrl(name));
    if (version.isEmpty()) {
        fail(archive.toString() + QStringLiteral(" 失敗しました。"));
        return;
    }

    // The work folder, together with the downloaded archive and anything left unpacked, is removed
    // when `work` goes out of scope on any return.
    QTemporaryDir work(RunWorkFile(QStringLiteral("exiftool-XXXXXX")));
    if (!work.isValid()) {
        fail(UpdateText::ToolUpdateFailed);
        return;
    }
    const std::optional<QByteArray> checksums = FetchHttps(site.resolved(QUrl(QStringLiteral("checksums.txt"))));
    const std::optional<std::string> expected =
        checksums ? safe_archive::PublishedSha256(std::string_view(checksums->constData(), checksums->size()), name.toStdString())
                  : std::nullopt;
    // A missing checksums.txt and a missing or conflicting line for the name both end here, before
    // anything is downloaded.
    if (!expected) {
        fail(UpdateText::NoChecksum);
        return;
    }
    const QString archiveFile = work.filePath(name);
    if (!DownloadUrlToFile(archive, archiveFile)) {
        fail(archive.toString() + QStringLiteral(" 失敗しました。"));
        return;
    }
    // Compared as strings; PublishedSha256 gives lower-case hex, so FileSha256 must use the same
    // case.
    if (FileSha256(archiveFile) != QString::fromStdString(*expected)) {
        fail(UpdateText::ChecksumMismatch);
        return;
    }
    const QString unpacked = work.filePath(QStringLiteral("unpacked"));
    // ExtractArchive requires the target folder to exist already.
    QDir().mkpath(unpacked);
    const safe_archive::ArchiveResult result = safe_archive::ExtractArchive(archiveFile.toStdString(), unpacked.toStdString());
    if (result.status == safe_archive::ArchiveStatus::Unsafe) {
        fail(UpdateText::UnsafeArchive);
        return;
    }
    // The tarball is expected to unpack into a single top folder, "Image-ExifTool-<version>".
    const QString distribution = unpacked + QStringLiteral("/Image-ExifTool-") + version;
    // The unpacked script is run before it is installed and must print exactly the version read
    // from ver.txt. An extraction failure other than Unsafe also ends here.
    if (!result.ok() || !QFileInfo(distribution + QStringLiteral("/exiftool")).isFile()
        || !QFileInfo(distribution + QStringLiteral("/lib")).isDir()
        || ExifToolVersionOf(distribution + QStringLiteral("/exiftool")) != version) {
        fail(UpdateText::ToolUpdateFailed);
        return;
    }
    if (!InstallFolder(distribution, ToolFolder() + QStringLiteral("/exiftool_files"))) {
        fail(UpdateText::ToolUpdateFailed);
        return;
    }
    CloseProcessing();
    prompt.inform(PromptKind::Information, UpdateText::ToolUpdated);
}

QString ExifToolVersionReport()
{
    const QString program = ExifToolPath();
    // The trailing '/' keeps "/opt/app2/exiftool" from matching the program folder "/opt/app". A
    // non-absolute program is always treated as the system's.
    const bool own = QFileInfo(program).isAbsolute()
                     && (program.startsWith(ProgramFolder() + QLatin1Char('/')) || program.startsWith(ToolFolder() + QLatin1Char('/')));
    const QString where = own ? QStringLiteral("プログラムフォルダーの ExifTool を使用しています。")
                              : QStringLiteral("システムの ExifTool を使用しています。");
    // The system program's name is looked up in PATH only to show its path; the result is empty
    // when it is not found.
    const QString shownPath = own ? program : QStandardPaths::findExecutable(program);
    const QString version = ExifToolVersionOf(program);
    if (version.isEmpty())
        return QStringLiteral("ExifTool を起動できませんでした。") + QStringLiteral("\r\n") + shownPath;
    return QStringLiteral("ExifTool バージョン ") + version + QStringLiteral("\r\n") + where + QStringLiteral("\r\n") + shownPath;
}

QString SqliteVersionReport()
{
    // sqlite3_libversion reports the library actually loaded at run time.
    return QStringLiteral("お使いの SQLite のバージョンは ") + QString::fromLatin1(sqlite3_libversion())
           + QStringLiteral(" です。") + QStringLiteral("\r\n")
           + QStringLiteral("Kartolin はシステムの SQLite ライブラリを使用しています。")
           + QStringLiteral("\r\n") + QStringLiteral("更新はシステムのパッケージ管理（apt など）で行ってください。");
}
