#include "tracktools/UpDownAnalysis.h"

#include "app/ProcessRunner.h"
#include "db/KartolinDB.h"
#include "db/SqliteStatement.h"
#include "tracktools/GeodesicDistance.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <unordered_map>
#include <vector>

const QString TempGpxQSql = QStringLiteral(
    "with TopRec as (\n"
    "  select Jst\n"
    "  from Gpx\n"
    "  Order by Jst\n"
    "  limit 1\n"
    ")  \n"
    "\n"
    "Select JST, \n"
    "       Lat, \n"
    "       Lon, \n"
    "       Ele, \n"
    "       Distance,\n"
    "       EleD as \"EleD::float\",\n"
    "       Interval  as \"Interval::Integer\",\n"
    "--       ElapsedTime  as \"ElapsedTime::Time\",\n"
    "       Time(strftime('%s', JST) - strftime('%s', (select JST from TopRec)), 'unixepoch') as \"ElapsedTime2::Time\",\n"
    "       sqrt(EleD * EleD + Distance * Distance) as \"SlopeDistance::float\",\n"
    "       Sum(Distance) Over(Order by JST) as \"CumulDistance::float\",\n"
    "       Sum(sqrt(EleD * EleD + Distance * Distance))  Over(Order by JST) as \"CumulSlopeDistance::float\"\n"
    "From (\n"
    "  Select JST, \n"
    "       Lat, \n"
    "       Lon, \n"
    "       Ele, \n"
    "       Distance,\n"
    "       case\n"
    "         When RowID = 1 then 0\n"
    "         When RowID > 1 then Round(Ele - Lag(Ele) Over(Order by JST), 3)\n"
    "       end as EleD,\n"
    "       case\n"
    "         When RowID = 1 then 0\n"
    "         When RowID > 1 then strftime('%s', JST) - strftime('%s', Lag(JST) Over(Order by JST))\n"
    "       end  as Interval\n"
    "  From temp_Gpx\n"
    "  Order by JST \n"
    " )  \n"
    "\n"
    "Order by JST;");

const QString TempGpxAggregationQSql = QStringLiteral(
    "Select\n"
    "  Case\n"
    "    When EleD < 0 then '-1下り'\n"
    "    When EleD = 0 then '0水平'\n"
    "    When EleD > 0 then '1登り'\n"
    "    else '9不明'\n"
    "  End as UpDown,\n"
    "  Sum(Interval) as \"Sum(Interval)::Integer\", \n"
    "  Sum(Distance) as \"Sum(Distance)::float\",\n"
    "--  Sum(EleD) as \"Sum(EleD)::float\",\n"
    "  Sum(EleD) as \"Sum(EleD)::float\"\n"
    "--  Sum(SlopeDistance) as \"Sum(SlopeDistance)::float\"\n"
    "FROM temp_Gpx_Aggregation\n"
    "GROUP BY UpDown\n"
    "Order by UpDown DESC");

namespace {

// The work tables, new at every run: temp_Gpx so that RowID 1 is the first point of the file.
// temp_Gpx_Aggregation, the per-point steps of temp_Gpx_Result in its order, is a view of that table: it
// answers the same queries without holding the track a further time.
const QString CreateWorkTablesSql = QStringLiteral(
    "Drop Table if exists temp_Gpx;\n"
    "CREATE TABLE temp_Gpx (\n"
    " JST\ttimestamp, Lat\tfloat, Lon\tfloat, Ele\tfloat, Distance\tfloat\n"
    " );\n"
    "Delete From temp_Gpx_Result;\n"
    "Create temp view if not exists temp_Gpx_Aggregation as\n"
    "  Select Interval, Distance, EleD From temp_Gpx_Result Order by RowID;");

// The track in time order; points of equal time in file order. The JST index gives this order.
constexpr char PointsInTimeOrderSql[] = "Select ID, JST, Lat, Lon, Ele From Gpx Order by JST, ID";
constexpr char InsertTempGpxSql[] =
    "Insert Into temp_Gpx (RowID, JST, Lat, Lon, Ele, Distance) Values (?, ?, ?, ?, ?, ?)";
constexpr char InsertResultSql[] =
    "Insert Into temp_Gpx_Result (JST, Lat, Lon, Ele, Distance, EleD, Interval, ElapsedTime2, SlopeDistance,\n"
    "  CumulDistance, CumulSlopeDistance) Values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Splits SQL text into its statements at the semicolons outside quotes, brackets and comments.
// Statements holding nothing but blanks and comments are dropped.
QStringList splitStatements(const QString &sql)
{
    QStringList statements;
    QString current;
    bool hasContent = false;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            current += QStringView(sql).mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            current += QStringView(sql).mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'[' || c == u'`') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            const qsizetype end = sql.indexOf(close, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            current += QStringView(sql).mid(i, stop - i);
            hasContent = true;
            i = stop - 1;
            continue;
        }
        if (c == u';') {
            if (hasContent)
                statements.append(current + c);
            current.clear();
            hasContent = false;
            continue;
        }
        current += c;
        if (!c.isSpace())
            hasContent = true;
    }
    if (hasContent)
        statements.append(current);
    return statements;
}

