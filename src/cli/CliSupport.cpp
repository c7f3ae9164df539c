#include "cli/CliSupport.h"

#include "app/Paths.h"
#include "db/KartolinDB.h"

#include <charconv>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Where the command's own messages go: standard error, or its saved copy while child programs are quiet.
int g_errorFd = STDERR_FILENO;

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

void messageToSavedStderr(QtMsgType, const QMessageLogContext &, const QString &message)
{
    writeAll(g_errorFd, (message + QLatin1Char('\n')).toLocal8Bit());
}

} // namespace

void PrintOut(const QString &text)
{
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, text.toUtf8());
}

void PrintError(const QString &text) { writeAll(g_errorFd, text.toUtf8()); }

QuietChildPrograms::QuietChildPrograms()
{
    const int saved = ::dup(STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || devNull < 0 || ::dup2(devNull, STDERR_FILENO) < 0) {
        if (saved >= 0)
            ::close(saved);
        if (devNull >= 0)
            ::close(devNull);
        return;
    }
    ::close(devNull);
    ::fcntl(saved, F_SETFD, FD_CLOEXEC); // the children must not inherit the real standard error
    g_errorFd = saved;
    m_previousHandler = qInstallMessageHandler(messageToSavedStderr);
}

QuietChildPrograms::~QuietChildPrograms()
{
    if (g_errorFd == STDERR_FILENO)
        return;
    qInstallMessageHandler(m_previousHandler);
    ::dup2(g_errorFd, STDERR_FILENO);
    ::close(g_errorFd);
    g_errorFd = STDERR_FILENO;
}

void PrintErrorLine(const QString &text)
{
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    PrintError(line + QLatin1Char('\n'));
}

PromptButton StderrPrompt::ask(PromptKind, const QString &text, const PromptButtons &buttons)
{
    PrintErrorLine(text);
    return buttons.list.isEmpty() ? PromptButton::None : buttons.list.first();
}

bool StartCliDatabase(TKartolinDB &db)
{
    QString error;
    if (db.startUp(&error))
        return true;
    PrintErrorLine(QStringLiteral("データベースに接続できません！！\r\n") + error);
    return false;
}

QString CsvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString ShortestNumber(double value)
{
    if (value == 0.0)
        return QStringLiteral("0");
    char buffer[400]; // the longest fixed form of a double has about 330 characters
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return QString::fromLatin1(buffer, r.ptr - buffer);
}

QString CsvValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return ShortestNumber(value.toDouble());
    return CsvField(value.toString());
}

QString CsvLine(const QStringList &fields) { return fields.join(QLatin1Char(',')) + QLatin1Char('\n'); }

bool TakeOptionValue(const QStringList &args, qsizetype &i, QString &value)
{
    if (i + 1 >= args.size()) {
        PrintErrorLine(QStringLiteral("option %1 needs a value").arg(args.at(i)));
        return false;
    }
    value = args.at(++i);
    return true;
}
