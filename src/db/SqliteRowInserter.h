#pragma once
// Bulk inserts into one table: the rows are collected in memory and stored a batch at a time by one
// "INSERT INTO t (columns) SELECT ... FROM <the batch>" statement, the batch being a virtual table of this
// connection that reads the collected values. For thousands of rows this is several times faster than one
// statement per row, because SQLite's work per statement (opening the write, the AUTOINCREMENT bookkeeping,
// the statement journal) and per bound value is paid once per batch. Rows are stored in the order they were
// given, so they get the same IDs as row-by-row inserts. Values never become part of the statement's text.
// Columns count from 0.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <string>
#include <vector>

class TKartolinDB;
struct sqlite3;
struct sqlite3_stmt;

class SqliteRowInserter
{
public:
    // Rows collected before a batch is stored.
    static constexpr int RowsPerBatch = 256;

    SqliteRowInserter(const TKartolinDB &db, const char *table, std::initializer_list<const char *> columns);
    ~SqliteRowInserter();
    SqliteRowInserter(const SqliteRowInserter &) = delete;
    SqliteRowInserter &operator=(const SqliteRowInserter &) = delete;

    bool failed() const { return m_failed; }
    // The connection's last error message, with the single-row form of the statement.
    QString errorMessage() const;

    // Values of the current row (a column left unset is null).
    void bind(int column, qint64 value);
    void bind(int column, double value);
    void bindText(int column, QByteArrayView utf8); // copied
    void bindNull(int column);
    // Ends the current row; stores the collected rows when a batch is full. False on an error.
    bool endRow();
    // Stores the rows still collected. False on an error.
    bool finish();

private:
    struct Module; // the virtual table's functions
    friend struct Module;

    // A value waiting for its batch; texts are kept in m_texts.
    struct Value
    {
        enum Kind : unsigned char { Null, Integer, Real, Text } kind = Null;
        qint64 number = 0; // the integer, or the text's offset in m_texts
        double real = 0.0;
        qsizetype size = 0;
    };
    Value &value(int column) { return m_values[size_t(m_row * m_columns + column)]; }
    bool store();

    const TKartolinDB &m_db;
    sqlite3 *m_connection = nullptr;
    QByteArray m_module;  // the batch table's name, of this inserter only
    QByteArray m_message; // "INSERT INTO t (a, b) VALUES (?, ?)", for error messages
    int m_columns = 0;
    int m_row = 0; // rows collected in the current batch
    bool m_registered = false;
    sqlite3_stmt *m_statement = nullptr;
    bool m_failed = false;
    QString m_error;
    std::vector<Value> m_values;
    std::string m_texts;
};
