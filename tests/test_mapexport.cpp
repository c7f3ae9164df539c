// Map export core: the four GeoJSON builders (texts, escaping, sizes, empty layers), the KML conversion,
// the map page (flags, layers, overlays, blank page), the build checks, the data read from the database
// and the "GeoJson" settings.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include "base/Paths.h"
#include "base/Settings.h"
#include "geotag/Analysis.h"
#include "geotag/GridModels.h"
#include "mapexport/FileToKmlFunc.h"
#include "mapexport/GeoJsonBuilder.h"
#include "mapexport/MapExport.h"
#include "mapexport/MapPage.h"
#include "mapexport/MapSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace geofixtures;

namespace {

// A file name holding a quote, a closing script tag and HTML markup, used to check escaping in
// every output.
const QString Hostile = QStringLiteral("a\"b</script><img src=x onerror=alert(1)>.jpg");

// On a parse error this logs a warning and returns an empty object, so later checks fail on
// missing values instead of crashing.
QJsonObject ParseObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument d = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "JSON error" << error.errorString() << error.offset;
    return d.object();
}

// Builds n unnamed points, each 0.001 degrees further north and east, with JST times one second
// apart, written with two-digit seconds ("10:00:00", "10:00:01", …).
QList<MapTrackPoint> Track(int n)
{
    QList<MapTrackPoint> t;
    for (int i = 0; i < n; ++i)
        t.append({35.681236 + i * 0.001, 139.76712 + i * 0.001, QString(), QStringLiteral("2018-07-11 10:00:%1").arg(i, 2, 10, QLatin1Char('0'))});
    return t;
}

// Elements of a KML text by name, after checking that it is well-formed XML.
QStringList KmlElements(const QString &kml, bool *wellFormed)
{
    QStringList names;
    QXmlStreamReader r(kml);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement)
            names << r.name().toString();
    *wellFormed = !r.hasError();
    return names;
}

} // namespace

class TestMapExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void photoLayerText();
    void photoLayerSizesAndHostileName_data();
    void photoLayerSizesAndHostileName();
    void trackLayers();
    void namedPoints();
    void namedPointsWhereANameBegins_data();
    void namedPointsWhereANameBegins();
    void iconFiles();
    void kmlOfEachLayer();
    void kmlScaleAndColour_data();
    void kmlScaleAndColour();
    void kmlOfBadText_data();
    void kmlOfBadText();
    void pageLayers_data();
    void pageLayers();
    void pageEscapesData();
    void savedPageSelfContained();
    void buildChecks();
    void dataFromDatabase();
    void settingsRoundTrip();
};

// The exact text, CR LF line ends included: "point" prints six decimals, coordinates go longitude
// first, and the default 15-pixel icon has anchor 7.
void TestMapExport::photoLayerText()
{
    const QString text = BuildExifGeoJson({{QStringLiteral("P1.jpg"), 35.5, 139.25}}, MarkerStyle{}, MapServiceUrls{});
    const QString expected = QStringLiteral(
        "{\r\n   \"type\": \"FeatureCollection\",\r\n   \"features\": [\r\n"
        "   {\r\n   \"type\": \"Feature\",\r\n   \"properties\": {\r\n"
        "        \"filename\" : \"P1.jpg\" ,\"point\" : \"lat=35.500000, lon=139.250000\",\r\n"
        "        \"_markerType\": \"Icon\",\r\n        \"_iconUrl\": \"https://maps.gsi.go.jp/portal/sys/v4/symbols/076.png\",\r\n"
        "        \"_iconSize\": [\r\n          15,\r\n          15\r\n        ],\r\n        \"_iconAnchor\": [\r\n"
        "          7,\r\n          7\r\n        ]\r\n      },\r\n      \"geometry\" : {\r\n        \"type\": \"Point\",\r\n"
        "        \"coordinates\": [\r\n          139.25, 35.5\r\n        ]\r\n    }\r\n }\r\n  ]\r\n}\r\n");
    QCOMPARE(text, expected);
    // No photos gives an empty text, not an empty collection.
    QVERIFY(BuildExifGeoJson({}, MarkerStyle{}, MapServiceUrls{}).isEmpty());
}

// The anchor is half the size rounded down: 15 gives 7, 20 gives 10 and 2 gives 1.
void TestMapExport::photoLayerSizesAndHostileName_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("anchor");
    QTest::newRow("15") << 15 << 7;
    QTest::newRow("20") << 20 << 10;
    QTest::newRow("2") << 2 << 1;
}

