// The map page in Qt WebEngine (map, four layers, overlay names, pop-up with a hostile file name shown as
// text, click read-out with the elevation from a mock service, no broken marker images) and the map window
// (build, messages, saves, settings and texts surviving a restart).

#include "MockHttpServer.h"
#include "TestSupport.h"

#include "base/KartolinFunc.h"
#include "base/Paths.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "mapexport/MapExport.h"
#include "mapexport/ui/MakeGeoJsonForm.h"
#include "tracktools/TrackExport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtTest>

namespace {

// A photo file name that carries a double quote, a closing script tag and an img element with an
// onerror handler; the pop-up checks below show it ends up as text, with no element made from it
// and no alert run.
const QString Hostile = QStringLiteral("a\"b</script><img src=x onerror=alert(1)>.jpg");

// A page that records alerts and script errors instead of showing them.
class RecordingPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    // Texts passed to window.alert, kept in call order; an empty list after the page has loaded
    // means no injected handler ran.
    QStringList alerts;
    // Error-level console messages only, each as "line: message"; warnings and info messages are
    // dropped.
    QStringList errors;

protected:
    // Overriding the alert hook keeps the default modal dialog from appearing, which would
    // otherwise stall the test's event loop.
    void javaScriptAlert(const QUrl &, const QString &msg) override { alerts << msg; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line, const QString &) override
    {
        if (level == ErrorMessageLevel)
            errors << QStringLiteral("%1: %2").arg(line).arg(message);
    }
};

// Runs a script and spins the event loop in 10 ms steps until its callback delivers the result or
// 10 seconds pass; on a timeout the returned QVariant is invalid, which the callers read as false,
// 0 or an empty string.
QVariant RunScript(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 10000)
        QTest::qWait(10);
    return result;
}

// Re-evaluates the condition every 50 ms until it is truthy or about ms milliseconds pass. Each
// try can itself wait up to 10 seconds in RunScript, so the real limit can be longer than ms.
bool WaitForScript(QWebEnginePage *page, const QString &condition, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (RunScript(page, condition).toBool())
            return true;
        QTest::qWait(50);
    }
    return false;
}

// Two photos, the first with the hostile name, and five track points 0.0005° apart. Only point 2
// has a name, which holds markup, so exactly one named-point marker is expected. Times run
// 10:00:00 to 10:00:04.
MapData SampleData()
{
    MapData data;
    data.photoRows = 2;
    data.photosWithOwnGps = 1;
    data.photos = {{Hostile, 35.0, 139.0}, {QStringLiteral("b.jpg"), 35.001, 139.001}};
    data.selectedPhoto = std::pair{35.0, 139.0};
    for (int i = 0; i < 5; ++i)
        data.track.append({35.0 + i * 0.0005, 139.0 + i * 0.0005, i == 2 ? QStringLiteral("峠 <b>") : QString(),
                           QStringLiteral("2018-07-11 10:00:0%1").arg(i)});
    data.gpxFileName = QStringLiteral("/t/walk.gpx");
    return data;
}

// Points the symbol and tile hosts at an address that refuses connections, so no test reaches the
// real map service. The elevation host goes to elevationBase, or also to the refusing address when
// it is empty, which is how the other tests call it with {}.
void PointServicesAt(const QString &elevationBase)
{
    IniFile ini;
    const QString refused = MockHttpServer::refusedUrl().toString(QUrl::StripTrailingSlash);
    ini.writeString(NetworkIni::Section, NetworkIni::GsiSymbolHost, refused);
    ini.writeString(NetworkIni::Section, NetworkIni::GsiTileHost, refused);
    ini.writeString(NetworkIni::Section, NetworkIni::GsiElevationHost, elevationBase.isEmpty() ? refused : elevationBase);
}

} // namespace

// Each slot starts its own TestProgramFolder, so the settings and work files of one slot are not
// seen by the next.
class TestMakeGeoJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageInWebEngine();
    void bigTrackPage();
    void windowBuildAndSaves();
    void windowMessages();
    void settingsSurviveRestart();
    void lineChoiceReachesTheKmlExport();
};

