#pragma once
// The up/down analysis along the loaded track: for every point of Gpx the geodesic distance from the
// previous point (GeographicLib, in process, to the millimetre as GeodSolve gives it), the elevation and time
// steps, the elapsed time, the slope distance and the running sums. The results live in the work tables
// temp_Gpx, temp_Gpx_Aggregation and temp_Gpx_Result, which drive the viewer's elevation chart.

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

// The please-wait overlay shown while the distances are measured.
inline const QString UpDownDistanceMessage = QStringLiteral("距離計算！！");

// The SQL file of the SQL folder that states temp_Gpx_Result's columns without distances as one statement
// over temp_Gpx; the analysis fills the same values in one pass of its own.
inline const QString TempGpxResultSqlFile = QStringLiteral("Insert_into_TempGpxResult.sql");

// temp_GpxQ: the chart's query over temp_Gpx. Aliases "Name::Type" name the column Name and give its type.
extern const QString TempGpxQSql;
// temp_Gpx_AggregationQ: the sums of time, distance and elevation change by direction of the change.
extern const QString TempGpxAggregationQSql;
// temp_Gpx_ResultQ is TKartolinDB::datasetSql(Dataset::temp_Gpx_ResultQ).

// Runs the analysis over the current Gpx table (no message to the user). Returns the reason when a step
// failed; the work tables then hold no result that describes another track.
std::optional<QString> ActionGPXUpDownAnalysis();

// One row of the result (temp_Gpx_Result's columns), handed on as it is worked out; empty optionals are SQL NULL.
struct UpDownRow
{
    QByteArrayView jst; // the point's JST text as stored (empty for NULL); valid during the call only
    std::optional<double> lat;
    std::optional<double> lon;
    std::optional<double> ele;
    double distance = 0.0;
    std::optional<double> eleD;
    std::optional<qint64> interval;
    std::optional<qint32> elapsedSeconds; // ElapsedTime2 as seconds of the day (UpDownElapsedText)
    std::optional<double> slopeDistance;
    double cumulDistance = 0.0;
    std::optional<double> cumulSlopeDistance;
};
// Takes a row; false stops the analysis.
using UpDownRowSink = std::function<bool(const UpDownRow &row)>;

// The same analysis over the current Gpx table, each result row handed to `row` in the table's order (time,
// then file order) as soon as it is known, instead of filling the work tables, which stay as they are: for
// a caller that only passes the result on. Returns the reason when a step failed or `row` stopped it; rows
// handed on before then belong to no complete result.
std::optional<QString> StreamUpDownAnalysis(const UpDownRowSink &row);

// "hh:mm:ss" of seconds of the day, as ElapsedTime2 is stored.
void UpDownElapsedText(qint32 seconds, char (&text)[8]);

// Empties the work tables (after a failed track load, when there is no track to describe).
void ClearUpDownTables();
