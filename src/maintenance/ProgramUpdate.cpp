/*
 * Finds, downloads, verifies and installs a newer published build of the program, and fetches the
 * database file from the same published archive. The program page gives the version and a link to
 * a download page, and that page gives the archive address. An archive is accepted only when its
 * SHA-256 matches its line in the SHA256SUMS file beside it. ReplaceProgramFromArchive unpacks the
 * archive into a temporary folder, checks the new executable against the running one and runs it
 * with --version. It then copies the data folders and swaps the program file with a numbered
 * backup. Every fetch must be HTTPS, including the final address after redirects.
 */
#include "maintenance/ProgramUpdate.h"

#include "base/CheckedWrite.h"
#include "base/Internet.h"
#include "base/KartolinFunc.h"
#include "base/KartolinSettings.h"
#include "base/Paths.h"
#include "base/ProcessRunner.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "maintenance/SafeArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <memory>

namespace {

// Compares two runs of decimal digits as numbers of any length.
int compareNumbers(QStringView a, QStringView b)
{
    // Leading zeros are dropped but one digit is kept, so "000" becomes "0". The longer run is
    // then the larger number, and runs of equal length compare digit by digit. For example, "007"
    // against "12" becomes "7" against "12" and gives -1. There is no integer conversion, so
    // length is unbounded.
    while (a.size() > 1 && a.front() == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0'))
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The text that comes just before the version number on the program page; the version is read up
// to the next "</span>".
QString versionMarker() { return QStringLiteral("Kartolin<span class=\"version\">"); }

QString randomSuffix()
{
    // A 64-bit random number written in hex, giving partial downloads a name unlikely to clash
    // with another file.
    return QString::number(QRandomGenerator::global()->generate64(), 16);
}

// A folder of its own in this run's work folder, removed with everything in it at the end.
std::unique_ptr<QTemporaryDir> workFolder(const QString &prefix)
{
    // QTemporaryDir replaces XXXXXX with random characters and removes the folder when the
    // returned object is destroyed; null when the folder could not be made.
    auto dir = std::make_unique<QTemporaryDir>(RunWorkFile(prefix + QStringLiteral("-XXXXXX")));
    if (!dir->isValid())
        return nullptr;
    return dir;
}

// Copies a file so that the target is either the old or the whole new file.
bool replaceFile(const QString &from, const QString &to)
{
    return CopyFileChecked(from, to);
}

// Copies every file below `from` to the same place below `to`; files replaced, other files left.
bool copyFolderOver(const QString &from, const QString &to)
{
    const QDir source(from);
    // Hidden files are included and subfolders are entered; symbolic links are skipped below, so
    // they are never followed or copied.
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (QFileInfo(file).isSymLink())
            continue;
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(file);
        // Missing parent folders are made first. The first failure stops the walk, and files
        // already copied stay in place.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !replaceFile(file, target))
            return false;
    }
    return true;
}

struct ArchiveLocation
{
    QString publishedVersion;
    QUrl archive;
};

// The program page and, when it names one, the download page with the archive address.
std::optional<ArchiveLocation> locateArchive(const UpdateSite &site)
{
    // Only a failed fetch of the program page gives nullopt; a failed download page leaves archive
    // empty while the version is still set.
    const std::optional<QByteArray> page = FetchHttps(site.programPage);
    if (!page)
        return std::nullopt;
    const QString text = QString::fromUtf8(*page);
    ArchiveLocation location;
    location.publishedVersion = PublishedVersionFromPage(text);
    const QString link = DownloadLinkFromPage(text);
    if (!link.isEmpty()) {
        if (const std::optional<QByteArray> download = FetchHttps(DownloadPageAddress(site.programPage, link))) {
            QString server = site.fileServer;
            if (server.isEmpty())
                server = site.programPage.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString() + QLatin1Char('/');
            location.archive = QUrl(ArchiveAddressFromPage(QString::fromUtf8(*download), server));
        }
    }
    return location;
}

QString topFolder(const safe_archive::ArchiveResult &result)
{
    if (result.entries.empty())
        return {};
    // The first path component of the first entry, so "pkg/bin/x" gives "pkg"; callers look for
    // the program and data folders below it.
    return QString::fromStdString(result.entries.front()).section(QLatin1Char('/'), 0, 0);
}

QByteArray fileHead(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // At most the first 64 bytes, which are compared as the reference ELF header; empty when the
    // file cannot be opened.
    return f.read(64);
}

} // namespace

// ---- Versions -----------------------------------------------------------------------------------------

bool IsVersionText(const QString &text)
{
    // One or more digit runs separated by single dots: "1.2.10" matches, while "", "1.", "1..2"
    // and "v1" do not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return pattern.match(text).hasMatch();
}

int CompareVersionTexts(const QString &a, const QString &b)
{
    const bool va = IsVersionText(a);
    const bool vb = IsVersionText(b);
    if (!va || !vb)
        return va == vb ? 0 : (va ? 1 : -1);
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Missing parts count as 0, so "1.2" equals "1.2.0"; parts compare as numbers, so "1.10"
        // is newer than "1.9".
        const int c = compareNumbers(pa.value(i, QStringLiteral("0")), pb.value(i, QStringLiteral("0")));
        if (c != 0)
            return c;
    }
    return 0;
}

