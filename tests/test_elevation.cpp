// Ground elevations: the answer parser, the cached client against a mock elevation service (cache hits,
// cached empty answers, failures and the time limit), the save step into the database file, stopping a
// long look-up, the altitude CSV with ExifTool's import run for real, and the GPX rewrite.

#include "base/Paths.h"
#include "db/Formats.h"
#include "db/KartolinDB.h"
#include "elevation/Elevation.h"
#include "elevation/ElevationWrite.h"
#include "gpximport/GpxParser.h"
#include "gpximport/GpxReader.h"
#include "geocoding/ReverseGeocoder.h"
#include "photoimport/PhotoImport.h"

#include "MockHttpServer.h"
#include "ServiceMocks.h"
#include "TestSupport.h"
#include "test_writeback_fixtures.h"

#include <QSqlQuery>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimeZone>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

// init gives every slot a fresh folder, a database started in it and a listening mock server, and
// cleanup destroys them again. settings points the client at that server. The default handler
// answers from m_answers, which each slot fills before asking.
class TestElevation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void parseAnswer_data();
    void parseAnswer();
    void requestAddress();
    void emptyKeyAsksNothing();
    void answersAreCachedEvenWithoutData();
    void failedRequestsCacheNothing_data();
    void failedRequestsCacheNothing();
    void garbageAnswersCacheNothing_data();
    void garbageAnswersCacheNothing();
    void endlessAnswerStopsAtTheSizeLimit();
    void slowDripRunsIntoTheDeadline();
    void hungServiceRunsIntoTheTimeLimit();
    void quoteInKeyIsStoredAndFound();
    void cachedBelowSeaLevel();
    void saveToDiskSkipsRowsTheFileHas();
    void saveToDiskWithQuoteInPath();
    void stoppingHalfWayKeepsTheAnswers();
    void lookupEndsAtFailure();

    void csvLines_data();
    void csvLines();
    void altitudesImportedByExifTool();

    void gpxRewrite_data();
    void gpxRewrite();
    void keyOfText_data();
    void keyOfText();
    void gpxFileNeverOverwritesOriginal();
    void gpxFileKeepsEverySegment();

private:
    // where is appended to the SQL text, so only fixed conditions are passed; coordinate values go
    // in values and are bound. The default "1=1" counts every row.
    int historyRows(const QString &where = QStringLiteral("1=1"), const QVariantList &values = {}) const;
    WebServiceSettings settings() const;

    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<TKartolinDB> m_db;
    std::unique_ptr<MockHttpServer> m_server;
    QMap<QString, QByteArray> m_answers; // "lat,lon" -> body
};

void TestElevation::init()
{
    // The database is started inside the folder, so the folder must exist first.
    m_folder = std::make_unique<TestProgramFolder>();
    m_db = m_folder->startDatabase();
    m_server = std::make_unique<MockHttpServer>();
    QVERIFY(m_server->listen());
    m_answers.clear();
    // Only the elevation script path with outtype=JSON is answered; anything else gets 404, so a
    // request to the wrong address fails the test. A point missing from m_answers gets the
    // service's "-----" no-data body, and the body "500" becomes HTTP status 500 instead.
    m_server->setHandler([this](const MockHttpServer::Request &request) {
        const QUrl url(request.target);
        const QUrlQuery query(url);
        MockHttpServer::Reply reply;
        reply.contentType = "application/json; charset=utf-8";
        if (url.path() != QLatin1String("/general/dem/scripts/getelevation.php")
            || query.queryItemValue(QStringLiteral("outtype")) != QLatin1String("JSON")) {
            reply.status = 404;
            return reply;
        }
        // FullyDecoded turns percent-encoded query text back into the coordinate text that the
        // tests used as the m_answers key.
        const QString key = query.queryItemValue(QStringLiteral("lat"), QUrl::FullyDecoded) + QLatin1Char(',')
                            + query.queryItemValue(QStringLiteral("lon"), QUrl::FullyDecoded);
        reply.body = m_answers.value(key, QByteArray("{\"elevation\":\"-----\",\"hsrc\":\"-----\"}"));
        if (reply.body == "500")
            reply.status = 500;
        return reply;
    });
}

void TestElevation::cleanup()
{
    // Teardown runs in the reverse order of init.
    m_server.reset();
    m_db.reset();
    m_folder.reset();
}

WebServiceSettings TestElevation::settings() const
{
    WebServiceSettings s;
    // The root URL of the mock; the client adds the script path and query itself.
    s.gsiElevationHost = m_server->url(QStringLiteral("/"));
    return s;
}

int TestElevation::historyRows(const QString &where, const QVariantList &values) const
{
    return m_db->scalar(QStringLiteral("select count(*) from RevGeoMetriHistory where ") + where, values).toInt();
}