// A value that may be SQL NULL.
template<typename T>
struct Nullable
{
    T value{};
    bool isNull = true;
    static Nullable of(T v) { return {v, false}; }
};

template<typename T>
void bindNullable(SqliteStatement &s, int index, const Nullable<T> &v)
{
    if (v.isNull)
        s.bindNull(index);
    else
        s.bind(index, v.value);
}

// SQLite's own date and number functions, asked only for what the quick paths below do not cover, so that
// every value equals what the statement over the table would give.
class SqlFunctions
{
public:
    explicit SqlFunctions(const TKartolinDB &db)
        : m_round(db, "Select round(?1, 3)"), m_unixEpoch(db, "Select unixepoch(?1)"),
          m_time(db, "Select time(?1, 'unixepoch')")
    {
    }

    // round(value, 3). The elevation steps of a track take few distinct values, so each is asked once.
    double round3(double value)
    {
        quint64 key;
        std::memcpy(&key, &value, sizeof key);
        const auto found = m_rounded.find(key);
        if (found != m_rounded.end())
            return found->second;
        m_round.bind(0, value);
        const double rounded = m_round.next() ? m_round.columnDouble(0) : value;
        m_round.reset();
        m_rounded.emplace(key, rounded);
        return rounded;
    }

    // unixepoch(JST). Stored times are "yyyy-mm-dd hh:mm:ss", worked out here; any other text goes to SQLite.
    Nullable<qint64> unixEpoch(const std::string &text)
    {
        if (const std::optional<qint64> seconds = canonicalSeconds(text))
            return Nullable<qint64>::of(*seconds);
        m_unixEpoch.bindText(0, QByteArrayView(text.data(), qsizetype(text.size())));
        Nullable<qint64> result;
        if (m_unixEpoch.next() && !m_unixEpoch.columnIsNull(0))
            result = Nullable<qint64>::of(m_unixEpoch.columnInt64(0));
        m_unixEpoch.reset();
        return result;
    }

    // time(seconds, 'unixepoch'): the time of day, within the range of dates SQLite knows.
    Nullable<std::string> timeOfDay(qint64 seconds)
    {
        if (seconds >= 0 && seconds <= LastSecondOfYear9999) {
            const qint64 inDay = seconds % 86400;
            char text[9];
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(inDay / 3600), int(inDay / 60 % 60),
                          int(inDay % 60));
            return Nullable<std::string>::of(std::string(text, 8));
        }
        m_time.bind(0, seconds);
        Nullable<std::string> result;
        if (m_time.next() && !m_time.columnIsNull(0)) {
            const QByteArrayView text = m_time.columnText(0);
            result = Nullable<std::string>::of(std::string(text.data(), size_t(text.size())));
        }
        m_time.reset();
        return result;
    }

private:
    static constexpr qint64 LastSecondOfYear9999 = 253402300799; // 9999-12-31 23:59:59 UTC

    // Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
    static qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
    {
        y -= m <= 2;
        const qint64 era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = unsigned(y - era * 400);
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + qint64(doe) - 719468;
    }

    static std::optional<qint64> canonicalSeconds(const std::string &t)
    {
        if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':')
            return std::nullopt;
        int value[6];
        const int at[6] = {0, 5, 8, 11, 14, 17};
        for (int i = 0; i < 6; ++i) {
            const int digits = i == 0 ? 4 : 2;
            int v = 0;
            for (int k = 0; k < digits; ++k) {
                const char c = t[size_t(at[i] + k)];
                if (c < '0' || c > '9')
                    return std::nullopt;
                v = v * 10 + (c - '0');
            }
            value[i] = v;
        }
        static constexpr int MonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int year = value[0];
        const int month = value[1];
        const int day = value[2];
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        if (year < 1 || month < 1 || month > 12 || day < 1 || day > MonthDays[month - 1]
            || (month == 2 && day == 29 && !leap) || value[3] > 23 || value[4] > 59 || value[5] > 59)
            return std::nullopt; // SQLite's own reading decides
        return daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + value[3] * 3600 + value[4] * 60
               + value[5];
    }

    SqliteStatement m_round;
    SqliteStatement m_unixEpoch;
    SqliteStatement m_time;
    std::unordered_map<quint64, double> m_rounded;
};

