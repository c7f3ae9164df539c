#pragma once
// The viewer's elevation chart in numbers: the track's points from the up/down analysis (temp_GpxQ) with
// their elevation over three possible X axes, and the look-up from a place on the X axis back to a track
// point. The chart widget only maps these series onto its lines.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class TKartolinDB;

// The X axis of the chart (the viewer's DBChartActiveIndex).
enum class ChartXMode { Distance = 0, ClockTime = 1, ElapsedTime = 2 };

ChartXMode ChartXModeFromIndex(int index); // anything but 1 or 2 is distance
QString ChartXAxisTitle(ChartXMode mode); // "距離", "時刻", "経過時間"

struct ProfilePoint
{
    QString jst;        // "yyyy-mm-dd hh:mm:ss"
    double lat = 0.0;
    double lon = 0.0;
    double ele = 0.0;
    bool hasEle = false;
    double cumulDistance = 0.0; // metres
    qint64 jstMsecs = 0;        // JST as milliseconds since the epoch (the clock-time axis)
    int elapsedSeconds = 0;     // seconds since the first point (the elapsed-time axis), also past 24 hours
};

struct ElevationProfile
{
    QList<ProfilePoint> points; // in temp_GpxQ order (time order)

    // Reads temp_GpxQ; empty when the analysis has no rows.
    static ElevationProfile load(const TKartolinDB &db);

    // The point's value on the mode's X axis.
    static double xValue(const ProfilePoint &p, ChartXMode mode);
    // The largest X value of the mode's series (0 without points).
    double maxX(ChartXMode mode) const;
    // The first row with that JST; -1 when there is none.
    int rowOfJst(const QString &jst) const;
};

// The track point at a clicked place of the chart's background: x is limited to 0 .. the series' largest
// value, then the first point of temp_Gpx_Result at or after it is taken (by CumulDistance, by JST, or by
// JST at or after the track's start plus x seconds). Returns its JST; none when the track has no points.
std::optional<QString> TrackPointAtChartX(const TKartolinDB &db, const ElevationProfile &profile, ChartXMode mode, double x);