void TestElevation::parseAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("elevation");
    QTest::newRow("5 m laser") << QByteArray("{\"elevation\":12.3,\"hsrc\":\"5m\\uff08\\u30ec\\u30fc\\u30b6\\uff09\"}") << true << "12.3";
    QTest::newRow("10 m whole") << QByteArray("{\"elevation\":124,\"hsrc\":\"10m\"}") << true << "124";
    QTest::newRow("zero") << QByteArray("{\"elevation\":0,\"hsrc\":\"10m\"}") << true << "0";
    QTest::newRow("below sea level") << QByteArray("{\"elevation\":-2.3,\"hsrc\":\"5m\"}") << true << "-2.3";
    QTest::newRow("as a string") << QByteArray("{\"elevation\":\"25.3\",\"hsrc\":\"1m\"}") << true << "25.3";
    QTest::newRow("capitals") << QByteArray("{\"ELEVATION\":35.7,\"HSRC\":\"5m\"}") << true << "35.7";
    QTest::newRow("lowest plausible") << QByteArray("{\"elevation\":-500,\"hsrc\":\"5m\"}") << true << "-500";
    QTest::newRow("highest plausible") << QByteArray("{\"elevation\":9000.0,\"hsrc\":\"5m\"}") << true << "9000.0";
    QTest::newRow("no data") << QByteArray("{\"elevation\":\"-----\",\"hsrc\":\"-----\"}") << true << "";
    QTest::newRow("no data with blanks") << QByteArray("  {\"elevation\":\"-----\",\"hsrc\":\"-----\"}\r\n") << true << "";
    QTest::newRow("no data in capitals") << QByteArray("{\"Elevation\":\"-----\",\"Hsrc\":\"-----\"}") << true << "";
    // Not the service's answer: a failed request, never "no data".
    QTest::newRow("html error page") << QByteArray("<html><body>503 Service Unavailable</body></html>") << false << "";
    QTest::newRow("empty") << QByteArray() << false << "";
    QTest::newRow("blanks only") << QByteArray(" \r\n") << false << "";
    QTest::newRow("words between markers") << QByteArray("{\"elevation\":abc,\"hsrc\":\"x\"}") << false << "";
    QTest::newRow("exponent") << QByteArray("{\"elevation\":1e400,\"hsrc\":\"x\"}") << false << "";
    QTest::newRow("1e999") << QByteArray("{\"elevation\":1e999,\"hsrc\":\"5m\"}") << false << "";
    QTest::newRow("NaN") << QByteArray("{\"elevation\":NaN,\"hsrc\":\"5m\"}") << false << "";
    QTest::newRow("NaN as a string") << QByteArray("{\"elevation\":\"NaN\",\"hsrc\":\"5m\"}") << false << "";
    QTest::newRow("invalid UTF-8") << QByteArray("{\"elevation\":12.3,\"hsrc\":\"5m\xff\xfe\"}") << false << "";
    QTest::newRow("no-data text but not JSON") << QByteArray("{\"elevation\":\"-----\",\"hsrc\":\"-----\"") << false << "";
    QTest::newRow("empty string") << QByteArray("{\"elevation\":\"\",\"hsrc\":\"5m\"}") << false << "";
    QTest::newRow("absurd height") << QByteArray("{\"elevation\":2000000,\"hsrc\":\"5m\"}") << false << "";
    QTest::newRow("just above the range") << QByteArray("{\"elevation\":9000.1,\"hsrc\":\"5m\"}") << false << "";
    QTest::newRow("just below the range") << QByteArray("{\"elevation\":-500.1,\"hsrc\":\"5m\"}") << false << "";
}

void TestElevation::parseAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QString, elevation);
    const GsiElevationAnswer answer = ParseGsiElevationAnswer(body);
    QCOMPARE(answer.valid, valid);
    QCOMPARE(answer.elevation, elevation);
    QCOMPARE(answer.problem.isEmpty(), valid);
}

void TestElevation::requestAddress()
{
    const QUrl url = GsiElevationUrl(QUrl(QStringLiteral("https://cyberjapandata2.gsi.go.jp")), QStringLiteral("35.6812"),
                                     QStringLiteral("139"));
    QCOMPARE(url.toString(),
             QStringLiteral("https://cyberjapandata2.gsi.go.jp/general/dem/scripts/getelevation.php?lat=35.6812&lon=139&outtype=JSON"));
}

// An empty lon counts as a point without a position, not a failure. The result is ok and empty, no
// request is sent and nothing is cached.
void TestElevation::emptyKeyAsksNothing()
{
    ElevationClient client(*m_db, settings());
    const ElevationResult r = client.GetElevationCyberjapan(QStringLiteral("35.1"), QString());
    QVERIFY(r.ok);
    QVERIFY(r.elevation.isEmpty());
    QVERIFY(!r.requested);
    QCOMPARE(m_server->requests().size(), 0);
    QCOMPARE(historyRows(), 0);
}

// One point has data and the point 30/140 falls to the no-data default. Both answers are cached,
// the empty one as Elevation '' and Position ''. The same client does not ask again, and neither
// does a new client over the same database, so the request count stays 2.
void TestElevation::answersAreCachedEvenWithoutData()
{
    m_answers.insert(QStringLiteral("35.6812,139.7671"), "{\"elevation\":3.4,\"hsrc\":\"5m\"}");
    {
        ElevationClient client(*m_db, settings());
        QCOMPARE(client.GetElevationCyberjapan(QStringLiteral("35.6812"), QStringLiteral("139.7671")).elevation,
                 QStringLiteral("3.4"));
        const ElevationResult sea = client.GetElevationCyberjapan(QStringLiteral("30"), QStringLiteral("140"));
        QVERIFY(sea.ok && sea.requested && sea.elevation.isEmpty());
        QCOMPARE(m_server->requests().size(), 2);
        // Asked again in the same run: from the cache.
        QVERIFY(!client.GetElevationCyberjapan(QStringLiteral("30"), QStringLiteral("140")).requested);
    }
    // A new client (a later run) finds both rows, the empty one included.
    ElevationClient client(*m_db, settings());
    const ElevationResult sea = client.GetElevationCyberjapan(QStringLiteral("30"), QStringLiteral("140"));
    QVERIFY(!sea.requested);
    QVERIFY(sea.elevation.isEmpty());
    QCOMPARE(client.GetElevationCyberjapan(QStringLiteral("35.6812"), QStringLiteral("139.7671")).elevation,
             QStringLiteral("3.4"));
    QCOMPARE(m_server->requests().size(), 2);
    QCOMPARE(historyRows(), 2);
    QCOMPARE(historyRows(QStringLiteral("Service = ? and Lat = '30' and Elevation = '' and Position = ''"),
                         {GsiElevationServiceId}),
             1);
    // The seed "x" shows that a cached empty answer overwrites the output and still makes
    // ElevationQueryHistory return true. A point never asked (31) returns false.
    QString elevation = QStringLiteral("x");
    QVERIFY(ElevationQueryHistory(*m_db, GsiElevationServiceId, QStringLiteral("30"), QStringLiteral("140"), &elevation));
    QVERIFY(elevation.isEmpty());
    QVERIFY(!ElevationQueryHistory(*m_db, GsiElevationServiceId, QStringLiteral("31"), QStringLiteral("140"), &elevation));
}

