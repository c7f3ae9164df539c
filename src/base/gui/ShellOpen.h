#pragma once
// Opening files and addresses with the desktop's default program, and the help documents. These need the
// desktop (QtGui), so they live in the window library, not in the core.

#include <QString>
#include <QUrl>

#include <functional>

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
