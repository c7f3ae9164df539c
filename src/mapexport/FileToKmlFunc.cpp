/*
 * Converts GeoJSON text to a KML 2.2 document. GeoJsonToKml parses the text, writes a header with
 * one point style and one line style, and hands each Feature to AddPlacemark. AddPlacemark
 * dispatches on the geometry type to AddPoint or AddLineString, and both read positions through
 * ReadPosition. The helpers append lines to one shared QStringList and, on failure, write a reason
 * into the shared error text and return false. That stops the conversion, and the collected lines
 * are discarded so that kml stays empty. KmlCoordinate, KmlScaleText and KmlColor format the
 * numbers and colours the document carries.
 */
#include "mapexport/FileToKmlFunc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <charconv>
#include <cmath>

namespace {

// Text as XML character data: markup characters escaped, and the characters XML 1.0 does not allow at all
// (control characters other than tab and line breaks, U+FFFE, U+FFFF, unpaired surrogates) left out.
QString XmlText(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A valid high and low surrogate pair is copied as a unit. A lone surrogate falls to the
        // range test, which excludes D800 to DFFF, so it is dropped.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            kept += text.at(i);
            kept += text.at(++i);
            continue;
        }
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD);
        if (allowed)
            kept += text.at(i);
    }
    return kept.toHtmlEscaped();
}

// A position: an array whose first two elements are finite numbers.
bool ReadPosition(const QJsonValue &value, double &lon, double &lat)
{
    if (!value.isArray())
        return false;
    const QJsonArray a = value.toArray();
    // Elements after the second, such as an altitude, are ignored. KmlCoordinate always writes an
    // altitude of 0.
    if (a.size() < 2 || !a.at(0).isDouble() || !a.at(1).isDouble())
        return false;
    lon = a.at(0).toDouble();
    lat = a.at(1).toDouble();
    return std::isfinite(lon) && std::isfinite(lat);
}

bool AddPoint(QStringList &out, const QJsonValue &position, QString &error)
{
    double lon = 0, lat = 0;
    if (!ReadPosition(position, lon, lat)) {
        error = QStringLiteral("座標が正しくありません");
        return false;
    }
    out << QStringLiteral("<Point>") << QStringLiteral("<coordinates>") + KmlCoordinate(lon, lat) + QStringLiteral("</coordinates>")
        << QStringLiteral("</Point>");
    return true;
}

// An empty positions array still succeeds and gives a LineString with no coordinates.
bool AddLineString(QStringList &out, const QJsonValue &positions, QString &error)
{
    if (!positions.isArray()) {
        error = QStringLiteral("座標が正しくありません");
        return false;
    }
    out << QStringLiteral("<LineString>") << QStringLiteral("<coordinates>");
    for (const QJsonValue &position : positions.toArray()) {
        double lon = 0, lat = 0;
        if (!ReadPosition(position, lon, lat)) {
            error = QStringLiteral("座標が正しくありません");
            return false;
        }
        out << KmlCoordinate(lon, lat);
    }
    out << QStringLiteral("</coordinates>") << QStringLiteral("</LineString>");
    return true;
}

bool AddPlacemark(QStringList &out, const QJsonValue &featureValue, QString &error)
{
    if (!featureValue.isObject()) {
        error = QStringLiteral("Featureがオブジェクトではありません");
        return false;
    }
    const QJsonObject feature = featureValue.toObject();
    const QJsonValue geometryValue = feature.value(QStringLiteral("geometry"));
    if (!geometryValue.isObject()) {
        error = QStringLiteral("geometryがありません");
        return false;
    }
    const QJsonObject geometry = geometryValue.toObject();
    const QJsonValue coordinates = geometry.value(QStringLiteral("coordinates"));
    const QJsonValue typeValue = geometry.value(QStringLiteral("type"));
    if (!typeValue.isString() || !coordinates.isArray()) {
        error = QStringLiteral("geometryのtypeまたはcoordinatesがありません");
        return false;
    }
    const QString type = typeValue.toString();
    out << QStringLiteral("<Placemark>");
    const QJsonValue properties = feature.value(QStringLiteral("properties"));
    // The name goes through toVariant().toString(), so a number or a boolean name is written as
    // its text.
    if (properties.isObject()) {
        const QJsonValue name = properties.toObject().value(QStringLiteral("name"));
        if (!name.isUndefined() && !name.isNull())
            out << QStringLiteral("<name>") + XmlText(name.toVariant().toString()) + QStringLiteral("</name>");
    }
    const QJsonArray list = coordinates.toArray();
    // Any other geometry type, such as Polygon, leaves a Placemark holding only its name.
    if (type == QLatin1String("Point")) {
        out << QStringLiteral("<styleUrl>#pointStyle</styleUrl>");
        if (!AddPoint(out, coordinates, error))
            return false;
    } else if (type == QLatin1String("MultiPoint")) {
        // Every point of a MultiPoint gets its own styleUrl and Point inside the same Placemark.
        for (const QJsonValue &position : list) {
            out << QStringLiteral("<styleUrl>#pointStyle</styleUrl>");
            if (!AddPoint(out, position, error))
                return false;
        }
    } else if (type == QLatin1String("LineString")) {
        out << QStringLiteral("<styleUrl>#lineStyle</styleUrl>");
        if (!AddLineString(out, coordinates, error))
            return false;
    } else if (type == QLatin1String("MultiLineString")) {
        for (const QJsonValue &line : list) {
            out << QStringLiteral("<styleUrl>#lineStyle</styleUrl>");
            if (!AddLineString(out, line, error))
                return false;
        }
    }
    out << QStringLiteral("</Placemark>");
    return true;
}

} // namespace