void TestMakeGeoJson::pageInWebEngine()
{
    TestProgramFolder program;
    // The mock answers the elevation query the page sends on a map click; the CORS header lets the
    // page, loaded from a local file, read the reply.
    MockHttpServer elevation;
    QVERIFY(elevation.listen());
    MockHttpServer::Reply answer;
    answer.body = "{\"elevation\":12.3,\"hsrc\":\"5m\\uff08\\u30ec\\u30fc\\u30b6\\uff09\"}";
    answer.contentType = "application/json; charset=utf-8";
    answer.headers = {{"Access-Control-Allow-Origin", "*"}};
    elevation.setReply(QStringLiteral("/general/dem/scripts/getelevation.php"), answer);
    // The stripped URL is the base the page joins the service path onto, so it must not end in a
    // slash.
    PointServicesAt(elevation.url().toString(QUrl::StripTrailingSlash));

    QString error;
    const auto templates = MapTemplates::load(HtmlFolder(), &error);
    QVERIFY2(templates, qPrintable(error));
    const MapServiceUrls urls = MapServiceUrls::load(IniFile());
    // The map page is built from SampleData with the default marker style and the service URLs
    // just written to the settings.
    const MapBuild build = BuildMap(SampleData(), MarkerStyle{}, urls, *templates, LeafletFolderUrl());
    QCOMPARE(build.page.flags, QStringLiteral("1111"));
    const QString file = RunWorkFile(MapPageWorkFile);
    // The page goes to the run's work file with a byte-order mark, the same file the map window
    // shows.
    QVERIFY(WriteBomTextFile(file, build.page.text));

    QWebEngineView view;
    auto *page = new RecordingPage(&view);
    view.setPage(page);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    view.resize(800, 600);
    view.show();
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    view.setUrl(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.first().first().toBool(), true);
    // loadFinished only reports that the document loaded; the page's own ready flag marks that the
    // map and its layers have been built.
    QVERIFY(WaitForScript(page, QStringLiteral("window.kartolinMapReady === true")));

    QCOMPARE(RunScript(page, QStringLiteral("typeof map + ',' + typeof marker")).toString(), QStringLiteral("object,object"));
    QCOMPARE(RunScript(page, QStringLiteral("[std, exifLayer, gpx_pLayer, gpx_lLayer, gpx_npLayer].every(function (l) { return map.hasLayer(l); })")).toBool(), true);
    QCOMPARE(RunScript(page, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.leaflet-control-layers-list label span'), "
                                            "function (s) { return s.textContent.trim(); }).join('|')")).toString(),
             QStringLiteral("地理院タイル（標準地図）|撮影ポイント|Gpxポイント|Gpxライン|GpxNameポイント"));
    // 2 is the two photos of SampleData and 1 is its single named track point; the icon count
    // covers every marker image drawn.
    QCOMPARE(RunScript(page, QStringLiteral("exifLayer.getLayers().length + ',' + gpx_npLayer.getLayers().length + ',' "
                                            "+ document.querySelectorAll('.leaflet-marker-icon').length")).toString(),
             QStringLiteral("2,1,8"));

    // The pop-up shows the hostile name as text; nothing of it runs or becomes an element.
    RunScript(page, QStringLiteral("exifLayer.getLayers()[0].openPopup(); true"));
    QVERIFY(WaitForScript(page, QStringLiteral("document.querySelector('.leaflet-popup-content') !== null")));
    QCOMPARE(RunScript(page, QStringLiteral("document.querySelector('.leaflet-popup-content').textContent")).toString(),
             QStringLiteral("filename：") + Hostile + QStringLiteral("point：lat=35.000000, lon=139.000000"));
    // This snapshot is taken while the pop-up is open and before the click, and it serves the
    // read-out checks further down as well.
    const QString html = RunScript(page, QStringLiteral("document.documentElement.innerHTML")).toString();
    // In the serialized DOM the angle brackets appear as entities while the double quote stays
    // literal, which is how a text node holding the name is serialized.
    QVERIFY(html.contains(QStringLiteral("filename：a\"b&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;.jpg<br>point：lat=35.000000")));
    QCOMPARE(RunScript(page, QStringLiteral("document.querySelectorAll('img[src=\"x\"]').length")).toInt(), 0);

    // Every marker image shows something: the symbol host refuses, so the drawn stand-ins are used.
    QVERIFY(WaitForScript(page, QStringLiteral("Array.prototype.every.call(document.querySelectorAll('img.leaflet-marker-icon'), "
                                               "function (i) { return i.complete && i.naturalWidth > 0; })")));
    // By now the page has loaded its images: no alert ran (the hostile name made no element) and no
    // script failed.
    QVERIFY(page->alerts.isEmpty());
    QVERIFY2(page->errors.isEmpty(), qPrintable(page->errors.join(QLatin1Char('\n'))));

    // Read-outs as the viewer reads them from the rendered page.
    QVERIFY(html.contains(QStringLiteral(">センターの緯度＝ 35.000000 経度＝ 139.000000</div>")));
    QVERIFY(html.contains(QStringLiteral("撮影ポイント</span>")));
    QVERIFY(html.contains(QStringLiteral("class=\"leaflet-control-layers-selector\" checked=\"\"")));
    // Firing the map's click event straight from script skips mouse geometry: the read-out and the
    // elevation request use exactly 35.5, 139.25.
    RunScript(page, QStringLiteral("map.fire('click', { latlng: L.latLng(35.5, 139.25) }); true"));
    QVERIFY(WaitForScript(page, QStringLiteral("document.documentElement.innerHTML.indexOf('12.3 m') >= 0")));
    const QString clicked = RunScript(page, QStringLiteral("document.documentElement.innerHTML")).toString();
    QCOMPARE(TextBetween(clicked, QStringLiteral(">緯度＝ "), QStringLiteral("（")), QStringLiteral("35.500000"));
    // The longitude search starts just past the latitude read-out, so the first "経度＝" after it is
    // the one checked.
    const int latAt = clicked.indexOf(QStringLiteral(">緯度＝ ")) + 1;
    QCOMPARE(TextBetween(clicked, QStringLiteral("<br>経度＝ "), QStringLiteral("（"), latAt), QStringLiteral("139.250000"));
    // The elevation search starts 20 characters past the first "<br>標高＝ ", so the value is taken
    // from a later elevation read-out on the page, not the first one.
    const int firstElevation = clicked.indexOf(QStringLiteral("<br>標高＝ ")) + 1;
    QCOMPARE(TextBetween(clicked, QStringLiteral("<br>標高＝ "), QStringLiteral(" m"), firstElevation + 20), QStringLiteral("12.3"));
    QVERIFY(clicked.contains(QStringLiteral("（5m（レーザ））")));
    QVERIFY(!elevation.requests().isEmpty());
    // The page asks for longitude before latitude, both with six decimals, and wants JSON back.
    QVERIFY(elevation.requests().last().target.contains(QStringLiteral("lon=139.250000&lat=35.500000&outtype=JSON")));

    // The viewer's marker script and centring.
    RunScript(page, QStringLiteral("//マップ上からマーカーを削除するのと\r\nmap.removeLayer(marker);\r\n//マーカー自体をnullにしておく\r\n"
                                   "marker = null;\r\nvar marker = L.marker([35.1, 139.1]).addTo(map);"));
    QCOMPARE(RunScript(page, QStringLiteral("map.hasLayer(marker) && marker.getLatLng().lat")).toDouble(), 35.1);
    RunScript(page, QStringLiteral("map.setView([35.2 ,139.2]);"));
    // The check looks for an index above 0 because the centre text starts with a label before the
    // latitude.
    QVERIFY(WaitForScript(page, QStringLiteral("document.getElementById('centerinfo').textContent.indexOf('35.200000') > 0")));
    QVERIFY2(page->errors.isEmpty(), qPrintable(page->errors.join(QLatin1Char('\n'))));
}

