#include "tracktools/UpDownAnalysis.h"

#include "app/Paths.h"
#include "app/ProcessRunner.h"
#include "db/Formats.h"
#include "db/KartolinDB.h"
#include "db/SqliteStatement.h"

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

const QString CreateAggregationSql = QStringLiteral(
    "Drop Table if exists temp_Gpx_Aggregation;\n"
    "Create temp table  temp_Gpx_Aggregation\n"
    "  (Interval integer, Distance\tfloat, EleD float);\n"
    "Insert Into temp_Gpx_Aggregation (Interval, Distance, EleD)\n"
    "Select\n"
    "  case\n"
    "    When RowID = 1 then 0\n"
    "    When RowID > 1 then strftime('%s', JST) - \n"
    "                        strftime('%s', Lag(JST) Over(Order by JST))\n"
    "  end  as Interval,\n"
    "  Distance,\n"
    "  case\n"
    "    When RowID = 1 then 0\n"
    "    When RowID > 1 then Round(Ele - Lag(Ele) Over(Order by JST), 3)\n"
    "  end as EleD\n"
    "From temp_Gpx Order by JST;");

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

// One line per pair of consecutive points: "lat1 lon1 lat2 lon2".
bool writeGeodSolveInput(const std::vector<TrackPoint> &points, const QString &path)
{
    QByteArray text;
    text.reserve(qsizetype(points.size()) * 48);
    for (size_t i = 1; i < points.size(); ++i) {
        appendCoordinate(text, points[i - 1].lat);
        text += ' ';
        appendCoordinate(text, points[i - 1].lon);
        text += ' ';
        appendCoordinate(text, points[i].lat);
        text += ' ';
        appendCoordinate(text, points[i].lon);
        text += '\n';
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text);
    return file.commit();
}

// Runs GeodSolve over the input file through the command file and returns one distance per input line.
std::optional<QString> computeDistances(size_t pairCount, std::vector<double> &distances)
{
    const QString input = UserWorkFile(GeodSolveInputFile);
    const QString output = UserWorkFile(GeodSolveOutputFile);
    const QString commandFile = UserWorkFile(GeodSolveCommandFile);
    QFile::remove(commandFile);
    const CommandLine command{GeodSolvePath(),
                              {QStringLiteral("-i"), QStringLiteral("-p"), QStringLiteral("3"),
                               QStringLiteral("--input-file"), input, QStringLiteral("--output-file"), output},
                              {}};
    if (!WriteCommandFile(commandFile, command))
        return QStringLiteral("cannot write %1").arg(commandFile);
    if (pairCount == 0)
        return std::nullopt; // nothing to measure: a track of one point needs no GeodSolve

    // A result file left from an earlier run must never pass for this run's.
    QFile::remove(output);
    const ProcessResult run = RunBatchWithOverlay(commandFile, UpDownDistanceMessage);
    if (!run.started || run.exitCode != 0)
        return QStringLiteral("GeodSolve (%1) failed with exit code %2").arg(command.program).arg(run.exitCode);

    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("GeodSolve wrote no %1").arg(output);
    distances.reserve(pairCount);
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // "azi1 azi2 s12": the distance is what follows the second blank.
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        bool ok = false;
        const double distance = second < 0 ? 0.0 : line.mid(second + 1).trimmed().toDouble(&ok);
        if (!ok)
            return QStringLiteral("GeodSolve line %1: %2").arg(distances.size() + 1).arg(QString::fromUtf8(line.trimmed()));
        distances.push_back(distance);
    }
    if (distances.size() != pairCount)
        return QStringLiteral("GeodSolve gave %1 distances for %2 pairs").arg(distances.size()).arg(pairCount);
    return std::nullopt;
}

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

std::optional<QString> storeDistances(const TKartolinDB &db, const std::vector<TrackPoint> &points,
                                      const std::vector<double> &distances)
{
    QString error;
    const bool ok = db.transaction(
        [&] {
            SqliteStatement update(db, UpdateDistanceSql);
            for (size_t i = 0; i < points.size(); ++i) {
                update.bind(0, distances[i]);
                update.bind(1, points[i].rowId);
                if (!update.execute()) {
                    error = update.errorMessage();
                    return false;
                }
            }
            return true;
        },
        &error);
    return ok ? std::nullopt : std::optional<QString>(error);
}

std::optional<QString> analyse(const TKartolinDB &db)
{
    if (auto failure = runInTransaction(db, CreateTempGpxSql))
        return failure;

    std::vector<TrackPoint> points;
    if (auto failure = readPoints(db, points))
        return failure;
    const size_t pairCount = points.empty() ? 0 : points.size() - 1;
    if (!writeGeodSolveInput(points, UserWorkFile(GeodSolveInputFile)))
        return QStringLiteral("cannot write %1").arg(UserWorkFile(GeodSolveInputFile));
    std::vector<double> pairDistances;
    if (auto failure = computeDistances(pairCount, pairDistances))
        return failure;
    if (auto failure = storeDistances(db, points, distancesByPoint(points, pairDistances)))
        return failure;

    if (auto failure = runInTransaction(db, CreateAggregationSql))
        return failure;
    const QString resultSql = TKartolinDB::LoadSqlFile(TempGpxResultSqlFile);
    if (resultSql.trimmed().isEmpty())
        return QStringLiteral("%1 is missing in %2").arg(TempGpxResultSqlFile, SqlFolder());
    return runInTransaction(db, resultSql);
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
