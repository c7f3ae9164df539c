#include "tracktools/UpDownAnalysis.h"

#include "base/ProcessRunner.h"
#include "db/GpxTimeline.h"
#include "db/KartolinDB.h"
#include "db/SqliteStatement.h"
#include "tracktools/GeodesicDistance.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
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
const QStringList CreateWorkTablesSql = {
    QStringLiteral("Drop Table if exists temp_Gpx;"),
    QStringLiteral("CREATE TABLE temp_Gpx (\n"
                   " JST\ttimestamp, Lat\tfloat, Lon\tfloat, Ele\tfloat, Distance\tfloat\n"
                   " );"),
    QStringLiteral("Delete From temp_Gpx_Result;"),
    QStringLiteral("Create temp view if not exists temp_Gpx_Aggregation as\n"
                   "  Select Interval, Distance, EleD From temp_Gpx_Result Order by RowID;"),
};

// The track in time order; points of equal time in file order. The JST index gives this order.
constexpr char PointsInTimeOrderSql[] = "Select ID, JST, Lat, Lon, Ele From Gpx Order by JST, ID";

// A value that may be SQL NULL.
template<typename T>
struct Nullable
{
    T value{};
    bool isNull = true;
    static Nullable of(T v) { return {v, false}; }
};

// SQLite's own date and number functions, asked only for what the quick paths below do not cover, so that
// every value equals what the statement over the table would give.
class SqlFunctions
{
public:
    explicit SqlFunctions(const TKartolinDB &db)
        : m_round(db, "Select round(?1, 3)"), m_unixEpoch(db, "Select unixepoch(?1)")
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

private:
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

// The points are read and measured in blocks.
constexpr size_t BlockSize = 8192;

GeodesicPoint measuredAt(const TrackPoint &point)
{
    // A missing coordinate is measured as 0, as its empty value always was.
    return {TrackCoordinate(point.lat.isNull ? 0.0 : point.lat.value),
            TrackCoordinate(point.lon.isNull ? 0.0 : point.lon.value)};
}

// The distance from each point of block[begin, end) to the one before it in time order; `before` is the
// point before block[begin] (none for the track's first point).
void measurePoints(std::vector<TrackPoint> &block, size_t begin, size_t end, std::optional<GeodesicPoint> before)
{
    for (size_t i = begin; i < end; ++i) {
        const GeodesicPoint at = measuredAt(block[i]);
        block[i].pairDistance = before ? GeodesicDistance(*before, at) : 0.0;
        before = at;
    }
}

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
        m_count = span.columnInt64(0);
        m_contiguous = m_count == 0 || (span.columnInt64(1) == 1 && span.columnInt64(2) == m_count);
        if (m_contiguous)
            return true;
        SqliteStatement ids(db, "Select ID From Gpx Order by ID");
        m_ids.reserve(size_t(m_count));
        while (ids.next())
            m_ids.push_back(ids.columnInt64(0));
        if (ids.failed()) {
            error = ids.errorMessage();
            return false;
        }
        return true;
    }

    qint64 count() const { return m_count; }

    // 1 for the file's first point; 0 for an ID that is not in Gpx.
    qint64 placeOf(qint64 id) const
    {
        if (m_contiguous)
            return id >= 1 && id <= m_count ? id : 0;
        const auto found = std::lower_bound(m_ids.begin(), m_ids.end(), id);
        return found != m_ids.end() && *found == id ? qint64(found - m_ids.begin()) + 1 : 0;
    }

private:
    qint64 m_count = 0;
    bool m_contiguous = true;
    std::vector<qint64> m_ids;
};

// The computed columns of every point, by its place in the file.
struct PointValues
{
    enum Flag : quint8 { EleDIsNull = 1, IntervalIsNull = 2, CumulSlopeIsNull = 4, ElapsedIsNull = 8 };

    explicit PointValues(size_t count)
        : distance(count), eleD(count), interval(count), cumulDistance(count), cumulSlope(count),
          elapsedSeconds(count), flags(count)
    {
    }

    void releaseAllButDistance()
    {
        // Swapped with empty vectors: assigning {} would keep the capacity.
        std::vector<double>().swap(eleD);
        std::vector<qint64>().swap(interval);
        std::vector<double>().swap(cumulDistance);
        std::vector<double>().swap(cumulSlope);
        std::vector<qint32>().swap(elapsedSeconds);
        std::vector<quint8>().swap(flags);
    }

