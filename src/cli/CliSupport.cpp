#include "cli/CliSupport.h"

#include "base/Paths.h"
#include "base/ProcessRunner.h"
#include "db/KartolinDB.h"
#include "db/SqliteStatement.h"

#include <QProcess>

#include <charconv>
#include <cstdio>

#include <unistd.h>

namespace {

CommandLineWords OriginalWords;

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

void KeepOriginalCommandLine(int argc, char **argv) { OriginalWords = {argc, argv}; }

CommandLineWords OriginalCommandLine() { return OriginalWords; }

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

namespace {

// Standard output written in large pieces.
class BufferedOut
{
public:
    BufferedOut()
    {
        std::fflush(stdout);
        m_buffer.reserve(Capacity + 4096);
    }
    ~BufferedOut() { flush(); }

    QByteArray &buffer() { return m_buffer; }
    void lineDone()
    {
        if (m_buffer.size() >= Capacity)
            flush();
    }
    void flush()
    {
        writeAll(STDOUT_FILENO, m_buffer);
        m_buffer.resize(0);
    }

private:
    static constexpr qsizetype Capacity = 1 << 20;
    QByteArray m_buffer;
};

void appendField(QByteArray &out, QByteArrayView utf8)
{
    bool plain = true;
    for (const char c : utf8) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r' || (c & 0x80)) {
            plain = false;
            break;
        }
    }
    if (plain)
        out.append(utf8);
    else
        out.append(CsvField(QString::fromUtf8(utf8)).toUtf8());
}

} // namespace

bool PrintQueryCsv(const TKartolinDB &db, const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    SqliteStatement q(db, text.constData());
    if (!q.isValid()) {
        PrintErrorLine(q.errorMessage());
        return false;
    }
    BufferedOut out;
    QByteArray &line = out.buffer();
    const int columns = q.columnCount();
    for (int i = 0; i < columns; ++i) {
        if (i > 0)
            line += ',';
        appendField(line, q.columnName(i));
    }
    line += '\n';
    char number[400];
    while (q.next()) {
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                line += ',';
            switch (q.columnType(i)) {
            case SqliteStatement::ColumnType::Null:
                break;
            case SqliteStatement::ColumnType::Integer: {
                const std::to_chars_result r = std::to_chars(number, number + sizeof number, q.columnInt64(i));
                line.append(number, r.ptr - number);
                break;
            }
            case SqliteStatement::ColumnType::Float: {
                const double value = q.columnDouble(i);
                if (value == 0.0) {
                    line += '0';
                } else {
                    const std::to_chars_result r =
                        std::to_chars(number, number + sizeof number, value, std::chars_format::fixed);
                    line.append(number, r.ptr - number);
                }
                break;
            }
            default:
                appendField(line, q.columnText(i));
                break;
            }
        }
        line += '\n';
        out.lineDone();
    }
    if (q.failed()) {
        out.flush();
        PrintErrorLine(q.errorMessage());
        return false;
    }
    return true;
}

bool TakeOptionValue(const QStringList &args, qsizetype &i, QString &value)
{
    if (i + 1 >= args.size()) {
        PrintErrorLine(QStringLiteral("option %1 needs a value").arg(args.at(i)));
        return false;
    }
    value = args.at(++i);
    return true;
}