// The buffer is shared in three budgets: longitude in the first 40 bytes, latitude up to byte 82,
// and then ",0". The most written is therefore 84 bytes of the 96. For example, (139.767125,
// 35.681236) gives "139.7671250000,35.6812360000,0".
QString KmlCoordinate(double lon, double lat)
{
    // "%3.10f,%2.10f,0" (ten decimals, '.' whatever the locale), written without printf for long tracks.
    char buffer[96];
    const auto first = std::to_chars(buffer, buffer + 40, lon, std::chars_format::fixed, 10);
    // A number too long for its budget in fixed notation, such as 1e35, falls back to asprintf.
    if (first.ec != std::errc())
        return QString::asprintf("%3.10f,%2.10f,0", lon, lat); // numbers far beyond any coordinate
    char *p = first.ptr;
    *p++ = ',';
    const auto second = std::to_chars(p, buffer + 82, lat, std::chars_format::fixed, 10);
    if (second.ec != std::errc())
        return QString::asprintf("%3.10f,%2.10f,0", lon, lat);
    p = second.ptr;
    *p++ = ',';
    *p++ = '0';
    return QString::fromLatin1(buffer, p - buffer);
}

QString KmlScaleText(int markerSize)
{
    // One decimal, half away from zero, in integer arithmetic so that 8.5/17 = 0.5 exactly rounds the same
    // way on every machine: tenths = round(size * 10 / 17).
    const int tenths = (markerSize * 20 + 17) / 34;
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

QString KmlColor(int winColor)
{
    // KML colours are alpha, blue, green, red; the Windows value already holds blue, green, red from high to low.
    return QStringLiteral("ff") + QStringLiteral("%1").arg(uint(winColor) & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toLower();
}

KmlResult GeoJsonToKml(const QString &geoJson, const QString &iconHref, const QString &scale,
                       const QString &width, const QString &color)
{
    KmlResult result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(geoJson.trimmed().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // The parser's offset starts at 0, so one is added to report the position counting from 1.
        result.error = parseError.error != QJsonParseError::NoError
                           ? QStringLiteral("JSONとして読めません（%1文字目）").arg(parseError.offset + 1)
                           : QStringLiteral("JSONのオブジェクトではありません");
        return result;
    }
    const QJsonObject root = document.object();
    // A missing or non-string type gives empty text. It then matches neither branch, and the
    // result is a successful document with styles and no Placemarks.
    const QString type = root.value(QStringLiteral("type")).toString();

    QStringList out;
    out << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
        << QStringLiteral("<kml xmlns=\"http://www.opengis.net/kml/2.2\">") << QStringLiteral("<Document>")
        << QStringLiteral("<Style id=\"pointStyle\">") << QStringLiteral("<IconStyle>")
        << QStringLiteral("<scale>") + XmlText(scale) + QStringLiteral("</scale>") << QStringLiteral("<Icon>")
        << QStringLiteral("<href>") + XmlText(iconHref) + QStringLiteral("</href>") << QStringLiteral("</Icon>")
        << QStringLiteral("</IconStyle>") << QStringLiteral("</Style>") << QStringLiteral("<Style id=\"lineStyle\">")
        << QStringLiteral("<LineStyle>") << QStringLiteral("<color>") + XmlText(color) + QStringLiteral("</color>")
        << QStringLiteral("<width>") + XmlText(width) + QStringLiteral("</width>") << QStringLiteral("</LineStyle>")
        << QStringLiteral("</Style>");
    if (type == QLatin1String("FeatureCollection")) {
        const QJsonValue features = root.value(QStringLiteral("features"));
        if (!features.isArray()) {
            result.error = QStringLiteral("featuresがありません");
            return result;
        }
        // The first bad feature ends the conversion, and the Placemarks already written for
        // earlier features are discarded with the rest.
        for (const QJsonValue &feature : features.toArray())
            if (!AddPlacemark(out, feature, result.error))
                return result;
    } else if (type == QLatin1String("Feature")) {
        if (!AddPlacemark(out, root, result.error))
            return result;
    }
    out << QStringLiteral("</Document>") << QStringLiteral("</kml>");
    // Every line ends with CR LF, including the closing "</kml>".
    result.kml = out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    return result;
}