    std::vector<double> distance;
    std::vector<double> eleD;
    std::vector<qint64> interval;
    std::vector<double> cumulDistance;
    std::vector<double> cumulSlope;
    std::vector<qint32> elapsedSeconds; // time of day of the elapsed time
    std::vector<quint8> flags;
};

// A point of the current time group, with its steps; its other columns are known once the group closes.
struct GroupPoint
{
    qint64 place = 0; // 1 = the file's first point
    Nullable<double> lat;
    Nullable<double> lon;
    Nullable<double> ele;
    double eleD = 0.0;
    qint64 interval = 0;
    quint8 flags = 0; // PointValues flags
};

// Where the finished points go, in time order (points of equal time in file order).
class ValueSink
{
public:
    virtual ~ValueSink() = default;
    // `jst` is the group's time text (empty for NULL); false stops the work.
    virtual bool take(const GroupPoint &point, const std::string &jst, double distance, double cumulDistance,
                      double cumulSlope, qint32 elapsedSeconds, quint8 flags) = 0;
};

// Keeps every point's computed columns by its place in the file, for the statements that fill the tables.
class PointValuesSink final : public ValueSink
{
public:
    explicit PointValuesSink(PointValues &values) : m_values(values) {}
    bool take(const GroupPoint &point, const std::string &, double distance, double cumulDistance, double cumulSlope,
              qint32 elapsedSeconds, quint8 flags) override
    {
        const size_t i = size_t(point.place - 1);
        m_values.distance[i] = distance;
        m_values.eleD[i] = point.eleD;
        m_values.interval[i] = point.interval;
        m_values.cumulDistance[i] = cumulDistance;
        m_values.cumulSlope[i] = cumulSlope;
        m_values.elapsedSeconds[i] = elapsedSeconds;
        m_values.flags[i] = flags;
        return true;
    }

private:
    PointValues &m_values;
};

// Works out the computed columns, one time group at a time, in time order.
//
// Every point gets the distance from its predecessor in time order, except that points of equal time share
// one value, that of the group's last point, and the group of the first point gets 0. The running sums
// over time cover every point of the same time (all of them show the sum up to the group's last point) and
// add the values in time order as double-precision sums, like SQL's Sum() Over(Order by JST); a point without
// elevation step has no slope distance and adds nothing to its sum, which stays empty until a value comes.
// The elevation and time steps and the elapsed time follow the chart query's rules: the file's first point
// has steps 0, the earliest point (when it is another) has none, and the elapsed time counts from the
// earliest point (its time of day, as time(..., 'unixepoch') gives it; none outside SQLite's dates).
class ValueCalculator
{
public:
    ValueCalculator(const TKartolinDB &db, ValueSink &sink) : m_functions(db), m_sink(sink) {}

    // Takes the next point in time order, whose place in the file is `place` (1 = first). False when the
    // sink stopped the work.
    bool add(const TrackPoint &point, qint64 place)
    {
        const bool first = m_count == 0;
        if (!first && point.jst != m_groupJst && !closeGroup())
            return false;
        if (m_group.empty()) {
            m_groupJst = point.jst;
            m_groupSeconds = point.jst.empty() ? Nullable<qint64>() : m_functions.unixEpoch(point.jst);
            if (first)
                m_firstSeconds = m_groupSeconds;
            m_groupHasFirst = first;
        }
        GroupPoint &added = m_group.emplace_back();
        added.place = place;
        added.lat = point.lat;
        added.lon = point.lon;
        added.ele = point.ele;
        if (place != 1) {
            if (first || point.ele.isNull || m_previousEle.isNull)
                added.flags |= PointValues::EleDIsNull;
            else
                added.eleD = m_functions.round3(point.ele.value - m_previousEle.value);
            if (first || m_groupSeconds.isNull || m_previousSeconds.isNull)
                added.flags |= PointValues::IntervalIsNull;
            else
                added.interval = m_groupSeconds.value - m_previousSeconds.value;
        }
        m_groupLastPair = point.pairDistance;
        m_previousEle = point.ele;
        m_previousSeconds = m_groupSeconds;
        ++m_count;
        return true;
    }

    bool finish() { return m_group.empty() || closeGroup(); }

private:
    // The seconds from 1970 that time(..., 'unixepoch') takes: from 4714 BC (Julian day 0) to the end of 9999.
    static constexpr qint64 FirstUnixSecond = -210866760000;
    static constexpr qint64 LastUnixSecond = 253402300799;

