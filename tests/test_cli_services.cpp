// kartolin-cli elevation and place against the mock web services: printed answers, the cache kept in the
// database file between runs, failures and usage errors, and the GPX file with ground elevations.

#include "base/Paths.h"
#include "base/Settings.h"
#include "base/WebServices.h"

#include "GeoFixtures.h"
#include "MockHttpServer.h"
#include "ServiceMocks.h"
#include "TestSupport.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace geofixtures;

namespace {

using CliRun = ProgramRun;

} // namespace

class TestCliServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void usageErrors_data();
    void usageErrors();
    void pointElevationIsCachedInTheFile();
    void noDataAndFailure();
    void placeByEachService();
    void gpxWithGroundElevations();

private:
    // Runs the program while this thread's event loop serves the mock.
    CliRun run(const QStringList &args);

    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<MockHttpServer> m_server;
};

void TestCliServices::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    // The program started below works as the real user: its settings file is that user's.
    SetUserIdentity(QString(), QString());
    m_server = std::make_unique<MockHttpServer>();
    QVERIFY(m_server->listen());
    m_server->setHandler(ServiceMockReply);
    IniFile ini;
    WebServiceSettings s;
    s.gsiElevationHost = s.gsiReverseGeocoderHost = s.gsiMapHost = s.naroHost = s.yahooHost = m_server->url(QStringLiteral("/"));
    s.save(ini);
}

void TestCliServices::cleanup()
{
    m_server.reset();
    m_folder.reset();
}

CliRun TestCliServices::run(const QStringList &args)
{
    // A copy in the test's program folder takes that folder as its own.
    // The mock services answer from this process: RunProgram waits in an event loop.
    return RunProgram(InstallBuiltProgram(m_folder->path(), QStringLiteral("kartolin-cli")), args);
}

void TestCliServices::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("elevation alone") << QStringList{"elevation"};
    QTest::newRow("latitude only") << QStringList{"elevation", "--lat", "35"};
    QTest::newRow("not a number") << QStringList{"elevation", "--lat", "x", "--lon", "139"};
    QTest::newRow("point and track") << QStringList{"elevation", "--lat", "35", "--lon", "139", "--gpx", "a.gpx"};
    QTest::newRow("track without out") << QStringList{"elevation", "--gpx", "a.gpx"};
    QTest::newRow("unknown service") << QStringList{"place", "--lat", "35", "--lon", "139", "--service", "osm"};
    QTest::newRow("place without lon") << QStringList{"place", "--lat", "35"};
}

void TestCliServices::usageErrors()
{
    QFETCH(QStringList, args);
    const CliRun r = run(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains(QStringLiteral("usage:")));
    QCOMPARE(m_server->requests().size(), 0);
}

void TestCliServices::pointElevationIsCachedInTheFile()
{
    const CliRun first = run({"elevation", "--lat", "35.681200", "--lon", "139.7671"});
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.out, MockElevation(35.6812, 139.7671) + QLatin1Char('\n'));
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().target,
             QStringLiteral("/general/dem/scripts/getelevation.php?lat=35.6812&lon=139.7671&outtype=JSON"));
    const CliRun second = run({"elevation", "--lat", "35.6812", "--lon", "139.7671"});
    QCOMPARE(second.out, first.out);
    QCOMPARE(m_server->requests().size(), 1);
}

void TestCliServices::noDataAndFailure()
{
    const CliRun sea = run({"elevation", "--lat", "10", "--lon", "10"});
    QCOMPARE(sea.exitCode, 0);
    QCOMPARE(sea.out, QStringLiteral("\n"));
    const CliRun failed = run({"elevation", "--lat", "89", "--lon", "139"});
    QCOMPARE(failed.exitCode, 1);
    QVERIFY(failed.err.contains(QStringLiteral("HTTP 500")));
    QVERIFY(failed.out.isEmpty());
}

void TestCliServices::placeByEachService()
{
    // Without the municipality table the GSI name is empty; the table comes from muni.js.
    QCOMPARE(run({"place", "--lat", "35.68", "--lon", "139.76"}).out, QStringLiteral("\n"));
    QCOMPARE(run({"place", "--lat", "35.68", "--lon", "139.76", "--service", "naro"}).out,
             QStringLiteral("茨城県つくば市観音台三丁目1\n"));
    QCOMPARE(run({"place", "--lat", "35.68", "--lon", "139.76", "--service", "yahoo"}).out,
             QStringLiteral("京都府京都市東山区清水１丁目２９４\n"));
    const CliRun sea = run({"place", "--lat", "10", "--lon", "10", "--service", "gsi"});
    QCOMPARE(sea.exitCode, 0);
    QCOMPARE(sea.out, QStringLiteral("\n"));
}

void TestCliServices::gpxWithGroundElevations()
{
    QTemporaryDir work;
    const QString in = work.filePath(QStringLiteral("track 'x'.gpx"));
    const QString out = work.filePath(QStringLiteral("out.gpx"));
    QVERIFY(WriteGpx(in, {{Utc("2018-07-11 01:00:00"), 35.0, 139.0, 10.0},
                          {Utc("2018-07-11 01:01:00"), 35.5, 139.25, 20.0},
                          {Utc("2018-07-11 01:03:01"), 10.0, 10.0, 30.5}}));
    QFile original(in);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();

    const CliRun r = run({"elevation", "--gpx", in, "--out", out});
    QCOMPARE(r.exitCode, 0);
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes);
    QVERIFY(text.contains(QStringLiteral("<ele>") + MockElevation(35.0, 139.0) + QStringLiteral("</ele>")));
    QVERIFY(text.contains(QStringLiteral("<ele>") + MockElevation(35.5, 139.25) + QStringLiteral("</ele>")));
    QVERIFY(text.contains(QStringLiteral("<ele>30.500</ele>"))); // no ground elevation there: kept
    QVERIFY(text.endsWith(QStringLiteral("</trkseg></trk></gpx>")));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), before);

    const CliRun same = run({"elevation", "--gpx", in, "--out", in});
    QCOMPARE(same.exitCode, 1);
    QVERIFY(original.seek(0));
    QCOMPARE(original.readAll(), before);
}

QTEST_GUILESS_MAIN(TestCliServices)
#include "test_cli_services.moc"