bool IsNewerVersion(const QString &published, const QString &running)
{
    // The published text must itself be valid; with an invalid running version, any valid
    // published one counts as newer because the comparison returns 1.
    return IsVersionText(published) && CompareVersionTexts(published, running) > 0;
}

// ---- Site pages ---------------------------------------------------------------------------------------

UpdateSite UpdateSite::load(const IniFile &ini)
{
    UpdateSite site;
    const QString page = ini.readString(UpdateKeys::Section, UpdateKeys::ProgramPageUrl).trimmed();
    // An empty setting leaves programPage as an empty QUrl.
    if (!page.isEmpty())
        site.programPage = QUrl(page);
    site.fileServer = ini.readString(UpdateKeys::Section, UpdateKeys::FileServerUrl).trimmed();
    return site;
}

QString PublishedVersionFromPage(const QString &page)
{
    return TextBetween(page, versionMarker(), QStringLiteral("</span>")).trimmed();
}

QString DownloadLinkFromPage(const QString &page)
{
    return TextBetween(page, QStringLiteral("<a href=\"/download/file/"), QStringLiteral("\""));
}

QUrl DownloadPageAddress(const QUrl &programPage, const QString &link)
{
    const QString origin = programPage.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    // The link goes under the program page's scheme and host whatever its path, so link "42" gives
    // "<scheme>://<host>/download/file/42".
    return QUrl(origin + QStringLiteral("/download/file/") + link);
}

QString ArchiveAddressFromPage(const QString &downloadPage, const QString &fileServer)
{
    if (fileServer.isEmpty())
        return {};
    // The address runs from the first case-insensitive occurrence of fileServer up to the next
    // "\"><"; empty when either one is missing.
    const qsizetype start = downloadPage.indexOf(fileServer, 0, Qt::CaseInsensitive);
    if (start < 0)
        return {};
    const qsizetype end = downloadPage.indexOf(QStringLiteral("\"><"), start);
    if (end < 0)
        return {};
    return downloadPage.mid(start, end - start);
}

QUrl ManifestAddress(const QUrl &archive)
{
    // Resolved against the archive address, so the manifest comes from the same folder:
    // ".../files/a.zip" gives ".../files/SHA256SUMS".
    return archive.resolved(QUrl(QStringLiteral("SHA256SUMS")));
}

bool IsHttps(const QUrl &url)
{
    // A URL without a host is refused even when its scheme is https.
    return url.isValid() && url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0
           && !url.host().isEmpty();
}

namespace {

QNetworkRequest httpsRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed only to HTTPS addresses.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Every request goes to the network, so no cached copy of a page is used.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

} // namespace

std::optional<QByteArray> FetchHttps(const QUrl &url, const TransferLimits &limits)
{
    if (!IsHttps(url))
        return std::nullopt;
    QByteArray body;
    const TransferResult result = RunBoundedRequest(httpsRequest(url), false, limits, [&body](const QByteArray &piece) {
        body += piece;
        return true;
    }, true);
    // The final address is checked again after any redirects, and a status of 0 counts as no
    // answer.
    if (!result.ok() || result.status == 0 || !IsHttps(result.url))
        return std::nullopt;
    return body;
}