// 5000 points, each 0.00001° further on and with no name or time, is enough to cross the limit.
// The check at the end shows that the canvas drawing raises no script error either.
void TestMakeGeoJson::bigTrackPage()
{
    // Above the icon limit the track points are dots on one canvas: one element instead of one per point.
    TestProgramFolder program;
    // With every service refused, nothing here depends on the network.
    PointServicesAt({});
    MapData data;
    for (int i = 0; i < 5000; ++i)
        data.track.append({35.0 + i * 0.00001, 139.0 + i * 0.00001, {}, {}});
    const auto templates = MapTemplates::load(HtmlFolder(), nullptr);
    const MapBuild build = BuildMap(data, MarkerStyle{}, MapServiceUrls::load(IniFile()), *templates, LeafletFolderUrl());
    const QString file = RunWorkFile(MapPageWorkFile);
    QVERIFY(WriteBomTextFile(file, build.page.text));
    QWebEngineView view;
    auto *page = new RecordingPage(&view);
    view.setPage(page);
    view.resize(800, 600);
    view.show();
    view.setUrl(QUrl::fromLocalFile(file));
    QVERIFY(WaitForScript(page, QStringLiteral("window.kartolinMapReady === true")));
    QCOMPARE(RunScript(page, QStringLiteral("document.querySelectorAll('canvas.kartolin-points').length")).toInt(), 1);
    QCOMPARE(RunScript(page, QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length")).toInt(), 0);
    QVERIFY(RunScript(page, QStringLiteral("map.hasLayer(gpx_pLayer) && map.hasLayer(gpx_lLayer)")).toBool());
    QVERIFY2(page->errors.isEmpty(), qPrintable(page->errors.join(QLatin1Char('\n'))));
}

void TestMakeGeoJson::windowBuildAndSaves()
{
    TestProgramFolder program;
    PointServicesAt({});
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    TMakeGeoJsonForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("MakeGeoJson"));

    // Saving before anything is built only warns.
    form.ActionSaveExifPointGeoJson->trigger();
    form.ActionSaveMapHtml->trigger();
    QCOMPARE(prompt.texts(), QStringList({QStringLiteral("GeoJsonファイルが作成されていません！！"),
                                          QStringLiteral("地図のHtmlが作成されていません！！")}));
    prompt.clear();

    // The data source is a callback, so the window reads its data only when it builds.
    form.setDataSource([] { return SampleData(); });
    QSignalSpy navigated(&form, &TMakeGeoJsonForm::navigated);
    form.show();
    form.ActionMakeGeoJson();
    QVERIFY(prompt.texts().isEmpty());
    QVERIFY(form.HtmlMemo->toPlainText().contains(QStringLiteral("id=\"exifdata\">\n{")));
    QVERIFY(!form.ExifToGeoJsonMemo->toPlainText().isEmpty());
    QVERIFY(!form.GpxLineToGeoJsonrMemo->toPlainText().isEmpty());
    QVERIFY(form.GpxLineKmlMemo->toPlainText().contains(QStringLiteral("<name>walk.gpx</name>")));
    QVERIFY(form.ExifPointKmlMemo->toPlainText().contains(QStringLiteral("<Placemark>")));
    const auto exifFile = ReadBomTextFile(RunWorkFile(ExifGeoJsonWorkFile));
    QVERIFY(exifFile);
    QFile raw(RunWorkFile(MapPageWorkFile));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The first three bytes are the UTF-8 byte-order mark that WriteBomTextFile puts before the
    // text.
    QVERIFY(raw.read(3) == QByteArray("\xEF\xBB\xBF"));
    // navigated may already have fired during the build before the wait starts; the fallback
    // accepts a signal that is already recorded.
    QVERIFY(navigated.wait(20000) || !navigated.isEmpty());
    QCOMPARE(navigated.last().first().toBool(), true);
    QCOMPARE(form.StatusPanels[1]->text(), QStringLiteral(" Navigate成功"));

    // Save with a name without extension: the default extension is added and the folder remembered.
    QTemporaryDir out;
    QString askedTitle;
    // The chooser returns "photos" with no extension, so the window itself must add ".geojson" and
    // ".html".
    form.setSaveFileChooser([&](const QString &title, const QString &, const QString &) {
        askedTitle = title;
        return out.filePath(QStringLiteral("photos"));
    });
    form.ActionSaveExifPointGeoJson->trigger();
    QCOMPARE(askedTitle, QStringLiteral("撮影位置マーカーGeoJsonのセーブ"));
    // The saved GeoJSON must match the run's work file exactly, byte-order mark handling included.
    QCOMPARE(ReadBomTextFile(out.filePath(QStringLiteral("photos.geojson"))).value_or(QString()), *exifFile);
    QCOMPARE(form.saveGeoJsonFolder(), QDir(out.path()).absolutePath());
    form.ActionSaveMapHtml->trigger();
    QCOMPARE(askedTitle, QStringLiteral("地図Htmlのセーブ"));
    QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("photos.html"))));

    // An edited page is shown by "修正をMapに反映".
    form.HtmlMemo->setPlainText(QStringLiteral("<html><body><p id=x>edited</p></body></html>"));
    navigated.clear();
    // Showing the edited text writes it to the work file first, so the file read back matches the
    // memo exactly.
    form.ActionGeoJsonToMap->trigger();
    QVERIFY(navigated.wait(20000));
    QCOMPARE(ReadBomTextFile(RunWorkFile(MapPageWorkFile)).value_or(QString()), QStringLiteral("<html><body><p id=x>edited</p></body></html>"));

    // Clearing empties the page and the layer texts; the KML texts stay.
    form.ActionAllGeoJsonClear();
    QVERIFY(form.HtmlMemo->toPlainText().isEmpty());
    QVERIFY(form.ExifToGeoJsonMemo->toPlainText().isEmpty());
    QVERIFY(!form.ExifPointKmlMemo->toPlainText().isEmpty());
}

