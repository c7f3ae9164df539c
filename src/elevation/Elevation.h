#pragma once
// Ground elevations from the GSI elevation service, cached in RevGeoMetriHistory.
//
// A point is given as its two coordinate key texts (CoordinateKeyText): the same texts are sent to the
// service and are the cache key. Every completed answer is cached, the answers without data too, so a
// point is asked for once and then never again. A body that is not the service's own answer is a failed
// request like a network error: nothing is cached. Rows written during the run live in the in-memory
// database until SaveNewHistoryToDisk copies them into the database file.

#include "base/WebServices.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

class TKartolinDB;

inline const QString GsiElevationServiceId = QStringLiteral("GsiGo_Elevation");

// The range of ground elevations in Japan with a wide margin; a value outside is no real answer.
inline constexpr double LowestGroundElevation = -500.0;
inline constexpr double HighestGroundElevation = 9000.0;

struct GsiElevationAnswer
{
    bool valid = false; // the service's own answer: a plausible number or its no-data form
    QString elevation;  // the number as the service wrote it; empty for the no-data form
    QString problem;    // why the body is no answer of the service (when not valid)
};
// An answer of the elevation service: a JSON object in UTF-8 whose elevation is a plain decimal number
// (a quoted number is accepted too) within the plausible range, or the no-data form ("-----"). Field
// names are found without regard to case. Anything else (an error page, an empty or broken body, NaN,
// exponents, absurd values) is not valid: it must not be cached as if the point had no data.
GsiElevationAnswer ParseGsiElevationAnswer(const QByteArray &body);

// The request address of one point.
QUrl GsiElevationUrl(const QUrl &host, const QString &lat, const QString &lon);

// Cache look-up: true when a row for the service and point exists, with *value set to its Elevation
// (empty when the column is empty or null). Exact text equality of all three columns.
bool ElevationQueryHistory(const TKartolinDB &db, const QString &service, const QString &lat, const QString &lon,
                           QString *elevation);

// Appends one row to the in-memory history, in its own transaction; `elevation` null leaves the column
// NULL (address rows). Errors are rolled back and reported as false only.
bool RequestHistryInsert(const TKartolinDB &db, const QString &serviceId, const QString &lat, const QString &lon,
                         const QString &reqPosAdd, const QVariant &elevation);

// Copies the in-memory history rows whose Service, Lat and Lon the database file lacks into the file, in
// one write transaction. Any failure (the file locked beyond the busy timeout, a full disk) is rolled back
// and reported: false, with a message naming the file and the reason in *error.
bool SaveNewHistoryToDisk(const TKartolinDB &db, const QString &databaseFile, QString *error = nullptr);
bool SaveNewHistoryToDisk(const TKartolinDB &db, QString *error = nullptr); // DatabaseFilePath()

struct ElevationResult
{
    bool ok = true;         // false: the request failed (nothing cached)
    QString elevation;      // the cached or answered text; empty when there is none
    bool requested = false; // the service was asked
    QString error;
};

// The elevation client of one run. It reads the cached elevations once and keeps them in step with the
// rows it adds, so that a cached point costs a hash look-up, not a query.
class ElevationClient
{
public:
    ElevationClient(const TKartolinDB &db, const WebServiceSettings &settings);

    // The elevation of one point, from the cache or the service. Empty key texts give empty text at
    // once; a failed request gives ok == false and caches nothing.
    ElevationResult GetElevationCyberjapan(const QString &lat, const QString &lon);

    HttpClient &http() { return m_http; }

private:
    const TKartolinDB &m_db;
    WebServiceSettings m_settings;
    HttpClient m_http;
    QHash<QString, QString> m_cache; // "lat\x1flon" -> Elevation of the first row
};

// One point of a look-up run: its key texts (empty when the row has no position).
struct PointKey
{
    QString lat;
    QString lon;
};

// What a long look-up shows and how it is stopped. The default does nothing and never stops.
class LookupProgress
{
public:
    virtual ~LookupProgress() = default;
    // `done` of `total` points are through; returns false when the user asked to stop.
    virtual bool step(int done, int total) { return true; }
};

struct LookupRun
{
    int total = 0;
    int done = 0;          // points answered (from the cache or the service)
    int requests = 0;      // of which asked from the service
    bool stopped = false;  // the user stopped the run
    bool anyEmpty = false; // some point has no elevation (no position, or no data)
    QString error;         // a failed request ended the run
    bool ok() const { return error.isEmpty() && !stopped; }
};

// Looks up every point in order. Stops at the first failed request or when progress says so; every
// answer received before that stays cached.
LookupRun LookupElevations(ElevationClient &client, const QList<PointKey> &points, LookupProgress *progress = nullptr);

// Key texts of the photo rows (ExifQ order) and of the track rows (GpxQ order).
QList<PointKey> PhotoPointKeys(const TKartolinDB &db);
QList<PointKey> TrackPointKeys(const TKartolinDB &db);
