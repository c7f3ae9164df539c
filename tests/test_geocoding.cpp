// Place names: the three answer parsers, the clients with their cache against mock services, the choice
// of service, the service settings, and the municipality table rebuilt from muni.js (memory and file).

#include "base/KartolinSettings.h"
#include "base/Paths.h"
#include "base/Settings.h"
#include "db/KartolinDB.h"
#include "geocoding/MuniTable.h"
#include "geocoding/ReverseGeocoder.h"

#include "MockHttpServer.h"
#include "TestSupport.h"

#include <QSqlQuery>
#include <QTest>
#include <QUrlQuery>

namespace {

const QByteArray NaroFull =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rgeocode>\n  <status>200</status>\n  <result>\n"
    "    <prefecture><pcode>08</pcode><pname>茨城県</pname></prefecture>\n"
    "    <municipality><mcode>08220</mcode><mname>つくば市</mname></municipality>\n"
    "    <local><section>観音台三丁目</section><homenumber>1</homenumber></local>\n  </result>\n</rgeocode>\n";

const QByteArray YahooFull =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YDF xmlns=\"http://olp.yahooapis.jp/ydf/1.0\" totalResultsReturned=\"1\">\n"
    " <ResultInfo><Count>1</Count><Total>1</Total><Start>1</Start><Latency>0.012</Latency><Status>200</Status>"
    "<Description>指定の地点の住所情報を取得する機能を提供します。</Description><CompressType/></ResultInfo>\n"
    " <Feature>\n  <Property>\n   <Country><Code>JP</Code><Name>日本</Name></Country>\n"
    "   <Address>京都府京都市東山区清水１丁目２９４</Address>\n"
    "   <AddressElement><Name>京都府</Name><Kana>きょうとふ</Kana><Level>prefecture</Level><Code>26</Code></AddressElement>\n"
    "  </Property>\n  <Geometry><Type>point</Type><Coordinates>135.785004,34.994856</Coordinates></Geometry>\n"
    " </Feature>\n</YDF>\n";

const QByteArray MuniJs = "\n/****\n 設定：旧地理院地図より\n****/\nGSI.MUNI_ARRAY = {};\n"
                          "GSI.MUNI_ARRAY[\"1100\"] = '1,北海道,1100,札幌市';\n"
                          "GSI.MUNI_ARRAY[\"1101\"] = '1,北海道,1101,札幌市　中央区';\n"
                          "GSI.MUNI_ARRAY[\"13101\"] = '13,東京都,13101,千代田区';\n"
                          "GSI.MUNI_ARRAY[\"47382\"] = '47,沖縄県,47382,与那国町';\n";

} // namespace

class TestGeocoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void gsiAnswer_data();
    void gsiAnswer();
    void naroAnswer_data();
    void naroAnswer();
    void yahooAnswer_data();
    void yahooAnswer();

    void gsiNameFromMuniTable();
    void gsiNothingThereIsNotCached();
    void gsiUnknownCodeIsAskedAgainAfterRebuild();
    void naroAndYahooCacheOnlyNames();
    void quoteInNameRoundTrips();
    void serviceChoiceAsksTheNewService();
    void emptyPositionAsksNothing();
    void failedRequestIsReported();
    void settingsDefaultsAndOverrides();

    void muniLines_data();
    void muniLines();
    void muniMalformedLineChangesNothing();
    void muniRebuildMemoryAndFileTwice();
    void muniDownloadFailure();

private:
    WebServiceSettings settings() const;
    int rows(const QString &where, const QVariantList &values = {}) const;

    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<TKartolinDB> m_db;
    std::unique_ptr<MockHttpServer> m_server;
    QHash<QString, MockHttpServer::Reply> m_replies; // by path
};

