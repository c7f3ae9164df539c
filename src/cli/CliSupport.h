#pragma once
// What the kartolin-cli commands share: output on the standard streams, the program's messages on
// standard error, the data module started like the program's, and CSV output.
// The program folder is the executable's folder; the user work folder and the
// in-memory database are the program's own, so a command never writes anything of the user's.

#include "base/UserPrompt.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>

class TKartolinDB;

// The command line as the program received it, its bytes unchanged: main keeps it before anything else
// runs, so that a verb handed over to another program passes on exactly what it was given.
struct CommandLineWords
{
    int count = 0;
    char **words = nullptr;
};
void KeepOriginalCommandLine(int argc, char **argv);
CommandLineWords OriginalCommandLine();

// Text on standard output / standard error, UTF-8, as is (the caller adds line breaks).
void PrintOut(const QString &text);
void PrintError(const QString &text);
// One line on standard error ("\r\n" inside becomes "\n").
void PrintErrorLine(const QString &text);

// While it lives, the outside programs that the core starts (ExifTool) write their own
// messages to /dev/null, so that standard error carries only the command's messages. Only the children
// are quieted: the command's own standard error stays where it was, for its messages, Qt's warnings and
// whatever else the process itself reports.
class QuietChildPrograms
{
public:
    QuietChildPrograms();
    ~QuietChildPrograms();
    QuietChildPrograms(const QuietChildPrograms &) = delete;
    QuietChildPrograms &operator=(const QuietChildPrograms &) = delete;

private:
    QString m_previous;
};

// Every question or message of the core goes to standard error; questions take their first button.
class StderrPrompt : public UserPrompt
{
public:
    PromptButton ask(PromptKind kind, const QString &text, const PromptButtons &buttons) override;
};

// Starts the data module on the program folder's database file; on failure says why on standard error.
bool StartCliDatabase(TKartolinDB &db);

// A CSV field: quoted (inner double quotes doubled) when it holds a comma, a double quote or a line break.
QString CsvField(const QString &text);
// A number in the shortest decimal form that reads back as the same double, never with an exponent
// (35.6581, 0.0000125, 12, -3.5); "-0" is written "0".
QString ShortestNumber(double value);
// A value as a CSV field: empty for null, ShortestNumber for floating point, text otherwise.
QString CsvValue(const QVariant &value);
// Fields joined by commas, ended by "\n".
QString CsvLine(const QStringList &fields);

// CSV on standard output, written in large pieces, values as PrintQueryCsv writes them.
class CsvStdout
{
public:
    CsvStdout();
    ~CsvStdout(); // flushes
    CsvStdout(const CsvStdout &) = delete;
    CsvStdout &operator=(const CsvStdout &) = delete;

    // A comma before every field but the first (`column` 0).
    void separator(int column)
    {
        if (column > 0)
            m_line += ',';
    }
    void text(QByteArrayView utf8); // quoted as CsvField quotes
    void integer(qint64 value);
    void number(double value);      // ShortestNumber's form
    void endLine()
    {
        m_line += '\n';
        if (m_line.size() >= Capacity)
            flush();
    }
    void flush();

private:
    static constexpr qsizetype Capacity = 1 << 20;
    QByteArray m_line;
};

// Runs a query and prints its rows as CSV with its column names on standard output, row by row as they come
// (a result of a million rows is never held whole). Values are written as CsvValue writes what QtSql
// reads. False (after saying why on standard error) when the query fails.
bool PrintQueryCsv(const TKartolinDB &db, const QString &sql);

// Reads the value that follows option `args[i]`; false (after a usage message) when it is missing.
bool TakeOptionValue(const QStringList &args, qsizetype &i, QString &value);