// Both an HTTP 500 and an address where the connection is refused must count as failed requests.
void TestElevation::failedRequestsCacheNothing_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("error status") << false;
    QTest::newRow("connection refused") << true;
}

// A failed request gives !ok with an error, writes no row, and the same point is sent again on the
// next call.
void TestElevation::failedRequestsCacheNothing()
{
    QFETCH(bool, refused);
    m_answers.insert(QStringLiteral("35.1,139.2"), "500");
    WebServiceSettings s = settings();
    if (refused)
        s.gsiElevationHost = MockHttpServer::refusedUrl();
    ElevationClient client(*m_db, s);
    const ElevationResult r = client.GetElevationCyberjapan(QStringLiteral("35.1"), QStringLiteral("139.2"));
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(historyRows(), 0);
    // The next call asks again.
    QVERIFY(client.GetElevationCyberjapan(QStringLiteral("35.1"), QStringLiteral("139.2")).requested);
}

void TestElevation::garbageAnswersCacheNothing_data()
{
    QTest::addColumn<int>("garbage");
    for (MockGarbage g : {MockGarbage::HtmlPage, MockGarbage::Empty, MockGarbage::InvalidUtf8, MockGarbage::NotANumber,
                          MockGarbage::Overflow, MockGarbage::Absurd, MockGarbage::Markup, MockGarbage::LongName})
        QTest::addRow("mode %d", int(g)) << int(g);
}

// An unreadable answer is a failure, never "no data". The error names the script path, nothing is
// cached, and a second call sends a second request.
void TestElevation::garbageAnswersCacheNothing()
{
    QFETCH(int, garbage);
    m_server->setHandler(ServiceMockReply);
    const QString lat = QString::number(MockGarbageLatitude(MockGarbage(garbage)));
    ElevationClient client(*m_db, settings());
    const ElevationResult r = client.GetElevationCyberjapan(lat, QStringLiteral("139.2"));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("の応答を読めません")), qPrintable(r.error));
    QVERIFY(r.error.contains(QStringLiteral("/general/dem/scripts/getelevation.php"))); // names the address
    QVERIFY(r.elevation.isEmpty());
    QCOMPARE(historyRows(), 0);
    // Nothing was taken for "no data": the point is asked again.
    QVERIFY(client.GetElevationCyberjapan(lat, QStringLiteral("139.2")).requested);
    QCOMPARE(m_server->requests().size(), 2);
    // A run stops at it like at any failed request.
    const LookupRun run = LookupElevations(client, {{QStringLiteral("35.1"), QStringLiteral("139.2")},
                                                    {lat, QStringLiteral("139.2")},
                                                    {QStringLiteral("35.2"), QStringLiteral("139.2")}});
    QVERIFY(!run.ok());
    QCOMPARE(run.done, 1);
    QCOMPARE(historyRows(), 1);
}

void TestElevation::endlessAnswerStopsAtTheSizeLimit()
{
    m_server->setHandler(ServiceMockReply);
    ElevationClient client(*m_db, settings());
    // The body limit is HttpClient's default. The time limit is raised to 60 s, so only the body
    // limit can end this request.
    QCOMPARE(client.http().maxBodyBytes(), HttpClient::DefaultMaxBodyBytes);
    client.http().setTimeLimitMilliseconds(60000); // the size limit, not the time limit, ends it
    const QString lat = QString::number(MockGarbageLatitude(MockGarbage::Endless));
    const ElevationResult r = client.GetElevationCyberjapan(lat, QStringLiteral("139.2"));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("応答が大きすぎます")), qPrintable(r.error));
    QCOMPARE(historyRows(), 0);
}

void TestElevation::slowDripRunsIntoTheDeadline()
{
    // Every read brings a byte in time; only a deadline for the whole request ends it.
    m_server->setHandler(ServiceMockReply);
    ElevationClient client(*m_db, settings());
    // With a one-second deadline for the whole request, the 20 s bound below is loose but still
    // fails a client that only times out reads that go quiet.
    client.http().setTimeLimitMilliseconds(1000);
    const QString lat = QString::number(MockGarbageLatitude(MockGarbage::SlowDrip));
    QElapsedTimer timer;
    timer.start();
    const ElevationResult r = client.GetElevationCyberjapan(lat, QStringLiteral("139.2"));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("応答がありませんでした")), qPrintable(r.error));
    QVERIFY(timer.elapsed() < 20000);
    QCOMPARE(historyRows(), 0);
}

