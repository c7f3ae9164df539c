#include "db/SqliteRowInserter.h"

#include "db/KartolinDB.h"

#include <sqlite3.h>

struct SqliteRowInserter::Batch
{
    sqlite3_stmt *statement = nullptr;
    int rows = 0;
    ~Batch() { sqlite3_finalize(statement); }
};

SqliteRowInserter::SqliteRowInserter(const TKartolinDB &db, const char *table,
                                     std::initializer_list<const char *> columns)
    : m_db(db), m_columns(int(columns.size()))
{
    m_head = QByteArray("INSERT INTO ") + table + " (";
    m_group = "(";
    bool first = true;
    for (const char *column : columns) {
        if (!first) {
            m_head += ", ";
            m_group += ", ";
        }
        m_head += column;
        m_group += '?';
        first = false;
    }
    m_head += ") VALUES ";
    m_group += ')';
    m_values.resize(size_t(RowsPerStatement * m_columns));
    m_failed = batchFor(RowsPerStatement) == nullptr;
}

SqliteRowInserter::~SqliteRowInserter() = default;

SqliteRowInserter::Batch *SqliteRowInserter::batchFor(int rows)
{
    std::unique_ptr<Batch> &slot = rows == RowsPerStatement ? m_full : m_tail;
    if (slot && slot->rows == rows)
        return slot.get();
    slot.reset();
    sqlite3 *connection = m_db.sqliteHandle();
    if (!connection) {
        m_error = QStringLiteral("the database is not open");
        return nullptr;
    }
    QByteArray sql = m_head;
    for (int i = 0; i < rows; ++i) {
        if (i > 0)
            sql += ", ";
        sql += m_group;
    }
    auto batch = std::make_unique<Batch>();
    batch->rows = rows;
    if (sqlite3_prepare_v2(connection, sql.constData(), int(sql.size()), &batch->statement, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(connection));
        return nullptr;
    }
    slot = std::move(batch);
    return slot.get();
}

QString SqliteRowInserter::errorMessage() const
{
    return m_error + QStringLiteral(" [") + QString::fromUtf8(m_head + m_group) + QLatin1Char(']');
}

void SqliteRowInserter::bind(int column, qint64 number)
{
    Value &v = value(column);
    v.kind = Value::Number;
    v.number = number;
}

void SqliteRowInserter::bindText(int column, QByteArrayView utf8)
{
    Value &v = value(column);
    v.kind = Value::Text;
    v.number = qint64(m_texts.size());
    v.size = utf8.size();
    if (!utf8.isEmpty())
        m_texts.append(utf8.data(), size_t(utf8.size()));
}

void SqliteRowInserter::bindNull(int column) { value(column).kind = Value::Null; }

bool SqliteRowInserter::endRow()
{
    if (m_failed)
        return false;
    if (++m_row < RowsPerStatement)
        return true;
    return store(RowsPerStatement);
}

bool SqliteRowInserter::finish() { return m_failed ? false : m_row == 0 || store(m_row); }

// Binds the collected rows to the statement of that many rows and runs it. The texts are bound in place: m_texts
// does not change until the statement has run.
bool SqliteRowInserter::store(int rows)
{
    Batch *batch = batchFor(rows);
    if (batch) {
        sqlite3_stmt *statement = batch->statement;
        const int count = rows * m_columns;
        for (int i = 0; i < count; ++i) {
            Value &v = m_values[size_t(i)];
            switch (v.kind) {
            case Value::Null:
                sqlite3_bind_null(statement, i + 1);
                break;
            case Value::Number:
                sqlite3_bind_int64(statement, i + 1, v.number);
                break;
            case Value::Text:
                sqlite3_bind_text(statement, i + 1, m_texts.data() + v.number, int(v.size), SQLITE_STATIC);
                break;
            }
            v.kind = Value::Null;
        }
        const int rc = sqlite3_step(statement);
        // Reset and unbound, the statement holds no pointer into m_texts any more.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db.sqliteHandle()));
        else
            m_error.clear();
    }
    m_failed = !m_error.isEmpty() || !batch;
    m_row = 0;
    m_texts.clear();
    return !m_failed;
}