    bool closeGroup()
    {
        const double distance = m_groupHasFirst ? 0.0 : m_groupLastPair;
        qint32 elapsed = 0;
        bool elapsedIsNull = true;
        if (!m_groupSeconds.isNull && !m_firstSeconds.isNull) {
            const qint64 seconds = m_groupSeconds.value - m_firstSeconds.value;
            elapsedIsNull = seconds < FirstUnixSecond || seconds > LastUnixSecond;
            elapsed = elapsedIsNull ? 0 : qint32((seconds % 86400 + 86400) % 86400);
        }
        for (const GroupPoint &point : m_group) {
            m_distanceSum += distance;
            if (!(point.flags & PointValues::EleDIsNull)) {
                m_slopeSum += std::sqrt(point.eleD * point.eleD + distance * distance);
                m_slopeSeen = true;
            }
        }
        quint8 groupFlags = 0;
        if (!m_slopeSeen)
            groupFlags |= PointValues::CumulSlopeIsNull;
        if (elapsedIsNull)
            groupFlags |= PointValues::ElapsedIsNull;
        for (const GroupPoint &point : m_group) {
            if (!m_sink.take(point, m_groupJst, distance, m_distanceSum, m_slopeSum, elapsed,
                             quint8(point.flags | groupFlags)))
                return false;
        }
        m_group.clear();
        return true;
    }

    SqlFunctions m_functions;
    ValueSink &m_sink;

    qint64 m_count = 0;
    Nullable<qint64> m_firstSeconds;
    Nullable<double> m_previousEle;
    Nullable<qint64> m_previousSeconds;

    std::vector<GroupPoint> m_group; // the points of the current time
    std::string m_groupJst;
    bool m_groupHasFirst = false;
    Nullable<qint64> m_groupSeconds;
    double m_groupLastPair = 0.0;

    double m_distanceSum = 0.0;
    double m_slopeSum = 0.0;
    bool m_slopeSeen = false;
};

Nullable<double> nullableDouble(const SqliteStatement &q, int column)
{
    return q.columnIsNull(column) ? Nullable<double>() : Nullable<double>::of(q.columnDouble(column));
}

const QString StoppedMessage = QStringLiteral("the up/down result could not be handed on");

