// kartolin-cli elevation and place against the mock web services: printed answers, the cache kept in the
// database file between runs, failures and usage errors, and the GPX file with ground elevations.

#include "base/KartolinSettings.h"
#include "base/Paths.h"
#include "base/Settings.h"
#include "base/WebServices.h"

#include "GeoFixtures.h"
#include "MockHttpServer.h"
#include "ServiceMocks.h"
#include "TestSupport.h"

#include "db/KartolinDB.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace geofixtures;

namespace {

using CliRun = ProgramRun;

} // namespace

// Each slot starts kartolin-cli as a separate process against a mock HTTP server that lives in
// this test process. The mock can only answer while this process runs an event loop. init builds a
// new program folder and a new server before every slot, so each slot starts with its own database
// file, and requests() counts only that slot's runs.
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
    void fullDiskKeepsTheOldGpx();
    void unsavedCacheIsAnError();
    void manyRunsAtOnceKeepEveryAnswer();
    void garbageAnswersFailTheCommand_data();
    void garbageAnswersFailTheCommand();
    void placeFillsTheEmptyMuniTable();
    void muniVerb();

private:
    // Runs the program while this thread's event loop serves the mock.
    CliRun run(const QStringList &args);

    // The folder the installed copy of kartolin-cli treats as its own; the database file that
    // caches answers between runs lies below it (DataBase/Kartolin.Sqlite, as
    // unsavedCacheIsAnError expects).
    std::unique_ptr<TestProgramFolder> m_folder;
    // Stands in for every web service host; tests count its requests() to tell a cached answer (no
    // new request) from a fresh one.
    std::unique_ptr<MockHttpServer> m_server;
};

void TestCliServices::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    // The program started below works as the real user: its settings file is that user's.
    SetUserIdentity(QString(), QString());
    // The server must be listening before its url() is taken for the host settings below.
    m_server = std::make_unique<MockHttpServer>();
    QVERIFY(m_server->listen());
    // ServiceMockReply answers each path the services ask for; the test rows pick its answers by
    // the coordinates they send.
    m_server->setHandler(ServiceMockReply);
    IniFile ini;
    WebServiceSettings s;
    // Every service host points at the mock's root, so no run reaches a real service; each service
    // appends its own path, such as /general/dem/scripts/getelevation.php.
    s.gsiElevationHost = s.gsiReverseGeocoderHost = s.gsiMapHost = s.naroHost = s.yahooHost = m_server->url(QStringLiteral("/"));
    s.save(ini);
}

// Both are rebuilt by init, so nothing, neither cached rows nor counted requests, carries over to
// the next slot.
void TestCliServices::cleanup()
{
    m_server.reset();
    m_folder.reset();
}

// The returned ProgramRun holds the exit code and the text of both output streams; the program is
// copied into the folder again for each call.
CliRun TestCliServices::run(const QStringList &args)
{
    // A copy in the test's program folder takes that folder as its own.
    // The mock services answer from this process: RunProgram waits in an event loop.
    return RunProgram(InstallBuiltProgram(m_folder->path(), QStringLiteral("kartolin-cli")), args);
}

// Each row is a command line that is incomplete or contradictory, for example both a point and a
// track, or --gpx without --out, or the service name osm.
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

// Exit code 2 and "usage:" on stderr mark a usage error; zero requests shows the arguments were
// refused before any service was asked.
void TestCliServices::usageErrors()
{
    QFETCH(QStringList, args);
    const CliRun r = run(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains(QStringLiteral("usage:")));
    QCOMPARE(m_server->requests().size(), 0);
}

// The first run asks the service once; the second run is a new process and finds the answer in the
// database file, so the request count stays at 1.
void TestCliServices::pointElevationIsCachedInTheFile()
{
    // "35.681200" is sent as lat=35.6812, and the second run spelled "35.6812" hits the same
    // cached row: the number is normalised before both the request and the cache lookup.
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
    // The mock has no elevation at 10,10: the run still succeeds and prints just an empty line.
    const CliRun sea = run({"elevation", "--lat", "10", "--lon", "10"});
    QCOMPARE(sea.exitCode, 0);
    QCOMPARE(sea.out, QStringLiteral("\n"));
    // The mock fails at 89,139: exit code 1, the HTTP status on stderr and nothing on stdout.
    const CliRun failed = run({"elevation", "--lat", "89", "--lon", "139"});
    QCOMPARE(failed.exitCode, 1);
    QVERIFY(failed.err.contains(QStringLiteral("HTTP 500")));
    QVERIFY(failed.out.isEmpty());
}

