/*
 * Writes the map's GeoJSON layers as plain text, piece by piece, through Lines, which appends CR
 * LF after every piece. The exact layout is therefore set by the string literals, and one piece
 * may itself span several lines. The photo and named-point documents are FeatureCollections with
 * one icon feature per marker, whose properties AddIconProperties writes. The track-point and
 * track-line documents are single Features whose coordinate list AddPositions writes and closes,
 * along with the feature itself. Numbers go through AppendCoordinate, which gives the same text as
 * CoordinateKeyText, and every string goes through JsonStringBody.
 */
#include "mapexport/GeoJsonBuilder.h"

#include "base/KartolinFunc.h"
#include "db/Formats.h"

#include <QFileInfo>

#include <charconv>
#include <cmath>

namespace {

const QString CrLf = QStringLiteral("\r\n");

// MarkerIconFile indexes these two tables of eight and clamps the index first, so an out-of-range
// index never reads past them.
const char *const PointIcons[8] = {"076.png", "080.png", "077.png", "081.png", "395.png", "805.png", "808.png", "809.png"};
const char *const NamedIcons[8] = {"084.png", "085.png", "092.png", "093.png", "101.png", "102.png", "317.png", "318.png"};

// Collects texts; every text is followed by a line break.
class Lines
{
public:
    explicit Lines(qsizetype reserve = 0) { m_text.reserve(reserve); }
    void add(const QString &text)
    {
        m_text += text;
        m_text += CrLf;
    }
    // Drops the last text when it is exactly `text`.
    void dropLast(const QString &text)
    {
        const QString tail = text + CrLf;
        // The tail is dropped only when it is a whole piece, either at the very start or just
        // after a line break. For example, "}\r\n,\r\n" loses ",\r\n", but "x,\r\n" is kept.
        if (m_text.endsWith(tail) && (m_text.size() == tail.size() || m_text.at(m_text.size() - tail.size() - 1) == QLatin1Char('\n')))
            m_text.chop(tail.size());
    }
    // The text is moved out, so the Lines object is empty afterwards.
    QString take() { return std::move(m_text); }

private:
    QString m_text;
};

QString FileNameOnly(const QString &path) { return QFileInfo(path).fileName(); }

// The marker texts 3 to 9 of a point feature: style properties and the head of its geometry.
void AddIconProperties(Lines &out, const QString &iconUrl, int size)
{
    const QString s = QString::number(size);
    // Integer halving puts the anchor at the icon's centre, rounded down: a size of 15 gives 7.
    const QString anchor = QString::number(size / 2);
    out.add(QStringLiteral("        \"_markerType\": \"Icon\",\r\n        \"_iconUrl\": \"") + JsonStringBody(iconUrl)
            + QStringLiteral("\",\r\n        \"_iconSize\": ["));
    out.add(QStringLiteral("          ") + s + QStringLiteral(","));
    out.add(QStringLiteral("          ") + s);
    out.add(QStringLiteral("        ],\r\n        \"_iconAnchor\": ["));
    out.add(QStringLiteral("          ") + anchor + QStringLiteral(","));
    out.add(QStringLiteral("          ") + anchor);
    // This ends with the coordinates array still open. The caller adds the position and the
    // closing brackets.
    out.add(QStringLiteral("        ]\r\n      },\r\n      \"geometry\" : {\r\n        \"type\": \"Point\",\r\n        \"coordinates\": ["));
}

// Appends CoordinateKeyText(value) without building a string per number: "%.15g" is the same text
// whenever it holds no exponent, which is every coordinate from 1e-4 degrees on.
void AppendCoordinate(QString &out, double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    const std::string_view text(buffer, error == std::errc() ? size_t(end - buffer) : 0);
    // Zero, a failed conversion and any exponent form (for example 1e-05) go through
    // CoordinateKeyText. Other values use the faster text directly, such as 139.767125.
    if (value == 0.0 || text.empty() || text.find('e') != std::string_view::npos)
        out += CoordinateKeyText(value);
    else
        out += QLatin1StringView(text.data(), qsizetype(text.size()));
}

QString LonLat(double lon, double lat, const QString &separator)
{
    QString text;
    AppendCoordinate(text, lon);
    text += separator;
    AppendCoordinate(text, lat);
    return text;
}

// Each position is one piece, with a comma after every one except the last. The closers then end
// the coordinates, the geometry and the feature, so callers must have opened exactly those three.
// Callers return early on an empty track.
void AddPositions(Lines &out, const QList<MapTrackPoint> &track)
{
    const qsizetype n = track.size();
    QString line;
    for (qsizetype i = 0; i < n; ++i) {
        line.clear();
        line += QLatin1StringView("    [");
        AppendCoordinate(line, track.at(i).lon);
        line += QLatin1Char(',');
        AppendCoordinate(line, track.at(i).lat);
        line += QLatin1Char(']');
        if (i + 1 < n)
            line += QLatin1Char(',');
        out.add(line);
    }
    out.add(QStringLiteral("\t\t]"));
    out.add(QStringLiteral("  }"));
    out.add(QStringLiteral("}"));
}

// Only the first 19 characters are kept, so anything after the seconds is cut. Text shorter than
// 10 characters, or with other separators, is not rewritten.
QString TimeText(const QString &stored)
{
    // "yyyy-mm-dd hh:mm:ss" -> "yyyy/mm/dd hh:mm:ss"; anything else as it stands.
    QString t = stored.left(19);
    if (t.size() >= 10 && t.at(4) == QLatin1Char('-') && t.at(7) == QLatin1Char('-')) {
        t[4] = QLatin1Char('/');
        t[7] = QLatin1Char('/');
    }
    return t;
}

} // namespace

