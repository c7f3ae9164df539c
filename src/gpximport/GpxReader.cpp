#include "gpximport/GpxReader.h"

#include "app/KartolinFunc.h"
#include "app/ProcessRunner.h"
#include "app/Session.h"
#include "db/KartolinDB.h"
#include "db/SqliteStatement.h"
#include "tracktools/UpDownAnalysis.h"

#include <QFile>
#include <QScopeGuard>

#include <sqlite3.h>

#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {


// The stored text of a time without <time>, in both time columns.
constexpr char ZeroDateTimeText[] = "1899-12-30 00:00:00";

// "yyyy-mm-dd hh:mm:ss" of broken-down time, the form SqlDateTimeText writes; false for years that do not
// have four digits (those take the slow path).
bool formatDateTime(const std::tm &t, char (&out)[19])
{
    const int year = t.tm_year + 1900;
    if (year < 1000 || year > 9999)
        return false;
    const auto put = [&out](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[at + i] = char('0' + value % 10);
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, t.tm_mon + 1, 2);
    out[7] = '-';
    put(8, t.tm_mday, 2);
    out[10] = ' ';
    put(11, t.tm_hour, 2);
    out[13] = ':';
    put(14, t.tm_min, 2);
    out[16] = ':';
    put(17, t.tm_sec, 2);
    return true;
}

// The UTC and local-time texts of a point's time. The C library's conversion applies the zone's
// daylight-saving rules like QDateTime::toLocalTime, at a fraction of its cost per point.
// Both are appended to `out`, and `ends` receives the end offset of each.
void appendTimeTexts(const QDateTime &utc, QByteArray &out, std::vector<int> &ends)
{
    // Whole seconds rounded down, so that a fraction is dropped as SqlDateTimeText drops it, also before 1970.
    const qint64 msecs = utc.toMSecsSinceEpoch();
    const std::time_t seconds = std::time_t(msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000));
    std::tm broken{};
    char text[19];
    if (gmtime_r(&seconds, &broken) && formatDateTime(broken, text))
        out.append(text, 19);
    else
        out.append(SqlDateTimeText(utc).toLatin1());
    ends.push_back(int(out.size()));
    if (localtime_r(&seconds, &broken) && formatDateTime(broken, text))
        out.append(text, 19);
    else
        out.append(SqlDateTimeText(utc.toLocalTime()).toLatin1());
    ends.push_back(int(out.size()));
}

// A batch of points ready for Gpx, as the columns store them.
struct StoredBatch
{
    QByteArray times;           // each point's UTC text, then its local text
    std::vector<int> timeEnds;  // end offsets in `times`, two per point
    std::vector<double> values; // lat, lon, ele of each point
    std::vector<QByteArray> names;
    size_t size() const { return names.size(); }
};