// The same point gives a different address from each service's mock answer, which shows the
// --service option picks the host.
void TestCliServices::placeByEachService()
{
    QCOMPARE(run({"place", "--lat", "35.68", "--lon", "139.76", "--service", "naro"}).out,
             QStringLiteral("茨城県つくば市観音台三丁目1\n"));
    QCOMPARE(run({"place", "--lat", "35.68", "--lon", "139.76", "--service", "yahoo"}).out,
             QStringLiteral("京都府京都市東山区清水１丁目２９４\n"));
    // With no place name at 10,10 the run succeeds and prints an empty line, as elevation does.
    const CliRun sea = run({"place", "--lat", "10", "--lon", "10", "--service", "gsi"});
    QCOMPARE(sea.exitCode, 0);
    QCOMPARE(sea.out, QStringLiteral("\n"));
}

void TestCliServices::gpxWithGroundElevations()
{
    QTemporaryDir work;
    // A space and single quotes in the input name make sure the path reaches the program as one
    // argument.
    const QString in = work.filePath(QStringLiteral("track 'x'.gpx"));
    const QString out = work.filePath(QStringLiteral("out.gpx"));
    // The third point lies at 10,10, where the mock has no ground elevation, so its own 30.5 must
    // survive into the output.
    QVERIFY(WriteGpx(in, {{Utc("2018-07-11 01:00:00"), 35.0, 139.0, 10.0},
                          {Utc("2018-07-11 01:01:00"), 35.5, 139.25, 20.0},
                          {Utc("2018-07-11 01:03:01"), 10.0, 10.0, 30.5}}));
    // The input's bytes are kept to prove that neither run below changes the input file.
    QFile original(in);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();

    const CliRun r = run({"elevation", "--gpx", in, "--out", out});
    QCOMPARE(r.exitCode, 0);
    // Three points, two of which got a ground elevation.
    QVERIFY2(r.err.contains(QStringLiteral("3 points, 3 asked from the service, 2 elevations written to ")), qPrintable(r.err));
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The written file begins with the UTF-8 byte order mark.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes);
    QVERIFY(text.contains(QStringLiteral("<ele>") + MockElevation(35.0, 139.0) + QStringLiteral("</ele>")));
    QVERIFY(text.contains(QStringLiteral("<ele>") + MockElevation(35.5, 139.25) + QStringLiteral("</ele>")));
    QVERIFY(text.contains(QStringLiteral("<ele>30.500</ele>"))); // no ground elevation there: kept
    // The rest of the file is its own text: the same ending as the input.
    QVERIFY(text.trimmed().endsWith(QString::fromUtf8(before).trimmed().right(30)));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), before);

    // --out naming the input itself is refused with exit code 1 and the input left byte for byte
    // as it was.
    const CliRun same = run({"elevation", "--gpx", in, "--out", in});
    QCOMPARE(same.exitCode, 1);
    // original is still open from the read above and sits at its end, so it is rewound before the
    // second read.
    QVERIFY(original.seek(0));
    QCOMPARE(original.readAll(), before);
}

void TestCliServices::fullDiskKeepsTheOldGpx()
{
    QTemporaryDir work;
    const QString in = work.filePath(QStringLiteral("long.gpx"));
    const QString out = work.filePath(QStringLiteral("ele.gpx"));
    QList<TrackPoint> points;
    // 300 points 10 s apart, each 0.001 degrees further north, give an output larger than the
    // limit used below.
    for (int i = 0; i < 300; ++i)
        points.append({Utc(QStringLiteral("2018-07-11 01:00:00")).addSecs(i * 10), 35.0 + i * 0.001, 139.0, 10.0});
    QVERIFY(WriteGpx(in, points));
    // The answers are cached by a first run, so that the run under the limit writes only the new GPX.
    const CliRun first = run({"elevation", "--gpx", in, "--out", work.filePath(QStringLiteral("first.gpx"))});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    // The first output is over 16384 bytes, so the same output cannot fit under the 16384-byte
    // file-size limit of the limited run.
    QVERIFY(QFileInfo(work.filePath(QStringLiteral("first.gpx"))).size() > 16384);
    // out already holds other bytes, so the test can prove a failed write leaves them as they
    // were.
    const QByteArray old("<gpx>the old, whole file</gpx>");
    {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
    }
    const CliRun limited = RunProgramWithFileSizeLimit(InstallBuiltProgram(m_folder->path(), QStringLiteral("kartolin-cli")),
                                                       {"elevation", "--gpx", in, "--out", out}, 16384);
    QCOMPARE(limited.exitCode, 1);
    // The error names the output file and the system's "File too large", and the success summary
    // (with "written") is absent.
    QVERIFY2(limited.err.contains(QStringLiteral("ファイルを書き込めません: ") + out)
                 && limited.err.contains(QStringLiteral("File too large")) && !limited.err.contains(QStringLiteral("written")),
             qPrintable(limited.err));
    QFile kept(out);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), old);
    // Hidden files are listed too: only the three files named are in the folder, so the failed run
    // left no temporary file behind.
    QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"ele.gpx", "first.gpx", "long.gpx"}));
}

