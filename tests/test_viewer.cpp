// The viewer's core: reading the map page's read-out texts, the scripts sent to the page, the question
// before writing a clicked position, the photo shown upright at panel size, and the chart's look-up from
// a clicked place back to a track point.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "tracktools/TrackLoad.h"
#include "viewer/ElevationProfile.h"
#include "viewer/MapPageReading.h"
#include "viewer/gui/PhotoDisplay.h"

#include <QImageWriter>
#include <QtTest>

using namespace geofixtures;

namespace {

// A page text as the read-out script returns it: centre, click read-out, a photo pop-up, the layer switcher.
QString pageText(const QString &clickEle, bool photoChecked, bool lineChecked)
{
    // Builds one layer-switcher checkbox. The upper-case, unquoted " CHECKED" attribute is the
    // only thing that marks a layer as on; without it the layer counts as off.
    auto box = [](bool checked) {
        return QStringLiteral("<input type=\"checkbox\" class=leaflet-control-layers-selector%1>")
            .arg(checked ? QStringLiteral(" CHECKED") : QString());
    };
    // The centre (35.681236, 139.767125) and the click position (35.6895, 139.6917) are fixed in
    // this text. %1 is the elevation figure and %2 to %4 are the three overlay boxes. The base-map
    // radio is always checked and the GPX point box is always passed unchecked, so the expected
    // layer lists only change with the photo and line boxes.
    return QStringLiteral("<div class=\"info\">センターの緯度＝ 35.681236 経度＝ 139.767125</div>"
                          "<div id=\"click\">緯度＝ 35.6895（35度41分22.20秒）<br>経度＝ 139.6917（139度41分30.12秒）"
                          "<br>標高＝ %1 m</div>"
                          "<div class=\"leaflet-popup-content\"><div style=width:301px;>filename：IMG_0002.JPG<br>point：2</div></div>"
                          "<label><input type=\"radio\" class=leaflet-control-layers-selector CHECKED><span> 地理院タイル（標準地図）</span></label>"
                          "<label>%2<span> 撮影ポイント</span></label>"
                          "<label>%3<span> Gpxポイント</span></label>"
                          "<label>%4<span> Gpxライン</span></label>")
        .arg(clickEle, box(photoChecked), box(false), box(lineChecked));
}

} // namespace

