/*
 * Data module that keeps the working tables in an in-memory SQLite connection, filled at start-up
 * by copying the whole database file into it. startUp() closes any earlier connection, then
 * openAndCopy() opens, copies and checks the required tables, and finally the working tables Exif,
 * Gpx and Inquiry are emptied. Query, exec, script and transaction helpers all run on the
 * instance's own named Qt connection. A GpxTimeline is cached against a change stamp made of an
 * opening counter and SQLite's total change count, and only while reads see committed rows. The
 * counter rises on every close and open, so stamps from an earlier connection never match.
 */
#include "db/KartolinDB.h"

#include "base/Paths.h"
#include "db/GpxAltitudes.h"
#include "db/GpxTimeline.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>

#include <sqlite3.h>

namespace {

// The most recently constructed instance, returned by instance(). It is cleared only by that
// instance's destructor.
TKartolinDB *g_instance = nullptr;
// Gives each instance a distinct Qt connection name, so two instances never share a connection.
int g_connectionCounter = 0;

QString lines(std::initializer_list<const char *> parts)
{
    QStringList out;
    for (const char *p : parts)
        out.append(QString::fromUtf8(p));
    return out.join(QLatin1Char('\n'));
}

// Gets the raw handle from the QSQLITE driver. The type-name check returns null for any other
// driver.
sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.data());
}

// How long a connection to the database file waits while another run (a window, kartolin-cli) holds the
// file's lock, saving its cache rows, before it gives up with "database is locked".
constexpr int DatabaseFileBusyTimeoutMs = 20 * 1000;

// Copies the whole file (schema and rows) into the connection's main database.
bool backupFromFile(sqlite3 *dest, const QString &file, QString *error)
{
    sqlite3 *src = nullptr;
    const QByteArray path = QFile::encodeName(file);
    // Read-only open. sqlite3_open_v2 may set src even when it fails, so src is closed at the end
    // in every case.
    int rc = sqlite3_open_v2(path.constData(), &src, SQLITE_OPEN_READONLY, nullptr);
    bool ok = false;
    if (rc == SQLITE_OK) {
        // The copy reads under a shared lock, which waits while another run writes the file.
        sqlite3_busy_timeout(src, DatabaseFileBusyTimeoutMs);
        // The file is read once, page by page: a cache of its own would only hold copies the copy already has,
        // each new page of them costing the start-up a page fault.
        sqlite3_exec(src, "PRAGMA cache_size = 2", nullptr, nullptr, nullptr);
        sqlite3_backup *backup = sqlite3_backup_init(dest, "main", src, "main");
        if (backup) {
            // A step of -1 copies every page at once. Only SQLITE_DONE means the copy is complete.
            rc = sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
            ok = rc == SQLITE_DONE;
        }
        // The step's own code names the failure (the connections' last messages may be "not an error").
        if (!ok && error)
            *error = backup ? QString::fromUtf8(sqlite3_errstr(rc)) : QString::fromUtf8(sqlite3_errmsg(dest));
    } else if (error) {
        *error = QString::fromUtf8(src ? sqlite3_errmsg(src) : "cannot open");
    }
    sqlite3_close(src);
    return ok;
}

QString bindAndDescribe(QSqlQuery &q, const QVariantList &values)
{
    // Values bind to positional placeholders in order, starting at 0.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    return q.lastQuery();
}

} // namespace

TKartolinDB::TKartolinDB(QObject *parent) : QObject(parent)
{
    // Each instance gets a name such as ConnectionName followed by "_3" for the third instance.
    m_connection = QStringLiteral("%1_%2").arg(QLatin1String(ConnectionName)).arg(++g_connectionCounter);
    g_instance = this;
}

TKartolinDB::~TKartolinDB()
{
    close();
    if (g_instance == this)
        g_instance = nullptr;
}

TKartolinDB *TKartolinDB::instance() { return g_instance; }

QSqlDatabase TKartolinDB::database() const { return QSqlDatabase::database(m_connection, false); }

sqlite3 *TKartolinDB::sqliteHandle() const { return handleOf(database()); }

bool TKartolinDB::isOpen() const
{
    return QSqlDatabase::contains(m_connection) && database().isOpen();
}

void TKartolinDB::close()
{
    // The counter rises even when no connection exists, so any stamp taken before this call is
    // stale.
    ++m_openings;
    m_gpxTimeline.reset();
    m_gpxAltitudes.reset();
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // The QSqlDatabase copy is destroyed by this block before removeDatabase(), which Qt
        // expects when it drops a connection still referenced.
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool TKartolinDB::startUp(QString *error) { return startUp(DatabaseFilePath(), error); }

bool TKartolinDB::startUp(const QString &databaseFile, QString *error)
{
    close();
    const QString why = openAndCopy(databaseFile);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        // A half-opened connection from a failed copy or table check is removed again.
        close();
        return false;
    }
    // Each session starts with empty working tables, whatever the file held in them.
    emptyWorkingTables();
    return true;
}

