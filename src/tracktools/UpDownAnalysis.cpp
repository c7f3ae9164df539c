#include "tracktools/UpDownAnalysis.h"

#include "app/Paths.h"
#include "app/ProcessRunner.h"
#include "db/Formats.h"
#include "db/KartolinDB.h"
#include "db/SqliteStatement.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <charconv>
#include <cmath>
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

// Copy of the track's points for the analysis; a new table at every run so that RowID 1 is the first
// point of the file.
const QString CreateTempGpxSql = QStringLiteral(
    "Drop Table if exists temp_Gpx;\n"
    "CREATE TABLE temp_Gpx (\n"
    " JST\ttimestamp, Lat\tfloat, Lon\tfloat, Ele\tfloat, Distance\tfloat\n"
    " );\n"
    "Insert Into temp_Gpx (JST, Lat, Lon, Ele) Select JST, Lat, Lon, Ele from Gpx;");

// The per-point steps of temp_Gpx_Result, which already holds them in time order.
const QString CreateAggregationSql = QStringLiteral(
    "Drop Table if exists temp_Gpx_Aggregation;\n"
    "Create temp table  temp_Gpx_Aggregation\n"
    "  (Interval integer, Distance\tfloat, EleD float);\n"
    "Insert Into temp_Gpx_Aggregation (Interval, Distance, EleD)\n"
    "Select Interval, Distance, EleD From temp_Gpx_Result Order by RowID;");

// The points in the order of temp_GpxQ (time order; points of equal time in file order).
constexpr char PointsInTimeOrderSql[] = "Select RowID, JST, Lat, Lon From temp_Gpx Order by JST, RowID";
constexpr char UpdateDistanceSql[] = "Update temp_Gpx set Distance = ?\nwhere RowID = ?";

struct TrackPoint
{
    qint64 rowId = 0;
    QByteArray jst;
    double lat = 0.0;
    double lon = 0.0;
};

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

// Runs the statements of an SQL text in one transaction.
std::optional<QString> runInTransaction(const TKartolinDB &db, const QString &sql)
{
    QString error;
    if (db.transaction([&] { return db.execScript(splitStatements(sql), &error); }, &error))
        return std::nullopt;
    return error;
}

std::optional<QString> readPoints(const TKartolinDB &db, std::vector<TrackPoint> &points)
{
    SqliteStatement q(db, PointsInTimeOrderSql);
    while (q.next())
        points.push_back({q.columnInt64(0), q.columnText(1).toByteArray(), q.columnDouble(2), q.columnDouble(3)});
    if (q.failed())
        return q.errorMessage();
    return std::nullopt;
}

// A coordinate in general decimal text without exponent (GeodSolve reads none): the CoordinateKeyText
// form, written directly for the usual magnitudes.
void appendCoordinate(QByteArray &text, double degrees)
{
    if (degrees != 0.0 && std::abs(degrees) >= 1e-4 && std::abs(degrees) < 1e15) {
        char buffer[32];
        const std::to_chars_result r =
            std::to_chars(buffer, buffer + sizeof buffer, degrees, std::chars_format::general, 15);
        text.append(buffer, r.ptr - buffer);
    } else {
        text.append(CoordinateKeyText(degrees).toLatin1());
    }
}

// One line per pair of consecutive points: "lat1 lon1 lat2 lon2". Every point but the first and the
// last appears in two lines, so each point's "lat lon" text is made once and copied twice.
bool writeGeodSolveInput(const std::vector<TrackPoint> &points, const QString &path)
{
    QByteArray text;
    text.reserve(qsizetype(points.size()) * 48);
    QByteArray previous;
    QByteArray current;
    for (size_t i = 0; i < points.size(); ++i) {
        current.resize(0); // keeps the buffer for the next point
        appendCoordinate(current, points[i].lat);
        current += ' ';
        appendCoordinate(current, points[i].lon);
        if (i > 0) {
            text += previous;
            text += ' ';
            text += current;
            text += '\n';
        }
        std::swap(previous, current);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text);
    return file.commit();
}

