/*
 * Connects the update and version commands to the window. It builds the callbacks the program
 * update needs (save dialog, restart, hiding the notice item), shows the wait cursor while tools
 * run, reports versions through Prompt, and checks once per run whether Qt WebEngine can load a
 * page. Window and action pointers are held in QPointer, so callbacks that arrive after these
 * objects are gone do nothing to them.
 */
#include "maintenance/ui/UpdateCommands.h"

#include "base/KartolinFunc.h"
#include "base/gui/ShellOpen.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "maintenance/ProgramUpdate.h"
#include "maintenance/ToolUpdate.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEnginePage>
#include <QWidget>

#include <optional>

namespace {

struct WaitCursor
{
    // Override cursors stack, so each set is paired with the restore in the destructor, which runs
    // on every exit from the scope.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

QObject *CheckPublishedVersionAtStart(QAction *upgradeNotice)
{
    // The check object is parented to the action, so it dies with the action; otherwise the
    // callback frees it with deleteLater once the answer is applied.
    auto *check = new QObject(upgradeNotice);
    QPointer<QAction> notice = upgradeNotice;
    AskPublishedVersionLater(UpdateSite::load(IniFile()), check, [check, notice](const PublishedVersionAnswer &answer) {
        if (notice)
            notice->setVisible(IsNewerVersion(answer.version, ProgramVersion()));
        if (answer.noInternet)
            Prompt().inform(PromptKind::Warning, UpdateText::NoInternet);
        check->deleteLater();
    });
    return check;
}

void RunDownloadNewVer(QWidget *mainWindow, QAction *upgradeNotice)
{
    UpdateEnvironment env;
    env.programFile = QCoreApplication::applicationFilePath();
    env.programVersion = ProgramVersion();
    env.site = UpdateSite::load(IniFile());
    // The save dialog opens in the Downloads folder, made when missing as browsers do.
    env.downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QDir().mkpath(env.downloadsFolder);
    QPointer<QWidget> window = mainWindow;
    // Once the window is gone the QPointer yields null, and the dialog opens without a parent.
    env.chooseSaveFile = [window](const QString &proposed) {
        return QFileDialog::getSaveFileName(window, QString(), proposed);
    };
    env.restart = [window](const QString &commandFile) {
        // The window closes only when the command file was opened, so a failed start leaves the
        // program running.
        if (ShellOpenHidden(commandFile) && window)
            window->close();
    };
    QPointer<QAction> notice = upgradeNotice;
    env.hideUpgradeNotice = [notice] {
        if (notice)
            notice->setVisible(false);
    };
    ActionDownloadNewVer(env);
}

void RunExifToolUpdate()
{
    WaitCursor cursor;
    ActionDownLoardExifTool3(ExifToolSite(IniFile()));
}

void ShowSqliteVersion()
{
    Prompt().inform(PromptKind::Information, SqliteVersionReport());
}

void ShowExifToolVersion()
{
    QString report;
    {
        // The inner scope restores the cursor before the message box appears.
        WaitCursor cursor;
        report = ExifToolVersionReport();
    }
    Prompt().inform(PromptKind::Information, report);
}

bool WebViewRuntimeStarts()
{
    // Computed on the first call and reused for the rest of the run; a failed start is not tried
    // again.
    static std::optional<bool> started;
    if (!started) {
        QWebEnginePage page;
        QEventLoop loop;
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&loop, &loaded](bool ok) {
            loaded = ok;
            loop.quit();
        });
        // If loadFinished never arrives, the loop quits after 60 s with `loaded` still false.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        page.setHtml(QStringLiteral("<html><body></body></html>"));
        // User input is held back during the check, while other events, including the page's own,
        // are processed.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        started = loaded;
    }
    return *started;
}

bool EnsureWebView2Runtime()
{
    if (WebViewRuntimeStarts())
        return true;
    Prompt().ask(PromptKind::Warning,
                 QStringLiteral("Webの表示に必要な Qt WebEngine を起動できません。\r\n地図は表示できません。"),
                 {PromptButton::Close});
    return false;
}
