/*
 * Collects rows of values in memory and stores each full batch with one prepared "INSERT ...
 * SELECT" that reads them through a virtual table registered on the connection under a name of
 * this inserter alone. The constructor registers the module and prepares the statement, bind and
 * bindText fill the current row, endRow moves on and calls store once RowsPerBatch rows are
 * collected, and finish stores what remains. The module's cursor reads m_values, m_row and m_texts
 * directly during store's single step, so they must not change until that step returns. Once
 * m_failed is set, every later endRow and finish returns false.
 */
#include "db/SqliteRowInserter.h"

#include "db/KartolinDB.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>

// The batch as an eponymous-only virtual table "kartolin_rows_<n>" (c0, c1, ...): one row per collected row,
// in the order collected. It exists on this inserter's connection while the inserter lives.
struct SqliteRowInserter::Module
{
    // What SQLite holds for the table, extended with the inserter whose batch it reads; base comes
    // first so the casts between sqlite3_vtab* and Table* hold.
    struct Table
    {
        sqlite3_vtab base;
        const SqliteRowInserter *inserter;
    };
    struct Cursor
    {
        sqlite3_vtab_cursor base;
        // Index of the collected row the cursor stands on, set to 0 by filter.
        int row;
    };

    static const SqliteRowInserter &inserterOf(sqlite3_vtab_cursor *cursor)
    {
        return *reinterpret_cast<Table *>(cursor->pVtab)->inserter;
    }

    // aux is the inserter given to sqlite3_create_module_v2; for 3 columns the declared schema is
    // "CREATE TABLE x(c0, c1, c2)".
    static int connect(sqlite3 *db, void *aux, int, const char *const *, sqlite3_vtab **out, char **)
    {
        const auto *inserter = static_cast<const SqliteRowInserter *>(aux);
        QByteArray schema = "CREATE TABLE x(";
        for (int i = 0; i < inserter->m_columns; ++i)
            schema += (i > 0 ? ", c" : "c") + QByteArray::number(i);
        schema += ')';
        const int rc = sqlite3_declare_vtab(db, schema.constData());
        if (rc != SQLITE_OK)
            return rc;
        auto *table = new Table{};
        table->inserter = inserter;
        *out = &table->base;
        return SQLITE_OK;
    }

    static int disconnect(sqlite3_vtab *table)
    {
        delete reinterpret_cast<Table *>(table);
        return SQLITE_OK;
    }

    // No constraint is ever used, so every plan is one full scan; the cost is just the batch size.
    static int bestIndex(sqlite3_vtab *, sqlite3_index_info *info)
    {
        info->estimatedCost = RowsPerBatch;
        return SQLITE_OK;
    }

    static int open(sqlite3_vtab *, sqlite3_vtab_cursor **out)
    {
        auto *cursor = new Cursor{};
        *out = &cursor->base;
        return SQLITE_OK;
    }

    static int close(sqlite3_vtab_cursor *cursor)
    {
        delete reinterpret_cast<Cursor *>(cursor);
        return SQLITE_OK;
    }

    // Every scan restarts at row 0, so each store reads the batch from its first row.
    static int filter(sqlite3_vtab_cursor *cursor, int, const char *, int, sqlite3_value **)
    {
        reinterpret_cast<Cursor *>(cursor)->row = 0;
        return SQLITE_OK;
    }

    static int next(sqlite3_vtab_cursor *cursor)
    {
        ++reinterpret_cast<Cursor *>(cursor)->row;
        return SQLITE_OK;
    }

    // The end is m_row, the rows collected so far, not the size of m_values, which may hold room
    // for more rows.
    static int eof(sqlite3_vtab_cursor *cursor)
    {
        return reinterpret_cast<Cursor *>(cursor)->row >= inserterOf(cursor).m_row;
    }

    static int column(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int column)
    {
        const SqliteRowInserter &inserter = inserterOf(cursor);
        const int row = reinterpret_cast<Cursor *>(cursor)->row;
        // Values lie row by row: with 3 columns, row 2 column 1 is m_values[7].
        const Value &v = inserter.m_values[size_t(row * inserter.m_columns + column)];
        switch (v.kind) {
        case Value::Null:
            sqlite3_result_null(context);
            break;
        case Value::Integer:
            sqlite3_result_int64(context, v.number);
            break;
        case Value::Real:
            sqlite3_result_double(context, v.real);
            break;
        case Value::Text:
            // m_texts does not change while the statement runs.
            sqlite3_result_text(context, inserter.m_texts.data() + v.number, int(v.size), SQLITE_STATIC);
            break;
        }
        return SQLITE_OK;
    }

