#include "cli/CliSupport.h"

#include "app/Paths.h"
#include "db/KartolinDB.h"

#include <charconv>
#include <cstdio>

namespace {

void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void PrintOut(const QString &text) { write(stdout, text); }

void PrintError(const QString &text) { write(stderr, text); }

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