void TestMapExport::photoLayerSizesAndHostileName()
{
    QFETCH(int, size);
    QFETCH(int, anchor);
    MarkerStyle style;
    style.exifIconSize = size;
    const QList<MapPhoto> photos{{Hostile, 35.0, 139.0}, {QStringLiteral("back\\slash\ttab.jpg"), -33.5, -70.25}};
    const QString text = BuildExifGeoJson(photos, style, MapServiceUrls{});
    // No "<" may appear at all, so the text can sit inside a script element; parsing it back must
    // still give the hostile name exactly.
    QVERIFY(!text.contains(QStringLiteral("</script")));
    QVERIFY(!text.contains(QLatin1Char('<')));
    const QJsonArray features = ParseObject(text).value(QStringLiteral("features")).toArray();
    QCOMPARE(features.size(), 2);
    const QJsonObject p0 = features.at(0).toObject().value(QStringLiteral("properties")).toObject();
    QCOMPARE(p0.value(QStringLiteral("filename")).toString(), Hostile);
    QCOMPARE(p0.value(QStringLiteral("_iconSize")).toArray(), QJsonArray({size, size}));
    QCOMPARE(p0.value(QStringLiteral("_iconAnchor")).toArray(), QJsonArray({anchor, anchor}));
    const QJsonObject f1 = features.at(1).toObject();
    // A backslash and a tab in a name, and negative coordinates, must also survive the round trip.
    QCOMPARE(f1.value(QStringLiteral("properties")).toObject().value(QStringLiteral("filename")).toString(),
             QStringLiteral("back\\slash\ttab.jpg"));
    QCOMPARE(f1.value(QStringLiteral("properties")).toObject().value(QStringLiteral("point")).toString(),
             QStringLiteral("lat=-33.500000, lon=-70.250000"));
    QCOMPARE(f1.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")).toArray(),
             QJsonArray({-70.25, -33.5}));
}