void TestGeocoding::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    m_db = m_folder->startDatabase();
    m_server = std::make_unique<MockHttpServer>();
    QVERIFY(m_server->listen());
    m_replies.clear();
    m_server->setHandler([this](const MockHttpServer::Request &request) {
        const QUrl url(request.target);
        MockHttpServer::Reply notFound;
        notFound.status = 404;
        return m_replies.value(url.path(), notFound);
    });
}

void TestGeocoding::cleanup()
{
    m_server.reset();
    m_db.reset();
    m_folder.reset();
}

WebServiceSettings TestGeocoding::settings() const
{
    WebServiceSettings s;
    s.gsiReverseGeocoderHost = s.naroHost = s.yahooHost = s.gsiMapHost = m_server->url(QStringLiteral("/"));
    return s;
}

int TestGeocoding::rows(const QString &where, const QVariantList &values) const
{
    return m_db->scalar(QStringLiteral("select count(*) from RevGeoMetriHistory where ") + where, values).toInt();
}

void TestGeocoding::gsiAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("nothing");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("district");
    QTest::newRow("plain") << QByteArray("{\"results\":{\"muniCd\":\"01101\",\"lv01Nm\":\"北一条西二丁目\"}}") << false << "01101" << "北一条西二丁目";
    QTest::newRow("escaped") << QByteArray("{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"\\u4e38\\u306e\\u5185\\/1\"}}") << false << "13101" << "丸の内/1";
    QTest::newRow("capitals") << QByteArray("{\"RESULTS\":{\"MuniCd\":\"13101\",\"LV01NM\":\"大字若宮\"}}") << false << "13101" << "大字若宮";
    QTest::newRow("no town name") << QByteArray("{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"－\"}}") << false << "13101" << "";
    QTest::newRow("missing district") << QByteArray("{\"results\":{\"muniCd\":\"13101\"}}") << false << "13101" << "";
    QTest::newRow("{}") << QByteArray("{}") << true << "" << "";
    QTest::newRow("{} and line break") << QByteArray("{}\r\n") << true << "" << "";
    QTest::newRow("[]") << QByteArray("[]") << true << "" << "";
    QTest::newRow("no results") << QByteArray("{\"other\":1}") << true << "" << "";
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << false << "" << "";
}

void TestGeocoding::gsiAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, nothing);
    QFETCH(QString, code);
    QFETCH(QString, district);
    const GsiAddressAnswer a = ParseGsiAddressAnswer(body);
    QCOMPARE(a.noMunicipality, nothing);
    QCOMPARE(a.muniCd, code);
    QCOMPARE(a.district, district);
}

void TestGeocoding::naroAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("name");
    QTest::newRow("full") << NaroFull << "茨城県つくば市観音台三丁目1";
    QTest::newRow("prefecture and city only")
        << QByteArray("<rgeocode><status>200</status><result><prefecture><pname>茨城県</pname></prefecture>"
                      "<municipality><mname>つくば市</mname></municipality></result></rgeocode>")
        << "茨城県つくば市";
    QTest::newRow("no section placeholder")
        << QByteArray("<r><pname>茨城県</pname><mname>つくば市</mname><local><section>（大字なし）</section>"
                      "<homenumber>12</homenumber></local></r>")
        << "茨城県つくば市12";
    QTest::newRow("capitals and entities")
        << QByteArray("<R><PNAME>A&amp;B</PNAME><MName>O&apos;Hara</MName></R>") << "A&BO'Hara";
    QTest::newRow("error") << QByteArray("<rgeocode><status>400</status><message>bad</message></rgeocode>") << "";
    QTest::newRow("not XML") << QByteArray("{\"json\":1}") << "";
}

void TestGeocoding::naroAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, name);
    QCOMPARE(ParseNaroAnswer(body), name);
}