void TestMakeGeoJson::windowMessages()
{
    TestProgramFolder program;
    PointServicesAt({});
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    TMakeGeoJsonForm form;
    // With no photo rows and no track, the window asks for a photo folder or GPX file, and the
    // prompt's only button is Cancel.
    form.setDataSource([] { return MapData{}; });
    form.ActionMakeGeoJson();
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().at(0).text, QStringLiteral("写真フォルダかGpxの指定が必要です×××"));
    QCOMPARE(prompt.asked().at(0).buttons, QList<PromptButton>({PromptButton::Cancel}));
    prompt.clear();
    // Three photo rows with no position among them and no track give a different message, with a
    // Close button, and no page is built.
    form.setDataSource([] {
        MapData d;
        d.photoRows = 3;
        return d;
    });
    form.ActionMakeGeoJson();
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().at(0).text, QStringLiteral("写真にGPS情報がなく、Gpxも指定されていません。×××"));
    QCOMPARE(prompt.asked().at(0).buttons, QList<PromptButton>({PromptButton::Close}));
    QVERIFY(form.HtmlMemo->toPlainText().isEmpty());
}

void TestMakeGeoJson::settingsSurviveRestart()
{
    TestProgramFolder program;
    PointServicesAt({});
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    QString builtExif;
    {
        TMakeGeoJsonForm form;
        // Stand-ins are drawn for every button while the symbol host is unreachable.
        for (QAbstractButton *b : form.ExifMarkerImageButtonGroup->buttons())
            QVERIFY(!b->icon().isNull());
        // The buttons are taken by their group id: id 6 for the named-point marker, 4 for the
        // photo marker, 7 for the track-point marker.
        form.GpxNameMarkerButtonGroup->button(6)->click();
        form.ExifMarkerImageButtonGroup->button(4)->click();
        form.GpxMarkerButtonGroup->button(7)->click();
        form.ExifMarkerTrackBar->setValue(33);
        form.GpxPointMarkerTrackBar->setValue(11);
        form.GpxNamePointMarkerTrackBar->setValue(44);
        form.GpxLineWidthTackBar->setValue(12);
        // The colour dialog is replaced by a chooser that always returns pure red.
        form.setColorChooser([](const QColor &) { return std::optional<QColor>(QColor(255, 0, 0)); });
        form.ColorSelectButton->click();
        // Pure red (255, 0, 0) is shown as "$000000FF": red sits in the lowest byte, which is why
        // style().lineColor reads back as 0x0000FF after the restart.
        QCOMPARE(form.ColorCodeLabel->text(), QStringLiteral("$000000FF"));
        QCOMPARE(form.HtmlColorCodeLabel->text(), QStringLiteral("#FF0000"));
        QCOMPARE(form.ExifMarkerSizeLabel->text(), QStringLiteral("33"));
        // The preview marker image is scaled to the slider value, so width 33 follows from
        // setValue(33).
        QCOMPARE(form.ExifMarkerImage->pixmap().width(), 33);
        form.resize(1111, 777);
        form.setDataSource([] { return SampleData(); });
        form.ActionMakeGeoJson();
        builtExif = form.ExifToGeoJsonMemo->toPlainText();
        QVERIFY(builtExif.contains(QStringLiteral("395.png")));
        // The photo marker size of 33 appears in the built GeoJSON at that indentation.
        QVERIFY(builtExif.contains(QStringLiteral("          33,")));
    }
    // The program ends: its own work folder goes with it.
    const QString page = RunWorkFile(MapPageWorkFile);
    RemoveRunWorkFolders();
    QVERIFY(!QFileInfo::exists(page));
    IniFile ini;
    QCOMPARE(ini.readString(GeoJsonIni::Section, GeoJsonIni::LineColor), QStringLiteral("$000000FF"));
    QCOMPARE(ini.readInteger(GeoJsonIni::Section, GeoJsonIni::FormHeight, 0), 777);
    // The page time is read before the second form starts, because constructing the form may
    // rewrite the page.
    const QString storedTime = ini.readString(GeoJsonIni::Section, GeoJsonIni::PageTime);
    TMakeGeoJsonForm again;
    // A new form reads every choice back from the settings alone, since the first form and the
    // work folder are gone.
    QCOMPARE(again.style().exifIconIndex, 4);
    QCOMPARE(again.style().gpxIconIndex, 7);
    QCOMPARE(again.style().gpxNamePIconIndex, 6);
    QCOMPARE(again.ExifMarkerTrackBar->value(), 33);
    QCOMPARE(again.GpxPointMarkerTrackBar->value(), 11);
    QCOMPARE(again.GpxNamePointMarkerTrackBar->value(), 44);
    QCOMPARE(again.GpxLineWidthTackBar->value(), 12);
    QCOMPARE(again.style().lineColor, 0x0000FF);
    QCOMPARE(again.height(), 777);
    QVERIFY(again.GpxNameMarkerButtonGroup->button(6)->isChecked());
    // The kept page is the one of the last run, so the texts come back, and the page is this run's page
    // again with the last run's time (the viewer builds a new one once data is loaded).
    QCOMPARE(again.ExifToGeoJsonMemo->toPlainText(), builtExif);
    QVERIFY(again.HtmlMemo->toPlainText().contains(QStringLiteral("var exifdata")));
    QCOMPARE(ReadBomTextFile(page).value_or(QString()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
             again.HtmlMemo->toPlainText());
    QCOMPARE(QFileInfo(page).lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), storedTime);
}

