// kartolin-cli map: usage errors, a page with the analysis' planned positions for photos without their own,
// the GeoJSON and KML files on request, failures with the program's message and exit code 1.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace geofixtures;

namespace {

using CliRun = ProgramRun;

// Unlike test_cli.cpp's runCli, this sets no program folder in the environment.
CliRun RunCli(const QString &programFolder, const QStringList &args)
{
    // A copy in the test's program folder takes that folder (and its user work folder) as its own.
    return RunProgram(InstallBuiltProgram(programFolder, QStringLiteral("kartolin-cli")), args);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A missing file reads as empty, so a check against expected contents fails instead of
    // stopping.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCliMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void pageWithPlannedPositions();
    void trackOnly();
    void namedTrackHasAMarkerWhereANameBegins();
    void failures();
    void fullDiskKeepsTheOldPage();

private:
    QTemporaryDir m_work;
    QString m_photos;
    QString m_gpx;
};

void TestCliMap::initTestCase()
{
    m_photos = m_work.filePath(QStringLiteral("写真"));
    m_gpx = m_work.filePath(QStringLiteral("track.gpx"));
    // One photo with its own position, one placed by the analysis, one outside the track's time.
    QVERIFY(MakePhotos(m_photos, {{QStringLiteral("own.jpg"), QStringLiteral("2018:07:11 10:00:10"), 34.5, 138.5, {}, {}},
                                  {QStringLiteral("a\"b<i>.jpg"), QStringLiteral("2018:07:11 10:00:30"), {}, {}, {}, {}},
                                  {QStringLiteral("late.jpg"), QStringLiteral("2018:07:11 15:00:00"), {}, {}, {}, {}}}));
    QVERIFY(WriteGpx(m_gpx, {{Utc("2018-07-11 01:00:00"), 35.0, 139.0, 10.0}, {Utc("2018-07-11 01:01:00"), 35.5, 139.25, 20.0}}));
}

void TestCliMap::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no html") << QStringList{"map", "--gpx", "/t.gpx"};
    QTest::newRow("no input") << QStringList{"map", "--html", "/tmp/x.html"};
    QTest::newRow("no value") << QStringList{"map", "--gpx", "/t.gpx", "--html"};
    // --zoom is not an option of map.
    QTest::newRow("unknown") << QStringList{"map", "--gpx", "/t.gpx", "--html", "/tmp/x.html", "--zoom", "3"};
}

void TestCliMap::usageErrors()
{
    QFETCH(QStringList, args);
    TestProgramFolder program;
    const CliRun run = RunCli(program.path(), args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.contains(QStringLiteral("usage: kartolin-cli map")));
}