// The batch as a table the INSERT statement reads ("kartolin_gpx_batch", a virtual table of this connection
// only): a bulk INSERT ... SELECT costs SQLite far less per row than one INSERT statement per point.
namespace batchtable {

struct Cursor
{
    sqlite3_vtab_cursor base;
    size_t row;
};

struct Table
{
    sqlite3_vtab base;
    const StoredBatch *batch;
};

int connect(sqlite3 *db, void *aux, int, const char *const *, sqlite3_vtab **out, char **)
{
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(UTC, JST, Lat, Lon, Ele, Name)");
    if (rc != SQLITE_OK)
        return rc;
    auto *table = new Table{};
    table->batch = static_cast<const StoredBatch *>(aux);
    *out = &table->base;
    return SQLITE_OK;
}

int disconnect(sqlite3_vtab *table)
{
    delete reinterpret_cast<Table *>(table);
    return SQLITE_OK;
}

int bestIndex(sqlite3_vtab *, sqlite3_index_info *info)
{
    info->estimatedCost = 4096;
    return SQLITE_OK;
}

int open(sqlite3_vtab *, sqlite3_vtab_cursor **out)
{
    auto *cursor = new Cursor{};
    *out = &cursor->base;
    return SQLITE_OK;
}

int close(sqlite3_vtab_cursor *cursor)
{
    delete reinterpret_cast<Cursor *>(cursor);
    return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor *cursor, int, const char *, int, sqlite3_value **)
{
    reinterpret_cast<Cursor *>(cursor)->row = 0;
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor *cursor)
{
    ++reinterpret_cast<Cursor *>(cursor)->row;
    return SQLITE_OK;
}

const StoredBatch &batch(sqlite3_vtab_cursor *cursor) { return *reinterpret_cast<Table *>(cursor->pVtab)->batch; }

int eof(sqlite3_vtab_cursor *cursor) { return reinterpret_cast<Cursor *>(cursor)->row >= batch(cursor).size(); }

int column(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int column)
{
    const StoredBatch &b = batch(cursor);
    const size_t row = reinterpret_cast<Cursor *>(cursor)->row;
    switch (column) {
    case 0:
    case 1: {
        const size_t k = 2 * row + size_t(column);
        const int begin = k == 0 ? 0 : b.timeEnds[k - 1];
        sqlite3_result_text(context, b.times.constData() + begin, b.timeEnds[k] - begin, SQLITE_STATIC);
        break;
    }
    case 2:
    case 3:
    case 4:
        sqlite3_result_double(context, b.values[3 * row + size_t(column - 2)]);
        break;
    default:
        sqlite3_result_text(context, b.names[row].constData(), int(b.names[row].size()), SQLITE_STATIC);
        break;
    }
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *out)
{
    *out = sqlite3_int64(reinterpret_cast<Cursor *>(cursor)->row);
    return SQLITE_OK;
}

// No xCreate: the table exists by its name alone (an eponymous-only virtual table), read-only.
sqlite3_module makeModule()
{
    sqlite3_module module{};
    module.xConnect = connect;
    module.xBestIndex = bestIndex;
    module.xDisconnect = disconnect;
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

const sqlite3_module Module = makeModule();

} // namespace batchtable

constexpr char BatchTableName[] = "kartolin_gpx_batch";
constexpr char InsertBatchSql[] = "INSERT INTO Gpx (UTC, JST, Lat, Lon, Ele, Name) \n"
                                  "SELECT UTC, JST, Lat, Lon, Ele, Name FROM kartolin_gpx_batch";

// The batch table, known to the connection while this object lives.
class ScopedBatchTable
{
public:
    ScopedBatchTable(const TKartolinDB &db, const StoredBatch &batch) : m_connection(db.sqliteHandle())
    {
        m_ok = m_connection
               && sqlite3_create_module_v2(m_connection, BatchTableName, &batchtable::Module,
                                           const_cast<StoredBatch *>(&batch), nullptr)
                      == SQLITE_OK;
    }
    ~ScopedBatchTable()
    {
        if (m_ok)
            sqlite3_create_module_v2(m_connection, BatchTableName, nullptr, nullptr, nullptr);
    }
    ScopedBatchTable(const ScopedBatchTable &) = delete;
    ScopedBatchTable &operator=(const ScopedBatchTable &) = delete;

    bool ok() const { return m_ok; }

private:
    sqlite3 *m_connection;
    bool m_ok = false;
};

// Stores points in Gpx, in the order given.
class GpxInserter
{
public:
    explicit GpxInserter(const TKartolinDB &db) : m_table(db, m_batch), m_insert(db, InsertBatchSql)
    {
        tzset(); // the zone may have changed since the last load
    }

