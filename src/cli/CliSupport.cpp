#include "cli/CliSupport.h"

#include "app/Paths.h"
#include "app/ProcessRunner.h"
#include "db/KartolinDB.h"

#include <QProcess>

#include <charconv>
#include <cstdio>

#include <unistd.h>

namespace {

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

} // namespace

void PrintOut(const QString &text)
{
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, text.toUtf8());
}

void PrintError(const QString &text) { writeAll(STDERR_FILENO, text.toUtf8()); }

QuietChildPrograms::QuietChildPrograms() : m_previous(ChildErrorOutput())
{
    SetChildErrorOutput(QProcess::nullDevice());
}

QuietChildPrograms::~QuietChildPrograms() { SetChildErrorOutput(m_previous); }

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