void TestElevation::hungServiceRunsIntoTheTimeLimit()
{
    // Accepts connections and never answers.
    QTcpServer hung;
    // The server accepts each connection and keeps the socket open without ever writing, so only
    // the client's time limit can end the request.
    QVERIFY(hung.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    connect(&hung, &QTcpServer::newConnection, this, [&] {
        // The loop takes every pending connection. The sockets are kept in held and deleted at the
        // end of the slot.
        while (QTcpSocket *s = hung.nextPendingConnection())
            held.append(s);
    });
    WebServiceSettings s;
    s.gsiElevationHost = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(hung.serverPort()));
    ElevationClient client(*m_db, s);
    // The default limit of 30 s is checked, then lowered to 300 ms to keep the test short.
    QCOMPARE(client.http().timeLimitMilliseconds(), 30000); // the default
    client.http().setTimeLimitMilliseconds(300);
    QElapsedTimer timer;
    timer.start();
    const ElevationResult r = client.GetElevationCyberjapan(QStringLiteral("35.1"), QStringLiteral("139.2"));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("応答がありませんでした")), qPrintable(r.error));
    QVERIFY(timer.elapsed() < 20000);
    QCOMPARE(historyRows(), 0);
    qDeleteAll(held);
}

void TestElevation::quoteInKeyIsStoredAndFound()
{
    ElevationClient client(*m_db, settings());
    // A latitude holding a single quote is requested (the default no-data answer), stored with the
    // quote, and found again both by ElevationQueryHistory and by a bound query.
    const ElevationResult r = client.GetElevationCyberjapan(QStringLiteral("35.1'"), QStringLiteral("139.2"));
    QVERIFY(r.ok && r.requested);
    QString elevation;
    QVERIFY(ElevationQueryHistory(*m_db, GsiElevationServiceId, QStringLiteral("35.1'"), QStringLiteral("139.2"), &elevation));
    QCOMPARE(historyRows(QStringLiteral("Lat = ?"), {QStringLiteral("35.1'")}), 1);
}

void TestElevation::cachedBelowSeaLevel()
{
    // A negative elevation written straight into the cache is served as "-2.3" without any
    // request, so negative text is not mistaken for a missing value.
    QVERIFY(RequestHistryInsert(*m_db, GsiElevationServiceId, QStringLiteral("35.1"), QStringLiteral("139.2"), QString(),
                                QStringLiteral("-2.3")));
    ElevationClient client(*m_db, settings());
    const ElevationResult r = client.GetElevationCyberjapan(QStringLiteral("35.1"), QStringLiteral("139.2"));
    QCOMPARE(r.elevation, QStringLiteral("-2.3"));
    QVERIFY(!r.requested);
    QCOMPARE(m_server->requests().size(), 0);
}

void TestElevation::saveToDiskSkipsRowsTheFileHas()
{
    const QString file = DatabaseFilePath();
    // The file holds an elevation of 35.1/139.2 and an address of 35.3/139.2 from the GSI.
    {
        // The path is bound to Attach, the rows are written through alias F, and F is detached
        // again, so m_db holds one database before the save.
        QVERIFY(m_db->exec(QStringLiteral("Attach ? as F"), {file}));
        QVERIFY(m_db->exec(QStringLiteral("Insert into F.RevGeoMetriHistory (Service, Lat, Lon, Position, Elevation) values "
                                          "('GsiGo_Elevation', '35.1', '139.2', '', '5'), "
                                          "('MapsGsiGo', '35.3', '139.2', '東京都千代田区', NULL)")));
        QVERIFY(m_db->exec(QStringLiteral("Detach F")));
    }
    struct Row
    {
        QString service, lat, position, elevation;
    };
    const QList<Row> memory{
        {GsiElevationServiceId, QStringLiteral("35.1"), QString(), QStringLiteral("5")}, // the file has it
        {NaroAddressServiceId, QStringLiteral("35.1"), QStringLiteral("千代田区"), QString()},
        {YahooAddressServiceId, QStringLiteral("35.1"), QStringLiteral("東京都千代田区丸の内"), QString()},
        {GsiElevationServiceId, QStringLiteral("35.3"), QString(), QStringLiteral("7")},
        {GsiElevationServiceId, QStringLiteral("35.2"), QString(), QStringLiteral("6")},
    };
    for (const Row &r : memory)
        QVERIFY(RequestHistryInsert(*m_db, r.service, r.lat, QStringLiteral("139.2"), r.position,
                                    r.elevation.isNull() ? QVariant() : QVariant(r.elevation)));
    QString error;
    QVERIFY2(SaveNewHistoryToDisk(*m_db, &error), qPrintable(error));

    // Every service's row of a point reaches the file, each once.
    TKartolinDB reread;
    // This overload of startUp opens the given file. Start-up keeps RevGeoMetriHistory, so the
    // saved rows are visible.
    QVERIFY(reread.startUp(file, &error));
    // coalesce turns NULL Position and Elevation into '', so every entry has four fields. The
    // entries are ordered by Service, then Lat.
    QCOMPARE(reread.scalar(QStringLiteral("select group_concat(Service || ' ' || Lat || ' ' || coalesce(Position, '') || ' ' "
                                          "|| coalesce(Elevation, ''), '; ') from (select * from RevGeoMetriHistory "
                                          "order by Service, Lat)")).toString(),
             QStringLiteral("GsiGo_Elevation 35.1  5; GsiGo_Elevation 35.2  6; GsiGo_Elevation 35.3  7; "
                            "MapsGsiGo 35.3 東京都千代田区 ; Naro 35.1 千代田区 ; Yahoo 35.1 東京都千代田区丸の内 "));
    // Saving again copies nothing more; the in-memory database is detached again.
    QVERIFY(SaveNewHistoryToDisk(*m_db, &error));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from pragma_database_list")).toInt(), 1);
    TKartolinDB again;
    QVERIFY(again.startUp(file, &error));
    QCOMPARE(again.scalar(QStringLiteral("select count(*) from RevGeoMetriHistory")).toInt(), 6);
}