// A point as read from Gpx, in time order.
struct TrackPoint
{
    qint64 id = 0;
    std::string jst; // empty for NULL
    Nullable<double> lat;
    Nullable<double> lon;
    Nullable<double> ele;
    double pairDistance = 0.0; // from the point before in time order (0 for the first)
};

// The points are read and measured in blocks: GeographicLib measures one block on a second thread while
// the rows of the block before are written.
constexpr size_t BlockSize = 8192;

// The distance from each point of the block to the one before it in time order; `before` is the last
// point of the previous block (none for the first block).
void measureBlock(std::vector<TrackPoint> &block, std::optional<GeodesicPoint> before)
{
    for (TrackPoint &point : block) {
        // A missing coordinate is measured as 0, as its empty value always was.
        const GeodesicPoint at{TrackCoordinate(point.lat.isNull ? 0.0 : point.lat.value),
                               TrackCoordinate(point.lon.isNull ? 0.0 : point.lon.value)};
        point.pairDistance = before ? GeodesicDistance(*before, at) : 0.0;
        before = at;
    }
}

// One row of temp_Gpx / temp_Gpx_Result before its distance is known.
struct PendingRow
{
    qint64 rowId = 0; // temp_Gpx's RowID: the point's place in the file
    Nullable<double> lat;
    Nullable<double> lon;
    Nullable<double> ele;
    Nullable<double> eleD;
    Nullable<qint64> interval;
};

// Writes the rows of temp_Gpx and temp_Gpx_Result, one time group at a time.
//
// Every point gets the distance from its predecessor in time order, except that points of equal time share
// one value, that of the group's last point, and the group of the first point gets 0. The running sums
// over time cover every point of the same time (all of them show the sum up to the group's last point) and
// add the values in time order as double-precision sums, like SQL's Sum() Over(Order by JST); a point without
// elevation step has no slope distance and adds nothing to its sum, which stays empty until a value comes.
// The elevation and time steps and the elapsed time follow the chart query's rules: the file's first point
// has steps 0, the earliest point (when it is another) has none, and the elapsed time counts from the
// earliest point.
class ResultWriter
{
public:
    explicit ResultWriter(const TKartolinDB &db)
        : m_functions(db), m_insertGpx(db, InsertTempGpxSql), m_insertResult(db, InsertResultSql)
    {
    }

    bool isValid(QString &error) const
    {
        for (const SqliteStatement *s : {&m_insertGpx, &m_insertResult}) {
            if (!s->isValid()) {
                error = s->errorMessage();
                return false;
            }
        }
        return true;
    }

    // Takes the next point in time order, whose place in the file is `rowId` (1 = first).
    bool add(const TrackPoint &point, qint64 rowId, QString &error)
    {
        const bool first = m_count == 0;
        if (!first && point.jst != m_groupJst && !flushGroup(error))
            return false;
        if (m_group.empty()) {
            m_groupJst = point.jst;
            m_groupJstIsNull = point.jst.empty();
            m_groupSeconds = point.jst.empty() ? Nullable<qint64>() : m_functions.unixEpoch(point.jst);
            if (first)
                m_firstSeconds = m_groupSeconds;
            m_groupElapsed = m_groupSeconds.isNull || m_firstSeconds.isNull
                                 ? Nullable<std::string>()
                                 : m_functions.timeOfDay(m_groupSeconds.value - m_firstSeconds.value);
            m_groupHasFirst = first;
        }
        PendingRow row{rowId, point.lat, point.lon, point.ele, {}, {}};
        if (rowId == 1) {
            row.eleD = Nullable<double>::of(0.0);
            row.interval = Nullable<qint64>::of(0);
        } else if (!first) {
            if (!point.ele.isNull && !m_previousEle.isNull)
                row.eleD = Nullable<double>::of(m_functions.round3(point.ele.value - m_previousEle.value));
            if (!m_groupSeconds.isNull && !m_previousSeconds.isNull)
                row.interval = Nullable<qint64>::of(m_groupSeconds.value - m_previousSeconds.value);
        }
        m_group.push_back(row);
        m_groupLastPair = point.pairDistance;
        m_previousEle = point.ele;
        m_previousSeconds = m_groupSeconds;
        ++m_count;
        return true;
    }

