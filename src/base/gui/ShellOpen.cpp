/*
 * File names and addresses are turned into a URL and handed to the installed opener or, when none
 * is installed, to the desktop. Help documents are copied from a template first when they are
 * missing.
 */
#include "base/gui/ShellOpen.h"

#include "base/CheckedWrite.h"
#include "base/Paths.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

ShellOpener &installedOpener()
{
    // A function-local static holds the opener. It stays empty until SetShellOpener installs one,
    // and empty means the desktop default.
    static ShellOpener opener;
    return opener;
}

bool openWithDesktop(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace

ShellOpener SetShellOpener(ShellOpener opener)
{
    ShellOpener previous = std::move(installedOpener());
    installedOpener() = std::move(opener);
    return previous;
}

QUrl ShellTarget(const QString &fileOrAddress)
{
    const QFileInfo info(fileOrAddress);
    // An existing file or folder is always opened as a file, even when its name would parse as an
    // address.
    if (!info.exists()) {
        // A scheme of one letter would be a Windows drive, never an address.
        const QUrl url(fileOrAddress, QUrl::StrictMode);
        // For example "C:/x" parses with the one-letter scheme "c" and so becomes a local file.
        if (url.isValid() && url.scheme().size() > 1)
            return url;
    }
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

bool ShellOpen(const QString &fileOrAddress)
{
    const QUrl target = ShellTarget(fileOrAddress);
    return installedOpener() ? installedOpener()(target) : openWithDesktop(target);
}

bool ShellOpenHidden(const QString &file)
{
    const QFileInfo info(file);
    // Only the suffix "sh" is run; the result is whether the shell process could be started.
    if (info.suffix() == QLatin1String("sh"))
        return QProcess::startDetached(QStringLiteral("/bin/sh"), {info.absoluteFilePath()});
    return ShellOpen(file);
}

QString ShowTopicHelp(const QString &topic)
{
    const QString document = HelpFolder() + QLatin1Char('/') + topic + QStringLiteral("_Help.doc");
    // The template is copied only when the document is missing. If the copy fails nothing is
    // opened and an empty string is returned.
    if (!QFileInfo::exists(document)) {
        const QString helpTemplate = HelpFolder() + QStringLiteral("/Helpテンプレート.doc");
        // The copy is the user's to write, even when the template is installed read-only.
        if (!CopyFileChecked(helpTemplate, document, nullptr, 0644))
            return {};
    }
    // The document is returned whether or not the desktop managed to open it.
    ShellOpen(document);
    return document;
}