void TestElevation::saveToDiskWithQuoteInPath()
{
    // A folder name with both kinds of quote checks that the path reaches SQLite whole. The target
    // is a copy of the program's database file, so it has the tables.
    const QString folder = m_folder->file(QStringLiteral("it's \"here\""));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Kartolin.Sqlite");
    QVERIFY(QFile::copy(DatabaseFilePath(), file));
    QVERIFY(RequestHistryInsert(*m_db, GsiElevationServiceId, QStringLiteral("35.3"), QStringLiteral("139.2"), QString(),
                                QStringLiteral("7")));
    QString error;
    QVERIFY2(SaveNewHistoryToDisk(*m_db, file, &error), qPrintable(error));
    TKartolinDB reread;
    QVERIFY(reread.startUp(file, &error));
    QCOMPARE(reread.scalar(QStringLiteral("select Elevation from RevGeoMetriHistory where Lat='35.3'")).toString(),
             QStringLiteral("7"));
    // A missing file is an error, not a new empty database.
    QVERIFY(!SaveNewHistoryToDisk(*m_db, m_folder->file(QStringLiteral("none/x.Sqlite")), &error));
}

namespace {
// A progress callback that records each done value it is given. The first call with done >= m_at
// returns false, which asks the lookup to stop.
class StopAt : public LookupProgress
{
public:
    explicit StopAt(int at) : m_at(at) {}
    bool step(int done, int total) override
    {
        steps.append(done);
        return done < m_at;
    }
    QList<int> steps;

private:
    int m_at;
};
} // namespace

void TestElevation::stoppingHalfWayKeepsTheAnswers()
{
    // Ten points at 35, 35.01 … 35.09 with lon 139. Each answer key is built from the same lat
    // text as the point, so the two always match, whatever digits QString::number gives.
    QList<PointKey> points;
    for (int i = 0; i < 10; ++i) {
        points.append({QString::number(35 + i * 0.01), QStringLiteral("139")});
        m_answers.insert(points.last().lat + QStringLiteral(",139"), QByteArray("{\"elevation\":") + QByteArray::number(i) + ",\"hsrc\":\"5m\"}");
    }
    ElevationClient client(*m_db, settings());
    StopAt progress(4);
    // The run stops after four answers: four rows are cached and four requests are sent.
    const LookupRun run = LookupElevations(client, points, &progress);
    QVERIFY(run.stopped);
    QCOMPARE(run.done, 4);
    QCOMPARE(run.total, 10);
    QCOMPARE(historyRows(), 4);
    QCOMPARE(m_server->requests().size(), 4);

    // Running again asks only for the six points not yet answered.
    ElevationClient again(*m_db, settings());
    const LookupRun rest = LookupElevations(again, points);
    QVERIFY(rest.ok());
    QCOMPARE(rest.done, 10);
    QCOMPARE(rest.requests, 6);
    QVERIFY(!rest.anyEmpty);
    QCOMPARE(historyRows(), 10);
}

void TestElevation::lookupEndsAtFailure()
{
    m_answers.insert(QStringLiteral("35.2,139"), "500");
    // The points are 35.1 (the default no-data answer), a point with empty position, 35.2 (HTTP
    // 500) and 35.3. The run counts the first two as done and stops at the third, so 35.3 is never
    // asked. Only 35.1's empty answer is cached; the empty point stores nothing.
    const QList<PointKey> points{{QStringLiteral("35.1"), QStringLiteral("139")},
                                 {QString(), QString()},
                                 {QStringLiteral("35.2"), QStringLiteral("139")},
                                 {QStringLiteral("35.3"), QStringLiteral("139")}};
    ElevationClient client(*m_db, settings());
    const LookupRun run = LookupElevations(client, points);
    QVERIFY(!run.ok());
    QVERIFY(!run.error.isEmpty());
    QCOMPARE(run.done, 2);
    QVERIFY(run.anyEmpty); // the point without a position and the no-data answer
    QCOMPARE(historyRows(), 1);
}

void TestElevation::csvLines_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("elevation");
    QTest::addColumn<QString>("line");
    QTest::newRow("above") << "a.jpg" << "35.7" << "\"a.jpg\",0,35.7";
    QTest::newRow("below") << "a.jpg" << "-1.5" << "\"a.jpg\",1,-1.5";
    QTest::newRow("none") << "a.jpg" << "" << "\"a.jpg\",0,";
    QTest::newRow("quote in name") << "say \"hi\", x.jpg" << "3" << "\"say \"\"hi\"\", x.jpg\",0,3";
}

void TestElevation::csvLines()
{
    QFETCH(QString, file);
    QFETCH(QString, elevation);
    QFETCH(QString, line);
    QCOMPARE(AltitudeCsvLine(file, elevation), line);
}

