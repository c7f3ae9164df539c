/*
 * Shared output and setup for the command-line verbs. Text and CSV go straight to file descriptors
 * 1 and 2 through writeAll, and standard output's stdio buffer is flushed first so earlier
 * buffered output keeps its place. Prompts and database start-up report on standard error through
 * PrintErrorLine. CsvStdout gathers rows in one byte buffer and writes it once the buffer passes 1
 * MiB, and PrintQueryCsv streams a query's rows through it. The original argv is stored once and
 * handed back unchanged.
 */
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

// Zero words until KeepOriginalCommandLine runs; it keeps argv's pointers, not copies of the
// strings, so argv must stay alive for every later OriginalCommandLine call.
CommandLineWords OriginalWords;

// Loops because write may accept fewer bytes than asked; it stops at the first return of 0 or -1
// and leaves the rest unwritten.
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
    // stdio may still hold earlier output to stdout; flushing it first keeps that output ahead of
    // this raw write.
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, text.toUtf8());
}

void PrintError(const QString &text) { writeAll(STDERR_FILENO, text.toUtf8()); }

// Saves the current child error target and points it at the null device; the destructor restores
// the saved one, so nested instances unwind in reverse order.
QuietChildPrograms::QuietChildPrograms() : m_previous(ChildErrorOutput())
{
    SetChildErrorOutput(QProcess::nullDevice());
}

QuietChildPrograms::~QuietChildPrograms() { SetChildErrorOutput(m_previous); }

void PrintErrorLine(const QString &text)
{
    QString line = text;
    // Only "\r\n" pairs become "\n", as in StartCliDatabase's own message; a lone "\r" stays.
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    PrintError(line + QLatin1Char('\n'));
}

PromptButton StderrPrompt::ask(PromptKind, const QString &text, const PromptButtons &buttons)
{
    PrintErrorLine(text);
    // Taking the first button answers every question the same way without input; with no buttons
    // the answer is None.
    return buttons.list.isEmpty() ? PromptButton::None : buttons.list.first();
}

bool StartCliDatabase(TKartolinDB &db)
{
    QString error;
    if (db.startUp(&error))
        return true;
    // The "\r\n" becomes "\n" in PrintErrorLine, so the reason follows on its own line.
    PrintErrorLine(QStringLiteral("データベースに接続できません！！\r\n") + error);
    return false;
}

QString CsvField(const QString &text)
{
    // Any comma, double quote, LF or CR forces quoting: a,b becomes "a,b" and x"y becomes "x""y".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString ShortestNumber(double value)
{
    // Catches both 0.0 and -0.0, since they compare equal, so "-0" never appears.
    if (value == 0.0)
        return QStringLiteral("0");
    char buffer[400]; // the longest fixed form of a double has about 330 characters
    // to_chars with a format but no precision gives the shortest digits that read back as the same
    // double, kept in fixed notation: 1.25e-5 becomes 0.0000125. 400 bytes leave room for the
    // longest fixed form.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return QString::fromLatin1(buffer, r.ptr - buffer);
}

QString CsvValue(const QVariant &value)
{
    // Invalid and null both give an empty field, so an SQL NULL and an absent value print alike.
    if (!value.isValid() || value.isNull())
        return {};
    // A float is widened to double first, so 0.1f prints as 0.10000000149011612.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return ShortestNumber(value.toDouble());
    return CsvField(value.toString());
}

QString CsvLine(const QStringList &fields) { return fields.join(QLatin1Char(',')) + QLatin1Char('\n'); }

CsvStdout::CsvStdout()
{
    std::fflush(stdout);
    // The extra 4096 bytes leave room for a row under 4 KiB that crosses Capacity before endLine
    // flushes.
    m_line.reserve(Capacity + 4096);
}

CsvStdout::~CsvStdout() { flush(); }

void CsvStdout::flush()
{
    writeAll(STDOUT_FILENO, m_line);
    // resize(0) keeps the reserved capacity for the next rows.
    m_line.resize(0);
}

void CsvStdout::text(QByteArrayView utf8)
{
    bool plain = true;
    for (const char c : utf8) {
        // Only ASCII without special characters is appended as is; any other text, including every
        // non-ASCII byte, goes through CsvField, which turns invalid UTF-8 into replacement
        // characters.
        if (c == ',' || c == '"' || c == '\n' || c == '\r' || (c & 0x80)) {
            plain = false;
            break;
        }
    }
    if (plain)
        m_line.append(utf8);
    else
        m_line.append(CsvField(QString::fromUtf8(utf8)).toUtf8());
}

void CsvStdout::integer(qint64 value)
{
    // 24 bytes hold the 20 characters of the smallest qint64 with its sign.
    char number[24];
    const std::to_chars_result r = std::to_chars(number, number + sizeof number, value);
    m_line.append(number, r.ptr - number);
}

void CsvStdout::number(double value)
{
    if (value == 0.0) {
        // Same rule as ShortestNumber: 0 and -0 are both written 0.
        m_line += '0';
        return;
    }
    char number[400]; // the longest fixed form of a double has about 330 characters
    const std::to_chars_result r = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed);
    m_line.append(number, r.ptr - number);
}

bool PrintQueryCsv(const TKartolinDB &db, const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    SqliteStatement q(db, text.constData());
    if (!q.isValid()) {
        PrintErrorLine(q.errorMessage());
        return false;
    }
    CsvStdout out;
    // The header row is the statement's column names, quoted like any text.
    const int columns = q.columnCount();
    for (int i = 0; i < columns; ++i) {
        out.separator(i);
        out.text(q.columnName(i));
    }
    out.endLine();
    while (q.next()) {
        for (int i = 0; i < columns; ++i) {
            out.separator(i);
            // Null leaves an empty field between the commas; every type not matched here is
            // written as text.
            switch (q.columnType(i)) {
            case SqliteStatement::ColumnType::Null:
                break;
            case SqliteStatement::ColumnType::Integer:
                out.integer(q.columnInt64(i));
                break;
            case SqliteStatement::ColumnType::Float:
                out.number(q.columnDouble(i));
                break;
            default:
                out.text(q.columnText(i));
                break;
            }
        }
        out.endLine();
    }
    // A step error ends the loop early; the rows gathered so far are flushed before the message is
    // printed.
    if (q.failed()) {
        out.flush();
        PrintErrorLine(q.errorMessage());
        return false;
    }
    return true;
}

bool TakeOptionValue(const QStringList &args, qsizetype &i, QString &value)
{
    // Any next word is taken as the value, even one starting with "--"; i is advanced only when a
    // value exists.
    if (i + 1 >= args.size()) {
        PrintErrorLine(QStringLiteral("option %1 needs a value").arg(args.at(i)));
        return false;
    }
    value = args.at(++i);
    return true;
}