void TestMapExport::trackLayers()
{
    MarkerStyle style;
    style.gpxPIconSize = 5;
    style.lineSize = 7;
    style.lineColor = 0x0000FF; // red
    const QList<MapTrackPoint> track = Track(3);
    const QString points = BuildGpxPointGeoJson(track, style, MapServiceUrls{});
    QVERIFY(points.startsWith(QStringLiteral("{\r\n  \"type\": \"Feature\",\r\n  \"properties\": {\r\n    \"_markerType\": \"Icon\",\r\n"
                                             "    \"_iconUrl\": \"https://maps.gsi.go.jp/portal/sys/v4/symbols/077.png\",\r\n"
                                             "    \"_iconSize\": [5,5],\r\n    \"_iconAnchor\": [2,2]\r\n   },\r\n")));
    // The last point is the third one: 139.76712 + 0.002 = 139.76912 and 35.681236 + 0.002 =
    // 35.683236.
    QVERIFY(points.endsWith(QStringLiteral("    [139.76912,35.683236]\r\n\t\t]\r\n  }\r\n}\r\n")));
    const QJsonObject pointDoc = ParseObject(points);
    QCOMPARE(pointDoc.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("MultiPoint"));
    QCOMPARE(pointDoc.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")).toArray().size(), 3);

    const QString line = BuildGpxLineGeoJson(track, QStringLiteral("/data/my & \"walk\".gpx"), style);
    const QJsonObject lineDoc = ParseObject(line);
    const QJsonObject props = lineDoc.value(QStringLiteral("properties")).toObject();
    // The line takes the file name without its folder; opacity is 0.5 and the weight equals
    // lineSize.
    QCOMPARE(props.value(QStringLiteral("name")).toString(), QStringLiteral("my & \"walk\".gpx"));
    QCOMPARE(props.value(QStringLiteral("_color")).toString(), QStringLiteral("#FF0000"));
    QCOMPARE(props.value(QStringLiteral("_opacity")).toDouble(), 0.5);
    QCOMPARE(props.value(QStringLiteral("_weight")).toInt(), 7);
    QCOMPARE(props.value(QStringLiteral("geometryのtype")).toString(), QStringLiteral("LineString"));
    QCOMPARE(lineDoc.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")).toArray().size(), 3);

    // One point: points but no line.
    QVERIFY(!BuildGpxPointGeoJson(Track(1), style, MapServiceUrls{}).isEmpty());
    // A single point still makes the point layer, but no line.
    QVERIFY(BuildGpxLineGeoJson(Track(1), QStringLiteral("a.gpx"), style).isEmpty());
}

void TestMapExport::namedPoints()
{
    QList<MapTrackPoint> track = Track(4);
    // With no named points the layer is an empty text.
    QVERIFY(BuildGpxNamePointGeoJson(track, QStringLiteral("t.gpx"), MarkerStyle{}, MapServiceUrls{}).isEmpty());
    track[1].name = QStringLiteral("山頂 \"<b>\"");
    track[3].name = QStringLiteral("駅");
    MarkerStyle style;
    style.gpxNamePIconIndex = 6;
    style.gpxNamePIconSize = 20;
    const QString text = BuildGpxNamePointGeoJson(track, QStringLiteral("/x/t.gpx"), style, MapServiceUrls{});
    const QJsonArray features = ParseObject(text).value(QStringLiteral("features")).toArray();
    QCOMPARE(features.size(), 2);
    const QJsonObject p = features.at(0).toObject().value(QStringLiteral("properties")).toObject();
    QCOMPARE(p.value(QStringLiteral("pointname")).toString(), QStringLiteral("山頂 \"<b>\""));
    QCOMPARE(p.value(QStringLiteral("filename")).toString(), QStringLiteral("t.gpx"));
    // The time is the point's JST text with "-" replaced by "/".
    QCOMPARE(p.value(QStringLiteral("time")).toString(), QStringLiteral("2018/07/11 10:00:01"));
    // Icon index 6 from the named-point table is 317.png; size 20 gives anchor 10.
    QCOMPARE(p.value(QStringLiteral("_iconUrl")).toString(), QStringLiteral("https://maps.gsi.go.jp/portal/sys/v4/symbols/317.png"));
    QCOMPARE(p.value(QStringLiteral("_iconAnchor")).toArray(), QJsonArray({10, 10}));
}

void TestMapExport::namedPointsWhereANameBegins_data()
{
    // Names of the track's points in order ("-" for an unnamed point), and the indexes of the points that
    // get a feature.
    QTest::addColumn<QString>("names");
    QTest::addColumn<QList<int>>("features");
    // A feature starts at the first point of each run of equal names: "A A B B A" gives 0, 2 and
    // 4; an unnamed point gives none and ends a run, so "- A A - A" gives 1 and 4.
    QTest::newRow("own names") << "A B - C" << QList<int>{0, 1, 3};
    QTest::newRow("named track") << "T T T T T T" << QList<int>{0};
    QTest::newRow("own name inside a named track") << "T T P T T" << QList<int>{0, 2, 3};
    QTest::newRow("runs of one name") << "A A B B A" << QList<int>{0, 2, 4};
    QTest::newRow("unnamed point ends a run") << "- A A - A" << QList<int>{1, 4};
    QTest::newRow("two named tracks") << "T T U U U" << QList<int>{0, 2};
    QTest::newRow("no names") << "- - -" << QList<int>{};
}

void TestMapExport::namedPointsWhereANameBegins()
{
    QFETCH(QString, names);
    QFETCH(QList<int>, features);
    const QStringList parts = names.split(QLatin1Char(' '));
    QList<MapTrackPoint> track = Track(int(parts.size()));
    for (qsizetype i = 0; i < parts.size(); ++i)
        track[i].name = parts.at(i) == QLatin1String("-") ? QString() : parts.at(i);
    const QString text = BuildGpxNamePointGeoJson(track, QStringLiteral("t.gpx"), MarkerStyle{}, MapServiceUrls{});
    // The layer text is empty exactly when no feature is expected.
    QCOMPARE(text.isEmpty(), features.isEmpty());
    const QJsonArray got = ParseObject(text).value(QStringLiteral("features")).toArray();
    QStringList gotPoints, wantPoints;
    for (const QJsonValue &f : got) {
        const QJsonObject p = f.toObject().value(QStringLiteral("properties")).toObject();
        gotPoints << p.value(QStringLiteral("pointname")).toString() + QLatin1Char('@') + p.value(QStringLiteral("time")).toString();
    }
    for (const int i : features)
        wantPoints << track.at(i).name + QLatin1Char('@') + QString(track.at(i).jst).replace(QLatin1Char('-'), QLatin1Char('/'));
    QCOMPARE(gotPoints, wantPoints);

    // The page carries the same features, and the track layers keep every point.
    const MapLayers layers{QString(), BuildGpxPointGeoJson(track, MarkerStyle{}, MapServiceUrls{}),
                           BuildGpxLineGeoJson(track, QStringLiteral("t.gpx"), MarkerStyle{}), text};
    if (!text.isEmpty())
        QCOMPARE(ConvertLayersToKml(layers, MarkerStyle{}, MapServiceUrls{}).gpxNP.count(QStringLiteral("<Placemark")),
                 features.size());
    // Names never thin the point layer: it keeps one coordinate for every point.
    QCOMPARE(ParseObject(layers.gpxP).value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")).toArray().size(),
             parts.size());
}

void TestMapExport::iconFiles()
{
    // Indexes 0 to 7 select from these two tables; the second one is used for named points.
    const QStringList points{"076.png", "080.png", "077.png", "081.png", "395.png", "805.png", "808.png", "809.png"};
    const QStringList named{"084.png", "085.png", "092.png", "093.png", "101.png", "102.png", "317.png", "318.png"};
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(MarkerIconFile(i, false), points.at(i));
        QCOMPARE(MarkerIconFile(i, true), named.at(i));
    }
    MapServiceUrls urls;
    urls.symbolBase = ServiceBase(QStringLiteral("http://127.0.0.1:8080/"));
    QCOMPARE(urls.iconUrl(QStringLiteral("080.png")), QStringLiteral("http://127.0.0.1:8080/portal/sys/v4/symbols/080.png"));
    QCOMPARE(ServiceBase(QStringLiteral("maps.gsi.go.jp")), QStringLiteral("https://maps.gsi.go.jp"));
}

void TestMapExport::kmlOfEachLayer()
{
    MarkerStyle style;
    const MapServiceUrls urls;
    QList<MapTrackPoint> track = Track(3);
    track[2].name = QStringLiteral("峠");
    const MapLayers layers{BuildExifGeoJson({{Hostile, 35.0, 139.0}, {QStringLiteral("b.jpg"), 35.1, 139.1}}, style, urls),
                           BuildGpxPointGeoJson(track, style, urls),
                           BuildGpxLineGeoJson(track, QStringLiteral("R&D <walk>.gpx"), style),
                           BuildGpxNamePointGeoJson(track, QStringLiteral("t.gpx"), style, urls)};
    const MapKml kml = ConvertLayersToKml(layers, style, urls);
    QVERIFY(kml.errors.isEmpty());
    bool ok = false;

    // Photo placemarks carry no name element; coordinates are printed with ten decimals as
    // longitude, latitude, 0.
    QStringList e = KmlElements(kml.exif, &ok);
    QVERIFY(ok);
    QCOMPARE(e.count(QStringLiteral("Placemark")), 2);
    QCOMPARE(e.count(QStringLiteral("Point")), 2);
    QCOMPARE(e.count(QStringLiteral("name")), 0);
    QVERIFY(kml.exif.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\r\n<Document>\r\n")));
    QVERIFY(kml.exif.contains(QStringLiteral("<coordinates>139.0000000000,35.0000000000,0</coordinates>\r\n")));
    QVERIFY(kml.exif.contains(QStringLiteral("<href>https://maps.gsi.go.jp/portal/sys/v4/symbols/076.png</href>")));
    QVERIFY(kml.exif.endsWith(QStringLiteral("</Document>\r\n</kml>\r\n")));

    e = KmlElements(kml.gpxP, &ok);
    QVERIFY(ok);
    QCOMPARE(e.count(QStringLiteral("Placemark")), 1);
    // The track points become a single Placemark with three Points and three style references.
    QCOMPARE(e.count(QStringLiteral("styleUrl")), 3);
    QCOMPARE(e.count(QStringLiteral("Point")), 3);

    e = KmlElements(kml.gpxL, &ok);
    QVERIFY(ok);
    QCOMPARE(e.count(QStringLiteral("Placemark")), 1);
    // The line's name is escaped for XML, and the default colour 0xFF0000 (blue in Windows order)
    // becomes ffff0000, with width 5.
    QVERIFY(kml.gpxL.contains(QStringLiteral("<name>R&amp;D &lt;walk&gt;.gpx</name>")));
    QVERIFY(kml.gpxL.contains(QStringLiteral("<coordinates>\r\n139.7671200000,35.6812360000,0\r\n139.7681200000,35.6822360000,0\r\n")));
    QVERIFY(kml.gpxL.contains(QStringLiteral("<color>ffff0000</color>")));
    QVERIFY(kml.gpxL.contains(QStringLiteral("<width>5</width>")));

    e = KmlElements(kml.gpxNP, &ok);
    QVERIFY(ok);
    // Only track[2] is named, so the named-point layer has one Placemark.
    QCOMPARE(e.count(QStringLiteral("Placemark")), 1);
}

void TestMapExport::kmlScaleAndColour_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("scale");
    // The four rows agree with size divided by 17, rounded to one decimal: 15/17 = 0.88 gives 0.9
    // and 60/17 = 3.53 gives 3.5.
    QTest::newRow("15") << 15 << "0.9";
    QTest::newRow("60") << 60 << "3.5";
    QTest::newRow("2") << 2 << "0.1";
    QTest::newRow("17") << 17 << "1.0";
}

void TestMapExport::kmlScaleAndColour()
{
    QFETCH(int, size);
    QFETCH(QString, scale);
    QCOMPARE(KmlScaleText(size), scale);
    // KML colours are aabbggrr: "ff" alpha is put in front of the Windows BGR digits, so 0xFF0000
    // gives ffff0000 and 0x0080FF gives ff0080ff.
    QCOMPARE(KmlColor(0xFF0000), QStringLiteral("ffff0000")); // blue
    QCOMPARE(KmlColor(0x0080FF), QStringLiteral("ff0080ff")); // orange: red FF, green 80
}

// Each row is malformed in a different way, and each must give an empty KML text with an error.
void TestMapExport::kmlOfBadText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not JSON") << "{\"type\": \"Feature\", ";
    QTest::newRow("array") << "[1, 2]";
    QTest::newRow("no geometry") << "{\"type\": \"Feature\", \"properties\": {}}";
    QTest::newRow("no coordinates") << "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\"}}";
    QTest::newRow("text coordinate") << "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": [\"a\", 1]}}";
    QTest::newRow("short line position") << "{\"type\": \"Feature\", \"geometry\": {\"type\": \"LineString\", \"coordinates\": [[1, 2], [3]]}}";
    QTest::newRow("features not array") << "{\"type\": \"FeatureCollection\", \"features\": 5}";
    QTest::newRow("feature not object") << "{\"type\": \"FeatureCollection\", \"features\": [1]}";
}

void TestMapExport::kmlOfBadText()
{
    QFETCH(QString, text);
    const KmlResult r = GeoJsonToKml(text, QStringLiteral("i.png"), QStringLiteral("0.9"), QStringLiteral("5"), QStringLiteral("ffff0000"));
    QVERIFY(r.kml.isEmpty());
    QVERIFY(!r.error.isEmpty());
    // A name holding characters that XML does not allow still gives a well-formed document.
    const KmlResult controls = GeoJsonToKml(QStringLiteral("{\"type\":\"Feature\",\"properties\":{\"name\":\"a\\u0005\\u0000b\\uFFFF&\"},"
                                                          "\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}}"),
                                           {}, {}, {}, {});
    bool wellFormed = false;
    KmlElements(controls.kml, &wellFormed);
    QVERIFY(wellFormed);
    QVERIFY(controls.kml.contains(QStringLiteral("<name>ab&amp;</name>")));
    // An unknown type converts to an empty document.
    const KmlResult other = GeoJsonToKml(QStringLiteral("{\"type\": \"Topology\"}"), {}, {}, {}, {});
    QVERIFY(other.error.isEmpty());
    // An unknown type is not an error: the result is a document with its styles and nothing else.
    QVERIFY(other.kml.endsWith(QStringLiteral("</Style>\r\n</Document>\r\n</kml>\r\n")));
}

// The flags are four digits in the order photos, track points, track line, named points; each flag
// set to 1 adds its layer to the initial list and to the overlays.
void TestMapExport::pageLayers_data()
{
    QTest::addColumn<bool>("photos");
    QTest::addColumn<bool>("track");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("overlays");
    QTest::newRow("photos only") << true << false << "1000" << "std, exifLayer" << "'撮影ポイント':exifLayer";
    QTest::newRow("track only") << false << true << "0111" << "std, gpx_pLayer, gpx_lLayer, gpx_npLayer"
                                << "'Gpxポイント':gpx_pLayer, 'Gpxライン':gpx_lLayer, 'GpxNameポイント':gpx_npLayer";
    QTest::newRow("both") << true << true << "1111" << "std, exifLayer, gpx_pLayer, gpx_lLayer, gpx_npLayer"
                          << "'撮影ポイント':exifLayer, 'Gpxポイント':gpx_pLayer, 'Gpxライン':gpx_lLayer, 'GpxNameポイント':gpx_npLayer";
    QTest::newRow("nothing") << false << false << "0000" << "std" << "";
}

void TestMapExport::pageLayers()
{
    QFETCH(bool, photos);
    QFETCH(bool, track);
    QFETCH(QString, flags);
    QFETCH(QString, initial);
    QFETCH(QString, overlays);
    QString error;
    // The templates come from the Html folder under the program folder named by
    // KARTOLIN_PROGRAM_DIR.
    const auto templates = MapTemplates::load(QDir(qEnvironmentVariable("KARTOLIN_PROGRAM_DIR")).filePath(QStringLiteral("Html")), &error);
    QVERIFY2(templates, qPrintable(error));
    MapData data;
    if (photos) {
        data.photoRows = 1;
        data.photosWithOwnGps = 1;
        data.photos = {{QStringLiteral("p.jpg"), 35.0, 139.0}};
        data.selectedPhoto = std::pair{35.0, 139.0};
    }
    if (track) {
        data.track = Track(3);
        data.track[1].name = QStringLiteral("n");
    }
    if (!photos && !track) {
        // Photos without any position and a track of one point: no layer at all, and no error.
        data.photoRows = 2;
        data.track = Track(1);
    }
    const MapBuild build = BuildMap(data, MarkerStyle{}, MapServiceUrls{}, *templates, QStringLiteral("file:///prog/Html/leaflet"));
    QCOMPARE(build.stop, MapBuildStop::None);
    QCOMPARE(build.page.flags, flags);
    QCOMPARE(build.page.initialLayers, initial);
    QCOMPARE(build.page.overlays, overlays);
    if (flags == QLatin1String("0000")) {
        QVERIFY(build.page.blank());
        QVERIFY(build.page.text.isEmpty());
        QVERIFY(build.layers.gpxP.isEmpty() && build.layers.gpxL.isEmpty() && build.layers.exif.isEmpty());
        return;
    }
    const QString &page = build.page.text;
    // No "*--" placeholder may be left, and every newline must follow a CR.
    QVERIFY(!page.contains(QStringLiteral("*--")));
    QVERIFY(!page.contains(QRegularExpression(QStringLiteral("[^\\r]\\n"))));
    QVERIFY(page.contains(QStringLiteral("<title>Gpxによる写真の撮影位置設定</title>")));
    QVERIFY(page.contains(QStringLiteral("href=\"file:///prog/Html/leaflet/leaflet.css\"")));
    QVERIFY(page.contains(QStringLiteral("var kartolinInitialLayers = [") + initial + QStringLiteral("];")));
    QCOMPARE(page.contains(QStringLiteral("id=\"exifdata\">\r\n{\r\n")), photos);
    QCOMPARE(page.contains(QStringLiteral("id=\"gpx_ldata\">\r\n{\r\n")), track);
    QCOMPARE(page.contains(QStringLiteral("var exifLayer = L.geoJSON")), photos);
    // Without photos the centre is the middle of the track's box: latitude (35.681236 + 35.683236)
    // / 2 = 35.682236, longitude (139.76712 + 139.76912) / 2 = 139.76812.
    const QString centre = photos ? QStringLiteral("35,139") : QStringLiteral("35.682236,139.76812");
    QVERIFY2(page.contains(QStringLiteral("center: [") + centre + QStringLiteral("]")), qPrintable(centre));
}

void TestMapExport::pageEscapesData()
{
    MapTemplates t;
    // The template's placeholders are written *--Name--*; the page has one script element of its
    // own.
    t.page = QStringLiteral("<title>*--タイトル--*</title><link href=\"*--LeafletFolder--*/x\">\n<script>*--ExifPGeoJson--*\n"
                            "var t='*--GsiTileUrl--*';</script>");
    t.exifLayer = QStringLiteral("x");
    MapServiceUrls urls;
    urls.tileBase = QStringLiteral("https://h/'</script>");
    // A layer text the user edited with markup outside any string still cannot end the script element.
    const MapPage page = BuildMapPage(t, {QStringLiteral("{\"a\": \"</script>\"} </script><script>alert(1)</script>"), {}, {}, {}},
                                      MapCentre{}, urls, QStringLiteral("file:///a\"b"));
    // The layer text's closing tags are neutralised, so only the template's own </script> remains.
    QCOMPARE(page.text.count(QStringLiteral("</script>")), 1);
    QVERIFY(page.text.contains(QStringLiteral("href=\"file:///a&quot;b/x\"")));
    QVERIFY(page.text.contains(QStringLiteral("var t='https://h/\\u0027\\u003C/script\\u003E/xyz/std/{z}/{x}/{y}.png';")));
}

// A saved page carries the map library: the style sheet (its images as data addresses) and the script are
// written into it, so nothing points at this computer's program folder any more.
void TestMapExport::savedPageSelfContained()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("leaflet/images")));
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(QStringLiteral("leaflet/leaflet.css"), ".leaflet-control-layers-toggle { background-image: url(images/layers.png); }");
    // The script holds "</script>", which must become "<\/script>" when inlined, or it would end
    // the script element early.
    write(QStringLiteral("leaflet/leaflet.js"), "var L = {version: '1.6.0'}; var s = '</script>';");
    write(QStringLiteral("leaflet/images/layers.png"), "PNGDATA");
    // The folder address is fully encoded, the form the page uses.
    const QString folder = QUrl::fromLocalFile(dir.filePath(QStringLiteral("leaflet"))).toString(QUrl::FullyEncoded);
    const QString page = QStringLiteral("<head>\r\n<link rel=\"stylesheet\" href=\"%1/leaflet.css\">\r\n<script src=\"%1/leaflet.js\"></script>\r\n"
                                        "</head><body><script>var map = 1;</script></body>").arg(folder);
    const QString saved = SelfContainedMapPage(page);
    QVERIFY(!saved.contains(QStringLiteral("file:")));
    // The style sheet's relative image address becomes a base64 data address of the image file's
    // bytes.
    QVERIFY(saved.contains(QStringLiteral("background-image: url(data:image/png;base64,") + QString::fromLatin1(QByteArray("PNGDATA").toBase64()) + QLatin1Char(')')));
    QVERIFY(saved.contains(QStringLiteral("var L = {version: '1.6.0'}; var s = '<\\/script>';")));
    QVERIFY(saved.endsWith(QStringLiteral("<script>var map = 1;</script></body>")));
    // A library that cannot be read leaves its reference as it is.
    const QString missing = QStringLiteral("<link rel=\"stylesheet\" href=\"file:///nowhere/leaflet.css\"><script src=\"file:///nowhere/leaflet.js\"></script>");
    QCOMPARE(SelfContainedMapPage(missing), missing);
}

