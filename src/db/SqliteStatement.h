#pragma once
// A prepared statement straight on the data module's SQLite connection, for bulk work (tens of
// thousands of rows) where QtSql's per-row QVariant conversions would cost more than SQLite itself.
// Values are always bound, never pasted into the statement. Indexes of bound values and of result
// columns count from 0, as in QSqlQuery.

#include <QByteArrayView>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;
class TKartolinDB;

class SqliteStatement
{
public:
    SqliteStatement(const TKartolinDB &db, const char *sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_statement != nullptr; }
    // The connection's last error message, with the statement text.
    QString errorMessage() const;

    void bind(int index, double value);
    void bind(int index, qint64 value);
    void bindText(int index, QByteArrayView utf8); // copied by SQLite
    void bindNull(int index);
    // Makes a query ready to run again from its first row (bound values stay).
    void reset();

    // Runs a statement that returns no rows and makes it ready for the next values.
    bool execute();
    // Steps a query: true while a row is there; false at the end or on an error (then errorMessage()).
    bool next();
    bool failed() const { return m_failed; }

    enum class ColumnType { Integer, Float, Text, Blob, Null };
    int columnCount() const;
    QByteArrayView columnName(int column) const; // UTF-8
    ColumnType columnType(int column) const;      // of the current row's value

    qint64 columnInt64(int column) const;
    double columnDouble(int column) const;
    QByteArrayView columnText(int column) const; // valid until the next step
    bool columnIsNull(int column) const;
    bool columnIsText(int column) const;

private:
    sqlite3 *m_connection = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    const char *m_sql;
    bool m_failed = false;
};
