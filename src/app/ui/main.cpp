// Kartolin's entry: the data module first, then the windows in their fixed order; only the main window
// is shown, and the program ends when it closes.
#include "app/Paths.h"
#include "app/Settings.h"
#include "app/UserPrompt.h"
#include "app/ui/Application.h"
#include "app/ui/ConfigForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/MasterForm0.h"
#include "app/ui/MessageBoxPrompt.h"
#include "app/ui/ProcessingForm.h"
#include "db/KartolinDB.h"
#include "maintenance/ProgramUpdate.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

const QString DatabaseFailureMessage = QStringLiteral("データベースに接続できません！！\r\nプログラムを終了します");

// For automated runs of the program: with KARTOLIN_PROMPT_RECORD set, no message box is shown; every
// question is answered with its first button and written to that file as one JSON line.
class RecordingPrompt : public UserPrompt
{
public:
    explicit RecordingPrompt(QString file) : m_file(std::move(file)) {}

    PromptButton ask(PromptKind kind, const QString &text, const PromptButtons &buttons) override
    {
        QFile out(m_file);
        if (out.open(QIODevice::Append)) {
            const QJsonObject line{{QStringLiteral("kind"), int(kind)}, {QStringLiteral("text"), text}};
            out.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        }
        return buttons.list.isEmpty() ? PromptButton::None : buttons.list.first();
    }

    int choose(PromptKind kind, const QString &text, const QStringList &captions) override
    {
        ask(kind, text, {});
        return captions.isEmpty() ? -1 : 0;
    }

private:
    QString m_file;
};

} // namespace

int main(int argc, char *argv[])
{
    // The embedded web view refuses to start as root with its sandbox on.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (!InstallJapaneseQtTranslation(app))
        qWarning("Qt's Japanese translation (qtbase_ja) is not installed");
    UseJapaneseFont(app);

    MessageBoxPrompt messageBoxes;
    const QString record = qEnvironmentVariable("KARTOLIN_PROMPT_RECORD");
    RecordingPrompt recorder(record);
    ScopedPrompt prompt(record.isEmpty() ? static_cast<UserPrompt *>(&messageBoxes) : &recorder);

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

    TMainForm mainForm;
    messageBoxes.setParent(&mainForm);
    TMasterForm0 masterForm0; // the base window: created once, never shown
    mainForm.ensureConfigForm();
    TProcessingForm processing;
    SetProcessingOverlay(&processing);
    QObject::connect(&processing, &TProcessingForm::progressChanged, &mainForm, &TMainForm::showProgress);
    mainForm.ensureCameraClockForm();

    QObject::connect(&mainForm, &TMainForm::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    mainForm.show();
    const int exitCode = app.exec();
    SetProcessingOverlay(nullptr);
    return exitCode;
}
