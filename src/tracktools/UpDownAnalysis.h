#pragma once
// The up/down analysis along the loaded track: for every point of Gpx the geodesic distance from the
// previous point (GeographicLib, in process, to the millimetre as GeodSolve gives it), the elevation and time
// steps, the elapsed time, the slope distance and the running sums. The results live in the work tables
// temp_Gpx, temp_Gpx_Aggregation and temp_Gpx_Result, which drive the viewer's elevation chart.

#include <QString>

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

// Empties the work tables (after a failed track load, when there is no track to describe).
void ClearUpDownTables();
