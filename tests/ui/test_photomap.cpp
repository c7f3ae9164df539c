// The photo and map viewer in the program: it follows the photo grid, the map page is driven and read
// back (a click on a photo point selects that photo in the main window; a map click is written into the
// photo after the question), an undecodable photo gives a message, the chart's click selects a track
// point, and the window's settings come back at the next start.

#include "test_mainwindow_support.h"

#include "../GeoFixtures.h"

#include "base/Paths.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "mapexport/MapExport.h"
#include "viewer/ui/ElevationChart.h"
#include "viewer/ui/PhotoMapForm.h"

#include <QApplication>
#include <QScreen>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QTime>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>

using namespace geofixtures;

namespace {

// A map page that keeps the viewer's page contract: the globals map and marker, the centre and click
// read-outs, photo pop-ups and the layer switcher with the overlay names.
QString contractPage()
{
    const QString leaflet = QUrl::fromLocalFile(HtmlFolder() + QStringLiteral("/leaflet/")).toString();
    return QStringLiteral(R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="%1leaflet.css"><script src="%1leaflet.js"></script></head>
<body><div id="center"></div><div id="map" style="width:600px;height:400px"></div><div id="click"></div>
<script>
var map = L.map('map').setView([35.001, 139.001], 14);
var marker = L.marker([35.0, 139.0]).addTo(map);
var std = L.layerGroup().addTo(map);
var exifLayer = L.layerGroup().addTo(map);
var gpx_pLayer = L.layerGroup().addTo(map);
var gpx_lLayer = L.layerGroup();
var photo1 = L.marker([35.01, 139.01]).bindPopup('<div style="width:300px;">filename：IMG_0001.jpg<br>point：1</div>').addTo(exifLayer);
L.control.layers({'地理院タイル（標準地図）': std}, {'撮影ポイント': exifLayer, 'Gpxポイント': gpx_pLayer, 'Gpxライン': gpx_lLayer}).addTo(map);
function showCentre() { var c = map.getCenter(); document.getElementById('center').innerHTML = '<div>センターの緯度＝ ' + c.lat + ' 経度＝ ' + c.lng + '</div>'; }
map.on('moveend', showCentre); showCentre();
map.on('click', function (e) {
  document.getElementById('click').innerHTML = '<div>緯度＝ ' + e.latlng.lat + '（度分秒）<br>経度＝ ' + e.latlng.lng + '（度分秒）<br>標高＝ ' + (window.clickEle || '-----') + ' m</div>';
});
</script></body></html>)HTML").arg(leaflet);
}

// Every web service of the settings points at a closed port on this machine: tests never reach the internet.
void closeServices()
{
    IniFile ini;
    for (const char *key : {"GsiElevationHost", "GsiTileHost", "GsiSymbolHost", "GsiReverseGeocoderHost", "GsiMapHost",
                            "NaroHost", "YahooHost"})
        ini.writeString(QStringLiteral("Network"), QString::fromLatin1(key), QStringLiteral("http://127.0.0.1:9"));
}

bool waitFor(const std::function<bool()> &condition, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Runs a script in the viewer's page and waits for its answer (test code only: the program never waits
// on the page). The answer's state is shared with the callback, so a late answer writes into live memory.
QString pageAnswer(TPhotoMapForm *viewer, const QString &script)
{
    auto state = std::make_shared<std::pair<bool, QString>>(false, QString());
    viewer->webView()->page()->runJavaScript(script, [state](const QVariant &v) {
        state->first = true;
        state->second = v.isValid() && !v.isNull() ? v.toString() : QString();
    });
    if (!waitFor([&] { return state->first; }))
        return QStringLiteral("(no answer)");
    return state->second;
}

// The marker's position in the page, "lat,lon" with 5 decimals ("" without a marker on the map).
QString markerPosition(TPhotoMapForm *viewer)
{
    return pageAnswer(viewer, QStringLiteral("(marker && map.hasLayer(marker)) ? marker.getLatLng().lat.toFixed(5) + ',' + "
                                             "marker.getLatLng().lng.toFixed(5) : ''"));
}

constexpr int PageTimeout = 60000; // the page answers slowly while both processors are busy

QString exifTag(const QString &file, const char *tag)
{
    QByteArray out;
    RunExifTool({QStringLiteral("-s3"), QStringLiteral("-n"), QStringLiteral("-") + QLatin1String(tag), file}, &out);
    return QString::fromUtf8(out).trimmed();
}

} // namespace

class TestPhotoMap : public QObject
{
    Q_OBJECT

private:
    // A folder with two photos (the first with its own position) and a track that the automatic pick loads.
    QString makeFolder()
    {
        const QString photos = m_work->filePath(QStringLiteral("写真 フォルダ"));
        if (!MakePhotos(photos, {{QStringLiteral("IMG_0001.jpg"), QStringLiteral("2018:07:11 10:01:00"), 35.01, 139.01, 50.0, {}},
                                 {QStringLiteral("IMG_0002.jpg"), QStringLiteral("2018:07:11 10:02:00"), {}, {}, {}, {}}}))
            return {};
        // Real photo content for the first one, so the viewer has pixels to show.
        QList<geofixtures::TrackPoint> points;
        for (int i = 0; i < 5; ++i)
            points.append({Utc(QStringLiteral("2018-07-11 01:0%1:00").arg(i)), 35.0 + i * 0.001, 139.0 + i * 0.001, 100.0 + i});
        if (!WriteGpx(photos + QStringLiteral("/track.gpx"), points))
            return {};
        return photos;
    }