void TestCliServices::unsavedCacheIsAnError()
{
    // The database file cannot take the new row (its journal already outgrows the limit): the answer is
    // printed, the failure is said and the exit code is 1; the next run asks again.
    const QString cli = InstallBuiltProgram(m_folder->path(), QStringLiteral("kartolin-cli"));
    // A 512-byte limit lets the request and the printing succeed but stops the save into the
    // database file.
    const CliRun limited = RunProgramWithFileSizeLimit(cli, {"elevation", "--lat", "35.25", "--lon", "139.5"}, 512);
    QCOMPARE(limited.exitCode, 1);
    QCOMPARE(limited.out, MockElevation(35.25, 139.5) + QLatin1Char('\n'));
    QVERIFY2(limited.err.contains(QStringLiteral("取得した結果をデータベースファイルに保存できません: ")
                                  + QDir(m_folder->path()).filePath(QStringLiteral("DataBase/Kartolin.Sqlite"))),
             qPrintable(limited.err));
    // The limited run asked the service once.
    QCOMPARE(m_server->requests().size(), 1);
    // A second request shows the limited run cached nothing; this run saves, so the third run
    // below asks nothing and the count stays at 2.
    const CliRun again = run({"elevation", "--lat", "35.25", "--lon", "139.5"});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(m_server->requests().size(), 2);
    run({"elevation", "--lat", "35.25", "--lon", "139.5"});
    QCOMPARE(m_server->requests().size(), 2);
}

void TestCliServices::manyRunsAtOnceKeepEveryAnswer()
{
    // 40 runs of one program folder at once: each starts by copying the database file while others save
    // their answers into it. Every run must succeed and every answer reach the file.
    const QString cli = InstallBuiltProgram(m_folder->path(), QStringLiteral("kartolin-cli"));
    constexpr int Runs = 40;
    std::vector<std::unique_ptr<QProcess>> processes;
    QEventLoop loop;
    int finished = 0;
    // Each process gets its own latitude with two decimals, for example i = 7 gives "35.07", so
    // every run stores a different row.
    for (int i = 0; i < Runs; ++i) {
        auto p = std::make_unique<QProcess>();
        // The lambda counts finished processes and quits the loop when all 40 have ended.
        QObject::connect(p.get(), &QProcess::finished, &loop, [&] {
            if (++finished == Runs)
                loop.quit();
        });
        p->start(cli, {"elevation", "--lat", QString::number(35.0 + i * 0.01, 'f', 2), "--lon", "139.5"});
        processes.push_back(std::move(p));
    }
    // The 300-second timer ends the wait even if some run never finishes; the checks below then
    // fail for that run as not NotRunning.
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    // While the loop runs, this process also serves the mock, which all 40 runs ask at once.
    loop.exec();
    for (int i = 0; i < Runs; ++i) {
        QProcess &p = *processes[size_t(i)];
        QVERIFY2(p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 qPrintable(QStringLiteral("run %1: %2").arg(i).arg(QString::fromUtf8(p.readAllStandardError()))));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), MockElevation(35.0 + i * 0.01, 139.5) + QLatin1Char('\n'));
    }
    // Opens the program folder's database file after every run has ended.
    const std::unique_ptr<TKartolinDB> db = m_folder->startDatabase();
    // 40 distinct latitudes for the elevation service and 40 rows in all at Lon 139.5: each answer
    // was stored once and none was lost.
    QCOMPARE(db->scalar(QStringLiteral("select count(distinct Lat) from RevGeoMetriHistory where Service = 'GsiGo_Elevation' "
                                       "and Lon = '139.5'")).toInt(),
             Runs);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from RevGeoMetriHistory where Lon = '139.5'")).toInt(), Runs);
}