QString TKartolinDB::openAndCopy(const QString &databaseFile)
{
    if (!QFileInfo(databaseFile).isFile())
        return QStringLiteral("database file not found: %1").arg(databaseFile);

    // SQLite's memory statistics take a lock around every allocation, and nothing reads them: they are
    // switched off before SQLite first starts in this process (later the call is refused, harmlessly).
    static const bool memoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    Q_UNUSED(memoryStatisticsOff);

    // The caches are dropped before the new connection exists, so nothing from the old one can
    // match.
    ++m_openings;
    m_gpxTimeline.reset();
    m_gpxAltitudes.reset();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // The working database lives in memory. The file is only the source of the copy.
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open())
        return db.lastError().text();
    sqlite3 *handle = handleOf(db);
    if (!handle)
        return QStringLiteral("the SQLite driver gave no database handle");
    // The database file is attached to this connection to save caches: it waits for other runs too.
    sqlite3_busy_timeout(handle, DatabaseFileBusyTimeoutMs);
    QString why;
    // The backup replaces the whole main database, including its schema, with the file's contents.
    if (!backupFromFile(handle, databaseFile, &why))
        return QStringLiteral("cannot read %1: %2").arg(databaseFile, why);

    // Sorts of the window-function queries stay in memory instead of spilling to temporary files.
    exec(QStringLiteral("PRAGMA temp_store = MEMORY"));

    // A readable file that is not ours (or an empty one) would leave the program without tables. One query
    // reads which of them the file has.
    const QStringList required{QStringLiteral("Exif"), QStringLiteral("Gpx"), QStringLiteral("Inquiry"),
                               QStringLiteral("RevGeoMetriHistory"), QStringLiteral("Muni")};
    // The five names bind to the five placeholders. If the query fails, found stays empty and the
    // first required table is reported missing.
    QSqlQuery present = query(QStringLiteral("select name from sqlite_master where type='table' and name in "
                                             "(?, ?, ?, ?, ?)"),
                              {required[0], required[1], required[2], required[3], required[4]});
    QStringList found;
    if (present.exec()) {
        while (present.next())
            found.append(present.value(0).toString());
    }
    for (const QString &table : required) {
        if (!found.contains(table))
            return QStringLiteral("table %1 is missing in %2").arg(table, databaseFile);
    }
    return {};
}

// Gives the SQL text of each dataset. JBGpxQ and JAGpxQ take a named :ExifDateTime and return the
// one track point at or before it, or at or after it.
QString TKartolinDB::datasetSql(Dataset dataset)
{
    switch (dataset) {
    case Dataset::ExifQ:
        return lines({"SELECT * ", "FROM Exif ", "ORDER BY Exif.DateTimeOriginal, Exif.ID"});
    case Dataset::ExifInqQ:
        return lines({"SELECT Exif.ID,", "       Exif.SourceFile,", "       Exif.FileName, ",
                      "       Exif.DateTimeOriginal, ", "       Exif.GpsDateTime, ", "       Exif.GPSLatitude, ",
                      "       Exif.GPSLongitude, ", "       Exif.GPSAltitude, ", "       Exif.GPSLatitudeS, ",
                      "       Exif.GPSLongitudeS,", "       Exif.ShootingPosition,", "       Inquiry.ExifDateTime, ",
                      "       Inquiry.BJST, ", "       Inquiry.AJST, ", "       Inquiry.GpxJst, ",
                      "       Inquiry.ToBe", "FROM Exif LEFT JOIN Inquiry ON Exif.ID = Inquiry.ExifID",
                      "ORDER BY Exif.DateTimeOriginal, Exif.ID"});
    case Dataset::GpxQ:
        return lines({"Select * ", "From Gpx", "Order by UTC"});
    case Dataset::InquiryQ:
        return lines({"Select *", "from Inquiry", "Order by ExifDateTime"});
    case Dataset::JBGpxQ:
        return lines({"Select *", "From Gpx", "Where  (((JST) <= :ExifDateTime))", "Order By JST DESC", "Limit 1;"});
    case Dataset::JAGpxQ:
        return lines({"Select *", "From Gpx", "Where  (((Gpx.JST) >= :ExifDateTime))", "Order  By Gpx.JST",
                      "Limit 1 ;"});
    case Dataset::NearTimeGpxQ:
        return lines({"Select *  from Gpx"});
    case Dataset::MapCeneterQ:
        return lines({"SELECT (Max(Lat)+Min(Lat))/2 AS CenterGpxLat,", "       (Max(Lon)+Min(Lon))/2 AS CenterGpxLon",
                      "FROM Gpx;"});
    case Dataset::ExifGpsCenterQ:
        return lines({"SELECT Avg(GPSLatitude) AS AvgLat,", "       Avg(GPSLongitude) AS AvgLon", "FROM (",
                      "\t\tSELECT Exif.GPSLatitude, ", "\t\tExif.GPSLongitude", "\t\tFROM Exif",
                      "\t\tWHERE (((Exif.GPSLatitude) Is Not Null) AND ",
                      "\t\t      ((Exif.GPSLongitude) Is Not Null))", "  )"});
    case Dataset::RevGeoMetriHistoryQ:
        return lines({"Select * ", "from RevGeoMetriHistory"});
    case Dataset::GsiGoAboveSeaLevelHistoryQ:
        return lines({"SELECT RevGeoMetriHistory.Service, ", "       RevGeoMetriHistory.Lat, ",
                      "       RevGeoMetriHistory.Lon, ", "       RevGeoMetriHistory.Elevation",
                      "FROM RevGeoMetriHistory", "WHERE RevGeoMetriHistory.Service = 'GsiGo_Elevation'",
                      "ORDER BY RevGeoMetriHistory.Lat, RevGeoMetriHistory.Lon"});
    case Dataset::MuniQ:
        return lines({"Select  MuniCD,", "        PrefectureCD,", "        CityCD,", "        Prefecture,",
                      "        City,", "        [Prefecture] || [City] as PrefCity", "From Muni"});
    case Dataset::temp_Gpx_ResultQ:
        return lines({"select * from temp_Gpx_Result"});
    case Dataset::ExifT:
        return lines({"select * from Exif"});
    case Dataset::GpxT:
        return lines({"select * from Gpx"});
    }
    // Reached only by a value outside the listed datasets: empty SQL.
    return {};
}

