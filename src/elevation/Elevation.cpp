/*
 * Looks up ground elevations for points and keeps each answer as a row of RevGeoMetriHistory.
 * ElevationClient loads that service's rows into a hash when it is built. Each
 * GetElevationCyberjapan call then answers from the hash or asks the service, parses the body,
 * appends a history row and adds the hash entry, so the hash and the in-memory table stay in step.
 * LookupElevations drives one client over PointKey lists that pointKeys builds from the photo or
 * track dataset. SaveNewHistoryToDisk later copies the rows the database file lacks into it.
 */
#include "elevation/Elevation.h"

#include "base/KartolinFunc.h"
#include "base/Paths.h"
#include "db/Formats.h"
#include "db/KartolinDB.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Joins the two key texts with the control character U+001F so that lat and lon stay apart inside
// one hash key.
QString cacheKey(const QString &lat, const QString &lon) { return lat + QChar(0x1f) + lon; }

QString nowText() { return SqlDateTimeText(QDateTime::currentDateTime()); }

} // namespace

QUrl GsiElevationUrl(const QUrl &host, const QString &lat, const QString &lon)
{
    return ServiceUrl(host, QStringLiteral("/general/dem/scripts/getelevation.php"),
                      QStringLiteral("lat=") + lat + QStringLiteral("&lon=") + lon + QStringLiteral("&outtype=JSON"));
}

bool ElevationQueryHistory(const TKartolinDB &db, const QString &service, const QString &lat, const QString &lon,
                           QString *elevation)
{
    // Parameters bind in order: service, lat, lon. Matching is by exact text, so "35.68" and
    // "35.680" are different points.
    QSqlQuery q = db.query(QStringLiteral("Select * From RevGeoMetriHistory\r\n"
                                          "Where (Service = ? ) and\r\n(Lat = ?) and\r\n(Lon = ?) Limit 1"),
                           {service, lat, lon});
    if (!q.exec() || !q.next())
        return false;
    // The query selects *, so the Elevation column is found by name in the record; a NULL column
    // reads as empty text.
    if (elevation)
        *elevation = q.value(q.record().indexOf(QStringLiteral("Elevation"))).toString();
    return true;
}

bool RequestHistryInsert(const TKartolinDB &db, const QString &serviceId, const QString &lat, const QString &lon,
                         const QString &reqPosAdd, const QVariant &elevation)
{
    // Empty texts are stored as empty texts, not as NULL (which a null QString would bind as).
    const auto text = [](const QString &s) { return s.isNull() ? QString(QLatin1String("")) : s; };
    // A null elevation binds a QString-typed null QVariant, which stores NULL. Any other value
    // goes through text(), so an empty elevation is stored as empty text rather than NULL.
    const QVariant elevationValue =
        elevation.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text(elevation.toString()));
    // The transaction's result is returned, but GetElevationCyberjapan does not check it and adds
    // its hash entry either way.
    return db.transaction([&] {
        return db.exec(QStringLiteral("Insert into RevGeoMetriHistory(\n"
                                      "Service, Lat, Lon, Position, Elevation, InqTime)\n"
                                      "Values (\n?, ?, ?, ?, ?, datetime(?)\n)"),
                       {serviceId, lat, lon, text(reqPosAdd), elevationValue, nowText()});
    });
}

namespace {

bool saveNewRows(const TKartolinDB &db, const QString &databaseFile, QString *error)
{
    // The file path is bound as a parameter. If the attach fails, the function returns before any
    // Detach is tried.
    if (!db.exec(QStringLiteral("Attach ? as DisckDB"), {databaseFile}, error))
        return false;
    // A row is new to the file when the file has none for the same service and point: an address row of
    // a point does not stand for its elevation row, nor the reverse. The write lock is taken at the start
    // (waiting out other runs' saves), so that the check and the insert see the same file.
    const bool copied = db.writeTransaction([&] {
        // The LEFT JOIN keeps the main rows that have no file row with the same Service, Lat and
        // Lon, since their file ID is null. If two main rows share a point the file lacks, both
        // are copied.
        return db.exec(QStringLiteral(
            "Insert Into DisckDB.RevGeoMetriHistory (Service, Lat, Lon, Position, Elevation, InqTime)\n"
            "SELECT Main.RevGeoMetriHistory.Service, Main.RevGeoMetriHistory.Lat, Main.RevGeoMetriHistory.Lon, "
            "Main.RevGeoMetriHistory.Position, Main.RevGeoMetriHistory.Elevation, Main.RevGeoMetriHistory.InqTime \n"
            "FROM Main.RevGeoMetriHistory LEFT JOIN DisckDB.RevGeoMetriHistory ON "
            "(Main.RevGeoMetriHistory.Service = DisckDB.RevGeoMetriHistory.Service) AND "
            "(Main.RevGeoMetriHistory.Lat = DisckDB.RevGeoMetriHistory.Lat) AND "
            "(Main.RevGeoMetriHistory.Lon = DisckDB.RevGeoMetriHistory.Lon)\n"
            "WHERE DisckDB.RevGeoMetriHistory.ID Is Null"), {}, error);
    }, error);
    // Detach runs even after a failed copy, so the file is never left attached to the connection.
    QString detachError;
    const bool detached = db.exec(QStringLiteral("Detach DisckDB"), {}, &detachError);
    // The detach error becomes the reason only when the copy itself succeeded; otherwise the
    // copy's reason is kept.
    if (copied && !detached && error)
        *error = detachError;
    return copied && detached;
}

} // namespace

