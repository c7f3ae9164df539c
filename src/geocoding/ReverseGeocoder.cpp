#include "geocoding/ReverseGeocoder.h"

#include "app/KartolinFunc.h"
#include "app/KartolinSettings.h"
#include "app/Settings.h"
#include "db/KartolinDB.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// A member of a JSON object by its name without regard to case.
QJsonValue member(const QJsonObject &object, const QString &name)
{
    const auto exact = object.constFind(name);
    if (exact != object.constEnd())
        return exact.value();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

// The five predefined XML entities and numeric character references.
QString xmlText(const QString &raw)
{
    if (!raw.contains(QLatin1Char('&')))
        return raw.trimmed();
    QString out;
    out.reserve(raw.size());
    qsizetype i = 0;
    while (i < raw.size()) {
        const QChar c = raw.at(i);
        const qsizetype semi = c == QLatin1Char('&') ? raw.indexOf(QLatin1Char(';'), i) : -1;
        if (semi < 0 || semi - i > 10) {
            out += c;
            ++i;
            continue;
        }
        const QString entity = raw.mid(i + 1, semi - i - 1);
        QString replacement;
        if (entity == QLatin1String("amp"))
            replacement = QStringLiteral("&");
        else if (entity == QLatin1String("lt"))
            replacement = QStringLiteral("<");
        else if (entity == QLatin1String("gt"))
            replacement = QStringLiteral(">");
        else if (entity == QLatin1String("quot"))
            replacement = QStringLiteral("\"");
        else if (entity == QLatin1String("apos"))
            replacement = QStringLiteral("'");
        else if (entity.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code = entity.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                                  ? entity.mid(2).toUInt(&ok, 16)
                                  : entity.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t cp = code;
                replacement = QString::fromUcs4(&cp, 1);
            }
        }
        if (replacement.isEmpty()) {
            out += c;
            ++i;
            continue;
        }
        out += replacement;
        i = semi + 1;
    }
    return out.trimmed();
}

QString elementText(const QString &xml, const QString &name)
{
    return xmlText(TextBetween(xml, QLatin1Char('<') + name + QLatin1Char('>'),
                               QStringLiteral("</") + name + QLatin1Char('>')));
}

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

GsiAddressAnswer ParseGsiAddressAnswer(const QByteArray &body)
{
    GsiAddressAnswer answer;
    const QByteArray trimmed = body.trimmed();
    if (trimmed == "{}" || trimmed == "[]") {
        answer.noMunicipality = true;
        return answer;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed, &error);
    if (error.error != QJsonParseError::NoError)
        return answer; // not an answer: no code, no name
    if (!document.isObject()) {
        answer.noMunicipality = true;
        return answer;
    }
    const QJsonValue results = member(document.object(), QStringLiteral("results"));
    if (!results.isObject()) {
        answer.noMunicipality = true;
        return answer;
    }
    const QJsonObject r = results.toObject();
    const QJsonValue code = member(r, QStringLiteral("muniCd"));
    answer.muniCd = code.isDouble() ? QString::number(code.toInteger()) : code.toString().trimmed();
    answer.district = member(r, QStringLiteral("lv01Nm")).toString().trimmed();
    if (answer.district == QStringLiteral("－") || answer.district == QStringLiteral("-"))
        answer.district.clear();
    return answer;
}

QString ParseNaroAnswer(const QByteArray &body)
{
    const QString xml = QString::fromUtf8(body);
    QString section = elementText(xml, QStringLiteral("section"));
    if (section == QStringLiteral("（大字なし）"))
        section.clear();
    return elementText(xml, QStringLiteral("pname")) + elementText(xml, QStringLiteral("mname")) + section
           + elementText(xml, QStringLiteral("homenumber"));
}

QString ParseYahooAnswer(const QByteArray &body)
{
    return elementText(QString::fromUtf8(body), QStringLiteral("Address"));
}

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