QSqlQuery TKartolinDB::query(const QString &sql, const QVariantList &values) const
{
    QSqlQuery q(database());
    // Forward-only, so the results are not buffered for scrolling back.
    q.setForwardOnly(true);
    // A failed prepare still returns the query; its later exec fails and lastError() gives the
    // reason.
    if (q.prepare(sql))
        bindAndDescribe(q, values);
    return q;
}

bool TKartolinDB::exec(const QString &sql, const QVariantList &values, QString *error) const
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    // The comma expression binds the values only after a successful prepare. The error text
    // carries the SQL in brackets.
    if (!q.prepare(sql) || (bindAndDescribe(q, values), !q.exec())) {
        if (error)
            *error = q.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
        return false;
    }
    return true;
}

bool TKartolinDB::execScript(const QStringList &statements, QString *error) const
{
    for (const QString &s : statements) {
        // Blank statements are skipped. The script stops at the first failure, leaving its message
        // in error.
        if (s.trimmed().isEmpty())
            continue;
        if (!exec(s, {}, error))
            return false;
    }
    return true;
}

QVariant TKartolinDB::scalar(const QString &sql, const QVariantList &values) const
{
    QSqlQuery q = query(sql, values);
    // A failed statement and a query with no row both give null, as does a NULL value.
    if (q.exec() && q.next())
        return q.value(0);
    return {};
}

// On an exception, the work is rolled back and the exception rethrown. When the work returns false
// or the commit fails, the work is also rolled back, and any message the work already left in
// error is kept.
bool TKartolinDB::transaction(const std::function<bool()> &work, QString *error) const
{
    QSqlDatabase db = database();
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    bool ok = false;
    try {
        ok = work();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (ok && db.commit())
        return true;
    if (error && error->isEmpty())
        *error = db.lastError().text();
    db.rollback();
    return false;
}

bool TKartolinDB::writeTransaction(const std::function<bool()> &work, QString *error) const
{
    // BEGIN IMMEDIATE takes the write lock at the start, waiting up to the busy timeout, rather
    // than at the first write.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"), {}, error))
        return false;
    bool ok = false;
    try {
        ok = work();
    } catch (...) {
        exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    // A failed COMMIT leaves its message in error, and the rollback that follows undoes the work.
    if (ok && exec(QStringLiteral("COMMIT"), {}, error))
        return true;
    exec(QStringLiteral("ROLLBACK"));
    return false;
}

bool TKartolinDB::resetSequence(const QString &table) const
{
    return transaction([&] {
        // Removing the table's sqlite_sequence row makes AUTOINCREMENT number from the largest ID
        // present, starting at 1 for an empty table.
        return exec(QStringLiteral("Delete from sqlite_sequence    where name= ?;"), {table});
    });
}

void TKartolinDB::emptyWorkingTables()
{
    const DbTables tables = DbTable::Exif | DbTable::Gpx | DbTable::Inquiry;
    DbChangeScope change(*this, tables);
    // Gpx is emptied, so the recorded altitudes no longer describe any track.
    m_gpxAltitudes.reset();
    execScript({QStringLiteral("Delete From Exif"), QStringLiteral("Delete From Gpx"),
                QStringLiteral("Delete From Inquiry")});
}

QString TKartolinDB::StripSqlComments(QString text)
{
    // Remove "/*" ... "*/" while the first "/*" lies before the first "*/".
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1String("/*"));
        const qsizetype closeAt = text.indexOf(QLatin1String("*/"));
        if (open < 0 || closeAt < 0 || open > closeAt)
            break;
        const qsizetype end = text.indexOf(QLatin1String("*/"), open + 2);
        if (end < 0)
            break;
        text.remove(open, end + 2 - open);
    }
    return text;
}