// GeodSolve running over the input file through the command file, started without waiting so that the
// work that needs no distance goes on meanwhile. The overlay shows the distance message until the run ends.
class GeodSolveRun
{
public:
    std::optional<QString> start(size_t pairCount)
    {
        m_pairCount = pairCount;
        m_output = RunWorkFile(GeodSolveOutputFile);
        const QString commandFile = RunWorkFile(GeodSolveCommandFile);
        QFile::remove(commandFile);
        m_command = {GeodSolvePath(),
                     {QStringLiteral("-i"), QStringLiteral("-p"), QStringLiteral("3"), QStringLiteral("--input-file"),
                      RunWorkFile(GeodSolveInputFile), QStringLiteral("--output-file"), m_output},
                     {}};
        if (!WriteCommandFile(commandFile, m_command))
            return QStringLiteral("cannot write %1").arg(commandFile);
        if (pairCount == 0)
            return std::nullopt; // nothing to measure: a track of one point needs no GeodSolve

        // A result file left from an earlier run must never pass for this run's.
        QFile::remove(m_output);
        ShowProcessing(UpDownDistanceMessage);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // let the overlay paint
        m_process.start(QStringLiteral("/bin/sh"), {commandFile});
        return std::nullopt;
    }

    // Waits for the run (window messages other than user input go on) and returns one distance per pair.
    std::optional<QString> finish(std::vector<double> &distances)
    {
        if (m_pairCount == 0)
            return std::nullopt;
        const bool ok = waitForExit();
        CloseProcessing();
        if (!ok)
            return QStringLiteral("GeodSolve (%1) failed with exit code %2").arg(m_command.program).arg(m_exitCode);
        return readDistances(distances);
    }

private:
    bool waitForExit()
    {
        const ProcessResult run = m_process.wait();
        m_exitCode = run.exitCode;
        return run.started && run.exitCode == 0;
    }

    std::optional<QString> readDistances(std::vector<double> &distances) const
    {
        QFile file(m_output);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("GeodSolve wrote no %1").arg(m_output);
        distances.reserve(m_pairCount);
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            // "azi1 azi2 s12": the distance is what follows the second blank.
            const qsizetype first = line.indexOf(' ');
            const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
            bool ok = false;
            const double distance = second < 0 ? 0.0 : line.mid(second + 1).trimmed().toDouble(&ok);
            if (!ok)
                return QStringLiteral("GeodSolve line %1: %2")
                    .arg(distances.size() + 1)
                    .arg(QString::fromUtf8(line.trimmed()));
            distances.push_back(distance);
        }
        if (distances.size() != m_pairCount)
            return QStringLiteral("GeodSolve gave %1 distances for %2 pairs").arg(distances.size()).arg(m_pairCount);
        return std::nullopt;
    }

    size_t m_pairCount = 0;
    QString m_output;
    CommandLine m_command;
    BackgroundProcess m_process;
    int m_exitCode = -1;
};

// The distance every point receives. Each point gets the distance from its predecessor in time order;
// points of equal time share one value, that of the group's last point (its later writes cover the whole
// group), and the group of the first point gets 0.
std::vector<double> distancesByPoint(const std::vector<TrackPoint> &points, const std::vector<double> &pairs)
{
    std::vector<double> result(points.size(), 0.0);
    size_t begin = 0;
    while (begin < points.size()) {
        size_t end = begin + 1;
        while (end < points.size() && points[end].jst == points[begin].jst)
            ++end;
        const double shared = begin == 0 ? 0.0 : pairs[end - 2];
        for (size_t i = begin; i < end; ++i)
            result[i] = shared;
        begin = end;
    }
    return result;
}

// Runs an update statement once per row: `bindRow` binds the values of row `i` (0-based).
template<typename BindRow>
bool updateRows(const TKartolinDB &db, const char *sql, size_t rowCount, BindRow bindRow, QString &error)
{
    SqliteStatement update(db, sql);
    for (size_t i = 0; i < rowCount; ++i) {
        bindRow(update, i);
        if (!update.execute()) {
            error = update.errorMessage();
            return false;
        }
    }
    return true;
}

struct ResultRow
{
    QByteArray jst;
    double eleD = 0.0;
    bool eleDIsNull = false;
};

bool readResultRows(const TKartolinDB &db, std::vector<ResultRow> &rows, QString &error)
{
    SqliteStatement q(db, "Select JST, EleD, EleD is null From temp_Gpx_Result Order by RowID");
    while (q.next())
        rows.push_back({q.columnText(0).toByteArray(), q.columnDouble(1), q.columnInt64(2) != 0});
    if (q.failed())
        error = q.errorMessage();
    return !q.failed();
}