bool SaveNewHistoryToDisk(const TKartolinDB &db, const QString &databaseFile, QString *error)
{
    QString why;
    if (saveNewRows(db, databaseFile, &why))
        return true;
    // The inner reason goes on a second line, after CR LF, below the message naming the file.
    if (error)
        *error = QStringLiteral("取得した結果をデータベースファイルに保存できません: ") + databaseFile
                 + QStringLiteral("\r\n") + why;
    return false;
}

bool SaveNewHistoryToDisk(const TKartolinDB &db, QString *error)
{
    return SaveNewHistoryToDisk(db, DatabaseFilePath(), error);
}

// ---- ElevationClient ----------------------------------------------------------------------------------

ElevationClient::ElevationClient(const TKartolinDB &db, const WebServiceSettings &settings)
    : m_db(db), m_settings(settings), m_http(settings.timeLimitSeconds)
{
    // ORDER BY ID together with the contains check keeps the lowest-ID row of a point when it has
    // several.
    QSqlQuery q = db.query(QStringLiteral("SELECT Lat, Lon, Elevation FROM RevGeoMetriHistory "
                                          "WHERE Service = ? ORDER BY ID"),
                           {GsiElevationServiceId});
    // If the query fails, the hash starts empty and every point will be asked of the service.
    if (q.exec()) {
        while (q.next()) {
            const QString key = cacheKey(q.value(0).toString(), q.value(1).toString());
            if (!m_cache.contains(key))
                m_cache.insert(key, q.value(2).toString());
        }
    }
}

ElevationResult ElevationClient::GetElevationCyberjapan(const QString &lat, const QString &lon)
{
    ElevationResult result;
    // Empty key texts (a row without a position) return ok with empty elevation and requested
    // false, so LookupElevations counts the point as done and sets anyEmpty.
    if (lat.isEmpty() || lon.isEmpty())
        return result;
    const QString key = cacheKey(lat, lon);
    const auto cached = m_cache.constFind(key);
    // A cached empty text (a no-data answer) counts as found, so that point is not asked again.
    if (cached != m_cache.cend()) {
        result.elevation = cached.value();
        return result;
    }
    result.requested = true;
    const QUrl url = GsiElevationUrl(m_settings.gsiElevationHost, lat, lon);
    const HttpAnswer answer = m_http.get(url);
    // A network failure writes no row and adds no hash entry, so a later call asks for the point
    // again.
    if (!answer.ok) {
        result.ok = false;
        result.error = answer.error;
        return result;
    }
    const GsiElevationAnswer parsed = ParseGsiElevationAnswer(answer.body);
    if (!parsed.valid) {
        result.ok = false;
        result.error = UnreadableAnswerMessage(url, parsed.problem);
        return result;
    }
    result.elevation = parsed.elevation;
    // Position is passed as a null QString, which text() stores as empty text. A no-data answer
    // stores an empty elevation, which still counts as cached.
    RequestHistryInsert(m_db, GsiElevationServiceId, lat, lon, QString(), result.elevation);
    m_cache.insert(key, result.elevation);
    return result;
}

LookupRun LookupElevations(ElevationClient &client, const QList<PointKey> &points, LookupProgress *progress)
{
    LookupRun run;
    run.total = int(points.size());
    for (const PointKey &point : points) {
        // Progress is asked before each point, with the count done so far. For example, with 3
        // points and a stop on the second call, step(0,3) passes, point 0 is answered and done
        // becomes 1, then step(1,3) returns false, leaving done 1 and stopped true.
        if (progress && !progress->step(run.done, run.total)) {
            run.stopped = true;
            break;
        }
        const ElevationResult r = client.GetElevationCyberjapan(point.lat, point.lon);
        // The first failed request ends the run; the points answered before it stay cached.
        if (!r.ok) {
            run.error = r.error;
            break;
        }
        if (r.requested)
            ++run.requests;
        if (r.elevation.isEmpty())
            run.anyEmpty = true;
        ++run.done;
    }
    // The final call reports completion only for a run that was neither stopped nor failed; its
    // return value is ignored.
    if (progress && run.ok())
        progress->step(run.done, run.total);
    return run;
}

namespace {

QList<PointKey> pointKeys(const TKartolinDB &db, Dataset dataset, const QString &latColumn, const QString &lonColumn)
{
    QList<PointKey> keys;
    QSqlQuery q = db.query(TKartolinDB::datasetSql(dataset));
    if (!q.exec())
        return keys;
    const QSqlRecord record = q.record();
    const int lat = record.indexOf(latColumn);
    const int lon = record.indexOf(lonColumn);
    while (q.next()) {
        const QVariant la = q.value(lat);
        const QVariant lo = q.value(lon);
        PointKey key;
        // A row with a null or empty coordinate still appends a PointKey, with empty texts, so the
        // list keeps one entry per dataset row in the same order.
        if (!la.isNull() && !lo.isNull() && !la.toString().isEmpty() && !lo.toString().isEmpty()) {
            key.lat = CoordinateKeyText(la.toDouble());
            key.lon = CoordinateKeyText(lo.toDouble());
        }
        keys.append(key);
    }
    return keys;
}

} // namespace

QList<PointKey> PhotoPointKeys(const TKartolinDB &db)
{
    return pointKeys(db, Dataset::ExifQ, QStringLiteral("GPSLatitude"), QStringLiteral("GPSLongitude"));
}

QList<PointKey> TrackPointKeys(const TKartolinDB &db)
{
    return pointKeys(db, Dataset::GpxQ, QStringLiteral("Lat"), QStringLiteral("Lon"));
}