    static int rowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *out)
    {
        *out = reinterpret_cast<Cursor *>(cursor)->row;
        return SQLITE_OK;
    }

    // No xCreate: the table exists by its name alone; read-only.
    static sqlite3_module make()
    {
        sqlite3_module module{};
        module.xConnect = connect;
        module.xBestIndex = bestIndex;
        module.xDisconnect = disconnect;
        // Dropping the table only frees the Table, as for a disconnect: nothing is stored outside
        // the inserter.
        module.xDestroy = disconnect;
        module.xOpen = open;
        module.xClose = close;
        module.xFilter = filter;
        module.xNext = next;
        module.xEof = eof;
        module.xColumn = column;
        module.xRowid = rowid;
        return module;
    }
};

namespace {

// Makes each inserter's module name distinct; atomic so inserters built at the same time never
// share a number.
std::atomic<quint64> moduleCount{0};

} // namespace

SqliteRowInserter::SqliteRowInserter(const TKartolinDB &db, const char *table,
                                     std::initializer_list<const char *> columns)
    : m_db(db), m_connection(db.sqliteHandle()), m_columns(int(columns.size()))
{
    // The first inserter gets "kartolin_rows_1", the next "kartolin_rows_2", and so on.
    m_module = "kartolin_rows_" + QByteArray::number(++moduleCount);
    QByteArray names;
    QByteArray selected;
    QByteArray marks;
    int i = 0;
    for (const char *column : columns) {
        if (i > 0) {
            names += ", ";
            selected += ", ";
            marks += ", ";
        }
        names += column;
        selected += 'c' + QByteArray::number(i);
        marks += '?';
        ++i;
    }
    // For table t with columns a, b the head is "INSERT INTO t (a, b)", shared by the statement
    // run and the single-row text kept for error messages.
    const QByteArray head = QByteArray("INSERT INTO ") + table + " (" + names + ")";
    m_message = head + " VALUES (" + marks + ")";
    // Room for the first row; the batch grows as rows come, so that a few rows cost no full batch.
    m_values.resize(size_t(m_columns));
    // Without a connection nothing is registered or prepared; m_failed makes endRow and finish
    // return false at once.
    if (!m_connection) {
        m_error = QStringLiteral("the database is not open");
        m_failed = true;
        return;
    }
    // One module description serves every inserter; which inserter a table reads comes from the
    // client data pointer this.
    static const sqlite3_module rowsModule = Module::make();
    m_registered =
        sqlite3_create_module_v2(m_connection, m_module.constData(), &rowsModule, this, nullptr) == SQLITE_OK;
    // For example "INSERT INTO t (a, b) SELECT c0, c1 FROM kartolin_rows_1".
    const QByteArray sql = head + " SELECT " + selected + " FROM " + m_module;
    if (!m_registered
        || sqlite3_prepare_v2(m_connection, sql.constData(), int(sql.size()), &m_statement, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_connection));
        m_failed = true;
    }
}

SqliteRowInserter::~SqliteRowInserter()
{
    sqlite3_finalize(m_statement); // before the table it reads goes
    if (m_registered)
        sqlite3_create_module_v2(m_connection, m_module.constData(), nullptr, nullptr, nullptr);
}

QString SqliteRowInserter::errorMessage() const
{
    return m_error + QStringLiteral(" [") + QString::fromUtf8(m_message) + QLatin1Char(']');
}

void SqliteRowInserter::bind(int column, qint64 number)
{
    Value &v = value(column);
    v.kind = Value::Integer;
    v.number = number;
}

void SqliteRowInserter::bind(int column, double real)
{
    Value &v = value(column);
    v.kind = Value::Real;
    v.real = real;
}

void SqliteRowInserter::bindText(int column, QByteArrayView utf8)
{
    Value &v = value(column);
    v.kind = Value::Text;
    // The offset is taken before the append, so it points at this text's first byte; an empty text
    // keeps size 0 and adds nothing.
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
    // m_values grows by doubling: after row 1 it holds 2 rows, after row 2 4 rows, and so on,
    // capped at RowsPerBatch rows; the 256th row stores the batch instead.
    if (++m_row < RowsPerBatch) {
        if (m_values.size() < size_t((m_row + 1) * m_columns))
            m_values.resize(std::min(m_values.size() * 2, size_t(RowsPerBatch * m_columns)));
        return true;
    }
    return store();
}

// With no row collected nothing is run and the result is true.
bool SqliteRowInserter::finish() { return m_failed ? false : m_row == 0 || store(); }

// Runs the statement over the collected rows, then empties the batch.
bool SqliteRowInserter::store()
{
    // One step runs the whole INSERT over the batch; the reset right after makes the statement
    // ready for the next batch.
    const int rc = sqlite3_step(m_statement);
    sqlite3_reset(m_statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_connection));
        m_failed = true;
    }
    // Only the slots used are set back to null, so a column left unset in the next batch reads as
    // null.
    for (size_t i = 0; i < size_t(m_row * m_columns); ++i)
        m_values[i].kind = Value::Null;
    m_row = 0;
    // Cleared only after the step returned, since column handed SQLite pointers into it.
    m_texts.clear();
    return !m_failed;
}