// Each private slot is one test, and each slot ending in _data supplies the rows for the slot of
// the same name without that ending.
class TestViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The columns hold the exact strings that ParseMapInfo should give. A read-out that the page
    // text lacks is expected as an empty QString.
    void mapInfo_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("centerLat");
        QTest::addColumn<QString>("clickLat");
        QTest::addColumn<QString>("clickLon");
        QTest::addColumn<QString>("clickEle");
        QTest::addColumn<QString>("layers");
        // Even with no switcher in the text at all, the layer list is expected to be "std", so
        // "std" is a fallback and not read from the page.
        QTest::newRow("empty page") << QString() << QString() << QString() << QString() << QString() << "std";
        // With both overlay boxes checked, their names follow "std" in switcher order, separated
        // by ", ". The GPX point layer never appears because pageText leaves its box unchecked.
        QTest::newRow("all read-outs") << pageText(QStringLiteral("40.5"), true, true) << "35.681236" << "35.6895"
                                       << "139.6917" << "40.5" << "std, exifLayer, gpx_lLayer";
        // The "-----" elevation read-out is kept as text, not turned into a number. Unchecking the
        // photo box removes only "exifLayer" from the list.
        QTest::newRow("no elevation, photo layer off") << pageText(QStringLiteral("-----"), false, true) << "35.681236"
                                                       << "35.6895" << "139.6917" << "-----" << "std, gpx_lLayer";
        // The first elevation caption is followed by "(値)", which is not a number, so the expected
        // value 12.25 comes from the later caption. There is no centre line here, so the centre
        // stays empty. Latitude and longitude stop at the full-width bracket, so "1（x" gives "1".
        QTest::newRow("elevation caption before the value")
            << QStringLiteral("<p>緯度＝ 1（x<br>経度＝ 2（y<br>標高＝ (値) m</p><p><br>標高＝ 12.25 m</p>") << QString()
            << "1" << "2" << "12.25" << "std";
    }
    void mapInfo()
    {
        QFETCH(QString, html);
        QFETCH(QString, centerLat);
        QFETCH(QString, clickLat);
        QFETCH(QString, clickLon);
        QFETCH(QString, clickEle);
        QFETCH(QString, layers);
        const MapInfo info = ParseMapInfo(html);
        QCOMPARE(info.centerLat, centerLat);
        // Every row that has a centre uses pageText's centre, so the longitude is derived from
        // whether a latitude is expected instead of having its own column.
        QCOMPARE(info.centerLon, centerLat.isEmpty() ? QString() : QStringLiteral("139.767125"));
        QCOMPARE(info.clickLat, clickLat);
        QCOMPARE(info.clickLon, clickLon);
        QCOMPARE(info.clickEle, clickEle);
        QCOMPARE(info.layers, layers);
    }

    void clickedFileAndScriptResult()
    {
        // The file name is the text between "filename：" and the following "<br>" in the pop-up.
        QCOMPARE(ClickedPhotoFileName(pageText(QStringLiteral("1"), true, true)), QStringLiteral("IMG_0002.JPG"));
        // With no pop-up in the text, the expected result is an empty QString rather than a
        // failure.
        QCOMPARE(ClickedPhotoFileName(QStringLiteral("<div>no pop-up</div>")), QString());
        // The pop-up's style attribute differs from pageText's, and HTML entities in the name are
        // decoded: &quot;, &lt;, &gt; and &amp; give ", <, > and &.
        QCOMPARE(ClickedPhotoFileName(QStringLiteral("<div style=min-width: 200px;>filename：a&quot;b&lt;/script&gt;&amp;.jpg<br>point：3")),
                 QStringLiteral("a\"b</script>&.jpg"));
        // A script result of "null" means the page returned nothing, which gives an empty text.
        QCOMPARE(DecodeScriptResult(QStringLiteral("null")), QString());
        // A percent-encoded result is decoded as UTF-8, so multi-byte escapes come back as the
        // Japanese characters.
        QCOMPARE(DecodeScriptResult(QStringLiteral("%3Cdiv%3E%E7%B7%AF%E5%BA%A6%3C/div%3E")), QStringLiteral("<div>緯度</div>"));
        // For a quoted result, the expected text has the outer quotes removed and the doubled
        // quote reduced to one, and the apostrophe does not survive.
        QCOMPARE(DecodeScriptResult(QStringLiteral("\"a\"\"b'c\"")), QStringLiteral("a\"bc"));
        // An unquoted, unencoded result passes through unchanged.
        QCOMPARE(DecodeScriptResult(QStringLiteral("12")), QStringLiteral("12"));
    }

    // A page reading's answer: the page's change count, then the read-out text (empty: nothing changed).
    void pageReadoutAnswer_data()
    {
        // The answer is "count|html". The count is the page's change counter, and the html part is
        // empty when nothing changed since the count sent with the script.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("html");
        // Only the first "|" separates the count. The html part keeps its own bars, as the next
        // rows also show.
        QTest::newRow("changed") << QStringLiteral("7|<div>センターの緯度＝ 35 経度＝ 139</div>") << true << 7
                                 << QStringLiteral("<div>センターの緯度＝ 35 経度＝ 139</div>");
        QTest::newRow("unchanged") << QStringLiteral("7|") << true << 7 << QString();
        // A count of -1 is still valid and is passed through as the change, with the html after
        // the first bar kept whole, "<div>a|b</div>".
        QTest::newRow("page that does not count") << QStringLiteral("-1|<div>a|b</div>") << true << -1 << QStringLiteral("<div>a|b</div>");
        // An empty answer and a count that is not an integer are both invalid. They give change -1
        // and no html, so a caller cannot confuse them with a real answer.
        QTest::newRow("no answer") << QString() << false << -1 << QString();
        QTest::newRow("not a count") << QStringLiteral("x|<div>") << false << -1 << QString();
    }

    void pageReadoutAnswer()
    {
        QFETCH(QString, answer);
        // QTEST compares each field against the column of the same name in the current row.
        const PageReadout r = ParsePageReadout(answer);
        QTEST(r.valid, "valid");
        QTEST(r.change, "change");
        QTEST(r.html, "html");
        // The script asks with the count it saw last.
        QVERIFY(PageReadoutScript(7).endsWith(QStringLiteral("})(7)")));
    }

    void scripts()
    {
        // The marker script removes the old marker and nulls it before adding a new one at [lat,
        // lon]. The lines are joined with CRLF, and the text is compared exactly, including its
        // Japanese script comments.
        QCOMPARE(SetMarkerScript(QStringLiteral("35.5"), QStringLiteral("-139.25")),
                 QStringLiteral("//マップ上からマーカーを削除するのと\r\nmap.removeLayer(marker);\r\n//マーカー自体をnullにしておく\r\n"
                                "marker = null;\r\nvar marker = L.marker([35.5, -139.25]).addTo(map);"));
        // The centre script writes "[lat ,lon]", with the blank before the comma, exactly as
        // expected here.
        QCOMPARE(SetMapCenterScript(QStringLiteral("35.5"), QStringLiteral("139")), QStringLiteral("map.setView([35.5 ,139]);"));
        // Text that is not a plain number never becomes script.
        QCOMPARE(SetMarkerScript(QStringLiteral("1]);alert(1);//"), QStringLiteral("2")), DeleteMarkerScript());
        // A centre that is not a plain number gives an empty script. A bad marker position,
        // checked just above, falls back to the delete-marker script instead.
        QCOMPARE(SetMapCenterScript(QStringLiteral("nan"), QStringLiteral("2")), QString());
    }

    // The question confirms the clicked position before it is written into a photo. It is built
    // only from the MapInfo click fields.
    void writeQuestion()
    {
        MapInfo info;
        info.clickLat = QStringLiteral("35.6895");
        info.clickLon = QStringLiteral("139.6917");
        info.clickEle = QStringLiteral("40.5");
        // With a numeric elevation, the question shows latitude, longitude and elevation as they
        // were read, and q.elevation carries the same text.
        ClickWriteQuestion q = ClickWriteQuestionFor(info);
        QCOMPARE(q.elevation, QStringLiteral("40.5"));
        QCOMPARE(q.text, QStringLiteral("この写真のGPS情報を\r\n  緯度:35.6895\r\n  経度:139.6917\r\n  標高:40.5\r\nに更新してよろしいですか"));
        // "-----" is the read-out the page shows when it has no elevation, as in the mapInfo rows.
        info.clickEle = QStringLiteral("-----");
        q = ClickWriteQuestionFor(info);
        // In that case the elevation to store becomes "0", and the text adds a warning that 0 m
        // will be registered, plus a blank line before the position.
        QCOMPARE(q.elevation, QStringLiteral("0"));
        QCOMPARE(q.text, QStringLiteral("××標高が確認できません\r\n  標高を0 m で登録します。\r\n\r\n  緯度:35.6895\r\n  経度:139.6917\r\n"
                                        "  標高:0\r\nに更新してよろしいですか"));
    }

    void photoUprightAtPanelSize()
    {
        // The temporary folder and everything written in it are removed when the test ends.
        QTemporaryDir dir;
        // 400x200, the left half red: stored landscape, EXIF orientation 6 (turn 90 degrees clockwise to view).
        QImage image(400, 200, QImage::Format_RGB32);
        // Blue background with the left 200 columns red. Each half is then recognisable after any
        // quarter turn.
        image.fill(Qt::blue);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
        const QString file = dir.filePath(QStringLiteral("turned.jpg"));
        // Quality 95 keeps the JPEG colours close enough to pure red and blue for the 200 and 60
        // thresholds below.
        QVERIFY(image.save(file, "JPEG", 95));
        // ExifTool writes the tag with -n, so Orientation takes the numeric value 6. It must exit
        // with 0 before the display path is tested.
        QCOMPARE(RunExifTool({QStringLiteral("-overwrite_original"), QStringLiteral("-n"), QStringLiteral("-Orientation=6"), file}), 0);

        // After the turn the image is 200x400. Fitting that into 100x100 while keeping the 1:2
        // shape gives 50x100.
        const std::optional<QImage> shown = LoadPhotoForDisplay(file, QSize(100, 100));
        QVERIFY(shown);
        // Sample points at y=10 and y=90 lie well inside the top and bottom halves, away from the
        // JPEG-softened border between them.
        QCOMPARE(shown->size(), QSize(50, 100)); // upright: portrait, fitted into the panel
        // Turned clockwise, the stored left half is now on top.
        QVERIFY(qRed(shown->pixel(25, 10)) > 200 && qBlue(shown->pixel(25, 10)) < 60);
        QVERIFY(qBlue(shown->pixel(25, 90)) > 200);

        // The extra angle is added on top of the EXIF turn. The upright portrait turned once more
        // becomes landscape again, fitted as 100x50.
        const std::optional<QImage> turned = LoadPhotoForDisplay(file, QSize(100, 100), 90);
        QVERIFY(turned);
        QCOMPARE(turned->size(), QSize(100, 50));
        QVERIFY(qBlue(turned->pixel(10, 25)) > 200); // a further quarter turn puts the red half on the right
        QVERIFY(qRed(turned->pixel(90, 25)) > 200);

        // A file that starts with a few header bytes and then holds plain text cannot be decoded
        // as an image.
        const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xff\xd8\xff\xe0 not a photo");
        f.close();
        // Both an undecodable file and a missing one give an empty optional, so the caller can
        // show PhotoNotOpenedMessage.
        QVERIFY(!LoadPhotoForDisplay(broken, QSize(100, 100)));
        QVERIFY(!LoadPhotoForDisplay(dir.filePath(QStringLiteral("missing.jpg")), QSize(100, 100)));
        // The message is the path followed directly by the Japanese text, with no separator.
        QCOMPARE(PhotoNotOpenedMessage(QStringLiteral("/p/a.jpg")), QStringLiteral("/p/a.jpgは画像として開けません"));
    }

    // Mode is the index given to ChartXModeFromIndex: 0 distance, 1 clock time, 2 elapsed time.
    // The expected point is given as JST text.
    void chartLookUp_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("jst");
        // Points at 10:00:00, 10:30:00, 11:00:00, 12:00:00 JST, about 1.1 km apart.
        QTest::newRow("distance left of the first point") << 0 << -500.0 << "2018-07-11 10:00:00";
        // Every row fits picking the first point whose x is at or after the click. A click before
        // the start takes the first point and a click past the end takes the last.
        QTest::newRow("distance at the first point") << 0 << 0.0 << "2018-07-11 10:00:00";
        // At 1 m the second point is chosen even though the first is far closer, 0 m against about
        // 1.1 km.
        QTest::newRow("distance just past the first point") << 0 << 1.0 << "2018-07-11 10:30:00";
        QTest::newRow("distance right of the last point") << 0 << 1.0e9 << "2018-07-11 12:00:00";
        // 5400 s lies between 3600 s (11:00) and 7200 s (12:00). The later point is expected.
        QTest::newRow("elapsed 01:30:00") << 2 << 5400.0 << "2018-07-11 12:00:00";
        QTest::newRow("elapsed 00:30:00") << 2 << 1800.0 << "2018-07-11 10:30:00";
        QTest::newRow("elapsed before the start") << 2 << -60.0 << "2018-07-11 10:00:00";
        // The x of 0.0 is replaced in chartLookUp by 10:45 in milliseconds. It lies between 10:30
        // and 11:00, and 11:00 is expected.
        QTest::newRow("clock 10:45") << 1 << 0.0 << "2018-07-11 11:00:00";
    }
    void chartLookUp()
    {
        QFETCH(int, mode);
        QFETCH(double, x);
        QFETCH(QString, jst);
        TestProgramFolder folder;
        // Each test starts its own program folder and database. The unique_ptr keeps the database
        // open until the slot ends.
        std::unique_ptr<TKartolinDB> db = folder.startDatabase();
        QTemporaryDir dir;
        const QString gpx = dir.filePath(QStringLiteral("t.gpx"));
        // The UTC times 01:00 to 03:00 are the JST times 10:00 to 12:00 used in the rows. Latitude
        // steps of 0.01 degree are about 1.1 km each.
        QVERIFY(WriteGpx(gpx, {{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.0, 139.0, 10.0},
                               {Utc(QStringLiteral("2018-07-11 01:30:00")), 35.01, 139.0, 20.0},
                               {Utc(QStringLiteral("2018-07-11 02:00:00")), 35.02, 139.0, 30.0},
                               {Utc(QStringLiteral("2018-07-11 03:00:00")), 35.03, 139.0, 25.0}}));
        // ActionGpxToDB3 takes the file from the current session, so the name must be set before
        // the call.
        KartolinSession::current().gpxFileName = gpx;
        const GpxLoadResult loaded = ActionGpxToDB3();
        // An elevation up/down error fails the test just like a load error, and both texts are
        // shown on failure.
        QVERIFY2(loaded.ok() && loaded.upDownError.isEmpty(), qPrintable(loaded.error + loaded.upDownError));

        const ElevationProfile profile = ElevationProfile::load(*db);
        QCOMPARE(profile.points.size(), 4);
        // 03:00 minus 01:00 UTC gives 7200 s for the last point.
        QCOMPARE(profile.points[3].elapsedSeconds, 7200);
        // 0.01 degree of latitude is about 1110 m, which lies inside the 1000 to 1200 m range.
        QVERIFY(profile.points[1].cumulDistance > 1000.0 && profile.points[1].cumulDistance < 1200.0);
        // In elapsed mode the axis ends at the last point's elapsed seconds.
        QCOMPARE(profile.maxX(ChartXMode::ElapsedTime), 7200.0);
        // QDateTime::fromString without a time spec reads the text as local time.
        if (mode == 1) // the clock axis counts milliseconds of local time
            x = double(QDateTime::fromString(QStringLiteral("2018-07-11 10:45:00"), QStringLiteral("yyyy-MM-dd HH:mm:ss")).toMSecsSinceEpoch());
        // The result is the chosen point's time as JST text. It is empty only when there is
        // nothing to find, as chartWithoutTrack shows.
        const std::optional<QString> found = TrackPointAtChartX(*db, profile, ChartXModeFromIndex(mode), x);
        QVERIFY(found);
        QCOMPARE(*found, jst);
    }

    // A track longer than a day: the elapsed time keeps counting past 24 hours (the table's ElapsedTime2 is a
    // time of day and starts again at 00:00:00), so the chart's line never runs back and a click finds its point.
    void chartElapsedPastADay()
    {
        TestProgramFolder folder;
        std::unique_ptr<TKartolinDB> db = folder.startDatabase();
        QTemporaryDir dir;
        const QString gpx = dir.filePath(QStringLiteral("long.gpx"));
        // From the first point, the elapsed times are 22 h, 26 h and 49 h 30 min. A time of day
        // would wrap after 24 hours, but these keep counting.
        QVERIFY(WriteGpx(gpx, {{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.0, 139.0, 10.0},
                               {Utc(QStringLiteral("2018-07-11 23:00:00")), 35.01, 139.0, 20.0},
                               {Utc(QStringLiteral("2018-07-12 03:00:00")), 35.02, 139.0, 30.0},
                               {Utc(QStringLiteral("2018-07-13 02:30:00")), 35.03, 139.0, 25.0}}));
        KartolinSession::current().gpxFileName = gpx;
        const GpxLoadResult loaded = ActionGpxToDB3();
        QVERIFY2(loaded.ok() && loaded.upDownError.isEmpty(), qPrintable(loaded.error + loaded.upDownError));

        const ElevationProfile profile = ElevationProfile::load(*db);
        QCOMPARE(profile.points.size(), 4);
        // 01:00 to 23:00 is 22 h, on to 03:00 the next day is 26 h, and on to 02:30 on the 13th is
        // 49.5 h.
        const QList<int> expected{0, 22 * 3600, 26 * 3600, 49 * 3600 + 1800};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(profile.points[i].elapsedSeconds, expected[i]);
        QCOMPARE(profile.maxX(ChartXMode::ElapsedTime), double(expected[3]));
        // 25 h lies between 22 h and 26 h. The 26 h point is expected: 03:00 UTC on the 12th,
        // shown as 12:00 JST.
        const std::optional<QString> found = TrackPointAtChartX(*db, profile, ChartXMode::ElapsedTime, 25.0 * 3600);
        QVERIFY(found);
        QCOMPARE(*found, QStringLiteral("2018-07-12 12:00:00"));
    }

    void chartWithoutTrack()
    {
        TestProgramFolder folder;
        std::unique_ptr<TKartolinDB> db = folder.startDatabase();
        // With no GPX imported, the profile has no points.
        const ElevationProfile profile = ElevationProfile::load(*db);
        QVERIFY(profile.points.isEmpty());
        // A lookup on an empty profile gives no point rather than a default one.
        QVERIFY(!TrackPointAtChartX(*db, profile, ChartXMode::Distance, 10.0));
        // Each mode has its own Japanese axis title.
        QCOMPARE(ChartXAxisTitle(ChartXMode::Distance), QStringLiteral("距離"));
        QCOMPARE(ChartXAxisTitle(ChartXMode::ClockTime), QStringLiteral("時刻"));
        QCOMPARE(ChartXAxisTitle(ChartXMode::ElapsedTime), QStringLiteral("経過時間"));
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application object, so no display is needed even
// for the image work.
QTEST_GUILESS_MAIN(TestViewer)
#include "test_viewer.moc"
