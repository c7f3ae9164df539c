#pragma once
// The up/down analysis along the loaded track: for every point of Gpx the geodesic distance from the
// previous point (computed by GeographicLib's GeodSolve in one run over all pairs), the elevation and time
// steps, the elapsed time, the slope distance and the running sums. The results live in the work tables
// temp_Gpx, temp_Gpx_Aggregation and temp_Gpx_Result, which drive the viewer's elevation chart.

#include <QString>

#include <optional>

// The please-wait overlay shown while GeodSolve runs.
inline const QString UpDownDistanceMessage = QStringLiteral("距離計算！！");

// The command file and the files GeodSolve reads and writes, in this run's work folder (RunWorkFile).
inline const QString GeodSolveCommandFile = QStringLiteral("DistanceGeographic.sh");
inline const QString GeodSolveInputFile = QStringLiteral("GeodSolveInput.txt");
inline const QString GeodSolveOutputFile = QStringLiteral("GeodSolveOutput.txt");

// The SQL file of the SQL folder that refills temp_Gpx_Result from temp_Gpx.
inline const QString TempGpxResultSqlFile = QStringLiteral("Insert_into_TempGpxResult.sql");

// temp_GpxQ: the chart's query over temp_Gpx. Aliases "Name::Type" name the column Name and give its type.
extern const QString TempGpxQSql;
// temp_Gpx_AggregationQ: the sums of time, distance and elevation change by direction of the change.
extern const QString TempGpxAggregationQSql;
// temp_Gpx_ResultQ is TKartolinDB::datasetSql(Dataset::temp_Gpx_ResultQ).

// Runs the analysis over the current Gpx table (no message to the user). Returns the reason when a step
// failed; the work tables then hold no result that describes another track.
std::optional<QString> ActionGPXUpDownAnalysis();

// Empties the three work tables (after a failed track load, when there is no track to describe).
void ClearUpDownTables();
