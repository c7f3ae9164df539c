#pragma once
// Bulk inserts into one table through a multi-row "INSERT INTO t (columns) VALUES (...), (...), ..."
// statement: the rows are collected until a statement's worth is bound and then stored with one step.
// For thousands of rows this is several times faster than one statement per row, because SQLite's work
// per statement (opening the write, the AUTOINCREMENT bookkeeping, the statement journal) is paid once
// per batch. Rows are stored in the order they were given, so they get the same IDs as row-by-row
// inserts. Values are always bound, never pasted into the statement. Columns count from 0.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class TKartolinDB;

class SqliteRowInserter
{
public:
    // Rows per statement: 100 rows of up to 9 columns stay below SQLite's smallest limit of bound values (999).
    static constexpr int RowsPerStatement = 100;

    SqliteRowInserter(const TKartolinDB &db, const char *table, std::initializer_list<const char *> columns);
    ~SqliteRowInserter();
    SqliteRowInserter(const SqliteRowInserter &) = delete;
    SqliteRowInserter &operator=(const SqliteRowInserter &) = delete;

    bool failed() const { return m_failed; }
    // The connection's last error message, with the single-row form of the statement.
    QString errorMessage() const;

    // Values of the current row (a column left unset is null).
    void bind(int column, qint64 value);
    void bindText(int column, QByteArrayView utf8); // copied
    void bindNull(int column);
    // Ends the current row; stores the collected rows when a statement's worth is bound. False on an error.
    bool endRow();
    // Stores the rows still collected. False on an error.
    bool finish();

private:
    struct Batch;
    // A value waiting for its statement; texts are kept in m_texts.
    struct Value
    {
        enum Kind : unsigned char { Null, Number, Text } kind = Null;
        qint64 number = 0; // the number, or the text's offset in m_texts
        qsizetype size = 0;
    };
    Value &value(int column) { return m_values[size_t(m_row * m_columns + column)]; }
    bool store(int rows);
    Batch *batchFor(int rows);

    const TKartolinDB &m_db;
    QByteArray m_head;   // "INSERT INTO t (a, b) VALUES "
    QByteArray m_group;  // "(?, ?)"
    int m_columns = 0;
    int m_row = 0;       // rows bound in the current batch
    bool m_failed = false;
    std::unique_ptr<Batch> m_full;
    std::unique_ptr<Batch> m_tail; // the last, shorter statement
    QString m_error;
    std::vector<Value> m_values;
    std::string m_texts;
};