// Reads up to BlockSize points in time order into `block`; false on a read error. `atEnd` is set once
// the query has given its last row (a further step would run it again from the start).
bool readBlock(SqliteStatement &points, bool &atEnd, std::vector<TrackPoint> &block, GpxTimeline::Builder *timeline,
               QString &error)
{
    block.clear();
    while (!atEnd && block.size() < BlockSize) {
        if (!points.next()) {
            atEnd = true;
            break;
        }
        if (timeline)
            timeline->add(points, 1); // before the JST is read as text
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

// Works out every point's computed columns in one pass over the track in time order. Two blocks take turns:
// while one is worked through, a second thread measures the first half of the next, whose second half this
// thread measures afterwards. The track's times are collected on the way for the matching analysis.
bool calculateValues(const TKartolinDB &db, const FilePlaces &places, ValueSink &sink,
                     GpxTimeline::Builder *timeline, QString &error)
{
    ValueCalculator calculator(db, sink);
    SqliteStatement points(db, PointsInTimeOrderSql);
    bool atEnd = false;
    std::vector<TrackPoint> blocks[2];
    int current = 0;
    if (!readBlock(points, atEnd, blocks[current], timeline, error))
        return false;
    if (blocks[current].size() > 1) {
        ShowProcessing(UpDownDistanceMessage);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // let the overlay paint
    }
    measurePoints(blocks[current], 0, blocks[current].size(), std::nullopt);
    while (!blocks[current].empty()) {
        std::vector<TrackPoint> &block = blocks[current];
        std::vector<TrackPoint> &next = blocks[1 - current];
        if (!readBlock(points, atEnd, next, timeline, error))
            return false;
        const size_t half = next.size() / 2;
        std::future<void> measured;
        if (!next.empty()) {
            measured = std::async(std::launch::async, [&next, half, before = measuredAt(block.back())] {
                measurePoints(next, 0, half, before);
            });
        }
        bool known = true;
        for (const TrackPoint &point : block) {
            const qint64 place = places.placeOf(point.id);
            if (place == 0) {
                error = QStringLiteral("Gpx point %1 has no place in the track").arg(point.id);
                known = false;
                break;
            }
            if (!calculator.add(point, place)) {
                error = StoppedMessage;
                known = false;
                break;
            }
        }
        if (known && half > 0)
            measurePoints(next, half, next.size(), measuredAt(next[half - 1]));
        if (measured.valid())
            measured.get(); // the second thread never outlives the blocks
        if (!known)
            return false;
        current = 1 - current;
    }
    if (!calculator.finish()) {
        error = StoppedMessage;
        return false;
    }
    return true;
}

// The computed columns reach the work tables through SQL functions, so that each table is filled by one
// INSERT ... SELECT over Gpx that copies the stored columns as they are:
//   updown_place(ID)        the point's place in the file (temp_Gpx's RowID)
//   updown_value(ID, k)     k = 0 Distance, 1 EleD, 2 Interval, 3 ElapsedTime2, 4 SlopeDistance,
//                           5 CumulDistance, 6 CumulSlopeDistance
const char FillTempGpxSql[] = "Insert Into temp_Gpx (RowID, JST, Lat, Lon, Ele, Distance)\n"
                              "Select updown_place(ID), JST, Lat, Lon, Ele, updown_value(ID, 0) From Gpx Order by ID";
const char FillResultSql[] =
    "Insert Into temp_Gpx_Result (JST, Lat, Lon, Ele, Distance, EleD, Interval, ElapsedTime2, SlopeDistance,\n"
    "  CumulDistance, CumulSlopeDistance)\n"
    "Select JST, Lat, Lon, Ele, updown_value(ID, 0), updown_value(ID, 1), updown_value(ID, 2),\n"
    "  updown_value(ID, 3), updown_value(ID, 4), updown_value(ID, 5), updown_value(ID, 6)\n"
    "From Gpx Order by JST, ID";

struct FunctionData
{
    const FilePlaces *places;
    const PointValues *values;
};

void placeFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    const auto *data = static_cast<const FunctionData *>(sqlite3_user_data(context));
    sqlite3_result_int64(context, data->places->placeOf(sqlite3_value_int64(arguments[0])));
}

void valueFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    const auto *data = static_cast<const FunctionData *>(sqlite3_user_data(context));
    const qint64 place = data->places->placeOf(sqlite3_value_int64(arguments[0]));
    if (place == 0) {
        sqlite3_result_error(context, "updown_value: a point that was not measured", -1);
        return;
    }
    const PointValues &v = *data->values;
    const size_t i = size_t(place - 1);
    const int column = sqlite3_value_int(arguments[1]);
    if (column == 0) { // the one column that temp_Gpx takes, after the others were released
        sqlite3_result_double(context, v.distance[i]);
        return;
    }
    const quint8 flags = v.flags[i];
    switch (column) {
    case 1:
        if (flags & PointValues::EleDIsNull)
            sqlite3_result_null(context);
        else
            sqlite3_result_double(context, v.eleD[i]);
        break;
    case 2:
        if (flags & PointValues::IntervalIsNull)
            sqlite3_result_null(context);
        else
            sqlite3_result_int64(context, v.interval[i]);
        break;
    case 3:
        if (flags & PointValues::ElapsedIsNull) {
            sqlite3_result_null(context);
        } else {
            char text[8];
            UpDownElapsedText(v.elapsedSeconds[i], text);
            sqlite3_result_text(context, text, 8, SQLITE_TRANSIENT);
        }
        break;
    case 4:
        if (flags & PointValues::EleDIsNull)
            sqlite3_result_null(context);
        else
            sqlite3_result_double(context, std::sqrt(v.eleD[i] * v.eleD[i] + v.distance[i] * v.distance[i]));
        break;
    case 5:
        sqlite3_result_double(context, v.cumulDistance[i]);
        break;
    case 6:
        if (flags & PointValues::CumulSlopeIsNull)
            sqlite3_result_null(context);
        else
            sqlite3_result_double(context, v.cumulSlope[i]);
        break;
    default:
        sqlite3_result_error(context, "updown_value: no such column", -1);
        break;
    }
}

