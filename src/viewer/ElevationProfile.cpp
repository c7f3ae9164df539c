#include "viewer/ElevationProfile.h"

#include "base/KartolinFunc.h"
#include "db/KartolinDB.h"
#include "tracktools/UpDownAnalysis.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

#include <algorithm>
#include <optional>

namespace {

const QString JstFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString BaseSql = QStringLiteral("select JST from temp_Gpx_Result Order by JST;");

QDateTime jstDateTime(const QString &text) { return QDateTime::fromString(text, JstFormat); }

} // namespace

ChartXMode ChartXModeFromIndex(int index)
{
    switch (index) {
    case 1: return ChartXMode::ClockTime;
    case 2: return ChartXMode::ElapsedTime;
    default: return ChartXMode::Distance;
    }
}

QString ChartXAxisTitle(ChartXMode mode)
{
    switch (mode) {
    case ChartXMode::ClockTime: return QStringLiteral("時刻");
    case ChartXMode::ElapsedTime: return QStringLiteral("経過時間");
    case ChartXMode::Distance: break;
    }
    return QStringLiteral("距離");
}

ElevationProfile ElevationProfile::load(const TKartolinDB &db)
{
    ElevationProfile profile;
    QSqlQuery q = db.query(TempGpxQSql);
    if (!q.exec())
        return profile;
    const QSqlRecord r = q.record();
    const int jst = r.indexOf(QStringLiteral("JST")), lat = r.indexOf(QStringLiteral("Lat")),
              lon = r.indexOf(QStringLiteral("Lon")), ele = r.indexOf(QStringLiteral("Ele")),
              cumul = r.indexOf(QStringLiteral("CumulDistance::float")),
              elapsed = r.indexOf(QStringLiteral("ElapsedTime2::Time"));
    if (jst < 0 || cumul < 0 || elapsed < 0)
        return profile;
    std::optional<qint64> firstMsecs;
    while (q.next()) {
        ProfilePoint p;
        p.jst = q.value(jst).toString();
        p.lat = q.value(lat).toDouble();
        p.lon = q.value(lon).toDouble();
        const QVariant e = q.value(ele);
        p.hasEle = !e.isNull();
        p.ele = e.toDouble();
        p.cumulDistance = q.value(cumul).toDouble();
        const QDateTime when = jstDateTime(p.jst);
        p.jstMsecs = when.isValid() ? when.toMSecsSinceEpoch() : 0;
        // The elapsed time comes from the points' own times: the table's ElapsedTime2 is a time of day and
        // starts again at 00:00:00 after 24 hours, which would draw a long track back across the chart.
        if (when.isValid()) {
            // Counted on the wall clock's own date and time, so a daylight-saving change cannot shift it.
            const qint64 wall = QDateTime(when.date(), when.time(), Qt::UTC).toMSecsSinceEpoch();
            if (!firstMsecs)
                firstMsecs = wall;
            p.elapsedSeconds = int((wall - *firstMsecs) / 1000);
        } else {
            const QTime t = QTime::fromString(q.value(elapsed).toString(), QStringLiteral("HH:mm:ss"));
            p.elapsedSeconds = t.isValid() ? t.msecsSinceStartOfDay() / 1000 : 0;
        }
        profile.points.append(std::move(p));
    }
    profile.points.squeeze(); // the list is kept while the viewer shows the chart: no room to grow
    return profile;
}

double ElevationProfile::xValue(const ProfilePoint &p, ChartXMode mode)
{
    switch (mode) {
    case ChartXMode::ClockTime: return double(p.jstMsecs);
    case ChartXMode::ElapsedTime: return double(p.elapsedSeconds);
    case ChartXMode::Distance: break;
    }
    return p.cumulDistance;
}

double ElevationProfile::maxX(ChartXMode mode) const
{
    double m = 0.0;
    for (const ProfilePoint &p : points)
        m = std::max(m, xValue(p, mode));
    return m;
}

int ElevationProfile::rowOfJst(const QString &jst) const
{
    // The points stand in time order, so their JST texts ("yyyy-mm-dd hh:mm:ss") are sorted: the first
    // with that text is found by halving. A list out of that order is searched point by point.
    const auto byJst = [](const ProfilePoint &p, const QString &text) { return p.jst < text; };
    const auto at = std::lower_bound(points.cbegin(), points.cend(), jst, byJst);
    if (at != points.cend() && at->jst == jst
        && (at == points.cbegin() || std::prev(at)->jst < jst))
        return int(at - points.cbegin());
    for (int i = 0; i < points.size(); ++i)
        if (points[i].jst == jst)
            return i;
    return -1;
}

std::optional<QString> TrackPointAtChartX(const TKartolinDB &db, const ElevationProfile &profile, ChartXMode mode, double x)
{
    if (profile.points.isEmpty())
        return std::nullopt;
    x = std::clamp(x, 0.0, profile.maxX(mode));
    QVariant jst;
    switch (mode) {
    case ChartXMode::Distance:
        jst = db.scalar(QStringLiteral("select JST from temp_Gpx_Result Where CumulDistance >= ? Order by CumulDistance Limit 1;"),
                        {x});
        break;
    case ChartXMode::ClockTime:
        jst = db.scalar(QStringLiteral("select JST from temp_Gpx_Result Where JST >= ? Order by JST Limit 1;"),
                        {SqlDateTimeText(QDateTime::fromMSecsSinceEpoch(qint64(x)))});
        break;
    case ChartXMode::ElapsedTime: {
        const QDateTime start = jstDateTime(db.scalar(BaseSql).toString());
        if (!start.isValid())
            return std::nullopt;
        jst = db.scalar(QStringLiteral("select JST from temp_Gpx_Result\r\n  where JST >= ?\r\nOrder by JST Limit 1;"),
                        {SqlDateTimeText(start.addSecs(qint64(x)))});
        break;
    }
    }
    if (jst.isNull())
        return std::nullopt;
    return jst.toString();
}