// The line chosen in the map window is the line of the track's KML export, in the window's run and in
// kartolin-cli alike: pure red is KML's aabbggrr 800000FF, the width the window's.
void TestMakeGeoJson::lineChoiceReachesTheKmlExport()
{
    TestProgramFolder program;
    // The command-line program started below works as the real user: its settings file is that user's.
    SetUserIdentity(QString(), QString());
    PointServicesAt({});
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    TMakeGeoJsonForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Width 18 and pure red must reach both KML exports unchanged.
    form.GpxLineWidthTackBar->setValue(18);
    form.setColorChooser([](const QColor &) { return std::optional<QColor>(QColor(255, 0, 0)); });
    form.ColorSelectButton->click();
    QCOMPARE(form.ColorCodeLabel->text(), QStringLiteral("$000000FF"));
    QCOMPARE(form.LineWidthLabel->text(), QStringLiteral("18"));
    form.close(); // closed, not destroyed: the program goes on

    // The style is read back from the settings file, so what close() stored is exactly what the
    // exports see.
    const TrackLineStyle style = ReadTrackLineStyle(IniFile());
    const QString windowKml = TrackKmlText({{139.0, 35.0, 1.0}, {139.1, 35.1, 2.0}}, style);
    QVERIFY(windowKml.contains(QStringLiteral("<color>800000FF</color>")));
    QVERIFY(windowKml.contains(QStringLiteral("<width>18</width>")));

    QTemporaryDir out;
    const QString gpx = out.filePath(QStringLiteral("t.gpx"));
    QFile f(gpx);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The track has two timed points and no elevations, which is enough for a line export.
    f.write("<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
            "<trk><trkseg><trkpt lat=\"35\" lon=\"139\"><time>2024-05-01T01:00:00Z</time></trkpt>"
            "<trkpt lat=\"35.1\" lon=\"139.1\"><time>2024-05-01T01:01:00Z</time></trkpt></trkseg></trk></gpx>");
    f.close();
    const QString kml = out.filePath(QStringLiteral("t.kml"));
    // kartolin-cli runs as a separate process and reads only the settings on disk, none of the
    // window's state in memory.
    const ProgramRun run = RunProgram(InstallBuiltProgram(program.path(), QStringLiteral("kartolin-cli")),
                                      {QStringLiteral("export"), QStringLiteral("--gpx"), gpx, QStringLiteral("--kml"), kml});
    // On failure the message shows the program's stderr.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QFile written(kml);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString cliKml = QString::fromUtf8(written.readAll());
    QVERIFY2(cliKml.contains(QStringLiteral("<color>800000FF</color>")), qPrintable(cliKml));
    QVERIFY(cliKml.contains(QStringLiteral("<width>18</width>")));
}

int main(int argc, char *argv[])
{
    // Qt WebEngine needs shared OpenGL contexts switched on before the application object exists,
    // so this file builds its own main instead of using QTEST_MAIN.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestMakeGeoJson test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_makegeojson.moc"