QString TKartolinDB::LoadSqlFile(const QString &fileName)
{
    QFile f(SqlFolder() + QLatin1Char('/') + fileName);
    // A missing or unreadable file gives empty text.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // A UTF-8 byte-order mark at the start is dropped.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return StripSqlComments(text);
}

QString TKartolinDB::DateTimeText(const QDateTime &dt)
{
    // An invalid date-time gives empty text.
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QDateTime TKartolinDB::ParseDateTime(const QVariant &value)
{
    // Stored date-times are wall-clock text without a zone; they come back as Qt::UTC values so that
    // arithmetic on them never meets a daylight-saving gap of the machine's zone.
    if (value.isNull())
        return {};
    const QString text = value.toString().trimmed();
    // The date is taken from the first 10 characters. Text shorter than 19 characters gets
    // midnight, and an invalid date or time gives an invalid result.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = text.size() >= 19 ? QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"))
                                         : QTime(0, 0);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

TKartolinDB::ChangeStamp TKartolinDB::changeStamp() const
{
    sqlite3 *handle = sqliteHandle();
    // Without a handle the change count is -1.
    return {m_openings, handle ? qint64(sqlite3_total_changes64(handle)) : -1};
}

std::shared_ptr<const GpxTimeline> TKartolinDB::gpxTimeline(QString *error) const
{
    const ChangeStamp now = changeStamp();
    // The cache is used only at the exact stamp at which it was read.
    if (m_gpxTimeline && m_gpxTimelineStamp == now)
        return m_gpxTimeline;
    // The cache is dropped before reading, so a failed read leaves no old timeline behind.
    m_gpxTimeline.reset();
    std::shared_ptr<const GpxTimeline> timeline = GpxTimeline::read(*this, error);
    // A timeline read while a write is pending is returned but not kept, since its rows could
    // still be rolled back.
    if (timeline && readsCommittedRows()) {
        m_gpxTimeline = timeline;
        m_gpxTimelineStamp = now;
    }
    return timeline;
}

void TKartolinDB::keepGpxTimeline(const ChangeStamp &since) const
{
    // Moves a matching cache's stamp to now, so changes made since `since` do not invalidate it.
    if (m_gpxTimeline && m_gpxTimelineStamp == since)
        m_gpxTimelineStamp = changeStamp();
}

bool TKartolinDB::readsCommittedRows() const
{
    sqlite3 *handle = sqliteHandle();
    // Autocommit means no transaction is open. Then any busy statement that is not read-only means
    // a write is still under way.
    bool settled = handle && sqlite3_get_autocommit(handle) != 0;
    for (sqlite3_stmt *s = handle ? sqlite3_next_stmt(handle, nullptr) : nullptr; settled && s;
         s = sqlite3_next_stmt(handle, s))
        settled = !(sqlite3_stmt_busy(s) && !sqlite3_stmt_readonly(s));
    return settled;
}

void TKartolinDB::adoptGpxTimeline(std::shared_ptr<const GpxTimeline> timeline, const ChangeStamp &since) const
{
    // Rows read since `since` inside the command's own transaction were committed ones, or rows of other tables;
    // once it committed and nothing else is pending, they are the rows the connection holds now.
    if (!timeline || since.opening != m_openings || !readsCommittedRows())
        return;
    m_gpxTimeline = std::move(timeline);
    m_gpxTimelineStamp = changeStamp();
}

// These bracket table changes with signals, so that views can prepare for the change and then
// refresh.
void TKartolinDB::beginChange(DbTables tables) { Q_EMIT tablesAboutToChange(tables); }

void TKartolinDB::endChange(DbTables tables) { Q_EMIT tablesChanged(tables); }
