// Kartolin for automated runs (built with the tests only, never installed): the program's own run, but no
// message box is shown; every question is answered with its first button and written, as one JSON line,
// to the file named by KARTOLIN_PROMPT_RECORD.
#include "base/UserPrompt.h"
#include "mainwindow/KartolinMain.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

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
    RecordingPrompt recorder(qEnvironmentVariable("KARTOLIN_PROMPT_RECORD"));
    return KartolinMain(argc, argv, &recorder);
}