// The distances of the points (in time order) go into temp_Gpx and into temp_Gpx_Result, whose rows
// were written in the same time order before the distances were known.
// The slope distance and the running sums of the result rows follow: a running sum over time covers
// every point of the same time (all of them show the sum up to the last one), and adds the values in
// row order as double-precision sums, like SQL's Sum() Over(Order by JST); a point without elevation
// step has no slope distance and adds nothing to its sum, which stays empty until a value comes.
bool storeDistances(const TKartolinDB &db, const std::vector<TrackPoint> &points, const std::vector<double> &distances,
                    QString &error)
{
    if (!updateRows(db, UpdateDistanceSql, points.size(),
                    [&](SqliteStatement &u, size_t i) {
                        u.bind(0, distances[i]);
                        u.bind(1, points[i].rowId);
                    },
                    error))
        return false;

    std::vector<ResultRow> rows;
    rows.reserve(points.size());
    if (!readResultRows(db, rows, error))
        return false;
    if (rows.size() != points.size()) {
        error = QStringLiteral("temp_Gpx_Result holds %1 rows for %2 points").arg(rows.size()).arg(points.size());
        return false;
    }
    std::vector<double> cumulDistance(rows.size());
    std::vector<double> cumulSlope(rows.size());
    std::vector<char> hasSlopeSum(rows.size());
    double distanceSum = 0.0;
    double slopeSum = 0.0;
    bool slopeSeen = false;
    size_t begin = 0;
    while (begin < rows.size()) {
        size_t end = begin;
        for (; end < rows.size() && rows[end].jst == rows[begin].jst; ++end) {
            if (rows[end].jst != points[end].jst) {
                error = QStringLiteral("temp_Gpx_Result row %1 is not in time order").arg(end + 1);
                return false;
            }
            distanceSum += distances[end];
            if (!rows[end].eleDIsNull) {
                slopeSum += std::sqrt(rows[end].eleD * rows[end].eleD + distances[end] * distances[end]);
                slopeSeen = true;
            }
        }
        for (size_t i = begin; i < end; ++i) {
            cumulDistance[i] = distanceSum;
            cumulSlope[i] = slopeSum;
            hasSlopeSum[i] = slopeSeen;
        }
        begin = end;
    }
    return updateRows(db,
                      "Update temp_Gpx_Result set Distance = ?1, SlopeDistance = sqrt(EleD * EleD + ?1 * ?1),\n"
                      "  CumulDistance = ?2, CumulSlopeDistance = case when ?3 then ?4 end\nwhere RowID = ?5",
                      rows.size(),
                      [&](SqliteStatement &u, size_t i) {
                          u.bind(0, distances[i]);
                          u.bind(1, cumulDistance[i]);
                          u.bind(2, qint64(hasSlopeSum[i]));
                          u.bind(3, cumulSlope[i]);
                          u.bind(4, qint64(i + 1));
                      },
                      error);
}

std::optional<QString> analyse(const TKartolinDB &db)
{
    if (auto failure = runInTransaction(db, CreateTempGpxSql))
        return failure;

    std::vector<TrackPoint> points;
    if (auto failure = readPoints(db, points))
        return failure;
    const size_t pairCount = points.empty() ? 0 : points.size() - 1;
    if (!writeGeodSolveInput(points, RunWorkFile(GeodSolveInputFile)))
        return QStringLiteral("cannot write %1").arg(RunWorkFile(GeodSolveInputFile));
    GeodSolveRun geodSolve;
    if (auto failure = geodSolve.start(pairCount))
        return failure;

    // While GeodSolve runs: the steps in elevation and time, the elapsed times, everything but distances.
    std::optional<QString> failure;
    const QString resultSql = TKartolinDB::LoadSqlFile(TempGpxResultSqlFile);
    if (resultSql.trimmed().isEmpty())
        failure = QStringLiteral("%1 is missing in %2").arg(TempGpxResultSqlFile, SqlFolder());
    else
        failure = runInTransaction(db, resultSql);

    std::vector<double> pairDistances;
    const std::optional<QString> distanceFailure = geodSolve.finish(pairDistances);
    if (failure)
        return failure;
    if (distanceFailure)
        return distanceFailure;
    const std::vector<double> distances = distancesByPoint(points, pairDistances);
    QString error;
    if (!db.transaction([&] { return storeDistances(db, points, distances, error); }, &error))
        return error;
    return runInTransaction(db, CreateAggregationSql);
}

void clearResults(const TKartolinDB &db)
{
    db.exec(QStringLiteral("Delete From temp_Gpx_Result"));
    // The aggregation table exists only after a first run; before it there is nothing to empty.
    db.exec(QStringLiteral("Delete From temp_Gpx_Aggregation"));
}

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