QString MarkerIconFile(int index, bool namedPoint)
{
    // Negative or too-large indexes, such as -1 or 9, fall back to icon 0.
    if (index < 0 || index > 7)
        index = 0;
    return QString::fromLatin1(namedPoint ? NamedIcons[index] : PointIcons[index]);
}

QString JsonStringBody(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\b': out += QStringLiteral("\\b"); break;
        case u'\f': out += QStringLiteral("\\f"); break;
        default:
            // '<', '>' and '&' never reach the page as markup ("</script>", "<!--"); U+2028/2029 end
            // lines in older script engines.
            if (u < 0x20 || u == u'<' || u == u'>' || u == u'&' || u == 0x2028 || u == 0x2029)
                out += QString::asprintf("\\u%04X", unsigned(u));
            else
                out += c;
        }
    }
    return out;
}

QString PointText(double lat, double lon)
{
    // Six decimals in both numbers, independent of how AppendCoordinate writes the coordinates.
    return QStringLiteral("lat=") + QString::asprintf("%.6f", lat) + QStringLiteral(", lon=") + QString::asprintf("%.6f", lon);
}

QString BuildExifGeoJson(const QList<MapPhoto> &photos, const MarkerStyle &style, const MapServiceUrls &urls)
{
    if (photos.isEmpty())
        return {};
    // One icon URL serves every photo marker.
    const QString iconUrl = urls.iconUrl(MarkerIconFile(style.exifIconIndex, false));
    // The reserve is a per-marker guess for the buffer and does not limit the output size.
    Lines out(photos.size() * 640);
    out.add(QStringLiteral("{\r\n   \"type\": \"FeatureCollection\",\r\n   \"features\": ["));
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const MapPhoto &p = photos.at(i);
        out.add(QStringLiteral("   {\r\n   \"type\": \"Feature\",\r\n   \"properties\": {"));
        out.add(QStringLiteral("        \"filename\" : \"") + JsonStringBody(p.fileName) + QStringLiteral("\" ,")
                + QStringLiteral("\"point\" : ") + QStringLiteral("\"") + PointText(p.lat, p.lon) + QStringLiteral("\","));
        AddIconProperties(out, iconUrl, style.exifIconSize);
        out.add(QStringLiteral("          ") + LonLat(p.lon, p.lat, QStringLiteral(", ")));
        out.add(QStringLiteral("        ]\r\n    }\r\n }"));
        // The separating comma between features is a piece of its own, written only between
        // features.
        if (i + 1 < photos.size())
            out.add(QStringLiteral(","));
    }
    out.dropLast(QStringLiteral(","));
    out.add(QStringLiteral("  ]\r\n}"));
    return out.take();
}

QString BuildGpxPointGeoJson(const QList<MapTrackPoint> &track, const MarkerStyle &style, const MapServiceUrls &urls)
{
    if (track.isEmpty())
        return {};
    // The track points share a single icon style, because the whole track is one MultiPoint
    // feature.
    const QString size = QString::number(style.gpxPIconSize);
    const QString anchor = QString::number(style.gpxPIconSize / 2);
    Lines out(track.size() * 32 + 512);
    out.add(QStringLiteral("{"));
    out.add(QStringLiteral("  \"type\": \"Feature\","));
    out.add(QStringLiteral("  \"properties\": {"));
    out.add(QStringLiteral("    \"_markerType\": \"Icon\","));
    out.add(QStringLiteral("    \"_iconUrl\": \"") + JsonStringBody(urls.iconUrl(MarkerIconFile(style.gpxIconIndex, false)))
            + QStringLiteral("\","));
    out.add(QStringLiteral("    \"_iconSize\": [") + size + QStringLiteral(",") + size + QStringLiteral("],"));
    out.add(QStringLiteral("    \"_iconAnchor\": [") + anchor + QStringLiteral(",") + anchor + QStringLiteral("]"));
    out.add(QStringLiteral("   },"));
    out.add(QStringLiteral("  \"geometry\": {"));
    out.add(QStringLiteral("  \"type\": \"MultiPoint\","));
    out.add(QStringLiteral("  \"coordinates\": ["));
    AddPositions(out, track);
    return out.take();
}