    bool finish(QString &error) { return m_group.empty() || flushGroup(error); }

private:
    bool flushGroup(QString &error)
    {
        const double distance = m_groupHasFirst ? 0.0 : m_groupLastPair;
        std::vector<Nullable<double>> slopes;
        slopes.reserve(m_group.size());
        for (const PendingRow &row : m_group) {
            m_distanceSum += distance;
            Nullable<double> slope;
            if (!row.eleD.isNull) {
                slope = Nullable<double>::of(std::sqrt(row.eleD.value * row.eleD.value + distance * distance));
                m_slopeSum += slope.value;
                m_slopeSeen = true;
            }
            slopes.push_back(slope);
        }
        const QByteArrayView jst(m_groupJst.data(), qsizetype(m_groupJst.size()));
        for (size_t i = 0; i < m_group.size(); ++i) {
            const PendingRow &row = m_group[i];
            SqliteStatement &g = m_insertGpx;
            g.bind(0, row.rowId);
            bindJst(g, 1, jst);
            bindNullable(g, 2, row.lat);
            bindNullable(g, 3, row.lon);
            bindNullable(g, 4, row.ele);
            g.bind(5, distance);
            SqliteStatement &r = m_insertResult;
            bindJst(r, 0, jst);
            bindNullable(r, 1, row.lat);
            bindNullable(r, 2, row.lon);
            bindNullable(r, 3, row.ele);
            r.bind(4, distance);
            bindNullable(r, 5, row.eleD);
            bindNullable(r, 6, row.interval);
            if (m_groupElapsed.isNull)
                r.bindNull(7);
            else
                r.bindText(7, QByteArrayView(m_groupElapsed.value.data(), qsizetype(m_groupElapsed.value.size())));
            bindNullable(r, 8, slopes[i]);
            r.bind(9, m_distanceSum);
            bindNullable(r, 10, m_slopeSeen ? Nullable<double>::of(m_slopeSum) : Nullable<double>());
            for (SqliteStatement *s : {&g, &r}) {
                if (!s->execute()) {
                    error = s->errorMessage();
                    return false;
                }
            }
        }
        m_group.clear();
        return true;
    }

    void bindJst(SqliteStatement &s, int index, QByteArrayView jst) const
    {
        if (m_groupJstIsNull)
            s.bindNull(index);
        else
            s.bindText(index, jst);
    }

    SqlFunctions m_functions;
    SqliteStatement m_insertGpx;
    SqliteStatement m_insertResult;

    qint64 m_count = 0;
    Nullable<qint64> m_firstSeconds;
    Nullable<double> m_previousEle;
    Nullable<qint64> m_previousSeconds;

    std::vector<PendingRow> m_group;
    std::string m_groupJst;
    bool m_groupJstIsNull = false;
    bool m_groupHasFirst = false;
    Nullable<qint64> m_groupSeconds;
    Nullable<std::string> m_groupElapsed;
    double m_groupLastPair = 0.0;

    double m_distanceSum = 0.0;
    double m_slopeSum = 0.0;
    bool m_slopeSeen = false;
};

// The place in the file of each Gpx ID: the ID itself while the IDs run 1, 2, 3, ... (a freshly loaded
// track), otherwise its rank among the IDs (after points were cut out).
class FilePlaces
{
public:
    bool load(const TKartolinDB &db, QString &error)
    {
        SqliteStatement span(db, "Select count(*), min(ID), max(ID) From Gpx");
        if (!span.next()) {
            error = span.errorMessage();
            return false;
        }
        const qint64 count = span.columnInt64(0);
        m_contiguous = count == 0 || (span.columnInt64(1) == 1 && span.columnInt64(2) == count);
        if (m_contiguous)
            return true;
        SqliteStatement ids(db, "Select ID From Gpx Order by ID");
        m_ids.reserve(size_t(count));
        while (ids.next())
            m_ids.push_back(ids.columnInt64(0));
        if (ids.failed()) {
            error = ids.errorMessage();
            return false;
        }
        return true;
    }