void TestElevation::altitudesImportedByExifTool()
{
    // The folder name holds quotes, so the photo paths must reach ExifTool intact.
    const QString photos = m_folder->file(QStringLiteral("photos 'x'"));
    const QDateTime t(QDate(2018, 7, 1), QTime(10, 0));
    QVERIFY(MakePhoto(photos + QStringLiteral("/a.jpg"), t, QPointF(35.1, 139.2)));
    QVERIFY(MakePhoto(photos + QStringLiteral("/b.jpg"), t.addSecs(60), QPointF(35.2, 139.3)));
    QVERIFY(MakePhoto(photos + QStringLiteral("/c.jpg"), t.addSecs(120))); // no position
    // ActionExifToDB loads the photos' tags, so AltitudeCsv has the photos' positions to look up.
    // The two cached elevations match a.jpg and b.jpg exactly.
    QVERIFY(ActionExifToDB(*m_db, photos).ok());
    QVERIFY(RequestHistryInsert(*m_db, GsiElevationServiceId, QStringLiteral("35.1"), QStringLiteral("139.2"), QString(),
                                QStringLiteral("123.4")));
    QVERIFY(RequestHistryInsert(*m_db, GsiElevationServiceId, QStringLiteral("35.2"), QStringLiteral("139.3"), QString(),
                                QStringLiteral("-1.5")));

    const QByteArray csv = AltitudeCsv(*m_db, photos);
    // The CSV starts with the UTF-8 byte order mark and the header, and ends each line with CRLF.
    // Rows carry full paths.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF" "SourceFile,GPSAltitudeRef,GPSAltitude\r\n"));
    QVERIFY(csv.contains(("\"" + photos + "/b.jpg\",1,-1.5\r\n").toUtf8()));
    QVERIFY(!csv.contains("c.jpg")); // no position: left alone

    // The false argument asks for no backup copies. ExifTool then writes 123.4 and -1.5 (with the
    // below-sea-level reference), c.jpg gets no GPS tag at all, and the CSV file is deleted
    // afterwards.
    const AltitudeWriteResult result = WriteAltitudesToPhotos(*m_db, photos, false, QString());
    QVERIFY2(result.ok(), qPrintable(result.error + result.run.error));
    QVERIFY(!QFile::exists(result.csvFile));
    const QList<PhotoTags> tags = ReadPhotoTags({photos + QStringLiteral("/a.jpg"), photos + QStringLiteral("/b.jpg"),
                                                 photos + QStringLiteral("/c.jpg")});
    QVERIFY(tags[0].altitude.has_value());
    QCOMPARE(*tags[0].altitude, 123.4);
    QVERIFY(tags[1].altitude.has_value());
    QCOMPARE(*tags[1].altitude, -1.5);
    QVERIFY(!tags[2].altitude.has_value());
    QCOMPARE(tags[2].gpsTagCount, 0);
    // No backup copies without the check box.
    QVERIFY(!QFile::exists(photos + QStringLiteral("/a.jpg_original")));
}