void FetchHttpsLater(const QUrl &url, QObject *context, std::function<void(std::optional<QByteArray>)> done,
                     const TransferLimits &limits)
{
    if (!IsHttps(url)) {
        // Reported from the event loop, as an answer would be.
        QTimer::singleShot(0, context, [done] { done(std::nullopt); });
        return;
    }
    // The request outlives this call, so the body lives in shared storage held by both callbacks.
    auto body = std::make_shared<QByteArray>();
    StartBoundedRequest(httpsRequest(url), false, limits, context,
                        [body](const QByteArray &piece) {
                            *body += piece;
                            return true;
                        },
                        [body, done](const TransferResult &result) {
                            if (!result.ok() || result.status == 0 || !IsHttps(result.url))
                                done(std::nullopt);
                            else
                                done(*body);
                        });
}

QString FileSha256(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    // Lowercase hex digest, or an empty string when the file cannot be opened or read.
    return QString::fromLatin1(hash.result().toHex());
}

// ---- Checks and replacement -----------------------------------------------------------------------------

bool IsExecutableForThisSystem(const QString &file)
{
    // The whole file is looked at through a mapping, so that a large program costs no memory.
    QFile f(file);
    // An empty or unreadable file is refused before any mapping.
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0)
        return false;
    const uchar *data = f.map(0, f.size());
    if (!data)
        return false;
    const QByteArray reference = fileHead(QStringLiteral("/proc/self/exe"));
    // The candidate is compared by safe_archive::ElfMatches with the head of the running program,
    // read from /proc/self/exe.
    const bool matches = safe_archive::ElfMatches(std::string_view(reinterpret_cast<const char *>(data), std::size_t(f.size())),
                                                  std::string_view(reference.constData(), reference.size()));
    f.unmap(const_cast<uchar *>(data));
    return matches;
}