    qint64 placeOf(qint64 id) const
    {
        if (m_contiguous)
            return id;
        return qint64(std::lower_bound(m_ids.begin(), m_ids.end(), id) - m_ids.begin()) + 1;
    }

private:
    bool m_contiguous = true;
    std::vector<qint64> m_ids;
};

Nullable<double> nullableDouble(const SqliteStatement &q, int column)
{
    return q.columnIsNull(column) ? Nullable<double>() : Nullable<double>::of(q.columnDouble(column));
}

// Reads up to BlockSize points in time order into `block`; false on a read error. `atEnd` is set once
// the query has given its last row (a further step would run it again from the start).
bool readBlock(SqliteStatement &points, bool &atEnd, std::vector<TrackPoint> &block, QString &error)
{
    block.clear();
    while (!atEnd && block.size() < BlockSize) {
        if (!points.next()) {
            atEnd = true;
            break;
        }
        TrackPoint &point = block.emplace_back();
        point.id = points.columnInt64(0);
        const QByteArrayView jst = points.columnText(1);
        point.jst.assign(jst.data(), size_t(jst.size()));
        point.lat = nullableDouble(points, 2);
        point.lon = nullableDouble(points, 3);
        point.ele = nullableDouble(points, 4);
    }
    if (points.failed()) {
        error = points.errorMessage();
        return false;
    }
    return true;
}

GeodesicPoint measuredAt(const TrackPoint &point)
{
    return {TrackCoordinate(point.lat.isNull ? 0.0 : point.lat.value),
            TrackCoordinate(point.lon.isNull ? 0.0 : point.lon.value)};
}

// Fills the work tables in one pass over the track in time order. Two blocks take turns: while the
// rows of one are written, GeographicLib measures the next on a second thread.
bool fillWorkTables(const TKartolinDB &db, QString &error)
{
    FilePlaces places;
    if (!places.load(db, error))
        return false;
    ResultWriter writer(db);
    if (!writer.isValid(error))
        return false;
    SqliteStatement points(db, PointsInTimeOrderSql);

    bool atEnd = false;
    std::vector<TrackPoint> blocks[2];
    int current = 0;
    if (!readBlock(points, atEnd, blocks[current], error))
        return false;
    if (blocks[current].size() > 1) {
        ShowProcessing(UpDownDistanceMessage);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // let the overlay paint
    }
    measureBlock(blocks[current], std::nullopt);
    while (!blocks[current].empty()) {
        std::vector<TrackPoint> &block = blocks[current];
        std::vector<TrackPoint> &next = blocks[1 - current];
        if (!readBlock(points, atEnd, next, error))
            return false;
        std::future<void> measured;
        if (!next.empty()) {
            measured = std::async(std::launch::async,
                                  [&next, before = measuredAt(block.back())] { measureBlock(next, before); });
        }
        bool written = true;
        for (const TrackPoint &point : block) {
            if (!writer.add(point, places.placeOf(point.id), error)) {
                written = false;
                break;
            }
        }
        if (measured.valid())
            measured.get(); // the second thread never outlives the blocks
        if (!written)
            return false;
        current = 1 - current;
    }
    return writer.finish(error);
}

std::optional<QString> analyse(const TKartolinDB &db)
{
    QString error;
    const bool ok = db.transaction(
        [&] { return db.execScript(splitStatements(CreateWorkTablesSql), &error) && fillWorkTables(db, error); },
        &error);
    CloseProcessing();
    if (ok)
        return std::nullopt;
    return error;
}

// Empties temp_Gpx_Result, and with it its view temp_Gpx_Aggregation.
void clearResults(const TKartolinDB &db) { db.exec(QStringLiteral("Delete From temp_Gpx_Result")); }

} // namespace


std::optional<QString> ActionGPXUpDownAnalysis()
{
    TKartolinDB *db = TKartolinDB::instance();
    if (!db || !db->isOpen())
        return QStringLiteral("the database is not open");
    DbChangeScope change(*db, DbTable::UpDown);
    std::optional<QString> failure = analyse(*db);
    if (failure)
        clearResults(*db);
    return failure;
}

void ClearUpDownTables()
{
    TKartolinDB *db = TKartolinDB::instance();
    if (!db || !db->isOpen())
        return;
    DbChangeScope change(*db, DbTable::UpDown);
    db->exec(QStringLiteral("Delete From temp_Gpx"));
    clearResults(*db);
}