void TestElevation::gpxRewrite_data()
{
    // first and last are times that bound which track points are kept; expected is the whole
    // output text. The lookup in gpxRewrite gives 101.5 for 35.1/139.2 and -2.5 for 35.2/139.2,
    // and nothing for any other point.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("expected");

    const QString head = QStringLiteral("<?xml version=\"1.0\"?>\n<gpx><trk><name>t</name>");
    const QString tail = QStringLiteral("</trkseg></trk></gpx>");
    // An optional ele goes before time, the place where the rewrite also inserts a new ele (see
    // "point without ele gets one").
    auto pt = [](const char *lat, const char *lon, const char *time, const char *ele) {
        QString p = QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\">").arg(QLatin1String(lat), QLatin1String(lon));
        if (ele)
            p += QStringLiteral("<ele>%1</ele>").arg(QLatin1String(ele));
        return p + QStringLiteral("<time>%1</time></trkpt>").arg(QLatin1String(time));
    };
    const QString t1 = QStringLiteral("2024-05-01T01:00:00Z"), t2 = QStringLiteral("2024-05-01T01:00:10Z"),
                  t3 = QStringLiteral("2024-05-01T01:00:20Z"), t4 = QStringLiteral("2024-05-01T01:00:30Z");
    const char *T1 = "2024-05-01T01:00:00Z", *T2 = "2024-05-01T01:00:10Z", *T3 = "2024-05-01T01:00:20Z",
               *T4 = "2024-05-01T01:00:30Z";

    // The file's own line breaks and indentation stay as they are.
    QTest::newRow("LF file")
        << head + QStringLiteral("<trkseg>\n  ") + pt("35.1", "139.2", T1, "10") + QStringLiteral("\n  ")
               + pt("35.2", "139.2", T2, "11") + QStringLiteral("\n</trkseg></trk></gpx>\n")
        << t1 << t2
        << head + QStringLiteral("<trkseg>\n  ") + pt("35.1", "139.2", T1, "101.5") + QStringLiteral("\n  ")
               + pt("35.2", "139.2", T2, "-2.5") + QStringLiteral("\n</trkseg></trk></gpx>\n");
    // "35.100000" and "139.20" still match 35.1/139.2, because the lookup compares parsed numbers,
    // not text. Every line break becomes CRLF, and the output must keep them.
    const QString crlf = QString(head + QStringLiteral("<trkseg>\n") + pt("35.100000", "139.20", T1, "10")
                                 + QStringLiteral("\n</trkseg></trk></gpx>"))
                             .replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QTest::newRow("CR LF file, trailing zeros")
        << crlf << t1 << t1 << QString(crlf).replace(QStringLiteral("<ele>10<"), QStringLiteral("<ele>101.5<"));
    // first and last are both T2, so the T1 and T3 points are removed and only the middle point
    // remains.
    QTest::newRow("trim head and tail")
        << head + QStringLiteral("<trkseg>") + pt("35.1", "139.2", T1, "1") + pt("35.2", "139.2", T2, "2")
               + pt("35.1", "139.2", T3, "3") + tail
        << t2 << t2 << head + QStringLiteral("<trkseg>") + pt("35.2", "139.2", T2, "-2.5") + tail;
    // A removed point takes its indentation and line break with it, leaving one line for the kept
    // point.
    QTest::newRow("trimmed points take their lines")
        << head + QStringLiteral("<trkseg>\r\n  ") + pt("35.1", "139.2", T1, "1") + QStringLiteral("\r\n  ")
               + pt("35.2", "139.2", T2, "2") + QStringLiteral("\r\n  ") + pt("35.1", "139.2", T3, "3")
               + QStringLiteral("\r\n") + tail
        << t2 << t2 << head + QStringLiteral("<trkseg>\r\n  ") + pt("35.2", "139.2", T2, "-2.5") + QStringLiteral("\r\n") + tail;
    // With times carrying half seconds, both points stay, even though the second, at 01:00:10.5,
    // is later than last (01:00:10).
    QTest::newRow("fractional seconds: no trim")
        << head + QStringLiteral("<trkseg>") + pt("35.1", "139.2", "2024-05-01T01:00:00.5Z", "1")
               + pt("35.2", "139.2", "2024-05-01T01:00:10.5Z", "2") + tail
        << t1 << t2
        << head + QStringLiteral("<trkseg>") + pt("35.1", "139.2", "2024-05-01T01:00:00.5Z", "101.5")
               + pt("35.2", "139.2", "2024-05-01T01:00:10.5Z", "-2.5") + tail;
    // Every segment and every track is kept; the trim runs over the points of all of them.
    QTest::newRow("two segments: both kept")
        << head + QStringLiteral("<trkseg>") + pt("35.1", "139.2", T1, "1") + QStringLiteral("</trkseg><trkseg>")
               + pt("35.2", "139.2", T3, "2") + tail
        << t1 << t3
        << head + QStringLiteral("<trkseg>") + pt("35.1", "139.2", T1, "101.5") + QStringLiteral("</trkseg><trkseg>")
               + pt("35.2", "139.2", T3, "-2.5") + tail;
    // first T2 and last T3 remove the first point of the first track and the last point of the
    // second. The comment after </gpx> is kept.
    QTest::newRow("two tracks, trim across them")
        << head + QStringLiteral("<trkseg>") + pt("35.9", "139.2", T1, "1") + pt("35.1", "139.2", T2, "2")
               + QStringLiteral("</trkseg></trk><trk><trkseg>") + pt("35.2", "139.2", T3, "3")
               + pt("35.9", "139.2", T4, "4") + tail + QStringLiteral("<!-- end -->")
        << t2 << t3
        << head + QStringLiteral("<trkseg>") + pt("35.1", "139.2", T2, "101.5")
               + QStringLiteral("</trkseg></trk><trk><trkseg>") + pt("35.2", "139.2", T3, "-2.5") + tail
               + QStringLiteral("<!-- end -->");
    // The lookup has nothing for 35.9/139.2, so the point keeps its original ele 7.
    QTest::newRow("point not looked up keeps its line")
        << head + QStringLiteral("<trkseg>") + pt("35.9", "139.2", T1, "7") + tail << t1 << t1
        << head + QStringLiteral("<trkseg>") + pt("35.9", "139.2", T1, "7") + tail;
    // Neither point has an ele. The second has no time either, and last is null, so both points
    // stay. The self-closing second point is expanded into open and close tags around a new ele.
    QTest::newRow("point without ele gets one")
        << head + QStringLiteral("<trkseg>") + pt("35.1", "139.2", T1, nullptr)
               + QStringLiteral("<trkpt lat='35.2' lon='139.2'/>") + tail
        << t1 << QString()
        << head + QStringLiteral("<trkseg>") + pt("35.1", "139.2", T1, "101.5")
               + QStringLiteral("<trkpt lat='35.2' lon='139.2'><ele>-2.5</ele></trkpt>") + tail;
    // Only the point's own <ele> is its elevation, not one inside its extensions.
    QTest::newRow("ele in an extension")
        << head + QStringLiteral("<trkseg><trkpt lat=\"35.1\" lon=\"139.2\"><time>%1</time><extensions><x><ele>5</ele></x>"
                                 "</extensions></trkpt>").arg(t1) + tail
        << t1 << t1
        << head + QStringLiteral("<trkseg><trkpt lat=\"35.1\" lon=\"139.2\"><ele>101.5</ele><time>%1</time><extensions><x><ele>5"
                                 "</ele></x></extensions></trkpt>").arg(t1) + tail;
    // The new and rewritten ele carry the g: prefix. first and last are both null, so no point is
    // trimmed.
    QTest::newRow("prefixed names")
        << QStringLiteral("<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:trk><g:trkseg>"
                          "<g:trkpt lat=\"35.1\" lon=\"139.2\"><g:ele>3</g:ele></g:trkpt>"
                          "<g:trkpt lat=\"35.2\" lon=\"139.2\"/></g:trkseg></g:trk></g:gpx>")
        << QString() << QString()
        << QStringLiteral("<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:trk><g:trkseg>"
                          "<g:trkpt lat=\"35.1\" lon=\"139.2\"><g:ele>101.5</g:ele></g:trkpt>"
                          "<g:trkpt lat=\"35.2\" lon=\"139.2\"><g:ele>-2.5</g:ele></g:trkpt></g:trkseg></g:trk></g:gpx>");
    // A file with no segment comes back unchanged and without an error.
    QTest::newRow("no segment") << QStringLiteral("<gpx></gpx>") << t1 << t1 << QStringLiteral("<gpx></gpx>");
}