void TestGeocoding::yahooAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("name");
    QTest::newRow("full") << YahooFull << "京都府京都市東山区清水１丁目２９４";
    QTest::newRow("no feature")
        << QByteArray("<YDF xmlns=\"http://olp.yahooapis.jp/ydf/1.0\"><ResultInfo><Count>0</Count></ResultInfo></YDF>") << "";
    QTest::newRow("lower case") << QByteArray("<ydf><address>東京都</address></ydf>") << "東京都";
    QTest::newRow("error") << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Message>x</Message></Error>") << "";
}

void TestGeocoding::yahooAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, name);
    QCOMPARE(ParseYahooAnswer(body), name);
}

void TestGeocoding::gsiNameFromMuniTable()
{
    QVERIFY(RebuildMuniTable(*m_db, MuniJs, DatabaseFilePath()).memoryRebuilt);
    MockHttpServer::Reply reply;
    reply.body = "{\"results\":{\"muniCd\":\"01101\",\"lv01Nm\":\"北一条西二丁目\"}}";
    m_replies.insert(QStringLiteral("/reverse-geocoder/LonLatToAddress"), reply);
    ReverseGeocoder geocoder(*m_db, settings());
    const AddressResult r = geocoder.GetAdd(QStringLiteral("43.06"), QStringLiteral("141.35"), ReverseGeocoder::Gsi);
    QVERIFY(r.ok && r.requested);
    QCOMPARE(r.name, QStringLiteral("北海道札幌市中央区北一条西二丁目"));
    QCOMPARE(m_server->requests().first().target,
             QStringLiteral("/reverse-geocoder/LonLatToAddress?lat=43.06&lon=141.35"));
    // From the cache now.
    const AddressResult again = geocoder.GetAdd(QStringLiteral("43.06"), QStringLiteral("141.35"), ReverseGeocoder::Gsi);
    QVERIFY(!again.requested);
    QCOMPARE(again.name, r.name);
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(rows(QStringLiteral("Service='MapsGsiGo' and Elevation is null")), 1);
}

void TestGeocoding::gsiNothingThereIsNotCached()
{
    MockHttpServer::Reply reply;
    reply.body = "{}\n";
    m_replies.insert(QStringLiteral("/reverse-geocoder/LonLatToAddress"), reply);
    ReverseGeocoder geocoder(*m_db, settings());
    QVERIFY(geocoder.GsiReverseGeocode(QStringLiteral("30"), QStringLiteral("150")).name.isEmpty());
    QCOMPARE(rows(QStringLiteral("1=1")), 0);
    QVERIFY(geocoder.GsiReverseGeocode(QStringLiteral("30"), QStringLiteral("150")).requested);
}

void TestGeocoding::gsiUnknownCodeIsAskedAgainAfterRebuild()
{
    MockHttpServer::Reply reply;
    reply.body = "{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"丸の内一丁目\"}}";
    m_replies.insert(QStringLiteral("/reverse-geocoder/LonLatToAddress"), reply);
    ReverseGeocoder geocoder(*m_db, settings());
    // The table is still empty: no name, and nothing cached.
    QVERIFY(geocoder.GsiReverseGeocode(QStringLiteral("35"), QStringLiteral("139")).name.isEmpty());
    QCOMPARE(rows(QStringLiteral("1=1")), 0);
    QVERIFY(RebuildMuniTable(*m_db, MuniJs, DatabaseFilePath()).memoryRebuilt);
    QCOMPARE(geocoder.GsiReverseGeocode(QStringLiteral("35"), QStringLiteral("139")).name, QStringLiteral("東京都千代田区丸の内一丁目"));

    // An answer without a code is cached empty and not asked again.
    reply.body = "{\"results\":{\"lv01Nm\":\"どこか\"}}";
    m_replies.insert(QStringLiteral("/reverse-geocoder/LonLatToAddress"), reply);
    QVERIFY(geocoder.GsiReverseGeocode(QStringLiteral("36"), QStringLiteral("139")).name.isEmpty());
    QCOMPARE(rows(QStringLiteral("Service='MapsGsiGo' and Position=''")), 1);
    QVERIFY(!geocoder.GsiReverseGeocode(QStringLiteral("36"), QStringLiteral("139")).requested);
}