    // Seven photos, each with its own position (P0.jpg at 35.1, 139.1, then 0.01 degrees apart).
    QString makeSevenPhotos()
    {
        const QString photos = m_work->filePath(QStringLiteral("seven"));
        QList<Photo> list;
        for (int i = 0; i < 7; ++i)
            list.append({QStringLiteral("P%1.jpg").arg(i), QStringLiteral("2018:07:11 10:0%1:00").arg(i), 35.1 + i * 0.01,
                         139.1 + i * 0.01, 10.0 + i, {}});
        return MakePhotos(photos, list) ? photos : QString();
    }
    static QString sevenPosition(int i)
    {
        return QStringLiteral("%1,%2").arg(35.1 + i * 0.01, 0, 'f', 5).arg(139.1 + i * 0.01, 0, 'f', 5);
    }

    std::unique_ptr<QTemporaryDir> m_work;

private Q_SLOTS:
    void init() { m_work = std::make_unique<QTemporaryDir>(); }

    void followsTheMainWindowBothWays()
    {
        TestProgramFolder folder;
        closeServices();
        const QString photos = makeFolder();
        QVERIFY(!photos.isEmpty());
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        KartolinRun run(folder);
        run.window->OpenPhotoFolder(photos, true);
        QCOMPARE(run.rows("Exif"), 2);
        QCOMPARE(run.rows("Gpx"), 5);

        TPhotoMapForm *viewer = run.window->ensurePhotoMapForm();
        {
            QFile page(RunWorkFile(MapPageWorkFile));
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write(contractPage().toUtf8());
        }
        QTableView *photoGrid = run.child<QTableView>("ExifDBGrid");
        photoGrid->setCurrentIndex(photoGrid->model()->index(0, 1));
        run.action("ActionShowImage")->trigger();
        QVERIFY(viewer->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(viewer->pageLoaded(), PageTimeout);
        QCOMPARE(viewer->statusText(1), QStringLiteral(" Navigate成功"));

        // The first photo: its picture, its ExifTool text, its position and altitude in the status bar.
        viewer->ActionExifDBGridCellClick();
        QVERIFY(viewer->statusText(0).startsWith(photos + QStringLiteral("/IMG_0001.jpg:  ( [ 35.01, 139.01 ]) 標高: 50m")));
        // The place-name service cannot be reached: the status bar says so instead of showing nothing.
        QVERIFY2(viewer->statusText(0).endsWith(QStringLiteral("     (地名を取得できませんでした)")), qPrintable(viewer->statusText(0)));
        QVERIFY(!viewer->shownImage().isNull());
        QVERIFY(viewer->exifText().contains(QStringLiteral("IMG_0001.jpg")));
        QVERIFY(viewer->exifText().contains(QStringLiteral("GPS Latitude")));

        // The photo grid moves: the viewer follows.
        photoGrid->setCurrentIndex(photoGrid->model()->index(1, 1));
        QVERIFY(viewer->statusText(0).startsWith(photos + QStringLiteral("/IMG_0002.jpg:  ( [ ,  ]) 標高: m")));

        // A click on the first photo's point selects that photo in the main window; the page's pop-up stays.
        pageAnswer(viewer, QStringLiteral("photo1.openPopup(); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(photoGrid->currentIndex().row(), 0, PageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->statusText(0).contains(QStringLiteral("IMG_0001.jpg")), PageTimeout);
        QCOMPARE(viewer->valueOf(QStringLiteral("画像ファイル名")), QStringLiteral("IMG_0001.jpg"));
        QCOMPARE(viewer->valueOf(QStringLiteral("レイヤ")), QStringLiteral("std, exifLayer, gpx_pLayer"));
        QVERIFY(!viewer->valueOf(QStringLiteral("センターの緯度")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(markerPosition(viewer), QStringLiteral("35.01000,139.01000"), PageTimeout);
        QCOMPARE(pageAnswer(viewer, QStringLiteral("String(photo1.isPopupOpen())")), QStringLiteral("true"));

        // "写真の位置を地図の中心にセット": the map centres on the photo's position.
        pageAnswer(viewer, QStringLiteral("map.setView([35.2, 139.2]); 1"));
        viewer->findChild<QAction *>(QStringLiteral("ActionPhotoLatLonToMapCenter"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(pageAnswer(viewer, QStringLiteral("map.getCenter().lat.toFixed(4) + ',' + map.getCenter().lng.toFixed(4)")),
                                  QStringLiteral("35.0100,139.0100"), PageTimeout);


        // The map is clicked where the page knows the ground elevation; the position goes into the photo,
        // overwriting it: "バックアップを残す" is off.
        QVERIFY(!KartolinSession::current().merge.keepBackup);
        pageAnswer(viewer, QStringLiteral("window.clickEle = '12.5'; map.closePopup(); "
                                          "map.fire('click', {latlng: L.latLng(35.25, 139.75)}); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(viewer->valueOf(QStringLiteral("クリック位置緯度")), QStringLiteral("35.25"), PageTimeout);
        QCOMPARE(viewer->valueOf(QStringLiteral("クリック位置経度")), QStringLiteral("139.75"));
        QCOMPARE(viewer->valueOf(QStringLiteral("クリック位置標高")), QStringLiteral("12.5"));
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->valueOf(QStringLiteral("ズーム")).isEmpty(), PageTimeout);
        prompt.clear();
        prompt.answer(PromptButton::Yes);
        viewer->findChild<QAction *>(QStringLiteral("ActionWirteCrickPosition"))->trigger();
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("この写真のGPS情報を\r\n  緯度:35.25\r\n  経度:139.75\r\n  標高:12.5\r\nに更新してよろしいですか")});
        const QString first = photos + QStringLiteral("/IMG_0001.jpg");
        QCOMPARE(exifTag(first, "GPSLatitude").toDouble(), 35.25);
        QCOMPARE(exifTag(first, "GPSLongitude").toDouble(), 139.75);
        QCOMPARE(exifTag(first, "GPSAltitude").toDouble(), 12.5);
        QVERIFY(!QFileInfo::exists(first + QStringLiteral("_original")));
        // With "バックアップを残す" on, ExifTool's copy of the unchanged file is kept.
        KartolinSession::current().merge.keepBackup = true;
        prompt.clear();
        prompt.answer(PromptButton::Yes);
        viewer->findChild<QAction *>(QStringLiteral("ActionWirteCrickPosition"))->trigger();
        QVERIFY(QFileInfo::exists(first + QStringLiteral("_original")));
        KartolinSession::current().merge.keepBackup = false;

        // A hostile value in the page never turns into script: the marker is only removed.
        viewer->SetMarkerToMap(QStringLiteral("1]); window.hacked = 1; //"), QStringLiteral("2"));
        QTRY_COMPARE_WITH_TIMEOUT(markerPosition(viewer), QString(), PageTimeout);
        QCOMPARE(pageAnswer(viewer, QStringLiteral("String(window.hacked === undefined)")), QStringLiteral("true"));

        // A photo that cannot be decoded: the message, an empty picture, the text still brought up to date.
        QFile broken(photos + QStringLiteral("/IMG_0002.jpg"));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("\xff\xd8\xff\xe0 broken");
        broken.close();
        prompt.clear();
        photoGrid->setCurrentIndex(photoGrid->model()->index(1, 2));
        QCOMPARE(prompt.texts(), QStringList{photos + QStringLiteral("/IMG_0002.jpgは画像として開けません")});
        QVERIFY(viewer->shownImage().isNull());
        QVERIFY(viewer->exifText().contains(QStringLiteral("IMG_0002.jpg")));

        // The chart: right of the last point selects the last track point; the cursor line follows.
        ElevationChart *chart = viewer->chartView();
        QCOMPARE(chart->profile().points.size(), 5);
        QCOMPARE(chart->bottomAxisTitle(), QStringLiteral("距離"));
        chart->resize(600, 200);
        QApplication::processEvents();
        QTableView *trackGrid = run.child<QTableView>("GpxDBGrid");
        Q_EMIT chart->backgroundClicked(1.0e9);
        QCOMPARE(trackGrid->currentIndex().row(), 4);
        QCOMPARE(chart->cursorJst(), QStringLiteral("2018-07-11 10:04:00"));
        viewer->findChild<QAction *>(QStringLiteral("ActionElapsedTime"))->trigger();
        QCOMPARE(chart->bottomAxisTitle(), QStringLiteral("経過時間"));
        QCOMPARE(chart->cursorJst(), QStringLiteral("2018-07-11 10:04:00")); // the same point after the switch
        Q_EMIT chart->backgroundClicked(90.0); // 00:01:30 after the start
        QCOMPARE(trackGrid->currentIndex().row(), 2);

        viewer->close();
        QVERIFY(!viewer->isVisible());
        QCOMPARE(run.window->photoMapForm(), viewer); // kept, only hidden
        run.close();
        run.window.reset(); // the viewer goes with the main window and writes its settings
        QVERIFY(SettingsFileText().contains(QStringLiteral("DBChartActiveIndex=2")));
    }

    // The page the map export builds keeps the contract the viewer reads: a click on a photo point selects
    // that photo, and a map click (with the elevation service out of reach) asks for 0 m.
    void withTheMapExportPage()
    {
        TestProgramFolder folder;
        closeServices(); // the page asks the elevation service: a closed port, never the internet
        const QString photos = makeFolder();
        QVERIFY(!photos.isEmpty());
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        KartolinRun run(folder);
        run.window->OpenPhotoFolder(photos, true);
        QTableView *photoGrid = run.child<QTableView>("ExifDBGrid");
        photoGrid->setCurrentIndex(photoGrid->model()->index(1, 1));
        run.action("ActionShowImage")->trigger();
        TPhotoMapForm *viewer = run.window->photoMapForm();
        QVERIFY(viewer && viewer->isVisible());
        QVERIFY(QFileInfo::exists(RunWorkFile(MapPageWorkFile)));
        QTRY_VERIFY_WITH_TIMEOUT(viewer->pageLoaded(), PageTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(pageAnswer(viewer, QStringLiteral("String(window.kartolinMapReady === true)")), QStringLiteral("true"), PageTimeout);

        pageAnswer(viewer, QStringLiteral("exifLayer.eachLayer(function (l) { if (l.openPopup) l.openPopup(); }); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(photoGrid->currentIndex().row(), 0, PageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->statusText(0).contains(QStringLiteral("IMG_0001.jpg")), PageTimeout);
        QCOMPARE(viewer->valueOf(QStringLiteral("画像ファイル名")), QStringLiteral("IMG_0001.jpg"));
        QVERIFY(viewer->valueOf(QStringLiteral("レイヤ")).startsWith(QStringLiteral("std, exifLayer")));

        // The elevation service is out of reach: the read-out settles on "-----" once the request failed.
        pageAnswer(viewer, QStringLiteral("map.closePopup(); map.fire('click', {latlng: L.latLng(35.5, 139.25)}); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(viewer->valueOf(QStringLiteral("クリック位置標高")), QStringLiteral("-----"), PageTimeout);
        QVERIFY(!viewer->valueOf(QStringLiteral("クリック位置緯度")).isEmpty());
        const QString lat = viewer->valueOf(QStringLiteral("クリック位置緯度"));
        const QString lon = viewer->valueOf(QStringLiteral("クリック位置経度"));
        QCOMPARE(lat.toDouble(), 35.5);
        QCOMPARE(lon.toDouble(), 139.25);
        prompt.clear();
        prompt.answer(PromptButton::Abort);
        viewer->findChild<QAction *>(QStringLiteral("ActionWirteCrickPosition"))->trigger();
        QCOMPARE(prompt.texts().value(0), QStringLiteral("××標高が確認できません\r\n  標高を0 m で登録します。\r\n\r\n  緯度:") + lat
                                              + QStringLiteral("\r\n  経度:") + lon
                                              + QStringLiteral("\r\n  標高:0\r\nに更新してよろしいですか"));
        QCOMPARE(exifTag(photos + QStringLiteral("/IMG_0001.jpg"), "GPSLatitude").toDouble(), 35.01); // Abort wrote nothing
    }

    // The marker follows the photo through many moves (the viewer's own next/previous commands move the
    // photo grid), and an answer of the page that comes after the window has shut down touches nothing.
    void markerFollowsManyMoves()
    {
        TestProgramFolder folder;
        closeServices();
        const QString photos = makeSevenPhotos();
        QVERIFY(!photos.isEmpty());
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        KartolinRun run(folder);
        run.window->OpenPhotoFolder(photos, true);
        QTableView *photoGrid = run.child<QTableView>("ExifDBGrid");
        photoGrid->setCurrentIndex(photoGrid->model()->index(0, 1));
        run.action("ActionShowImage")->trigger();
        TPhotoMapForm *viewer = run.window->photoMapForm();
        QVERIFY(viewer && viewer->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(viewer->pageLoaded(), PageTimeout);

        QAction *next = viewer->findChild<QAction *>(QStringLiteral("ActionNextPhoto"));
        QAction *prior = viewer->findChild<QAction *>(QStringLiteral("ActionPriorPhoto"));
        QVERIFY(next && prior);
        auto expected = &TestPhotoMap::sevenPosition;
        QTRY_COMPARE_WITH_TIMEOUT(markerPosition(viewer), expected(0), PageTimeout);
        int row = 0;
        for (int round = 0; round < 3; ++round) {
            for (QAction *step : {next, next, next, next, next, next, prior, prior, prior, prior, prior, prior}) {
                step->trigger();
                row += step == next ? 1 : -1;
                QCOMPARE(photoGrid->currentIndex().row(), row);
                QVERIFY(viewer->statusText(0).contains(QStringLiteral("/P%1.jpg").arg(row)));
                QTRY_COMPARE_WITH_TIMEOUT(markerPosition(viewer), expected(row), PageTimeout);
            }
        }
        // At either end the photo stays.
        prior->trigger();
        QCOMPARE(photoGrid->currentIndex().row(), 0);

        // A page answer on its way when the window shuts down is dropped; the page goes before its view.
        bool answered = false;
        viewer->runScript(QStringLiteral("var t = Date.now(); while (Date.now() - t < 1500) {} 'late'"),
                          [&answered](const QString &) { answered = true; });
        viewer->shutDown();
        QVERIFY(!viewer->webView());
        QVERIFY(!answered);
        run.close();
        run.window.reset();
        QVERIFY(!answered);
    }

    // The marker keeps following after the viewer was closed (its page emptied) and shown again, and in
    // the next start of the program, where the previous run's data and the viewer's settings come back
    // first: the reloaded page counts its changes from 0 again, and a pop-up opened there still selects
    // its photo.
    void markerFollowsAfterReopenAndRestart()
    {
        TestProgramFolder folder;
        closeServices();
        const QString photos = makeSevenPhotos();
        QVERIFY(!photos.isEmpty());
        for (int start = 0; start < 2; ++start) {
            ScriptedPrompt prompt;
            ScopedPrompt scoped(&prompt);
            KartolinRun run(folder);
            run.window->OpenPhotoFolder(photos, true);
            QTableView *photoGrid = run.child<QTableView>("ExifDBGrid");
            QCOMPARE(photoGrid->model()->rowCount(), 7); // each photo once, also after the reopen of the last run's data
            photoGrid->setCurrentIndex(photoGrid->model()->index(0, 1));
            run.action("ActionShowImage")->trigger();
            TPhotoMapForm *viewer = run.window->photoMapForm();
            QVERIFY(viewer && viewer->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(viewer->pageLoaded(), PageTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(markerPosition(viewer), sevenPosition(0), PageTimeout);
            QAction *next = viewer->findChild<QAction *>(QStringLiteral("ActionNextPhoto"));
            QAction *prior = viewer->findChild<QAction *>(QStringLiteral("ActionPriorPhoto"));
            QVERIFY(next && prior);
            int row = 0;
            // One move of the photo grid; false once a check failed.
            auto step = [&](QAction *action) {
                action->trigger();
                row += action == next ? 1 : -1;
                [&] {
                    QCOMPARE(photoGrid->currentIndex().row(), row);
                    QTRY_COMPARE_WITH_TIMEOUT(markerPosition(viewer), sevenPosition(row), PageTimeout);
                }();
                return !QTest::currentTestFailed();
            };
            for (QAction *action : {next, next, next})
                QVERIFY(step(action));
            // The page is read several times, so that its change count stands well above 0.
            const int readings = viewer->pageReadings();
            QTRY_VERIFY_WITH_TIMEOUT(viewer->pageReadings() >= readings + 3, PageTimeout);

            viewer->close();
            QVERIFY(!viewer->pageLoaded());
            run.action("ActionShowImage")->trigger();
            QVERIFY(viewer->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(viewer->pageLoaded(), PageTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(markerPosition(viewer), sevenPosition(row), PageTimeout);
            for (QAction *action : {prior, prior, next, next, next})
                QVERIFY(step(action));
            // A pop-up opened on the reloaded page selects its photo, and the marker goes there.
            pageAnswer(viewer, QStringLiteral("exifLayer.eachLayer(function (l) { if (l.feature && l.feature.properties.filename === 'P1.jpg') "
                                              "l.openPopup(); }); 1"));
            QTRY_COMPARE_WITH_TIMEOUT(photoGrid->currentIndex().row(), 1, PageTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(markerPosition(viewer), sevenPosition(1), PageTimeout);
            row = 1;
            QVERIFY(step(next));
            run.close();
            run.window.reset();
        }
    }

    // A reading asked of a page that is then replaced is stale: its answer, arriving while the next page
    // loads or after, changes nothing. The old page here is busy when the reading is asked, so its answer
    // comes only after the next page has begun to load.
    void readingAskedBeforeAReloadIsStale()
    {
        TestProgramFolder folder;
        closeServices();
        const QString photos = makeFolder();
        QVERIFY(!photos.isEmpty());
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        KartolinRun run(folder);
        run.window->OpenPhotoFolder(photos, true);
        TPhotoMapForm *viewer = run.window->ensurePhotoMapForm();
        {
            QFile page(RunWorkFile(MapPageWorkFile));
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write(contractPage().toUtf8());
        }
        QTableView *photoGrid = run.child<QTableView>("ExifDBGrid");
        photoGrid->setCurrentIndex(photoGrid->model()->index(0, 1));
        run.action("ActionShowImage")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(viewer->pageLoaded(), PageTimeout);
        QWebEnginePage *page = viewer->webView()->page();
        const QUrl mapPage = page->url();
        QVERIFY(mapPage.isLocalFile());
        // The readings are asked by the test alone from here on.
        QTimer *timer = viewer->findChild<QTimer *>(QStringLiteral("Timer1"));
        QVERIFY(timer);
        timer->stop();

        // The old page shows the pop-up of the second photo.
        const QString old = m_work->filePath(QStringLiteral("old.html"));
        {
            QFile f(old);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("<!DOCTYPE html><html><body><div><div style=\"width:300px;\">filename：IMG_0002.jpg<br>point：2</div></div>"
                                   "<script>var kartolinChange = 9;</script></body></html>")
                        .toUtf8());
        }
        QSignalSpy loads(viewer, &TPhotoMapForm::pageLoadFinished);
        page->load(QUrl::fromLocalFile(old));
        QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), PageTimeout);
        // Every reading of the old page has been answered: a script queued behind them has.
        const auto settled = std::make_shared<bool>(false);
        page->runJavaScript(QStringLiteral("1"), [settled](const QVariant &) { *settled = true; });
        QTRY_VERIFY_WITH_TIMEOUT(*settled, PageTimeout);
        QCOMPARE(photoGrid->currentIndex().row(), 0);

        // Kept busy, the old page answers the reading only after the map page has begun to load.
        page->runJavaScript(QStringLiteral("var t = Date.now(); while (Date.now() - t < 3000) {} 1"));
        viewer->ActionWebBrowserClick();
        const auto behind = std::make_shared<bool>(false); // answered after the reading
        page->runJavaScript(QStringLiteral("1"), [behind](const QVariant &) { *behind = true; });
        loads.clear();
        page->load(mapPage);
        QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), PageTimeout);
        QVERIFY(loads.first().first().toBool());
        QTRY_VERIFY_WITH_TIMEOUT(*behind, PageTimeout);
        QApplication::processEvents();
        // The old page's pop-up selected nothing.
        QCOMPARE(photoGrid->currentIndex().row(), 0);
        // The map page is read as usual.
        const int readings = viewer->pageReadings();
        viewer->ActionWebBrowserClick();
        QTRY_VERIFY_WITH_TIMEOUT(viewer->pageReadings() > readings, PageTimeout);
        QCOMPARE(photoGrid->currentIndex().row(), 0);
    }

    // The viewer comes back where it was with the same panel sizes, start after start.
    void placementAndPanelsComeBack()
    {
        TestProgramFolder folder;
        closeServices();
        const QString photos = makeFolder();
        QVERIFY(!photos.isEmpty());
        {
            IniFile ini;
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            ini.writeInteger(QStringLiteral("PhotoMapForm"), QStringLiteral("Left"), area.left() + 40);
            ini.writeInteger(QStringLiteral("PhotoMapForm"), QStringLiteral("Top"), area.top() + 80);
            ini.writeInteger(QStringLiteral("PhotoMapForm"), QStringLiteral("Width"), 1000);
            ini.writeInteger(QStringLiteral("PhotoMapForm"), QStringLiteral("Height"), 700);
            ini.writeInteger(QStringLiteral("PhotoMapForm"), QStringLiteral("PhotoPanel.Width"), 380);
            ini.writeInteger(QStringLiteral("PhotoMapForm"), QStringLiteral("ExifMemoPanel.Height"), 407);
            ini.writeInteger(QStringLiteral("PhotoMapForm"), QStringLiteral("PanelChartHeight"), 191);
        }
        const char *keys[] = {"Left", "Top", "Width", "Height", "PhotoPanel.Width", "ExifMemoPanel.Height", "PanelChartHeight"};
        auto stored = [&] {
            IniFile ini;
            QStringList values;
            for (const char *key : keys)
                values.append(QString::number(ini.readInteger(QStringLiteral("PhotoMapForm"), QString::fromLatin1(key), -1)));
            return values.join(QLatin1Char(' '));
        };
        const QString first = stored();
        for (int start = 0; start < 3; ++start) {
            ScriptedPrompt prompt;
            ScopedPrompt scoped(&prompt);
            KartolinRun run(folder);
            run.window->OpenPhotoFolder(photos, true);
            run.action("ActionShowImage")->trigger();
            TPhotoMapForm *viewer = run.window->photoMapForm();
            QVERIFY(viewer && viewer->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(viewer));
            QTRY_COMPARE_WITH_TIMEOUT(viewer->chartView()->height(), 191, PageTimeout);
            run.close();
            run.window.reset();
            QCOMPARE(stored(), first);
        }
    }

    // Points without an elevation leave a gap in the chart's line instead of a drop to 0 m.
    void chartGapsWithoutElevation()
    {
        ElevationProfile profile;
        const std::optional<double> eles[] = {100.0, 102.0, std::nullopt, std::nullopt, 104.0, 103.0, std::nullopt};
        int i = 0;
        for (const std::optional<double> &ele : eles) {
            ProfilePoint p;
            p.jst = QStringLiteral("2018-07-11 10:00:%1").arg(i, 2, 10, QLatin1Char('0'));
            p.cumulDistance = i * 10.0;
            p.hasEle = ele.has_value();
            p.ele = ele.value_or(0.0);
            profile.points.append(p);
            ++i;
        }
        ElevationChart chart;
        chart.setProfile(profile);
        QList<QList<QPointF>> lines;
        for (QAbstractSeries *series : chart.chart()->series())
            lines.append(static_cast<QLineSeries *>(series)->points());
        const QList<QList<QPointF>> expected = {{{0, 100}, {10, 102}}, {{40, 104}, {50, 103}}};
        QCOMPARE(lines, expected);
        QCOMPARE(chart.activeSeries()->points(), expected.front());
    }

    // A long track is drawn as its envelope: far fewer points, the same first and last points, the same
    // highest and lowest elevation in each run, and the gap without elevation kept.
    void longTrackDrawnAsItsEnvelope()
    {
        ElevationProfile profile;
        const int n = 100000;
        for (int i = 0; i < n; ++i) {
            ProfilePoint p;
            p.jst = QStringLiteral("2018-07-11 %1").arg(QTime(0, 0).addSecs(i / 2).toString(QStringLiteral("hh:mm:ss")));
            p.cumulDistance = i * 1.5;
            p.hasEle = i < 40000 || i >= 40010;
            // A slow wave with one sharp peak and one sharp dip.
            p.ele = i == 12345 ? 900.0 : i == 76543 ? -50.0 : 100.0 + 20.0 * std::sin(i / 700.0);
            profile.points.append(p);
        }
        ElevationChart chart;
        chart.setProfile(profile);
        QList<QList<QPointF>> lines;
        for (QAbstractSeries *series : chart.chart()->series())
            lines.append(static_cast<QLineSeries *>(series)->points());
        QCOMPARE(lines.size(), 2);
        const std::pair<int, int> runs[2] = {{0, 39999}, {40010, n - 1}};
        for (int r = 0; r < 2; ++r) {
            const QList<QPointF> &line = lines.at(r);
            QVERIFY2(line.size() <= 4 * 2048 + 4, qPrintable(QString::number(line.size())));
            QCOMPARE(line.front(), QPointF(runs[r].first * 1.5, profile.points.at(runs[r].first).ele));
            QCOMPARE(line.back(), QPointF(runs[r].second * 1.5, profile.points.at(runs[r].second).ele));
            double low = 1e9, high = -1e9;
            for (int i = runs[r].first; i <= runs[r].second; ++i)
                low = std::min(low, profile.points.at(i).ele), high = std::max(high, profile.points.at(i).ele);
            const auto [lo, hi] = std::minmax_element(line.cbegin(), line.cend(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
            QCOMPARE(lo->y(), low);
            QCOMPARE(hi->y(), high);
            QVERIFY(std::is_sorted(line.cbegin(), line.cend(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); }));
        }
        // The cursor finds its point by JST in the long list.
        chart.setCursorJst(profile.points.at(77777).jst);
        QCOMPARE(profile.rowOfJst(profile.points.at(77777).jst), 77776); // two points a second: the first of the two
    }

    void nothingToShow()
    {
        TestProgramFolder folder;
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        KartolinRun run(folder);
        run.action("ActionShowImage")->trigger();
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("画像フォルダー、Gpxファイルを指定してください")});
        QCOMPARE(prompt.asked().value(0).kind, PromptKind::Warning);
        QCOMPARE(prompt.asked().value(0).buttons, QList<PromptButton>{PromptButton::OK});
        QVERIFY(!run.window->photoMapForm()->isVisible());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPhotoMap test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_photomap.moc"
