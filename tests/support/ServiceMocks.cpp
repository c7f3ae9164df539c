/*
 * Fakes the outside elevation, place-name and municipality-list services for tests and for manual
 * runs. ServiceMockReply decides from the request's path and its lat and lon query values. The
 * municipality list is answered first. A latitude of exactly 89 gives a 500 for every path.
 * Integer latitudes just above 60 select a garbage mode through garbageReply. Otherwise each known
 * path gets a well-formed answer, with data only inside a fixed box of coordinates. MockElevation
 * and MockGarbageLatitude let tests predict what the server sends.
 */
#include "ServiceMocks.h"

#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace {

// Points outside this box get each service's no-data answer.
bool inJapan(double lat, double lon) { return lat >= 24 && lat <= 46 && lon >= 122 && lon <= 154; }

MockHttpServer::Reply reply(const QByteArray &body, const QByteArray &type, int status = 200)
{
    MockHttpServer::Reply r;
    r.status = status;
    r.body = body;
    r.contentType = type;
    return r;
}

// The garbage answer of that mode for the service of the path.
MockHttpServer::Reply garbageReply(MockGarbage garbage, const QString &path)
{
    // Only these paths are told apart; every path that is neither of the two place-name paths
    // tested here gets the third form of named.
    const bool elevation = path == QLatin1String("/general/dem/scripts/getelevation.php");
    const bool gsi = path == QLatin1String("/reverse-geocoder/LonLatToAddress");
    const bool naro = path == QLatin1String("/ws/rgeocode.php");
    const QByteArray xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The body of a service with that place name (raw bytes put in as they are).
    const auto named = [&](const QByteArray &name) -> QByteArray {
        if (gsi)
            return "{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"" + name + "\"}}";
        if (naro)
            return xmlHead + "<rgeocode><status>200</status><result><prefecture><pname>" + name
                   + "</pname></prefecture></result></rgeocode>\n";
        return xmlHead + "<YDF xmlns=\"http://olp.yahooapis.jp/ydf/1.0\"><Feature><Property><Address>" + name
               + "</Address></Property></Feature></YDF>\n";
    };
    // The elevation answer with the given text put, unquoted, where the number goes.
    const auto height = [](const QByteArray &value) { return "{\"elevation\":" + value + ",\"hsrc\":\"5m\"}"; };
    const QByteArray json = "application/json; charset=utf-8";
    switch (garbage) {
    case MockGarbage::HtmlPage:
        return reply("<!DOCTYPE html>\n<html><head><title>503</title></head><body>Service Unavailable</body></html>\n",
                     "text/html");
    // Every service gets the same HTML page and the same empty body, whatever its path.
    case MockGarbage::Empty: return reply(QByteArray(), json);
    case MockGarbage::InvalidUtf8:
        // For elevation the bad bytes sit in the hsrc string, so the number itself stays readable.
        return reply(elevation ? QByteArray("{\"elevation\":12.3,\"hsrc\":\"5m\xff\xfe\"}") : named("\xe6\x9d\xb1\xff\xfe"), json);
    case MockGarbage::NotANumber: return reply(elevation ? height("NaN") : named("NaN"), json);
    case MockGarbage::Overflow: return reply(elevation ? height("1e999") : named("1e999"), json);
    case MockGarbage::Absurd: return reply(elevation ? height("2000000") : named("2000000"), json);
    case MockGarbage::Markup:
        if (elevation)
            return reply(height("<b>12</b>"), json);
        // For the JSON service the control characters are JSON escapes, so they appear only once
        // the answer is decoded.
        return reply(gsi ? named("\\u0007\\u001b[31m") : named("<b>東京都</b>"), json);
    case MockGarbage::EntityReference:
        if (elevation)
            return reply(height("&ent;"), json);
        if (gsi)
            return reply(named("&ent;\\u0000"), json);
        // The XML services get a document type declaring an internal entity between the XML head
        // and the root. named's text has its head cut off, and the head is put back before the
        // declaration. Elevation and the JSON service get only the bare reference.
        return reply(xmlHead + "<!DOCTYPE r [<!ENTITY ent \"東京都\">]>\n"
                         + named("&ent;").mid(xmlHead.size()),
                     "application/xml");
    // 100000 characters in the number or in the name.
    case MockGarbage::LongName: return reply(elevation ? height(QByteArray(100000, '1')) : named(QByteArray(100000, 'x')), json);
    case MockGarbage::Endless:
    case MockGarbage::SlowDrip: {
        // Endless and SlowDrip send a well-formed answer; only the way it is sent is broken.
        MockHttpServer::Reply r = reply(elevation ? height("12.3") : named("東京都"), json);
        r.sending = garbage == MockGarbage::Endless ? MockHttpServer::Reply::Sending::Endless
                                                    : MockHttpServer::Reply::Sending::Drip;
        return r;
    }
    }
    // Reached only for a value outside the enumerators handled above.
    return reply("not found", "text/plain", 404);
}

} // namespace

// Mirrors the check in ServiceMockReply: the mode with value v is selected by latitude 60 + v.
double MockGarbageLatitude(MockGarbage garbage) { return 60 + int(garbage); }

QString MockElevation(double lat, double lon)
{
    // Lat 35, lon 139 gives 48900; fmod 3000 gives 900; minus 5 gives 895.0. Results lie from -5.0
    // to 2995.0, rounded to one decimal.
    const double value = std::fmod(std::fabs(lat * 1000.0 + lon * 100.0), 3000.0) - 5.0;
    return QString::number(std::round(value * 10.0) / 10.0, 'f', 1);
}