void TestGeocoding::naroAndYahooCacheOnlyNames()
{
    MockHttpServer::Reply naro;
    naro.body = "<rgeocode><status>400</status></rgeocode>";
    m_replies.insert(QStringLiteral("/ws/rgeocode.php"), naro);
    MockHttpServer::Reply yahoo;
    yahoo.body = YahooFull;
    m_replies.insert(QStringLiteral("/geoapi/V1/reverseGeoCoder"), yahoo);
    ReverseGeocoder geocoder(*m_db, settings());

    QVERIFY(geocoder.NaroReverseGeocode(QStringLiteral("35"), QStringLiteral("139")).name.isEmpty());
    QCOMPARE(rows(QStringLiteral("1=1")), 0);
    QVERIFY(geocoder.NaroReverseGeocode(QStringLiteral("35"), QStringLiteral("139")).requested); // asked again
    QCOMPARE(m_server->requests().last().target, QStringLiteral("/ws/rgeocode.php?lat=35&lon=139&ar=10000&ax=50"));

    QCOMPARE(geocoder.YahooReverseGeocode(QStringLiteral("34.99"), QStringLiteral("135.78")).name,
             QStringLiteral("京都府京都市東山区清水１丁目２９４"));
    QCOMPARE(m_server->requests().last().target,
             QStringLiteral("/geoapi/V1/reverseGeoCoder?lat=34.99&lon=135.78&appid=") + WebServiceSettings::DefaultYahooAppId);
    QCOMPARE(rows(QStringLiteral("Service='Yahoo'")), 1);
    QVERIFY(!geocoder.YahooReverseGeocode(QStringLiteral("34.99"), QStringLiteral("135.78")).requested);
}

void TestGeocoding::quoteInNameRoundTrips()
{
    MockHttpServer::Reply naro;
    naro.body = "<r><pname>O'Hara</pname><mname>x'</mname></r>";
    m_replies.insert(QStringLiteral("/ws/rgeocode.php"), naro);
    {
        ReverseGeocoder geocoder(*m_db, settings());
        QCOMPARE(geocoder.NaroReverseGeocode(QStringLiteral("35'"), QStringLiteral("139")).name, QStringLiteral("O'Harax'"));
    }
    ReverseGeocoder geocoder(*m_db, settings());
    const AddressResult r = geocoder.NaroReverseGeocode(QStringLiteral("35'"), QStringLiteral("139"));
    QVERIFY(!r.requested);
    QCOMPARE(r.name, QStringLiteral("O'Harax'"));
}

void TestGeocoding::serviceChoiceAsksTheNewService()
{
    MockHttpServer::Reply naro;
    naro.body = NaroFull;
    m_replies.insert(QStringLiteral("/ws/rgeocode.php"), naro);
    MockHttpServer::Reply yahoo;
    yahoo.body = YahooFull;
    m_replies.insert(QStringLiteral("/geoapi/V1/reverseGeoCoder"), yahoo);
    ReverseGeocoder geocoder(*m_db, settings());
    QCOMPARE(geocoder.GetAdd(QStringLiteral("36"), QStringLiteral("140"), ReverseGeocoder::Naro).name,
             QStringLiteral("茨城県つくば市観音台三丁目1"));
    const AddressResult y = geocoder.GetAdd(QStringLiteral("36"), QStringLiteral("140"), ReverseGeocoder::Yahoo);
    QVERIFY(y.requested);
    QCOMPARE(y.name, QStringLiteral("京都府京都市東山区清水１丁目２９４"));
    QVERIFY(geocoder.GetAdd(QStringLiteral("36"), QStringLiteral("140"), 3).name.isEmpty());
    QCOMPARE(m_server->requests().size(), 2);

    // The choice is the settings dialog's, stored in the settings file.
    QCOMPARE(ChosenGeocodingService(), 0);
    {
        IniFile ini;
        ini.writeInteger(IniKeys::Geocoding, IniKeys::GeocodingService, 2);
    }
    QCOMPARE(ChosenGeocodingService(), 2);
}