void TestMapExport::buildChecks()
{
    MapTemplates t;
    t.page = QStringLiteral("page");
    MapData nothing;
    // With no rows and no track the build stops with NoData before any template is used.
    QCOMPARE(BuildMap(nothing, MarkerStyle{}, MapServiceUrls{}, t, {}).stop, MapBuildStop::NoData);
    MapData plannedOnly;
    plannedOnly.photoRows = 1;
    plannedOnly.photos = {{QStringLiteral("a.jpg"), 35, 139}};
    // Photos with a planned position only, with photosWithOwnGps not set and no track, stop with
    // NoPositions.
    QCOMPARE(BuildMap(plannedOnly, MarkerStyle{}, MapServiceUrls{}, t, {}).stop, MapBuildStop::NoPositions);
    QCOMPARE(NoMapDataMessage, QStringLiteral("写真フォルダかGpxの指定が必要です×××"));
    QCOMPARE(NoMapPositionsMessage, QStringLiteral("写真にGPS情報がなく、Gpxも指定されていません。×××"));
    // Without a selected photo the centre is the middle of the track's box, without a track the default.
    MapData track;
    track.track = {{35.0, 139.0, {}, {}}, {36.0, 140.0, {}, {}}, {35.2, 139.9, {}, {}}};
    // The box spans latitude 35.0 to 36.0 and longitude 139.0 to 140.0, so the centre is 35.5,
    // 139.5; the third point lies inside the box and changes nothing.
    QCOMPARE(PageMapCenter(track).lat, 35.5);
    QCOMPARE(PageMapCenter(track).lon, 139.5);
    // With neither a selected photo nor a track the centre is a fixed default.
    QCOMPARE(PageMapCenter(MapData{}).lat, 36.28748);
    QCOMPARE(PageMapCenter(MapData{}).lon, 137.64332);
}