void TestCliMap::pageWithPlannedPositions()
{
    TestProgramFolder program;
    QTemporaryDir out;
    const QString html = out.filePath(QStringLiteral("map.html"));
    const CliRun run = RunCli(program.path(), {"map", "--photos", m_photos, "--gpx", m_gpx, "--html", html, "--geojson",
                                               out.filePath(QStringLiteral("geo")), "--kml", out.filePath(QStringLiteral("kml"))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QByteArray page = ReadAll(html);
    // The page begins with the UTF-8 byte order mark, EF BB BF.
    QVERIFY(page.startsWith("\xEF\xBB\xBF<!DOCTYPE html>"));
    // The data blocks start with CRLF followed by a JSON object.
    QVERIFY(page.contains("id=\"exifdata\">\r\n{"));
    QVERIFY(page.contains("id=\"gpx_ldata\">\r\n{"));
    // The name's quote and angle brackets must not appear raw in the page.
    QVERIFY(!page.contains("a\"b<i>"));

    // The first three bytes are dropped, the byte order mark as on the page, so that the JSON
    // parses.
    const QJsonObject photos = QJsonDocument::fromJson(ReadAll(out.filePath(QStringLiteral("geo/ExifPoint.geojson"))).mid(3)).object();
    const QJsonArray features = photos.value(QStringLiteral("features")).toArray();
    // Only own.jpg and the planned photo have positions; late.jpg is left out.
    QCOMPARE(features.size(), 2);
    QCOMPARE(features.at(0).toObject().value(QStringLiteral("properties")).toObject().value(QStringLiteral("filename")).toString(),
             QStringLiteral("own.jpg"));
    const QJsonObject planned = features.at(1).toObject();
    QCOMPARE(planned.value(QStringLiteral("properties")).toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("a\"b<i>.jpg"));
    // GeoJSON gives longitude before latitude.
    QCOMPARE(planned.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")).toArray(), QJsonArray({139.125, 35.25}));
    QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("geo/GpxPoint.geojson"))));
    QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("geo/GpxLine.geojson"))));
    // The track has no names, so no name layer is written.
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("geo/GpxNamePoint.geojson"))));

    for (const QString name : {QStringLiteral("ExifPoint.kml"), QStringLiteral("GpxPoint.kml"), QStringLiteral("GpxLine.kml")}) {
        QXmlStreamReader xml(ReadAll(out.filePath(QStringLiteral("kml/") + name)));
        int placemarks = 0;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Placemark"))
                ++placemarks;
        QVERIFY2(!xml.hasError(), qPrintable(name + xml.errorString()));
        // ExifPoint holds one placemark per placed photo; each track layer holds a single
        // placemark.
        QCOMPARE(placemarks, name == QLatin1String("ExifPoint.kml") ? 2 : 1);
    }
}

void TestCliMap::trackOnly()
{
    TestProgramFolder program;
    QTemporaryDir out;
    const QString html = out.filePath(QStringLiteral("track.html"));
    const CliRun run = RunCli(program.path(), {"map", "--gpx", m_gpx, "--html", html});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QByteArray page = ReadAll(html);
    // Without photos, the photo data block is empty but still present.
    QVERIFY(page.contains("id=\"exifdata\">\r\n\r\n</script>"));
    // The initial layers then hold no photo layer.
    QVERIFY(page.contains("var kartolinInitialLayers = [std, gpx_pLayer, gpx_lLayer];"));
}