void TestGeocoding::emptyPositionAsksNothing()
{
    ReverseGeocoder geocoder(*m_db, settings());
    for (int service : {0, 1, 2})
        QVERIFY(!geocoder.GetAdd(QString(), QStringLiteral("139"), service).requested);
    QCOMPARE(m_server->requests().size(), 0);
}

void TestGeocoding::failedRequestIsReported()
{
    MockHttpServer::Reply forbidden;
    forbidden.status = 403;
    forbidden.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Message>limit</Message></Error>";
    m_replies.insert(QStringLiteral("/geoapi/V1/reverseGeoCoder"), forbidden);
    ReverseGeocoder geocoder(*m_db, settings());
    const AddressResult r = geocoder.YahooReverseGeocode(QStringLiteral("35"), QStringLiteral("139"));
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains(QStringLiteral("403")));
    QCOMPARE(rows(QStringLiteral("1=1")), 0);
}

void TestGeocoding::settingsDefaultsAndOverrides()
{
    const WebServiceSettings defaults = WebServiceSettings::load();
    QCOMPARE(defaults.gsiElevationHost, QUrl(QStringLiteral("https://cyberjapandata2.gsi.go.jp")));
    QCOMPARE(defaults.gsiReverseGeocoderHost, QUrl(QStringLiteral("https://mreversegeocoder.gsi.go.jp")));
    QCOMPARE(defaults.gsiMapHost, QUrl(QStringLiteral("https://maps.gsi.go.jp")));
    QCOMPARE(defaults.naroHost, QUrl(QStringLiteral("https://aginfo.cgk.affrc.go.jp")));
    QCOMPARE(defaults.yahooHost, QUrl(QStringLiteral("https://map.yahooapis.jp")));
    QCOMPARE(defaults.yahooAppId, QStringLiteral("Qx7tLm3RvB9kWs2NcE5hYp8GdU4fJa6ZqT1oXr0MnV3bKe7SgH2wPl9-"));
    QCOMPARE(defaults.timeLimitSeconds, 30);
    {
        IniFile ini;
        ini.writeString(IniKeys::Network, IniKeys::NaroHostKey, QStringLiteral("http://127.0.0.1:8080"));
        ini.writeString(IniKeys::Network, IniKeys::YahooAppIdKey, QStringLiteral("my-id"));
        ini.writeInteger(IniKeys::Network, IniKeys::TimeLimitSecondsKey, 5);
        ini.writeString(IniKeys::Network, IniKeys::GsiMapHostKey, QStringLiteral("ftp://x"));
    }
    const WebServiceSettings s = WebServiceSettings::load();
    QCOMPARE(s.naroHost, QUrl(QStringLiteral("http://127.0.0.1:8080")));
    QCOMPARE(s.yahooAppId, QStringLiteral("my-id"));
    QCOMPARE(s.timeLimitSeconds, 5);
    QCOMPARE(s.gsiMapHost, defaults.gsiMapHost); // an unusable address keeps the default
}

void TestGeocoding::muniLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("row");
    QTest::newRow("Tokyo") << "GSI.MUNI_ARRAY[\"13101\"] = '13,東京都,13101,千代田区';"
                           << QStringList{"13101", "13", "101", "東京都", "千代田区"};
    QTest::newRow("leading zero") << "GSI.MUNI_ARRAY[\"1100\"] = '1,北海道,1100,札幌市';"
                                  << QStringList{"01100", "01", "100", "北海道", "札幌市"};
    QTest::newRow("ward") << "GSI.MUNI_ARRAY[\"1101\"] = '1,北海道,1101,札幌市　中央区';"
                          << QStringList{"01101", "01", "101", "北海道", "札幌市中央区"};
    QTest::newRow("two blanks") << "GSI.MUNI_ARRAY[\"1102\"] = '1,北海道,1102,札幌市　北　区';"
                                << QStringList{"01102", "01", "102", "北海道", "札幌市北　区"};
    QTest::newRow("quote in name") << "GSI.MUNI_ARRAY[\"1103\"] = '1,北海道,1103,O'Town';"
                                   << QStringList{"01103", "01", "103", "北海道", "O'Town"};
}