QByteArray MockMuniJs()
{
    // A few entries in the municipality list's layout, each line a key and a quoted
    // comma-separated record.
    return "\n/****\n 設定：旧地理院地図より\n****/\nGSI.MUNI_ARRAY = {};\n"
           "GSI.MUNI_ARRAY[\"1100\"] = '1,北海道,1100,札幌市';\n"
           "GSI.MUNI_ARRAY[\"1101\"] = '1,北海道,1101,札幌市　中央区';\n"
           "GSI.MUNI_ARRAY[\"13101\"] = '13,東京都,13101,千代田区';\n"
           "GSI.MUNI_ARRAY[\"47382\"] = '47,沖縄県,47382,与那国町';\n";
}

MockHttpServer::Reply ServiceMockReply(const MockHttpServer::Request &request)
{
    const QUrl url(request.target);
    const QUrlQuery query(url);
    const QString path = url.path();
    // Answered before the coordinate checks, so the list never depends on lat or lon.
    if (path == QLatin1String("/js/muni.js"))
        return reply(MockMuniJs(), "application/javascript");

    bool latOk = false, lonOk = false;
    const double lat = query.queryItemValue(QStringLiteral("lat")).toDouble(&latOk);
    const double lon = query.queryItemValue(QStringLiteral("lon")).toDouble(&lonOk);
    // Both values must parse and lie inside the box; a missing lat or lon means no data.
    const bool data = latOk && lonOk && inJapan(lat, lon);
    // Checked before the garbage range and the paths, so latitude 89 makes every path except the
    // list fail with 500.
    if (latOk && lat == 89)
        return reply("Internal Server Error", "text/plain", 500);
    // Only whole latitudes count: 62 selects MockGarbage(2), while 62.5 falls through to the
    // normal answers.
    if (latOk && lat > 60 && lat <= 60 + int(MockGarbage::SlowDrip) && lat == std::floor(lat))
        return garbageReply(MockGarbage(int(lat) - 60), path);

    // With no data, both fields hold the dashed text instead of numbers.
    if (path == QLatin1String("/general/dem/scripts/getelevation.php")) {
        const QByteArray body = data ? "{\"elevation\":" + MockElevation(lat, lon).toUtf8()
                                           + ",\"hsrc\":\"5m\\uff08\\u30ec\\u30fc\\u30b6\\uff09\"}"
                                     : QByteArray("{\"elevation\":\"-----\",\"hsrc\":\"-----\"}");
        // The map page asks from a local file: like the real service, the answer allows any origin.
        MockHttpServer::Reply r = reply(body, "application/json; charset=utf-8");
        r.headers.append({QByteArrayLiteral("Access-Control-Allow-Origin"), QByteArrayLiteral("*")});
        return r;
    }
    // Map tiles for trying the map pages offline: one plain pale pixel, which the map stretches over the tile.
    if (path.startsWith(QLatin1String("/xyz/std/")) && path.endsWith(QLatin1String(".png"))) {
        MockHttpServer::Reply r = reply(QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP48OEFAAWcAsm1IS0NAAAAAElFTkSuQmCC"),
                                        "image/png");
        r.headers.append({QByteArrayLiteral("Access-Control-Allow-Origin"), QByteArrayLiteral("*")});
        return r;
    }
    // With no data this service answers an empty JSON object, still with status 200.
    if (path == QLatin1String("/reverse-geocoder/LonLatToAddress")) {
        return reply(data ? QByteArray("{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"千代田一丁目\"}}") : QByteArray("{}"),
                     "application/json; charset=utf-8");
    }
    if (path == QLatin1String("/ws/rgeocode.php")) {
        // No data is an XML status of 400 inside an HTTP 200 answer.
        if (!data)
            return reply("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rgeocode><status>400</status><message>no data</message></rgeocode>\n",
                         "application/xml; charset=utf-8");
        return reply("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rgeocode>\n  <status>200</status>\n  <result>\n"
                     "    <prefecture><pcode>08</pcode><pname>茨城県</pname></prefecture>\n"
                     "    <municipality><mcode>08220</mcode><mname>つくば市</mname></municipality>\n"
                     "    <local><section>観音台三丁目</section><homenumber>1</homenumber></local>\n  </result>\n</rgeocode>\n",
                     "application/xml; charset=utf-8");
    }
    if (path == QLatin1String("/geoapi/V1/reverseGeoCoder")) {
        // A missing or empty appid gives HTTP 400 before the coordinates are looked at.
        if (query.queryItemValue(QStringLiteral("appid")).isEmpty())
            return reply("<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Message>appid</Message></Error>", "application/xml", 400);
        // No data here is a result list with a count of 0, still with status 200.
        if (!data)
            return reply("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YDF xmlns=\"http://olp.yahooapis.jp/ydf/1.0\"><ResultInfo><Count>0</Count><Total>0</Total><Start>1</Start><Status>200</Status></ResultInfo></YDF>\n",
                         "application/xml; charset=utf-8");
        return reply("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YDF xmlns=\"http://olp.yahooapis.jp/ydf/1.0\" totalResultsReturned=\"1\">\n"
                     " <ResultInfo><Count>1</Count><Total>1</Total><Start>1</Start><Status>200</Status></ResultInfo>\n"
                     " <Feature><Property><Country><Code>JP</Code><Name>日本</Name></Country>\n"
                     "  <Address>京都府京都市東山区清水１丁目２９４</Address>\n"
                     "  <AddressElement><Name>京都府</Name><Kana>きょうとふ</Kana><Level>prefecture</Level><Code>26</Code></AddressElement>\n"
                     " </Property><Geometry><Type>point</Type><Coordinates>135.785004,34.994856</Coordinates></Geometry></Feature>\n</YDF>\n",
                     "application/xml; charset=utf-8");
    }
    // Any other path gets 404.
    return reply("not found", "text/plain", 404);
}