void TestCliMap::namedTrackHasAMarkerWhereANameBegins()
{
    // Two named tracks of 30 points each; the first has one point with a name of its own. The reader gives
    // the other points their track's name.
    QTemporaryDir out;
    QByteArray gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                     "xmlns=\"http://www.topografix.com/GPX/1/1\">";
    for (int track = 0; track < 2; ++track) {
        gpx += track == 0 ? "<trk><name>朝の散歩</name><trkseg>" : "<trk><name>帰り道</name><trkseg>";
        for (int i = 0; i < 30; ++i) {
            // n runs from 0 to 59 over both tracks, so every time falls between 01:00:00 and
            // 01:00:59 and each point moves 0.0001 in latitude and longitude.
            const int n = track * 30 + i;
            gpx += QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\"><time>2018-07-11T01:%3:%4Z</time>%5</trkpt>")
                       .arg(35.0 + n * 0.0001, 0, 'f', 6)
                       .arg(139.0 + n * 0.0001, 0, 'f', 6)
                       .arg(n / 60, 2, 10, QLatin1Char('0'))
                       .arg(n % 60, 2, 10, QLatin1Char('0'))
                       .arg(n == 10 ? QStringLiteral("<name>展望台</name>") : QString())
                       .toUtf8();
        }
        gpx += "</trkseg></trk>";
    }
    gpx += "</gpx>\n";
    const QString file = out.filePath(QStringLiteral("named.gpx"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(gpx) == gpx.size());
    }
    TestProgramFolder program;
    const QString html = out.filePath(QStringLiteral("named.html"));
    const CliRun run = RunCli(program.path(), {"map", "--gpx", file, "--html", html, "--geojson", out.filePath(QStringLiteral("geo"))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QJsonArray features = QJsonDocument::fromJson(ReadAll(out.filePath(QStringLiteral("geo/GpxNamePoint.geojson"))).mid(3))
                                    .object()
                                    .value(QStringLiteral("features"))
                                    .toArray();
    QStringList names;
    for (const QJsonValue &f : features)
        names << f.toObject().value(QStringLiteral("properties")).toObject().value(QStringLiteral("pointname")).toString();
    // A marker wherever a point's name differs from the one before: the first track's start, 展望台
    // at point 10, the track name again at point 11, and the second track's start.
    QCOMPARE(names, QStringList({"朝の散歩", "展望台", "朝の散歩", "帰り道"}));
    // The page carries the same four named features, and every point in its point layer.
    const QString page = QString::fromUtf8(ReadAll(html));
    QCOMPARE(page.count(QStringLiteral("\"pointname\"")), 4);
    const QJsonObject points = QJsonDocument::fromJson(ReadAll(out.filePath(QStringLiteral("geo/GpxPoint.geojson"))).mid(3)).object();
    // All 60 points of both tracks lie in one feature's coordinates.
    QCOMPARE(points.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")).toArray().size(), 60);
}

void TestCliMap::failures()
{
    TestProgramFolder program;
    QTemporaryDir out;
    const QString html = out.filePath(QStringLiteral("x.html"));
    // A missing track: the program's message and exit code 1, no page.
    CliRun run = RunCli(program.path(), {"map", "--gpx", out.filePath(QStringLiteral("missing.gpx")), "--html", html});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(QStringLiteral("選択されたファイルが不適当です")));
    QVERIFY(!QFileInfo::exists(html));
    // Photos without any position and no track.
    QTemporaryDir bare;
    // This photo has no position, and no track is given, so nothing can be mapped.
    QVERIFY(MakePhotos(bare.filePath(QStringLiteral("p")), {{QStringLiteral("x.jpg"), QStringLiteral("2018:07:11 10:00:10"), {}, {}, {}, {}}}));
    run = RunCli(program.path(), {"map", "--photos", bare.filePath(QStringLiteral("p")), "--html", html});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(QStringLiteral("写真にGPS情報がなく、Gpxも指定されていません。×××")));
    QVERIFY(!QFileInfo::exists(html));
}

void TestCliMap::fullDiskKeepsTheOldPage()
{
    // A track long enough that the page outgrows the 16 KiB that the program may write, as on a full disk.
    QTemporaryDir out;
    const QString gpx = out.filePath(QStringLiteral("long.gpx"));
    QList<TrackPoint> points;
    // 400 points, 10 s apart, so that the page exceeds the 16384-byte limit below.
    for (int i = 0; i < 400; ++i)
        points.append({Utc(QStringLiteral("2018-07-11 01:00:00")).addSecs(i * 10), 35.0 + i * 0.0001, 139.0 + i * 0.0001, 10.0});
    QVERIFY(WriteGpx(gpx, points));
    const QString html = out.filePath(QStringLiteral("map.html"));
    const QByteArray old("<html>the old, whole page</html>");
    {
        QFile f(html);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
    }
    TestProgramFolder program;
    // The program's files may not grow beyond 16384 bytes, so the page write fails part way.
    const CliRun run = RunProgramWithFileSizeLimit(InstallBuiltProgram(program.path(), QStringLiteral("kartolin-cli")),
                                                   {"map", "--gpx", gpx, "--html", html}, 16384);
    QCOMPARE(run.exitCode, 1);
    // The message names the page with native separators and carries the system's text for EFBIG.
    QVERIFY2(run.err.contains(QDir::toNativeSeparators(html) + QStringLiteral(" に書き込めません"))
                 && run.err.contains(QStringLiteral("File too large")),
             qPrintable(run.err));
    // The old page is left whole after the failed write.
    QCOMPARE(ReadAll(html), old);
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"long.gpx", "map.html"}));
}

QTEST_GUILESS_MAIN(TestCliMap)
#include "test_cli_map.moc"