QString BuildGpxLineGeoJson(const QList<MapTrackPoint> &track, const QString &gpxFileName, const MarkerStyle &style)
{
    // A line needs two points, so one point or none gives empty text.
    if (track.size() <= 1)
        return {};
    Lines out(track.size() * 32 + 512);
    out.add(QStringLiteral("{"));
    out.add(QStringLiteral("  \"type\": \"Feature\","));
    out.add(QStringLiteral("  \"properties\": {"));
    out.add(QStringLiteral("    \"name\": \"") + JsonStringBody(FileNameOnly(gpxFileName)) + QStringLiteral("\","));
    out.add(QStringLiteral("    \"geometryのtype\": \"LineString\","));
    out.add(QStringLiteral("    \"_color\": \"") + ColorToHtml(style.lineColor) + QStringLiteral("\","));
    out.add(QStringLiteral("    \"_opacity\": 0.5,"));
    out.add(QStringLiteral("    \"_weight\": ") + QString::number(style.lineSize));
    out.add(QStringLiteral("  },"));
    out.add(QStringLiteral("  \"geometry\": {"));
    out.add(QStringLiteral("  \"type\": \"LineString\","));
    out.add(QStringLiteral("  \"coordinates\": ["));
    AddPositions(out, track);
    return out.take();
}

QString BuildGpxNamePointGeoJson(const QList<MapTrackPoint> &track, const QString &gpxFileName,
                                 const MarkerStyle &style, const MapServiceUrls &urls)
{
    // The reader gives every point of a named track the track's name, so a marker per named point would put
    // a marker on every point of such a track. A marker stands where a name begins: the first point of each
    // run of consecutive points with the same name (an unnamed point ends a run).
    QList<const MapTrackPoint *> named;
    const QString *previous = nullptr;
    for (const MapTrackPoint &p : track) {
        // previous also advances over unnamed points, so an empty name ends a run. Names
        // "A","A","","A","B" give markers at the points 0, 3 and 4.
        if (!p.name.isEmpty() && (!previous || *previous != p.name))
            named.append(&p);
        previous = &p.name;
    }
    if (named.isEmpty())
        return {};
    // The named-point icons come from the second table, because namedPoint is true.
    const QString iconUrl = urls.iconUrl(MarkerIconFile(style.gpxNamePIconIndex, true));
    const QString file = JsonStringBody(FileNameOnly(gpxFileName));
    Lines out(named.size() * 700);
    out.add(QStringLiteral("{\r\n   \"type\": \"FeatureCollection\",\r\n   \"features\": ["));
    for (qsizetype i = 0; i < named.size(); ++i) {
        const MapTrackPoint &p = *named.at(i);
        out.add(QStringLiteral("   {\r\n   \"type\": \"Feature\",\r\n   \"properties\": {"));
        out.add(QStringLiteral("        \"filename\" : \"") + file + QStringLiteral("\" ,") + QStringLiteral("\"pointname\" : ")
                + QStringLiteral("\"") + JsonStringBody(p.name) + QStringLiteral("\" ,") + QStringLiteral("\"point\" : ")
                + QStringLiteral("\"") + PointText(p.lat, p.lon) + QStringLiteral("\",") + QStringLiteral("\"time\"  : ")
                + QStringLiteral("\"") + JsonStringBody(TimeText(p.jst)) + QStringLiteral("\","));
        AddIconProperties(out, iconUrl, style.gpxNamePIconSize);
        out.add(QStringLiteral("          ") + LonLat(p.lon, p.lat, QStringLiteral(", ")));
        // Here the separating comma is attached to the closing piece of the feature, not written
        // as a piece of its own.
        out.add(QStringLiteral("        ]\r\n    }\r\n }") + (i + 1 < named.size() ? QStringLiteral("\r\n,") : QString()));
    }
    out.add(QStringLiteral("  ]\r\n}"));
    return out.take();
}