// The two functions, registered on the connection for the lifetime of this object.
class ScopedFunctions
{
public:
    ScopedFunctions(const TKartolinDB &db, const FilePlaces &places, const PointValues &values)
        : m_connection(db.sqliteHandle()), m_data{&places, &values}
    {
        constexpr int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
        m_ok = m_connection
               && sqlite3_create_function_v2(m_connection, "updown_place", 1, flags, &m_data, placeFunction,
                                             nullptr, nullptr, nullptr)
                      == SQLITE_OK
               && sqlite3_create_function_v2(m_connection, "updown_value", 2, flags, &m_data, valueFunction,
                                             nullptr, nullptr, nullptr)
                      == SQLITE_OK;
    }
    ~ScopedFunctions()
    {
        if (!m_connection)
            return;
        sqlite3_create_function_v2(m_connection, "updown_place", 1, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
        sqlite3_create_function_v2(m_connection, "updown_value", 2, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
    }
    ScopedFunctions(const ScopedFunctions &) = delete;
    ScopedFunctions &operator=(const ScopedFunctions &) = delete;

    bool ok() const { return m_ok; }

private:
    sqlite3 *m_connection;
    FunctionData m_data;
    bool m_ok = false;
};

bool runStatement(const TKartolinDB &db, const char *sql, QString &error)
{
    SqliteStatement statement(db, sql);
    if (!statement.execute()) {
        error = statement.errorMessage();
        return false;
    }
    return true;
}

// Fills the work tables: the computed columns first, then one statement per table.
bool fillWorkTables(const TKartolinDB &db, GpxTimeline::Builder &timeline, QString &error)
{
    FilePlaces places;
    if (!places.load(db, error))
        return false;
    PointValues values(size_t(places.count()));
    PointValuesSink sink(values);
    if (!calculateValues(db, places, sink, &timeline, error))
        return false;
    ScopedFunctions functions(db, places, values);
    if (!functions.ok()) {
        error = QStringLiteral("cannot register the up/down functions");
        return false;
    }
    if (!runStatement(db, FillResultSql, error))
        return false;
    // temp_Gpx needs the distances only: the other columns give their memory back before it grows.
    values.releaseAllButDistance();
    return runStatement(db, FillTempGpxSql, error);
}

std::optional<QString> analyse(const TKartolinDB &db)
{
    QString error;
    // The work reads every row of Gpx in time order and changes only its own tables: the times it collects
    // spare the next matching analysis a read of the track, when they were committed rows.
    const bool committed = db.readsCommittedRows();
    const TKartolinDB::ChangeStamp before = db.changeStamp();
    GpxTimeline::Builder timeline;
    const bool ok = db.transaction(
        [&] { return db.execScript(CreateWorkTablesSql, &error) && fillWorkTables(db, timeline, error); },
        &error);
    CloseProcessing();
    if (!ok)
        return error;
    if (committed)
        db.adoptGpxTimeline(timeline.finish(), before);
    return std::nullopt;
}

// Hands every finished point on as a result row.
class RowSink final : public ValueSink
{
public:
    explicit RowSink(const UpDownRowSink &row) : m_row(row) {}
    bool take(const GroupPoint &point, const std::string &jst, double distance, double cumulDistance, double cumulSlope,
              qint32 elapsedSeconds, quint8 flags) override
    {
        const auto optional = [](const Nullable<double> &v) {
            return v.isNull ? std::nullopt : std::optional<double>(v.value);
        };
        UpDownRow row;
        row.jst = QByteArrayView(jst.data(), qsizetype(jst.size()));
        row.lat = optional(point.lat);
        row.lon = optional(point.lon);
        row.ele = optional(point.ele);
        row.distance = distance;
        if (!(flags & PointValues::EleDIsNull)) {
            row.eleD = point.eleD;
            row.slopeDistance = std::sqrt(point.eleD * point.eleD + distance * distance);
        }
        if (!(flags & PointValues::IntervalIsNull))
            row.interval = point.interval;
        if (!(flags & PointValues::ElapsedIsNull))
            row.elapsedSeconds = elapsedSeconds;
        row.cumulDistance = cumulDistance;
        if (!(flags & PointValues::CumulSlopeIsNull))
            row.cumulSlopeDistance = cumulSlope;
        return m_row(row);
    }

private:
    const UpDownRowSink &m_row;
};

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

void UpDownElapsedText(qint32 s, char (&text)[8])
{
    text[0] = char('0' + s / 36000);
    text[1] = char('0' + s / 3600 % 10);
    text[2] = ':';
    text[3] = char('0' + s / 600 % 6);
    text[4] = char('0' + s / 60 % 10);
    text[5] = ':';
    text[6] = char('0' + s % 60 / 10);
    text[7] = char('0' + s % 10);
}

std::optional<QString> StreamUpDownAnalysis(const UpDownRowSink &row)
{
    TKartolinDB *db = TKartolinDB::instance();
    if (!db || !db->isOpen())
        return QStringLiteral("the database is not open");
    QString error;
    FilePlaces places;
    if (!places.load(*db, error))
        return error;
    RowSink sink(row);
    const bool ok = calculateValues(*db, places, sink, nullptr, error);
    CloseProcessing();
    if (!ok)
        return error;
    return std::nullopt;
}
