/*
 * Turns a latitude and longitude into a place name through one of three reverse-geocoding
 * services. For every service, RevGeoMetriHistory serves as a cache keyed by service, latitude and
 * longitude. GetAdd picks the service method, and each of those checks the cache, makes the
 * request, parses the answer and stores the name. The grid-based service returns only a
 * municipality code and a district, so the prefecture and city come from the Muni table, which is
 * filled once when empty. PlaceNameFor builds a fresh geocoder for each call and carries the "Muni
 * fill already tried" flag from call to call in a static.
 */
#include "geocoding/ReverseGeocoder.h"

#include "base/KartolinFunc.h"
#include "base/KartolinSettings.h"
#include "base/Paths.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "geocoding/MuniTable.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QString nowText() { return SqlDateTimeText(QDateTime::currentDateTime()); }

// A null name is stored as an empty string, and the current time goes through SQLite's datetime().
// The result is the transaction's result, so callers can tell whether anything was stored.
bool insertAddress(const TKartolinDB &db, const QString &service, const QString &lat, const QString &lon,
                   const QString &name)
{
    return db.transaction([&] {
        return db.exec(QStringLiteral("Insert into RevGeoMetriHistory(\n"
                                      "Service, Lat, Lon, Position, InqTime)\n"
                                      "Values (\n?, ?, ?, ?, datetime(?)\n)"),
                       {service, lat, lon, name.isNull() ? QString(QLatin1String("")) : name, nowText()});
    });
}

} // namespace

// Matches the coordinate text exactly, so "35.1" and "35.10" are different entries. On a hit with
// an acceptable name, the name is written to position, when given, and true is returned.
bool AddressQueryHistory(const TKartolinDB &db, const QString &service, const QString &lat, const QString &lon,
                         QString *position)
{
    QSqlQuery q = db.query(QStringLiteral("Select  * From RevGeoMetriHistory\r\n"
                                          "Where (Service = ? ) and\r\n(Lat = ?) and\r\n(Lon = ?) Limit 1"),
                           {service, lat, lon});
    if (!q.exec() || !q.next())
        return false;
    const QString cached = q.value(q.record().indexOf(QStringLiteral("Position"))).toString();
    // A name that no answer is let through with now (an over-long one, or one with control characters,
    // stored before the check) is neither shown nor trusted: the service is asked again.
    if (!IsAcceptablePlaceName(cached))
        return false;
    if (position)
        *position = cached;
    return true;
}

// An empty code gives an empty result without a query. Otherwise the MuniQ dataset query is
// narrowed to the one code, and its PrefCity column is read.
QString MuniPrefCity(const TKartolinDB &db, const QString &muniCd)
{
    if (muniCd.isEmpty())
        return {};
    QSqlQuery q = db.query(TKartolinDB::datasetSql(Dataset::MuniQ) + QStringLiteral("\nWhere MuniCD = ?\nLimit 1"),
                           {muniCd});
    if (!q.exec() || !q.next())
        return {};
    return q.value(q.record().indexOf(QStringLiteral("PrefCity"))).toString();
}

// ---- ReverseGeocoder ----------------------------------------------------------------------------------

ReverseGeocoder::ReverseGeocoder(TKartolinDB &db, const WebServiceSettings &settings)
    : m_db(db), m_settings(settings), m_http(settings.timeLimitSeconds)
{
}

// Runs at most once per geocoder and only when Muni is empty. The flag is set before the fill, so
// a failed fill is not retried. A muniFill callback, when set, replaces the built-in download and
// rebuild.
void ReverseGeocoder::fillEmptyMuniTable()
{
    if (m_muniFillTried)
        return;
    if (m_db.scalar(QStringLiteral("Select count(*) From Muni")).toInt() > 0)
        return;
    m_muniFillTried = true;
    if (m_muniFill) {
        m_muniFill();
        return;
    }
    const MuniRebuild rebuilt = ActionMakeMuniTable(m_db, m_settings, DatabaseFilePath());
    if (!rebuilt.message.isEmpty())
        Prompt().inform(rebuilt.fileRebuilt ? PromptKind::Information : PromptKind::Error, rebuilt.message);
    // The error is shown too, except when memory succeeded and the file failed, where the failed
    // message already covers it. Example: a failed download gives no message, so only the error
    // appears.
    if (!rebuilt.error.isEmpty() && !(rebuilt.memoryRebuilt && !rebuilt.fileRebuilt))
        Prompt().inform(PromptKind::Error, rebuilt.error);
}

namespace {

// Marks that a request was made and failed, which a cache miss without any request does not.
AddressResult failed(const QString &error)
{
    AddressResult result;
    result.ok = false;
    result.requested = true;
    result.error = error;
    return result;
}

} // namespace

AddressResult ReverseGeocoder::GetAdd(const QString &lat, const QString &lon, int service)
{
    switch (service) {
    case Gsi: return GsiReverseGeocode(lat, lon);
    case Naro: return NaroReverseGeocode(lat, lon);
    case Yahoo: return YahooReverseGeocode(lat, lon);
    // An unknown service number gives a default result: no name and no request.
    default: return {};
    }
}

