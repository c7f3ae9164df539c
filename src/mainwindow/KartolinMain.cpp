// Kartolin's run: the data module first, then the windows in their fixed order; only the main window
// is shown, and the program ends when it closes.
#include "mainwindow/KartolinMain.h"

#include "base/KartolinFunc.h"
#include "base/Paths.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "mainwindow/Application.h"
#include "mainwindow/ConfigForm.h"
#include "mainwindow/MainForm.h"
#include "widgets/MasterForm0.h"
#include "widgets/MessageBoxPrompt.h"
#include "widgets/ProcessingForm.h"
#include "db/KartolinDB.h"
#include "maintenance/ProgramUpdate.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

const QString DatabaseFailureMessage = QStringLiteral("データベースに接続できません！！\r\nプログラムを終了します");

} // namespace

int KartolinMain(int &argc, char **argv, UserPrompt *answers)
{
    // "--version" prints the version and ends, without a window or a display: the self-update runs a
    // downloaded program this way before it replaces the running one.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Kartolin %s\n", ProgramVersion().toUtf8().constData());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The embedded web view refuses to start as root with its sandbox on.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The map view draws in software unless the user chose otherwise: OpenGL would load the graphics
    // driver's libraries (with a software driver, its compiler too) into the program, tens of megabytes for
    // a map page that software compositing draws just as well.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
        // Nothing then draws with OpenGL: the X11 connection need not load it either.
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
            qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (!InstallJapaneseQtTranslation(app))
        qWarning("Qt's Japanese translation (qtbase_ja) is not installed");
    UseJapaneseFont(app);

    MessageBoxPrompt messageBoxes;
    ScopedPrompt prompt(answers ? answers : static_cast<UserPrompt *>(&messageBoxes));

    // A program folder without its database file gets it from the distribution archive of the update site.
    if (!QFileInfo::exists(DatabaseFilePath()))
        ActionSqliteSet(UpdateSite::load(IniFile()));

    TKartolinDB database;
    QString error;
    if (!database.startUp(&error)) {
        qWarning("%s", qPrintable(error));
        Prompt().ask(PromptKind::Error, DatabaseFailureMessage, {PromptButton::Yes});
        return 1;
    }
    // This run's work folder exists from the start; making it removes what ended runs left behind.
    RunWorkFolder();

    TMainForm mainForm;
    messageBoxes.setParent(&mainForm);
    TMasterForm0 masterForm0; // the base window: created once, never shown
    mainForm.ensureConfigForm();
    TProcessingForm processing;
    SetProcessingOverlay(&processing);
    QObject::connect(&processing, &TProcessingForm::progressChanged, &mainForm, &TMainForm::showProgress);
    mainForm.ensureCameraClockForm();

    // `kartolin FILE…`: a photo folder or a track file given on the command line (Qt has taken its own options).
    mainForm.setCommandLinePaths(QCoreApplication::arguments().mid(1));
    QObject::connect(&mainForm, &TMainForm::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    mainForm.show();
    const int exitCode = app.exec();
    SetProcessingOverlay(nullptr);
    return exitCode;
}