void TestElevation::gpxRewrite()
{
    QFETCH(QString, input);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, expected);
    // The lookup receives the attribute text and parses it. Texts such as "35.100000" give the
    // same double as 35.1, so the exact comparisons hold.
    const GpxRewrite r = RewriteGpxElevations(input, first, last, [](QStringView latText, QStringView lonText) -> QString {
        const double lat = latText.toDouble();
        const double lon = lonText.toDouble();
        if (lat == 35.1 && lon == 139.2)
            return QStringLiteral("101.5");
        if (lat == 35.2 && lon == 139.2)
            return QStringLiteral("-2.5");
        return {};
    });
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.text, expected);
}

void TestElevation::keyOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    // Each expected key is computed by trimming and parsing the text, then passing the double to
    // CoordinateKeyText. So CoordinateKeyOfText must agree with that path for a leading plus,
    // leading zeros, a trailing dot, an exponent, negative zero and surrounding blanks. Text that
    // does not parse gets an empty key.
    for (const char *t : {"35.681200", "139.0", "139", "-33.8500", "+35.5", "035.25", "35.68123456789012",
                          "0.000012", "0.5", "-0.0", "1e1", "12.", " 35.1 ", "123456789012345.5"}) {
        bool ok = false;
        const double value = QString::fromLatin1(t).trimmed().toDouble(&ok);
        QTest::newRow(t) << QString::fromLatin1(t) << (ok ? CoordinateKeyText(value) : QString());
    }
    QTest::newRow("not a number") << "35,1" << "";
    QTest::newRow("empty") << "" << "";
}

void TestElevation::keyOfText()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QCOMPARE(CoordinateKeyOfText(text), key);
}

void TestElevation::gpxFileNeverOverwritesOriginal()
{
    // With the same path as source and target, the write must fail and leave the file's bytes as
    // they were.
    const QString gpx = m_folder->file(QStringLiteral("track.gpx"));
    QVERIFY(WriteGpx(gpx, {{QDateTime(QDate(2024, 5, 1), QTime(1, 0), QTimeZone::utc()), 35.1, 139.2, 10}}));
    const QByteArray before = [&] { QFile f(gpx); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    const GpxElevationFileResult r = WriteElevationGpxFile(*m_db, gpx, gpx);
    QVERIFY(!r.ok);
    QFile f(gpx);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // The new name stays in the same folder, with a fixed label put before the file name.
    QCOMPARE(ElevationGpxFileName(QStringLiteral("/a/b/track.gpx")), QStringLiteral("/a/b/地理院標高_track.gpx"));
}

void TestElevation::gpxFileKeepsEverySegment()
{
    // Three segments in two tracks, as a recorder paused twice writes them.
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                                  "<trk><name>a</name>\n");
    // n counts points across all segments, 12 in all. Latitude 35.(1001 + 2n) runs from 35.1001 to
    // 35.1023, so every point has its own key. The minute field is n padded to two digits.
    int n = 0;
    for (int segment = 0; segment < 3; ++segment) {
        // The third segment opens a second track named "b".
        if (segment == 2)
            text += QStringLiteral("</trk>\n<trk><name>b</name>\n");
        text += QStringLiteral("<trkseg>\n");
        for (int i = 0; i < 4; ++i, ++n)
            text += QStringLiteral("  <trkpt lat=\"35.%1\" lon=\"139.5\"><ele>1</ele><time>2024-05-01T01:%2:00Z</time></trkpt>\n")
                        .arg(1001 + 2 * n)
                        .arg(n, 2, 10, QLatin1Char('0'));
        text += QStringLiteral("</trkseg>\n");
    }
    text += QStringLiteral("</trk>\n</gpx>\n");
    const QString gpx = m_folder->file(QStringLiteral("segments.gpx"));
    {
        QFile f(gpx);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // ReadGpxFile loads the points of all three segments into Gpx.
    QVERIFY(ReadGpxFile(gpx).ok());
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Gpx")).toInt(), n);
    // Point i is given elevation 200 + i, so the output order can be checked point by point.
    for (int i = 0; i < n; ++i)
        QVERIFY(RequestHistryInsert(*m_db, GsiElevationServiceId, QStringLiteral("35.%1").arg(1001 + 2 * i),
                                    QStringLiteral("139.5"), QString(), QString::number(200 + i)));

    const QString out = m_folder->file(QStringLiteral("new.gpx"));
    const GpxElevationFileResult r = WriteElevationGpxFile(*m_db, gpx, out);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.points, n);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The rewritten file parses with 12 points carrying elevations 200 to 211 in file order across
    // every segment. The last point's name "b" shows that it stayed in the second track.
    const GpxParseResult parsed = ParseGpx(f);
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QCOMPARE(parsed.points.size(), n);
    for (int i = 0; i < n; ++i)
        QCOMPARE(parsed.points[i].ele, 200.0 + i);
    QCOMPARE(parsed.points.last().name, QStringLiteral("b"));

    // A file that is not a well-formed document gives no new file.
    const QString broken = m_folder->file(QStringLiteral("broken.gpx"));
    {
        QFile b(broken);
        QVERIFY(b.open(QIODevice::WriteOnly));
        // The text ends with "</trk>\n</gpx>\n", which is 14 characters. Dropping 12 leaves the
        // text ending in "</", so the document is no longer well formed.
        b.write(text.left(text.size() - 12).toUtf8());
    }
    const QString brokenOut = m_folder->file(QStringLiteral("broken-new.gpx"));
    QVERIFY(!WriteElevationGpxFile(*m_db, broken, brokenOut).ok);
    // A failed rewrite creates no output file, not even a partial one.
    QVERIFY(!QFile::exists(brokenOut));
}

QTEST_GUILESS_MAIN(TestElevation)
#include "test_elevation.moc"