AddressResult ReverseGeocoder::GsiReverseGeocode(const QString &lat, const QString &lon)
{
    AddressResult result;
    // Missing coordinates give a default result, with no cache lookup and no request.
    if (lat.isEmpty() || lon.isEmpty())
        return result;
    if (AddressQueryHistory(m_db, GsiAddressServiceId, lat, lon, &result.name))
        return result;
    result.requested = true;
    const QUrl url = ServiceUrl(m_settings.gsiReverseGeocoderHost, QStringLiteral("/reverse-geocoder/LonLatToAddress"),
                                QStringLiteral("lat=") + lat + QStringLiteral("&lon=") + lon);
    const HttpAnswer answer = m_http.get(url);
    if (!answer.ok)
        return failed(answer.error);
    const GsiAddressAnswer parsed = ParseGsiAddressAnswer(answer.body);
    if (!parsed.valid)
        return failed(UnreadableAnswerMessage(url, parsed.problem));
    // A point outside every municipality gives an empty name and is not cached.
    if (parsed.noMunicipality)
        return result;
    // The names of the municipalities come from the Muni table; on a fresh install it is still empty,
    // and is filled once from muni.js.
    if (!parsed.muniCd.isEmpty())
        fillEmptyMuniTable();
    const QString prefCity = MuniPrefCity(m_db, parsed.muniCd);
    // The name is the prefecture and city text followed by the district, and it stays empty when
    // the code is not found in Muni.
    result.name = prefCity.isEmpty() ? QString() : prefCity + parsed.district;
    if (!IsAcceptablePlaceName(result.name, &result.error))
        return failed(UnreadableAnswerMessage(url, result.error));
    // A code that the municipality table lacks says that the table is missing or old, not that the point
    // has no name: it is not cached, so that the point is asked again once the table has been rebuilt.
    if (!parsed.muniCd.isEmpty() && prefCity.isEmpty())
        return result;
    insertAddress(m_db, GsiAddressServiceId, lat, lon, result.name);
    return result;
}

AddressResult ReverseGeocoder::NaroReverseGeocode(const QString &lat, const QString &lon)
{
    AddressResult result;
    if (lat.isEmpty() || lon.isEmpty())
        return result;
    if (AddressQueryHistory(m_db, NaroAddressServiceId, lat, lon, &result.name))
        return result;
    result.requested = true;
    const QUrl url = ServiceUrl(m_settings.naroHost, QStringLiteral("/ws/rgeocode.php"),
                                QStringLiteral("lat=") + lat + QStringLiteral("&lon=") + lon + QStringLiteral("&ar=10000&ax=50"));
    const HttpAnswer answer = m_http.get(url);
    if (!answer.ok)
        return failed(answer.error);
    const PlaceNameAnswer parsed = ParseNaroAnswer(answer.body);
    if (!parsed.valid)
        return failed(UnreadableAnswerMessage(url, parsed.problem));
    result.name = parsed.name;
    // Only non-empty names are cached, so an empty answer is asked again next time. If the insert
    // fails, the name is cleared and the caller sees no name.
    if (!result.name.isEmpty() && !insertAddress(m_db, NaroAddressServiceId, lat, lon, result.name))
        result.name.clear();
    return result;
}

AddressResult ReverseGeocoder::YahooReverseGeocode(const QString &lat, const QString &lon)
{
    AddressResult result;
    if (lat.isEmpty() || lon.isEmpty())
        return result;
    if (AddressQueryHistory(m_db, YahooAddressServiceId, lat, lon, &result.name))
        return result;
    result.requested = true;
    const QUrl url = ServiceUrl(m_settings.yahooHost, QStringLiteral("/geoapi/V1/reverseGeoCoder"),
                                QStringLiteral("lat=") + lat + QStringLiteral("&lon=") + lon + QStringLiteral("&appid=")
                                    + QString::fromLatin1(QUrl::toPercentEncoding(m_settings.yahooAppId)));
    const HttpAnswer answer = m_http.get(url);
    if (!answer.ok)
        return failed(answer.error);
    const PlaceNameAnswer parsed = ParseYahooAnswer(answer.body);
    if (!parsed.valid)
        return failed(UnreadableAnswerMessage(url, parsed.problem));
    result.name = parsed.name;
    if (!result.name.isEmpty() && !insertAddress(m_db, YahooAddressServiceId, lat, lon, result.name))
        result.name.clear();
    return result;
}

// The settings file is read again on each call, so a changed choice takes effect on the next
// look-up.
int ChosenGeocodingService() { return ConfigSettings::load(IniFile()).geocodingService; }

AddressResult PlaceNameFor(TKartolinDB &db, const QString &lat, const QString &lon, const std::function<void()> &muniFill)
{
    if (lat.isEmpty() || lon.isEmpty())
        return {};
    // Whether muni.js was fetched for an empty table already in this run of the program.
    static bool muniFillTried = false;
    ReverseGeocoder geocoder(db, WebServiceSettings::load());
    // The flag is copied into the geocoder before the look-up and read back afterwards, so the
    // once-only fill holds across calls.
    geocoder.setMuniFillTried(muniFillTried);
    if (muniFill)
        geocoder.setMuniFill(muniFill);
    const AddressResult result = geocoder.GetAdd(lat, lon, ChosenGeocodingService());
    muniFillTried = geocoder.muniFillTried();
    return result;
}