    bool insert(const QList<GpxPoint> &points, QString *error)
    {
        if (!m_table.ok()) {
            *error = QStringLiteral("cannot make the table of read points");
            return false;
        }
        m_batch.times.resize(0);
        m_batch.timeEnds.clear();
        m_batch.values.clear();
        m_batch.names.clear();
        for (const GpxPoint &point : points) {
            if (point.utc.isValid()) {
                appendTimeTexts(point.utc, m_batch.times, m_batch.timeEnds);
            } else {
                for (int i = 0; i < 2; ++i) {
                    m_batch.times += ZeroDateTimeText;
                    m_batch.timeEnds.push_back(int(m_batch.times.size()));
                }
            }
            m_batch.values.insert(m_batch.values.end(), {point.lat, point.lon, point.ele});
            if (point.name != m_lastName) { // most points carry their track's name
                m_lastName = point.name;
                m_nameText = m_lastName.toUtf8();
            }
            m_batch.names.push_back(m_nameText);
        }
        if (!m_insert.execute()) {
            *error = m_insert.errorMessage();
            return false;
        }
        return true;
    }

private:
    StoredBatch m_batch;
    ScopedBatchTable m_table; // after the batch it reads, before the statement that reads it
    SqliteStatement m_insert;
    QString m_lastName;
    QByteArray m_nameText;
};

// The batches of points on their way from the thread that reads the file to the one that stores them.
// The reader waits when it is far ahead, so that no more than a few batches are held at once.
class PointQueue
{
public:
    // Reader side: false once the storing side has given up.
    bool push(QList<GpxPoint> &&batch)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_batches.size() < MaxBatches || m_stopped; });
        if (m_stopped)
            return false;
        m_batches.push_back(std::move(batch));
        m_changed.notify_one();
        return true;
    }

    void setProgress(int percent)
    {
        std::lock_guard lock(m_mutex);
        m_progress = percent;
    }

    void finish(const QString &error)
    {
        std::lock_guard lock(m_mutex);
        m_error = error;
        m_finished = true;
        m_changed.notify_one();
    }

    // Storing side: the next batch, or nothing once the reader has finished and every batch was taken.
    std::optional<QList<GpxPoint>> take(int &progress)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_batches.empty() || m_finished; });
        progress = m_progress;
        if (m_batches.empty())
            return std::nullopt;
        QList<GpxPoint> batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_notFull.notify_one();
        return batch;
    }

    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_notFull.notify_all();
    }

    QString error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    static constexpr size_t MaxBatches = 8;
    mutable std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_changed;
    std::deque<QList<GpxPoint>> m_batches;
    int m_progress = 0;
    QString m_error;
    bool m_finished = false;
    bool m_stopped = false;
};

} // namespace


GpxLoadResult ReadGpxFile(const QString &fileName)
{
    GpxLoadResult result;
    TKartolinDB *db = TKartolinDB::instance();
    if (!db || !db->isOpen()) {
        result.error = QStringLiteral("the database is not open");
        return result;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString());
        return result;
    }
    SetProcessingProgressMaximum(100);
    SetProcessingProgressValue(0);

    // The file is read on a second thread while this one stores the points read so far; the file object
    // belongs to that thread until it is joined.
    PointQueue queue;
    std::thread reader([&queue, &file] {
        queue.finish(ParseGpx(
            file, [&queue](QList<GpxPoint> &&batch) { return queue.push(std::move(batch)); },
            [&queue](int percent) { queue.setProgress(percent); }));
    });
    const auto joinReader = qScopeGuard([&] {
        queue.stop();
        reader.join();
    });

    qsizetype count = 0;
    QString why;
    const bool stored = db->transaction(
        [&] {
            GpxInserter inserter(*db);
            int progress = 0;
            while (std::optional<QList<GpxPoint>> batch = queue.take(progress)) {
                SetProcessingProgressValue(progress);
                if (!inserter.insert(*batch, &why))
                    return false;
                count += batch->size();
            }
            SetProcessingProgressValue(progress);
            // A document refused at its end leaves nothing of it in Gpx.
            why = queue.error();
            return why.isEmpty();
        },
        &why);
    if (!stored) {
        result.error = why;
        return result;
    }
    result.pointCount = int(count);
    return result;
}

GpxLoadResult ActionGpxToDB3(std::optional<QPoint> overlayCentre)
{
    GpxLoadResult result;
    TKartolinDB *db = TKartolinDB::instance();
    if (!db || !db->isOpen()) {
        result.error = QStringLiteral("the database is not open");
        return result;
    }
    if (overlayCentre)
        ShowProcessingAt(*overlayCentre, GpxBuildingMessage);
    else
        ShowProcessing(GpxBuildingMessage);
    {
        DbChangeScope change(*db, DbTable::Gpx | DbTable::Inquiry);
        const bool hadTrack = db->scalar(QStringLiteral("Select count(*) From Gpx")).toInt() > 0;
        db->exec(QStringLiteral("Delete From Gpx"));
        db->resetSequence(QStringLiteral("Gpx"));
        if (hadTrack) {
            db->exec(QStringLiteral("Delete From Inquiry"));
            db->resetSequence(QStringLiteral("Inquiry"));
        }
        result = ReadGpxFile(KartolinSession::current().gpxFileName);
    }
    CloseProcessing();

    if (!result.ok()) {
        // The work tables must not go on describing the track that was just removed.
        ClearUpDownTables();
        return result;
    }
    if (const std::optional<QString> failure = ActionGPXUpDownAnalysis())
        result.upDownError = *failure;
    KartolinSession::current().markDataChanged();
    return result;
}
