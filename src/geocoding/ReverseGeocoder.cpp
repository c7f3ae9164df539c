#include "geocoding/ReverseGeocoder.h"

#include "base/KartolinFunc.h"
#include "base/KartolinSettings.h"
#include "base/Settings.h"
#include "db/KartolinDB.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QString nowText() { return SqlDateTimeText(QDateTime::currentDateTime()); }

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

bool AddressQueryHistory(const TKartolinDB &db, const QString &service, const QString &lat, const QString &lon,
                         QString *position)
{
    QSqlQuery q = db.query(QStringLiteral("Select  * From RevGeoMetriHistory\r\n"
                                          "Where (Service = ? ) and\r\n(Lat = ?) and\r\n(Lon = ?) Limit 1"),
                           {service, lat, lon});
    if (!q.exec() || !q.next())
        return false;
    if (position)
        *position = q.value(q.record().indexOf(QStringLiteral("Position"))).toString();
    return true;
}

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

ReverseGeocoder::ReverseGeocoder(const TKartolinDB &db, const WebServiceSettings &settings)
    : m_db(db), m_settings(settings), m_http(settings.timeLimitSeconds)
{
}

AddressResult ReverseGeocoder::GetAdd(const QString &lat, const QString &lon, int service)
{
    switch (service) {
    case Gsi: return GsiReverseGeocode(lat, lon);
    case Naro: return NaroReverseGeocode(lat, lon);
    case Yahoo: return YahooReverseGeocode(lat, lon);
    default: return {};
    }
}

AddressResult ReverseGeocoder::GsiReverseGeocode(const QString &lat, const QString &lon)
{
    AddressResult result;
    if (lat.isEmpty() || lon.isEmpty())
        return result;
    if (AddressQueryHistory(m_db, GsiAddressServiceId, lat, lon, &result.name))
        return result;
    result.requested = true;
    const HttpAnswer answer = m_http.get(ServiceUrl(m_settings.gsiReverseGeocoderHost,
                                                    QStringLiteral("/reverse-geocoder/LonLatToAddress"),
                                                    QStringLiteral("lat=") + lat + QStringLiteral("&lon=") + lon));
    if (!answer.ok) {
        result.ok = false;
        result.error = answer.error;
        return result;
    }
    const GsiAddressAnswer parsed = ParseGsiAddressAnswer(answer.body);
    if (parsed.noMunicipality)
        return result;
    const QString prefCity = MuniPrefCity(m_db, parsed.muniCd);
    result.name = prefCity.isEmpty() ? QString() : prefCity + parsed.district;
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
    const HttpAnswer answer = m_http.get(
        ServiceUrl(m_settings.naroHost, QStringLiteral("/ws/rgeocode.php"),
                   QStringLiteral("lat=") + lat + QStringLiteral("&lon=") + lon + QStringLiteral("&ar=10000&ax=50")));
    if (!answer.ok) {
        result.ok = false;
        result.error = answer.error;
        return result;
    }
    result.name = ParseNaroAnswer(answer.body);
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
    const HttpAnswer answer = m_http.get(ServiceUrl(
        m_settings.yahooHost, QStringLiteral("/geoapi/V1/reverseGeoCoder"),
        QStringLiteral("lat=") + lat + QStringLiteral("&lon=") + lon + QStringLiteral("&appid=")
            + QString::fromLatin1(QUrl::toPercentEncoding(m_settings.yahooAppId))));
    if (!answer.ok) {
        result.ok = false;
        result.error = answer.error;
        return result;
    }
    result.name = ParseYahooAnswer(answer.body);
    if (!result.name.isEmpty() && !insertAddress(m_db, YahooAddressServiceId, lat, lon, result.name))
        result.name.clear();
    return result;
}

int ChosenGeocodingService() { return ConfigSettings::load(IniFile()).geocodingService; }

QString PlaceNameFor(const TKartolinDB &db, const QString &lat, const QString &lon)
{
    if (lat.isEmpty() || lon.isEmpty())
        return {};
    ReverseGeocoder geocoder(db, WebServiceSettings::load());
    const AddressResult result = geocoder.GetAdd(lat, lon, ChosenGeocodingService());
    return result.ok ? result.name : QString();
}
