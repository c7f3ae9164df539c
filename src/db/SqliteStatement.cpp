/*
 * Wraps one statement prepared on the data module's connection: it is prepared in the constructor,
 * values are bound by 0-based index, then it is either run to the end by execute or stepped row by
 * row with next and read with the column functions. When the database is closed or the prepare
 * fails there is no statement, so execute and next return false and columnCount returns 0.
 * errorMessage pairs the connection's latest message with the statement's text.
 */
#include "db/SqliteStatement.h"

#include "db/KartolinDB.h"

#include <sqlite3.h>


SqliteStatement::SqliteStatement(const TKartolinDB &db, const char *sql) : m_connection(db.sqliteHandle()), m_sql(sql)
{
    // A failed prepare may leave a handle behind; it is finalized and cleared so m_failed is set
    // from a null statement.
    if (m_connection && sqlite3_prepare_v2(m_connection, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
    m_failed = m_statement == nullptr;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_statement); }

QString SqliteStatement::errorMessage() const
{
    const QString why = m_connection ? QString::fromUtf8(sqlite3_errmsg(m_connection))
                                     : QStringLiteral("the database is not open");
    return why + QStringLiteral(" [") + QString::fromUtf8(m_sql) + QLatin1Char(']');
}

// Index 0 binds the first parameter, SQLite's number 1.
void SqliteStatement::bind(int index, double value) { sqlite3_bind_double(m_statement, index + 1, value); }

void SqliteStatement::bind(int index, qint64 value) { sqlite3_bind_int64(m_statement, index + 1, value); }

void SqliteStatement::bindText(int index, QByteArrayView utf8)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
    sqlite3_bind_text(m_statement, index + 1, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindNull(int index) { sqlite3_bind_null(m_statement, index + 1); }

void SqliteStatement::reset()
{
    if (m_statement)
        sqlite3_reset(m_statement);
}

bool SqliteStatement::execute()
{
    if (!m_statement)
        return false;
    const int rc = sqlite3_step(m_statement);
    // Reset right after the step so the statement can run again; bindings stay in place.
    sqlite3_reset(m_statement);
    m_failed = rc != SQLITE_DONE && rc != SQLITE_ROW;
    return !m_failed;
}

bool SqliteStatement::next()
{
    if (!m_statement)
        return false;
    const int rc = sqlite3_step(m_statement);
    // SQLITE_DONE ends the rows without failing: next returns false for both, and only m_failed
    // tells them apart.
    m_failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    return rc == SQLITE_ROW;
}

qint64 SqliteStatement::columnInt64(int column) const { return sqlite3_column_int64(m_statement, column); }

double SqliteStatement::columnDouble(int column) const { return sqlite3_column_double(m_statement, column); }

QByteArrayView SqliteStatement::columnText(int column) const
{
    // The view points into SQLite's memory and holds only until the next step or reset; the text
    // is fetched before its byte count.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, column));
}

int SqliteStatement::columnCount() const { return m_statement ? sqlite3_column_count(m_statement) : 0; }

QByteArrayView SqliteStatement::columnName(int column) const
{
    return QByteArrayView(sqlite3_column_name(m_statement, column));
}

SqliteStatement::ColumnType SqliteStatement::columnType(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return ColumnType::Integer;
    case SQLITE_FLOAT:
        return ColumnType::Float;
    case SQLITE_BLOB:
        return ColumnType::Blob;
    case SQLITE_NULL:
        return ColumnType::Null;
    default:
        return ColumnType::Text;
    }
}

bool SqliteStatement::columnIsNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

bool SqliteStatement::columnIsText(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_TEXT;
}