bool ProgramPrintsVersion(const QString &program, const QString &version)
{
    QProcess process;
    // Standard input is the null device, so the program cannot wait for input; starting and
    // finishing are each bounded by ProgramVersionRunMs.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, {QStringLiteral("--version")});
    if (!process.waitForStarted(ProgramVersionRunMs)) {
        process.kill();
        return false;
    }
    if (!process.waitForFinished(ProgramVersionRunMs)) {
        process.kill();
        // After the kill, the process is waited for again so it is reaped before QProcess goes
        // away.
        process.waitForFinished(ProgramVersionRunMs);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    // One short line, "Kartolin <version>".
    const QByteArray output = process.readAllStandardOutput().left(4096);
    // Only the first line of at most 4096 bytes of output is examined.
    const QString line = QString::fromUtf8(output).section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString prefix = QStringLiteral("Kartolin ");
    if (!line.startsWith(prefix))
        return false;
    const QString printed = line.mid(prefix.size()).trimmed();
    // Compared as versions, so a printed "1.2" matches an expected "1.2.0".
    return IsVersionText(printed) && CompareVersionTexts(printed, version) == 0;
}

QString BackupProgramPath(const QString &programFile, const QString &version)
{
    const QString base = programFile + QLatin1Char('(') + version + QLatin1Char(')');
    // exists() follows links and is false for a link whose target is gone, so isSymLink is checked
    // too and such a name is not reused.
    if (!QFileInfo(base).exists() && !QFileInfo(base).isSymLink())
        return base;
    // For "Kartolin" and version 1.2 this tries "Kartolin(1.2)", then "Kartolin(1.2)(1)",
    // "Kartolin(1.2)(2)", and so on, returning the first free name.
    for (int n = 1;; ++n) {
        const QString name = base + QStringLiteral("(%1)").arg(n);
        if (!QFileInfo(name).exists() && !QFileInfo(name).isSymLink())
            return name;
    }
}

UpdateOutcome DownloadVerifiedArchive(const QUrl &archive, const QString &targetFile)
{
    if (!IsHttps(archive))
        return {false, UpdateText::NotHttps};
    // The manifest is fetched and the expected digest found before any download starts, so an
    // archive without a published checksum is never written.
    const std::optional<QByteArray> manifest = FetchHttps(ManifestAddress(archive));
    if (!manifest)
        return {false, UpdateText::NoChecksum};
    const std::optional<std::string> expected = safe_archive::PublishedSha256(
        std::string_view(manifest->constData(), manifest->size()), archive.fileName().toStdString());
    if (!expected)
        return {false, UpdateText::NoChecksum};

    // The download goes to a part file with a random suffix, which is removed on each failure. The
    // target name is given only by the rename after the digest matches.
    const QString part = targetFile + QStringLiteral(".part-") + randomSuffix();
    if (!DownloadUrlToFile(archive, part)) {
        QFile::remove(part);
        return {false, UpdateText::DownloadFailed};
    }
    if (FileSha256(part) != QString::fromStdString(*expected)) {
        QFile::remove(part);
        return {false, UpdateText::ChecksumMismatch};
    }
    std::error_code ec;
    // std::filesystem::rename replaces an existing target file.
    std::filesystem::rename(std::filesystem::path(part.toStdString()), std::filesystem::path(targetFile.toStdString()), ec);
    if (ec) {
        QFile::remove(part);
        return {false, UpdateText::DownloadFailed};
    }
    return {true, {}};
}

UpdateOutcome ReplaceProgramFromArchive(const QString &archiveFile, const QString &programFile,
                                        const QString &programVersion, const QString &publishedVersion)
{
    // An installed program belongs to the package manager; its folder is never written at run time.
    if (QFileInfo::exists(QFileInfo(programFile).absolutePath() + QLatin1Char('/') + InstalledMarkerName))
        return {false, UpdateText::InstalledProgram};
    // Failures after this point return an outcome without a message; the work folder is removed at
    // every return.
    const std::unique_ptr<QTemporaryDir> work = workFolder(QStringLiteral("update"));
    if (!work)
        return {};
    const safe_archive::ArchiveResult unpacked = safe_archive::ExtractArchive(archiveFile.toStdString(), work->path().toStdString());
    if (unpacked.status == safe_archive::ArchiveStatus::Unsafe)
        return {false, UpdateText::UnsafeArchive + QStringLiteral("\r\n") + QString::fromStdString(unpacked.detail)};
    if (!unpacked.ok())
        return {};
    const QString top = work->path() + QLatin1Char('/') + topFolder(unpacked);
    const QFileInfo program(programFile);
    const QString newProgram = top + QLatin1Char('/') + program.fileName();
    // The new program must have the running program's file name, be a regular file, and match the
    // running program's ELF header.
    if (!QFileInfo(newProgram).isFile() || !IsExecutableForThisSystem(newProgram))
        return {false, UpdateText::NotExecutable};

    const QString folder = program.absolutePath();
    // Staged beside the program, for example as "Kartolin(1.3).new", so the final renames stay in
    // one folder; any leftover from an earlier try is removed first.
    const QString staged = programFile + QLatin1Char('(') + publishedVersion + QStringLiteral(").new");
    QFile::remove(staged);
    if (!CopyFileChecked(newProgram, staged, nullptr, 0755))
        return {};
    // The mode is set again explicitly to rwxr-xr-x.
    QFile::setPermissions(staged, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther);
    // The staged file runs once, as the new program, before anything of the running one changes.
    if (!ProgramPrintsVersion(staged, publishedVersion)) {
        QFile::remove(staged);
        return {false, UpdateText::NotExecutable};
    }
    // Data folders are copied over before the program swap; those absent from the archive are
    // skipped.
    for (const QString &sub : {QStringLiteral("DataBase/SQL"), QStringLiteral("Html"), QStringLiteral("static")}) {
        const QString from = top + QLatin1Char('/') + sub;
        if (QFileInfo(from).isDir() && !copyFolderOver(from, folder + QLatin1Char('/') + sub)) {
            QFile::remove(staged);
            return {};
        }
    }
    const QString backup = BackupProgramPath(programFile, programVersion);
    // The running program moves to the backup name first, and then the staged file takes its name.
    // If that second rename fails, the backup is moved back so the program file still exists.
    if (!QFile::rename(programFile, backup)) {
        QFile::remove(staged);
        return {};
    }
    if (!QFile::rename(staged, programFile)) {
        QFile::rename(backup, programFile);
        QFile::remove(staged);
        return {};
    }
    return {true, {}};
}

QString WriteRestartCommand(const QString &programFile)
{
    // PrgReboot.sh is written next to the program and runs it by its absolute path; an empty
    // string means writing failed.
    const QString file = QFileInfo(programFile).absolutePath() + QStringLiteral("/PrgReboot.sh");
    CommandLine command;
    command.program = QFileInfo(programFile).absoluteFilePath();
    return WriteCommandFile(file, command) ? file : QString();
}

// ---- Commands -------------------------------------------------------------------------------------------

QString LatestPublishedVersion(const UpdateSite &site)
{
    // Empty when no site is set, the page is not HTTPS, the internet check fails (after a warning)
    // or the fetch fails.
    if (!site.isSet() || !IsHttps(site.programPage))
        return {};
    if (!InternetAvailable()) {
        Prompt().inform(PromptKind::Warning, UpdateText::NoInternet);
        return {};
    }
    const std::optional<QByteArray> page = FetchHttps(site.programPage);
    if (!page)
        return {};
    return PublishedVersionFromPage(QString::fromUtf8(*page));
}

void AskPublishedVersionLater(const UpdateSite &site, QObject *context,
                              std::function<void(const PublishedVersionAnswer &answer)> done)
{
    if (!site.isSet() || !IsHttps(site.programPage)) {
        // Answered through the event loop like every other outcome, with an empty answer.
        QTimer::singleShot(0, context, [done] { done({}); });
        return;
    }
    const QUrl page = site.programPage;
    InternetAvailableLater(QUrl(InternetProbeUrl(IniFile())), context, [page, context, done](bool available) {
        if (!available) {
            // The first member is true only when the internet check failed; after a failed fetch
            // it is false and the version is empty.
            done({true, {}});
            return;
        }
        FetchHttpsLater(page, context, [done](const std::optional<QByteArray> &body) {
            done({false, body ? PublishedVersionFromPage(QString::fromUtf8(*body)) : QString()});
        });
    });
}

void ActionDownloadNewVer(const UpdateEnvironment &env)
{
    UserPrompt &prompt = Prompt();
    if (!env.site.isSet()) {
        prompt.inform(PromptKind::Information, UpdateText::NoSite);
        return;
    }
    if (!IsHttps(env.site.programPage)) {
        prompt.ask(PromptKind::Warning, UpdateText::NotHttps, {PromptButton::Close});
        return;
    }
    if (!InternetAvailable()) {
        prompt.inform(PromptKind::Warning, UpdateText::NoInternet);
        return;
    }
    const std::optional<ArchiveLocation> location = locateArchive(env.site);
    const QString published = location ? location->publishedVersion : QString();
    // Only a missing or unreadable version stops here; a missing archive address is reported when
    // a download is attempted.
    if (!IsVersionText(published)) {
        prompt.inform(PromptKind::Warning, UpdateText::NoPublishedVersion);
        return;
    }
    const QUrl archive = location->archive;
    const QString proposed = env.downloadsFolder + QLatin1Char('/') + archive.fileName();
    QString chosen;
    // An empty choice, or no chooser at all, cancels with no message; otherwise the archive is
    // downloaded and verified, with a warning on failure, and chosen keeps the path for the
    // replacement step.
    const auto downloadArchive = [&] {
        chosen = env.chooseSaveFile ? env.chooseSaveFile(proposed) : QString();
        if (chosen.isEmpty())
            return false;
        const UpdateOutcome outcome = archive.isEmpty() ? UpdateOutcome{false, UpdateText::DownloadFailed}
                                                        : DownloadVerifiedArchive(archive, chosen);
        if (!outcome.ok)
            prompt.ask(PromptKind::Warning, outcome.message.isEmpty() ? UpdateText::DownloadFailed : outcome.message,
                       {PromptButton::Close});
        return outcome.ok;
    };

    const QString running = env.programVersion;
    if (IsNewerVersion(published, running)) {
        const QString text = QStringLiteral("お使いのバージョンは ") + running + QStringLiteral(" です。") + QStringLiteral("\r\n")
                             + QStringLiteral("新しいバージョン ") + published + QStringLiteral("が公開されています。")
                             + QStringLiteral("\r\n\r\n") + QStringLiteral("更新をしますか。");
        // Button 0 downloads and updates, 1 cancels, and 2 only downloads.
        const int choice = prompt.choose(PromptKind::Information, text,
                                         {QStringLiteral("Download＋更新"), QStringLiteral("中止"), QStringLiteral("Download only")});
        if (choice == 2) {
            if (downloadArchive())
                prompt.ask(PromptKind::Warning, UpdateText::Downloaded, {PromptButton::Close});
            else
                prompt.ask(PromptKind::Warning, UpdateText::DownloadUpdateFailed, {PromptButton::Close});
            return;
        }
        if (choice != 0)
            return;
        if (!downloadArchive()) {
            prompt.ask(PromptKind::Warning, UpdateText::DownloadUpdateFailed, {PromptButton::Close});
            return;
        }
        const UpdateOutcome replaced = ReplaceProgramFromArchive(chosen, env.programFile, running, published);
        if (!replaced.ok) {
            if (!replaced.message.isEmpty())
                prompt.ask(PromptKind::Warning, replaced.message, {PromptButton::Close});
            // A specific message, when there is one, is shown before the general failure text.
            prompt.ask(PromptKind::Warning, UpdateText::UpdateFailed, {PromptButton::Close});
            return;
        }
        const QString question = QStringLiteral("プログラムを更新しました。\r\n次回から Ver.") + published + QStringLiteral(" が起動します。")
                                 + QStringLiteral("\r\n\r\n") + QStringLiteral("すぐにプログラムを再起動しますか？");
        // Yes restarts only when the script was written and a restart callback is set; No hides
        // the upgrade notice when that callback is set.
        if (prompt.ask(PromptKind::Information, question, {PromptButton::Yes, PromptButton::No}) == PromptButton::Yes) {
            const QString command = WriteRestartCommand(env.programFile);
            if (!command.isEmpty() && env.restart)
                env.restart(command);
        } else if (env.hideUpgradeNotice) {
            env.hideUpgradeNotice();
        }
        return;
    }

    // Reached when the published version is not newer, that is, when it is older than or equal to
    // the running one.
    const QString text = CompareVersionTexts(running, published) > 0
                             ? QStringLiteral("お使いのバージョンは、") + running + QStringLiteral(" です。") + QStringLiteral("\r\n")
                                   + QStringLiteral("公開バージョンは、お使いのバージョンより古い ") + published
                                   + QStringLiteral(" です。") + QStringLiteral("\r\n") + QStringLiteral("更新の必要はありません。")
                             : QStringLiteral("公開バージョンは、お使いのバージョンと同じ ") + running + QStringLiteral(" です。");
    // Button 1 downloads the archive without updating.
    if (prompt.choose(PromptKind::Information, text, {QStringLiteral("閉じる"), QStringLiteral("Download")}) == 1)
        downloadArchive();
}

bool ActionSqliteSet(const UpdateSite &site)
{
    if (!site.isSet() || !IsHttps(site.programPage))
        return false;
    if (!InternetAvailable()) {
        Prompt().inform(PromptKind::Warning, UpdateText::NoInternet);
        return false;
    }
    const std::optional<ArchiveLocation> location = locateArchive(site);
    if (!location || location->archive.isEmpty())
        return false;
    const std::unique_ptr<QTemporaryDir> work = workFolder(QStringLiteral("provision"));
    if (!work)
        return false;
    QString name = location->archive.fileName();
    // An empty name, "." or ".." becomes "archive", so the download path is a file inside the work
    // folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("archive");
    const QString archiveFile = work->filePath(name);
    const UpdateOutcome downloaded = DownloadVerifiedArchive(location->archive, archiveFile);
    if (!downloaded.ok) {
        if (!downloaded.message.isEmpty())
            Prompt().inform(PromptKind::Warning, downloaded.message);
        return false;
    }
    const QString unpackFolder = work->filePath(QStringLiteral("unpacked"));
    QDir().mkpath(unpackFolder);
    const safe_archive::ArchiveResult unpacked = safe_archive::ExtractArchive(archiveFile.toStdString(), unpackFolder.toStdString());
    // After the warning, the unpacked result must still be ok to go on.
    if (unpacked.status == safe_archive::ArchiveStatus::Unsafe)
        Prompt().inform(PromptKind::Warning, UpdateText::UnsafeArchive);
    if (!unpacked.ok())
        return false;
    const QString database = unpackFolder + QLatin1Char('/') + topFolder(unpacked) + QStringLiteral("/DataBase/Kartolin.Sqlite");
    if (!QFileInfo(database).isFile() || !QDir().mkpath(DataBaseFolder()))
        return false;
    // The archive's DataBase/Kartolin.Sqlite replaces the database file; the work folder is
    // removed on return.
    return replaceFile(database, DatabaseFilePath());
}