void TestMapExport::dataFromDatabase()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    // Own position, planned position south of the equator, no position at all.
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("own.jpg"), QStringLiteral("2018-07-11 10:00:10")));
    QVERIFY(db->exec(QStringLiteral("UPDATE Exif SET GPSLatitude = 35.25, GPSLongitude = 139.5, GPSLatitudeS = 'x', GPSLongitudeS = 'y' WHERE FileName = 'own.jpg'")));
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("planned.jpg"), QStringLiteral("2018-07-11 10:00:30")));
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("none.jpg"), QStringLiteral("2018-07-11 12:00:00")));
    // The two track points are a minute apart; planned.jpg is taken at 10:00:30, halfway between
    // them, and none.jpg at 12:00, outside the track.
    QVERIFY(InsertTrackRow(*db, QStringLiteral("2018-07-11 10:00:00"), -33.0, -70.0, 1));
    QVERIFY(InsertTrackRow(*db, QStringLiteral("2018-07-11 10:01:00"), -34.0, -71.0, 1));
    QVERIFY(db->exec(QStringLiteral("UPDATE Gpx SET Name = 'cumbre' WHERE Lat = -34.0")));
    QVERIFY(ActionInquiry(*db).error.isEmpty());
    ExifInqModel photos;
    photos.load(*db, GpxJstIndex(*db), ElevationCache::load(*db));
    const MapData data = LoadMapData(*db, photos, 1, QStringLiteral("/t/track.gpx"));
    // All three rows count, but none.jpg has no position, so only two photos reach the map.
    QCOMPARE(data.photoRows, 3);
    QCOMPARE(data.photosWithOwnGps, 1);
    QCOMPARE(data.photos.size(), 2);
    QCOMPARE(data.photos.at(0).fileName, QStringLiteral("own.jpg"));
    QCOMPARE(data.photos.at(1).fileName, QStringLiteral("planned.jpg"));
    // The planned position is the midpoint of the two track points: -33.5, -70.5.
    QCOMPARE(data.photos.at(1).lat, -33.5);
    QCOMPARE(data.photos.at(1).lon, -70.5);
    QVERIFY(data.selectedPhoto);
    // Grid row 1 gives the selected position, which here is planned.jpg's.
    QCOMPARE(data.selectedPhoto->first, -33.5);
    QCOMPARE(data.track.size(), 2);
    QCOMPARE(data.track.at(1).name, QStringLiteral("cumbre"));
    // South of the equator the planned position still makes the photo layer.
    const MapBuild build = BuildMap(data, MarkerStyle{}, MapServiceUrls{}, *MapTemplates::load(HtmlFolder(), nullptr), QString());
    // The planned position south of the equator still turns on the photo flag, and with a named
    // track point all four flags are 1.
    QCOMPARE(build.page.flags, QStringLiteral("1111"));
}