void TestGeocoding::muniLines()
{
    QFETCH(QString, line);
    QFETCH(QStringList, row);
    const MuniParse parse = ParseMuniJs("x\nGSI.MUNI_ARRAY = {};\r\n" + line.toUtf8() + "\r\n");
    QVERIFY(parse.ok());
    QCOMPARE(parse.rows.size(), 1);
    const MuniRow &r = parse.rows.first();
    QCOMPARE(QStringList({r.muniCd, r.prefectureCd, r.cityCd, r.prefecture, r.city}), row);
}

void TestGeocoding::muniMalformedLineChangesNothing()
{
    QVERIFY(RebuildMuniTable(*m_db, MuniJs, DatabaseFilePath()).fileRebuilt);
    const MuniRebuild r = RebuildMuniTable(*m_db, MuniJs + "GSI.MUNI_ARRAY[\"9\"] = '9,only';\n", DatabaseFilePath());
    QVERIFY(!r.error.isEmpty());
    QVERIFY(!r.memoryRebuilt);
    QVERIFY(r.message.isEmpty());
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Muni")).toInt(), 4);
}

void TestGeocoding::muniRebuildMemoryAndFileTwice()
{
    MockHttpServer::Reply js;
    js.body = MuniJs;
    js.contentType = "application/javascript";
    m_replies.insert(QStringLiteral("/js/muni.js"), js);
    QList<int> positions;
    int maximum = 0;
    MuniProgress progress{[&](int m) { maximum = m; }, [&](int p) { positions.append(p); }};
    for (int run = 0; run < 2; ++run) {
        const MuniRebuild r = ActionMakeMuniTable(*m_db, settings(), DatabaseFilePath(), progress);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.memoryRebuilt && r.fileRebuilt);
        QCOMPARE(r.rows, 4);
        QCOMPARE(r.message, QStringLiteral("地名テーブルを再作成しました"));
    }
    QCOMPARE(maximum, 4000);
    QVERIFY(!positions.isEmpty() && positions.last() <= 4000);
    QCOMPARE(m_db->scalar(QStringLiteral("select PrefCity from (") + TKartolinDB::datasetSql(Dataset::MuniQ)
                          + QStringLiteral(") where MuniCD = '13101'")).toString(),
             QStringLiteral("東京都千代田区"));

    TKartolinDB reread;
    QString error;
    QVERIFY(reread.startUp(DatabaseFilePath(), &error));
    QCOMPARE(reread.scalar(QStringLiteral("select count(*) from Muni")).toInt(), 4);
    // The numbering started again at 1 in the file.
    QCOMPARE(reread.scalar(QStringLiteral("select min(ID) from Muni")).toInt(), 1);
    QCOMPARE(reread.scalar(QStringLiteral("select City from Muni where MuniCD='01101'")).toString(), QStringLiteral("札幌市中央区"));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from pragma_database_list")).toInt(), 1);
}

void TestGeocoding::muniDownloadFailure()
{
    QVERIFY(RebuildMuniTable(*m_db, MuniJs, DatabaseFilePath()).fileRebuilt);
    const MuniRebuild r = ActionMakeMuniTable(*m_db, settings(), DatabaseFilePath()); // 404
    QVERIFY(!r.downloaded);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Muni")).toInt(), 4);
}

QTEST_GUILESS_MAIN(TestGeocoding)
#include "test_geocoding.moc"
