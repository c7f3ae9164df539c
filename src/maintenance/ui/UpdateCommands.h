#pragma once
// The window side of the update commands: the save dialog, the hourglass cursor, the restart, the
// notice item, and the web-view runtime check before a map window opens.

class QAction;
class QObject;
class QWidget;

// At start: asks the download site for the published version without waiting, and when the answer
// comes shows the notice item exactly when it is newer than the running program (silent without an
// update site; without internet it says so). Returns the pending check, a child of `upgradeNotice` that
// is destroyed once the answer has been applied.
QObject *CheckPublishedVersionAtStart(QAction *upgradeNotice);
// "最新バージョンの確認"; a restart closes `mainWindow`, which ends the program.
void RunDownloadNewVer(QWidget *mainWindow, QAction *upgradeNotice);
// "ExifToolの更新".
void RunExifToolUpdate();
// The SQLite item: the version in use and who updates it.
void ShowSqliteVersion();
// "ExifToolのバージョン": which ExifTool is used, and its version.
void ShowExifToolVersion();

// True when Qt WebEngine can start (it loads an empty page once per run); otherwise tells the user that
// maps cannot be shown and returns false. There is nothing to install.
bool EnsureWebView2Runtime();
// The same check without any message.
bool WebViewRuntimeStarts();