void TestMapExport::settingsRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kartolin.ini"));
    {
        IniFile ini(path);
        const GeoJsonSettings defaults = GeoJsonSettings::load(ini);
        QCOMPARE(defaults.style.exifIconIndex, 0);
        QCOMPARE(defaults.style.exifIconSize, 15);
        QCOMPARE(defaults.style.gpxIconIndex, 2);
        QCOMPARE(defaults.style.gpxPIconSize, 5);
        QCOMPARE(defaults.style.gpxNamePIconIndex, 6);
        QCOMPARE(defaults.style.gpxNamePIconSize, 20);
        QCOMPARE(defaults.style.lineSize, 5);
        QCOMPARE(defaults.style.lineColor, 0xFF0000);
        QVERIFY(!defaults.geometry);
        GeoJsonSettings s;
        s.geometry = QRect(10, 20, 900, 700);
        s.defaultFolder = QStringLiteral("/home/u/地図");
        // The values go in the order of the fields compared below, from exifIconIndex to
        // lineColor.
        s.style = {3, 40, 5, 12, 1, 33, 9, 0x00AA11};
        s.pageTime = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        s.save(ini);
    }
    IniFile ini(path);
    const GeoJsonSettings s = GeoJsonSettings::load(ini);
    QCOMPARE(s.geometry, QRect(10, 20, 900, 700));
    QCOMPARE(s.defaultFolder, QStringLiteral("/home/u/地図"));
    QCOMPARE(s.style.exifIconIndex, 3);
    QCOMPARE(s.style.exifIconSize, 40);
    QCOMPARE(s.style.gpxIconIndex, 5);
    QCOMPARE(s.style.gpxPIconSize, 12);
    QCOMPARE(s.style.gpxNamePIconIndex, 1);
    QCOMPARE(s.style.gpxNamePIconSize, 33);
    QCOMPARE(s.style.lineSize, 9);
    QCOMPARE(s.style.lineColor, 0x00AA11);
    // The colour is stored as "$" followed by eight hex digits, and the page time as yyyy/MM/dd
    // HH:mm:ss.
    QCOMPARE(ini.readString(GeoJsonIni::Section, GeoJsonIni::LineColor), QStringLiteral("$0000AA11"));
    QCOMPARE(ini.readString(GeoJsonIni::Section, GeoJsonIni::PageTime), QStringLiteral("2026/01/02 03:04:05"));
    QCOMPARE(ParseColorCode(QStringLiteral("$00FF0000")), std::optional<int>(0xFF0000));
    // A code without the leading "$" is rejected.
    QVERIFY(!ParseColorCode(QStringLiteral("FF0000")));
}

QTEST_GUILESS_MAIN(TestMapExport)
#include "test_mapexport.moc"