void TestCliServices::garbageAnswersFailTheCommand_data()
{
    QTest::addColumn<QStringList>("verb");
    QTest::addColumn<int>("garbage");
    QTest::addColumn<QString>("message");
    const QString unreadable = QStringLiteral("の応答を読めません");
    const QStringList elevation{"elevation"};
    // Six kinds of malformed body all expect the "cannot read the answer" message.
    for (MockGarbage g : {MockGarbage::HtmlPage, MockGarbage::Empty, MockGarbage::InvalidUtf8, MockGarbage::NotANumber,
                          MockGarbage::Overflow, MockGarbage::Absurd})
        QTest::addRow("elevation, mode %d", int(g)) << elevation << int(g) << unreadable;
    // A body that never ends and one that trickles in expect their own messages, too large and no
    // answer.
    QTest::newRow("elevation, endless body") << elevation << int(MockGarbage::Endless) << QStringLiteral("応答が大きすぎます");
    QTest::newRow("elevation, slow drip") << elevation << int(MockGarbage::SlowDrip) << QStringLiteral("応答がありませんでした");
    // Four malformed bodies for each of the three place services: 12 rows, 20 with the elevation
    // rows.
    for (const char *service : {"gsi", "naro", "yahoo"}) {
        const QStringList place{"place", "--service", service};
        for (MockGarbage g : {MockGarbage::HtmlPage, MockGarbage::Markup, MockGarbage::EntityReference, MockGarbage::LongName})
            QTest::addRow("place %s, mode %d", service, int(g)) << place << int(g) << unreadable;
    }
}

void TestCliServices::garbageAnswersFailTheCommand()
{
    QFETCH(QStringList, verb);
    QFETCH(int, garbage);
    QFETCH(QString, message);
    {
        IniFile ini;
        // Sets the network time limit to 2 seconds for the runs below; the block closes the
        // IniFile before any run starts.
        ini.writeInteger(IniKeys::Network, IniKeys::TimeLimitSecondsKey, 2);
    }
    // The latitude selects the malformed answer the mock sends.
    const QString lat = QString::number(MockGarbageLatitude(MockGarbage(garbage)));
    const QStringList args = verb + QStringList{"--lat", lat, "--lon", "139"};
    // Two runs of the same command: the request count equals the attempt number, so the failed
    // answer was never cached.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const CliRun r = run(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // Nothing was cached: the second run asks the service again.
        QCOMPARE(m_server->requests().size(), attempt);
    }
}

void TestCliServices::placeFillsTheEmptyMuniTable()
{
    // The shipped table is empty: the first GSI name fetches muni.js and fills it, in the file too.
    const CliRun first = run({"place", "--lat", "35.68", "--lon", "139.76", "--service", "gsi"});
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.out, QStringLiteral("東京都千代田区千代田一丁目\n"));
    QVERIFY2(first.err.contains(QStringLiteral("地名テーブルを再作成しました")), qPrintable(first.err));
    // A different point, 35.69, still gets its name without a new muni.js request: the table from
    // the first run was kept in the file.
    const CliRun second = run({"place", "--lat", "35.69", "--lon", "139.76", "--service", "gsi"});
    QCOMPARE(second.out, QStringLiteral("東京都千代田区千代田一丁目\n"));
    int muni = 0;
    for (const MockHttpServer::Request &r : m_server->requests())
        muni += r.target == QLatin1String("/js/muni.js") ? 1 : 0;
    QCOMPARE(muni, 1);
}

void TestCliServices::muniVerb()
{
    // The muni verb rebuilds the table on its own, prints "4" on stdout and asks for muni.js only.
    const CliRun built = run({"muni"});
    QCOMPARE(built.exitCode, 0);
    QCOMPARE(built.out, QStringLiteral("4\n"));
    QVERIFY(built.err.contains(QStringLiteral("地名テーブルを再作成しました")));
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().target, QStringLiteral("/js/muni.js"));
    // With the table in the file, a GSI name costs no muni.js.
    QCOMPARE(run({"place", "--lat", "35.68", "--lon", "139.76", "--service", "gsi"}).out,
             QStringLiteral("東京都千代田区千代田一丁目\n"));
    // The place run adds only its own request, two in all, because the table is already in the
    // file.
    QCOMPARE(m_server->requests().size(), 2);

    // An extra argument makes the muni verb a usage error.
    QCOMPARE(run({"muni", "extra"}).exitCode, 2);
    {
        IniFile ini;
        // muni.js is fetched from the GSI map host, so pointing only that host at a refused
        // address makes the next muni run fail.
        ini.writeString(IniKeys::Network, IniKeys::GsiMapHostKey, MockHttpServer::refusedUrl().toString());
    }
    const CliRun failed = run({"muni"});
    QCOMPARE(failed.exitCode, 1);
    QVERIFY(failed.out.isEmpty());
    QVERIFY(failed.err.contains(QStringLiteral("ダウンロードに失敗しました")));
}

QTEST_GUILESS_MAIN(TestCliServices)
#include "test_cli_services.moc"
