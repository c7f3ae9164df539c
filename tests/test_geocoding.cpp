// Place names: the three answer parsers, the clients with their cache against mock services, the choice
// of service, the service settings, and the municipality table rebuilt from muni.js (memory and file).

#include "base/KartolinSettings.h"
#include "base/Paths.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "geocoding/MuniTable.h"
#include "geocoding/ReverseGeocoder.h"

#include "MockHttpServer.h"
#include "ServiceMocks.h"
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
    void garbageAnswersCacheNothing_data();
    void garbageAnswersCacheNothing();
    void badCachedNameIsAskedAgain();
    void gsiFillsAnEmptyMuniTableOnce_data();
    void gsiFillsAnEmptyMuniTableOnce();
    void settingsDefaultsAndOverrides();

    void muniLines_data();
    void muniLines();
    void muniMalformedLineChangesNothing();
    void muniNotTheListChangesNothing_data();
    void muniNotTheListChangesNothing();
    void muniRebuildMemoryAndFileTwice();
    void muniDownloadFailure();

private:
    WebServiceSettings settings() const;
    int rows(const QString &where, const QVariantList &values = {}) const;

    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<TKartolinDB> m_db;
    std::unique_ptr<MockHttpServer> m_server;
    // Keyed by URL path, e.g. "/ws/rgeocode.php"; a reply inserted under an existing path replaces
    // the earlier one.
    QHash<QString, MockHttpServer::Reply> m_replies; // by path
};

// Each test starts from a fresh program folder, database and mock server; the handler looks up
// only the request's path, so query strings never pick a reply, and any path without an entry gets
// a bare 404, which muniDownloadFailure relies on for muni.js.
void TestGeocoding::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    m_db = m_folder->startDatabase();
    m_server = std::make_unique<MockHttpServer>();
    QVERIFY(m_server->listen());
    m_replies.clear();
    // The handler reads m_replies on every request rather than copying it here, so a test can swap
    // a reply after the geocoder exists and the next request sees the new one.
    m_server->setHandler([this](const MockHttpServer::Request &request) {
        const QUrl url(request.target);
        MockHttpServer::Reply notFound;
        notFound.status = 404;
        return m_replies.value(url.path(), notFound);
    });
}

// Tears down in the reverse order of init: server, then database, then the folder the database was
// started from.
void TestGeocoding::cleanup()
{
    m_server.reset();
    m_db.reset();
    m_folder.reset();
}

// All four hosts point at the one mock server, so only the request path tells the services apart;
// gsiElevationHost keeps its loaded value because no test here asks for elevation.
WebServiceSettings TestGeocoding::settings() const
{
    WebServiceSettings s;
    s.gsiReverseGeocoderHost = s.naroHost = s.yahooHost = s.gsiMapHost = m_server->url(QStringLiteral("/"));
    return s;
}

// Counts RevGeoMetriHistory rows matching a caller's condition; values bind to ? placeholders in
// that condition, and the test's own table name is the only fixed part.
int TestGeocoding::rows(const QString &where, const QVariantList &values) const
{
    return m_db->scalar(QStringLiteral("select count(*) from RevGeoMetriHistory where ") + where, values).toInt();
}

// A valid answer with nothing set means the service found no municipality there (the sea, say),
// which differs from an unusable answer: the first is a real result, the second a failed request.
void TestGeocoding::gsiAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("nothing");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("district");
    // The district is appended after the name looked up for muniCd in the municipality table, so
    // the parser itself returns the code and the district separately.
    QTest::newRow("plain") << QByteArray("{\"results\":{\"muniCd\":\"01101\",\"lv01Nm\":\"北一条西二丁目\"}}") << true << false << "01101" << "北一条西二丁目";
    QTest::newRow("escaped") << QByteArray("{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"\\u4e38\\u306e\\u5185\\/1\"}}") << true << false << "13101" << "丸の内/1";
    // Key names match without regard to case: RESULTS, MuniCd and LV01NM are read like results,
    // muniCd and lv01Nm.
    QTest::newRow("capitals") << QByteArray("{\"RESULTS\":{\"MuniCd\":\"13101\",\"LV01NM\":\"大字若宮\"}}") << true << false << "13101" << "大字若宮";
    // The service's dash for an area without a town name becomes an empty district, not a literal
    // dash.
    QTest::newRow("no town name") << QByteArray("{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"－\"}}") << true << false << "13101" << "";
    QTest::newRow("missing district") << QByteArray("{\"results\":{\"muniCd\":\"13101\"}}") << true << false << "13101" << "";
    // An empty object, an empty array or a results object without a code all count as a valid
    // answer of nothing there, with or without a trailing line break.
    QTest::newRow("{}") << QByteArray("{}") << true << true << "" << "";
    QTest::newRow("{} and line break") << QByteArray("{}\r\n") << true << true << "" << "";
    QTest::newRow("[]") << QByteArray("[]") << true << true << "" << "";
    QTest::newRow("no results") << QByteArray("{\"other\":1}") << true << true << "" << "";
    QTest::newRow("empty results") << QByteArray("{\"results\":{}}") << true << true << "" << "";
    // Not the service's answer: a failed request, nothing cached.
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << false << false << "" << "";
    QTest::newRow("empty body") << QByteArray() << false << false << "" << "";
    QTest::newRow("broken JSON") << QByteArray("{\"results\":{\"muniCd\":\"13101\"") << false << false << "" << "";
    // The bytes inside the district are not well-formed UTF-8, so the whole answer is rejected
    // rather than patched.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"\xe6\x9d\xff\"}}") << false << false << "" << "";
    QTest::newRow("results not an object") << QByteArray("{\"results\":\"busy\"}") << false << false << "" << "";
    // The municipality code must be digits only; anything else makes the answer invalid, not just
    // the code empty.
    QTest::newRow("code not digits") << QByteArray("{\"results\":{\"muniCd\":\"<b>\",\"lv01Nm\":\"x\"}}") << false << false << "" << "";
    QTest::newRow("control character") << QByteArray("{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"a\\u001b[31mb\"}}") << false << false << "" << "";
    QTest::newRow("line break") << QByteArray("{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"a\\nb\"}}") << false << false << "" << "";
    // The district is one character past MaxPlaceNameLength, so the limit is checked on the
    // district itself, not only on the final joined name.
    QTest::newRow("over-long district") << "{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"" + QByteArray(MaxPlaceNameLength + 1, 'x') + "\"}}" << false << false << "" << "";
}

// The invariant checked on every row is that problem is empty exactly when valid is true.
void TestGeocoding::gsiAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(bool, nothing);
    QFETCH(QString, code);
    QFETCH(QString, district);
    const GsiAddressAnswer a = ParseGsiAddressAnswer(body);
    QCOMPARE(a.valid, valid);
    QCOMPARE(a.problem.isEmpty(), valid);
    QCOMPARE(a.noMunicipality, nothing);
    QCOMPARE(a.muniCd, code);
    QCOMPARE(a.district, district);
}

void TestGeocoding::naroAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    // The name is the prefecture, city, section and home number joined with no separator.
    QTest::newRow("full") << NaroFull << true << "茨城県つくば市観音台三丁目1";
    QTest::newRow("prefecture and city only")
        << QByteArray("<rgeocode><status>200</status><result><prefecture><pname>茨城県</pname></prefecture>"
                      "<municipality><mname>つくば市</mname></municipality></result></rgeocode>")
        << true << "茨城県つくば市";
    // The section placeholder is dropped, but the home number after it is still appended, giving
    // prefecture, city and 12.
    QTest::newRow("no section placeholder")
        << QByteArray("<r><pname>茨城県</pname><mname>つくば市</mname><local><section>（大字なし）</section>"
                      "<homenumber>12</homenumber></local></r>")
        << true << "茨城県つくば市12";
    // Element names match without regard to case, and the predefined XML entities are decoded, so
    // &amp; and &apos; end up as & and '.
    QTest::newRow("capitals and entities")
        << QByteArray("<R><PNAME>A&amp;B</PNAME><MName>O&apos;Hara</MName></R>") << true << "A&BO'Hara";
    // A service error answer still parses as valid with an empty name; naroAndYahooCacheOnlyNames
    // shows such an answer is not cached.
    QTest::newRow("error") << QByteArray("<rgeocode><status>400</status><message>bad</message></rgeocode>") << true << "";
    // Not the service's answer, or a name no answer may carry.
    QTest::newRow("not XML") << QByteArray("{\"json\":1}") << false << "";
    QTest::newRow("html page") << QByteArray("<html><body><p>busy<br></body></html>") << false << "";
    QTest::newRow("empty") << QByteArray() << false << "";
    QTest::newRow("invalid UTF-8") << QByteArray("<r><pname>\xe8\x8c\xff</pname></r>") << false << "";
    // A child element inside a name field is refused outright rather than having its text taken.
    QTest::newRow("markup in name") << QByteArray("<r><pname><b>茨城県</b></pname></r>") << false << "";
    // Only the predefined entities are accepted; an entity declared in the answer's own DTD makes
    // it invalid.
    QTest::newRow("entity of the document's own DTD")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY ent \"茨城県\">]>\n<r><pname>&ent;</pname></r>") << false << "";
    // A control character is refused even when it arrives as a numeric character reference, not
    // only as a raw byte.
    QTest::newRow("control character by reference") << QByteArray("<r><pname>a&#x1b;b</pname></r>") << false << "";
    // Each piece alone is under the limit, but together they are one past it: with a limit of 100,
    // 51 plus 50 gives 101, so the limit is checked on the joined name.
    QTest::newRow("over-long name")
        << "<r><pname>" + QByteArray(MaxPlaceNameLength / 2 + 1, 'x') + "</pname><mname>" + QByteArray(MaxPlaceNameLength / 2, 'y') + "</mname></r>"
        << false << "";
}

void TestGeocoding::naroAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    const PlaceNameAnswer a = ParseNaroAnswer(body);
    QCOMPARE(a.valid, valid);
    QCOMPARE(a.problem.isEmpty(), valid);
    QCOMPARE(a.name, name);
}

void TestGeocoding::yahooAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    // The name is the whole Address element text, not assembled from the AddressElement parts.
    QTest::newRow("full") << YahooFull << true << "京都府京都市東山区清水１丁目２９４";
    // An answer with no feature is valid and names nothing.
    QTest::newRow("no feature")
        << QByteArray("<YDF xmlns=\"http://olp.yahooapis.jp/ydf/1.0\"><ResultInfo><Count>0</Count></ResultInfo></YDF>") << true << "";
    // Lower-case element names are read like YDF and Address.
    QTest::newRow("lower case") << QByteArray("<ydf><address>東京都</address></ydf>") << true << "東京都";
    // An Error document is refused even when the HTTP status was 200, so the status alone does not
    // make an answer usable.
    QTest::newRow("error with status 200")
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Message>x</Message></Error>") << false << "";
    QTest::newRow("html page") << QByteArray("<!DOCTYPE html><html><body>503</body></html>") << false << "";
    // An entity not declared in the answer, such as an HTML one, makes it invalid.
    QTest::newRow("undeclared entity") << QByteArray("<YDF><Address>東京都&nbsp;千代田区</Address></YDF>") << false << "";
    QTest::newRow("markup in name") << QByteArray("<YDF><Address>東京都<script>x</script></Address></YDF>") << false << "";
}

void TestGeocoding::yahooAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    const PlaceNameAnswer a = ParseYahooAnswer(body);
    QCOMPARE(a.valid, valid);
    QCOMPARE(a.problem.isEmpty(), valid);
    QCOMPARE(a.name, name);
}

// The municipality table is filled first so that code 01101 has a row; the expected name is
// prefecture plus city from that row, whose ward blank was removed on load, plus the district from
// the answer.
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
    // Latitude goes before longitude in the query, taken as given strings without reformatting.
    QCOMPARE(m_server->requests().first().target,
             QStringLiteral("/reverse-geocoder/LonLatToAddress?lat=43.06&lon=141.35"));
    // From the cache now.
    const AddressResult again = geocoder.GetAdd(QStringLiteral("43.06"), QStringLiteral("141.35"), ReverseGeocoder::Gsi);
    // The second call is answered from the cache, so requested is false and the server still
    // counts only one request.
    QVERIFY(!again.requested);
    QCOMPARE(again.name, r.name);
    QCOMPARE(m_server->requests().size(), 1);
    // The cached row is stored under the service id MapsGsiGo and carries no elevation.
    QCOMPARE(rows(QStringLiteral("Service='MapsGsiGo' and Elevation is null")), 1);
}

// An answer of nothing there returns an empty name but writes no cache row, so the same position
// is requested again on the next call.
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

// With an empty municipality table the code cannot be turned into a name; that result is not
// cached, so after the rebuild the same geocoder object asks again and now finds the name.
void TestGeocoding::gsiUnknownCodeIsAskedAgainAfterRebuild()
{
    MockHttpServer::Reply reply;
    reply.body = "{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"丸の内一丁目\"}}";
    m_replies.insert(QStringLiteral("/reverse-geocoder/LonLatToAddress"), reply);
    ReverseGeocoder geocoder(*m_db, settings());
    // The table is still empty: no name, and nothing cached.
    QVERIFY(geocoder.GsiReverseGeocode(QStringLiteral("35"), QStringLiteral("139")).name.isEmpty());
    QCOMPARE(rows(QStringLiteral("1=1")), 0);
    // The geocoder was built before this rebuild and still sees the new rows, so the table is read
    // at lookup time rather than held by the geocoder.
    QVERIFY(RebuildMuniTable(*m_db, MuniJs, DatabaseFilePath()).memoryRebuilt);
    QCOMPARE(geocoder.GsiReverseGeocode(QStringLiteral("35"), QStringLiteral("139")).name, QStringLiteral("東京都千代田区丸の内一丁目"));

    // An answer without a code is cached empty and not asked again.
    reply.body = "{\"results\":{\"lv01Nm\":\"どこか\"}}";
    m_replies.insert(QStringLiteral("/reverse-geocoder/LonLatToAddress"), reply);
    QVERIFY(geocoder.GsiReverseGeocode(QStringLiteral("36"), QStringLiteral("139")).name.isEmpty());
    QCOMPARE(rows(QStringLiteral("Service='MapsGsiGo' and Position=''")), 1);
    QVERIFY(!geocoder.GsiReverseGeocode(QStringLiteral("36"), QStringLiteral("139")).requested);
}

// Only answers that carry a name are cached: the Naro error answer leaves no row and is requested
// again, while the Yahoo name gives exactly one row.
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
    // The Naro query always adds the fixed parameters ar=10000 and ax=50 after the position.
    QCOMPARE(m_server->requests().last().target, QStringLiteral("/ws/rgeocode.php?lat=35&lon=139&ar=10000&ax=50"));

    QCOMPARE(geocoder.YahooReverseGeocode(QStringLiteral("34.99"), QStringLiteral("135.78")).name,
             QStringLiteral("京都府京都市東山区清水１丁目２９４"));
    // With no app id in the settings file, the Yahoo request carries
    // WebServiceSettings::DefaultYahooAppId.
    QCOMPARE(m_server->requests().last().target,
             QStringLiteral("/geoapi/V1/reverseGeoCoder?lat=34.99&lon=135.78&appid=") + WebServiceSettings::DefaultYahooAppId);
    QCOMPARE(rows(QStringLiteral("Service='Yahoo'")), 1);
    QVERIFY(!geocoder.YahooReverseGeocode(QStringLiteral("34.99"), QStringLiteral("135.78")).requested);
}

// Single quotes in both the latitude and the name pass through storage unchanged.
void TestGeocoding::quoteInNameRoundTrips()
{
    MockHttpServer::Reply naro;
    naro.body = "<r><pname>O'Hara</pname><mname>x'</mname></r>";
    m_replies.insert(QStringLiteral("/ws/rgeocode.php"), naro);
    {
        ReverseGeocoder geocoder(*m_db, settings());
        QCOMPARE(geocoder.NaroReverseGeocode(QStringLiteral("35'"), QStringLiteral("139")).name, QStringLiteral("O'Harax'"));
    }
    // A second geocoder object gets the cached name, so the cache lives in the database, not in
    // the first object.
    ReverseGeocoder geocoder(*m_db, settings());
    const AddressResult r = geocoder.NaroReverseGeocode(QStringLiteral("35'"), QStringLiteral("139"));
    QVERIFY(!r.requested);
    QCOMPARE(r.name, QStringLiteral("O'Harax'"));
}

// The cache is kept per service: after Naro cached this position, choosing Yahoo for the same
// position still sends a request.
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
    // Service 3 is none of the three, so it returns an empty name without any request, which is
    // why the server counts only two.
    QVERIFY(geocoder.GetAdd(QStringLiteral("36"), QStringLiteral("140"), 3).name.isEmpty());
    QCOMPARE(m_server->requests().size(), 2);

    // The choice is the settings dialog's, stored in the settings file.
    QCOMPARE(ChosenGeocodingService(), 0);
    {
        // The IniFile is closed at the end of this block before ChosenGeocodingService reads the
        // choice again.
        IniFile ini;
        ini.writeInteger(IniKeys::Geocoding, IniKeys::GeocodingService, 2);
    }
    QCOMPARE(ChosenGeocodingService(), 2);
}

// An empty latitude sends nothing to any of the three services.
void TestGeocoding::emptyPositionAsksNothing()
{
    ReverseGeocoder geocoder(*m_db, settings());
    for (int service : {0, 1, 2})
        QVERIFY(!geocoder.GetAdd(QString(), QStringLiteral("139"), service).requested);
    QCOMPARE(m_server->requests().size(), 0);
}

// An HTTP 403 makes the result not ok with the status number in the error text, and nothing is
// cached.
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

// Six garbage modes for each of the three services give 18 data rows.
void TestGeocoding::garbageAnswersCacheNothing_data()
{
    QTest::addColumn<int>("service");
    QTest::addColumn<int>("garbage");
    const QList<MockGarbage> modes{MockGarbage::HtmlPage, MockGarbage::Empty, MockGarbage::InvalidUtf8,
                                   MockGarbage::Markup, MockGarbage::EntityReference, MockGarbage::LongName};
    for (int service : {int(ReverseGeocoder::Gsi), int(ReverseGeocoder::Naro), int(ReverseGeocoder::Yahoo)}) {
        for (MockGarbage g : modes)
            QTest::addRow("service %d, mode %d", service, int(g)) << service << int(g);
    }
}

// ServiceMockReply replaces the path table for this test; the latitude from MockGarbageLatitude
// selects which garbage the mock returns.
void TestGeocoding::garbageAnswersCacheNothing()
{
    QFETCH(int, service);
    QFETCH(int, garbage);
    // The municipality table is filled so a GSI failure here comes from the garbage answer, not
    // from an unknown code.
    QVERIFY(RebuildMuniTable(*m_db, MuniJs, DatabaseFilePath()).memoryRebuilt);
    m_server->setHandler(ServiceMockReply);
    const QString lat = QString::number(MockGarbageLatitude(MockGarbage(garbage)));
    ReverseGeocoder geocoder(*m_db, settings());
    const AddressResult r = geocoder.GetAdd(lat, QStringLiteral("139"), service);
    QVERIFY(!r.ok);
    // All three services report an unreadable answer with the same phrase, checked here as the
    // error text.
    QVERIFY2(r.error.contains(QStringLiteral("の応答を読めません")), qPrintable(r.error));
    QVERIFY(r.name.isEmpty());
    QCOMPARE(rows(QStringLiteral("1=1")), 0);
    // A failed answer leaves no cache row, so a repeat call asks the service again.
    QVERIFY(geocoder.GetAdd(lat, QStringLiteral("139"), service).requested); // asked again
}

void TestGeocoding::badCachedNameIsAskedAgain()
{
    // Rows stored before names were checked: far too long, or with a control character.
    for (const QString &bad : {QString(50000, QLatin1Char('x')), QStringLiteral("東京都\x1b[2J")}) {
        // The table is emptied on each pass so only the one bad row is present for that position.
        QVERIFY(m_db->exec(QStringLiteral("Delete From RevGeoMetriHistory")));
        QVERIFY(m_db->exec(QStringLiteral("Insert into RevGeoMetriHistory (Service, Lat, Lon, Position) values ('Yahoo', '35', '139', ?)"),
                           {bad}));
        MockHttpServer::Reply yahoo;
        yahoo.body = YahooFull;
        m_replies.insert(QStringLiteral("/geoapi/V1/reverseGeoCoder"), yahoo);
        QString position;
        // AddressQueryHistory refuses a stored name that fails the same checks as a fresh answer,
        // so the geocoder goes to the service instead of returning it.
        QVERIFY(!AddressQueryHistory(*m_db, YahooAddressServiceId, QStringLiteral("35"), QStringLiteral("139"), &position));
        ReverseGeocoder geocoder(*m_db, settings());
        const AddressResult r = geocoder.YahooReverseGeocode(QStringLiteral("35"), QStringLiteral("139"));
        QVERIFY(r.ok && r.requested);
        QCOMPARE(r.name, QStringLiteral("京都府京都市東山区清水１丁目２９４"));
    }
}

void TestGeocoding::gsiFillsAnEmptyMuniTableOnce_data()
{
    QTest::addColumn<bool>("served");
    QTest::newRow("muni.js served") << true;
    QTest::newRow("muni.js missing") << false;
}

// An empty municipality table is filled by downloading muni.js the first time a GSI answer carries
// a code, and only once per geocoder, whether the download worked or not.
void TestGeocoding::gsiFillsAnEmptyMuniTableOnce()
{
    QFETCH(bool, served);
    // ScriptedPrompt records every prompt the geocoder shows while this scope is active, so the
    // test can read messages and error prompts afterwards.
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Muni")).toInt(), 0); // as shipped
    MockHttpServer::Reply reply;
    reply.body = "{\"results\":{\"muniCd\":\"13101\",\"lv01Nm\":\"丸の内一丁目\"}}";
    m_replies.insert(QStringLiteral("/reverse-geocoder/LonLatToAddress"), reply);
    if (served) {
        MockHttpServer::Reply js;
        js.body = MuniJs;
        m_replies.insert(QStringLiteral("/js/muni.js"), js);
    }
    // Counts only the muni.js downloads among all requests the server has seen.
    const auto muniRequests = [this] {
        return std::count_if(m_server->requests().cbegin(), m_server->requests().cend(),
                             [](const MockHttpServer::Request &r) { return r.target == QLatin1String("/js/muni.js"); });
    };
    ReverseGeocoder geocoder(*m_db, settings());
    // The sea asks for no municipality: the table is left alone.
    MockHttpServer::Reply sea;
    sea.body = "{}";
    m_replies.insert(QStringLiteral("/reverse-geocoder/LonLatToAddress"), sea);
    QVERIFY(geocoder.GsiReverseGeocode(QStringLiteral("30"), QStringLiteral("150")).ok);
    QCOMPARE(muniRequests(), 0);
    m_replies.insert(QStringLiteral("/reverse-geocoder/LonLatToAddress"), reply);

    const AddressResult first = geocoder.GsiReverseGeocode(QStringLiteral("35"), QStringLiteral("139"));
    QVERIFY(first.ok);
    QCOMPARE(muniRequests(), 1);
    if (served) {
        QCOMPARE(first.name, QStringLiteral("東京都千代田区丸の内一丁目"));
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("地名テーブルを再作成しました")});
        // A separate database object opened on the file sees the 4 rows, so the download rebuilt
        // the file as well as the open database.
        TKartolinDB reread; // the file's table too
        QString error;
        QVERIFY(reread.startUp(DatabaseFilePath(), &error));
        QCOMPARE(reread.scalar(QStringLiteral("select count(*) from Muni")).toInt(), 4);
    } else {
        QVERIFY(first.name.isEmpty());
        // A missing muni.js gives exactly one error prompt.
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().kind, PromptKind::Error);
        QCOMPARE(rows(QStringLiteral("1=1")), 0); // not cached: asked again once the table is there
    }
    // Once per geocoder, whatever came of it.
    geocoder.GsiReverseGeocode(QStringLiteral("36"), QStringLiteral("139"));
    // Still one download: the third lookup does not try again even when the first download failed.
    QCOMPARE(muniRequests(), 1);
}

// Settings come from the settings file, with each missing key falling back to its default; the
// block below writes overrides and closes the file before loading again.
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
        // The ftp address is not usable as a host, so gsiMapHost stays at its default while the
        // other overrides apply.
        ini.writeString(IniKeys::Network, IniKeys::GsiMapHostKey, QStringLiteral("ftp://x"));
    }
    const WebServiceSettings s = WebServiceSettings::load();
    QCOMPARE(s.naroHost, QUrl(QStringLiteral("http://127.0.0.1:8080")));
    QCOMPARE(s.yahooAppId, QStringLiteral("my-id"));
    QCOMPARE(s.timeLimitSeconds, 5);
    QCOMPARE(s.gsiMapHost, defaults.gsiMapHost); // an unusable address keeps the default
}

// Each line yields the five-digit code, the two-digit prefecture code, the three-digit city code,
// the prefecture and the city, e.g. 1100 becomes 01100, then 01 and 100.
void TestGeocoding::muniLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("row");
    QTest::newRow("Tokyo") << "GSI.MUNI_ARRAY[\"13101\"] = '13,東京都,13101,千代田区';"
                           << QStringList{"13101", "13", "101", "東京都", "千代田区"};
    QTest::newRow("leading zero") << "GSI.MUNI_ARRAY[\"1100\"] = '1,北海道,1100,札幌市';"
                                  << QStringList{"01100", "01", "100", "北海道", "札幌市"};
    // The first full-width blank in the city name is removed, so the city and ward join into one
    // name.
    QTest::newRow("ward") << "GSI.MUNI_ARRAY[\"1101\"] = '1,北海道,1101,札幌市　中央区';"
                          << QStringList{"01101", "01", "101", "北海道", "札幌市中央区"};
    // Only that first blank goes: with two blanks, the second one stays in the name.
    QTest::newRow("two blanks") << "GSI.MUNI_ARRAY[\"1102\"] = '1,北海道,1102,札幌市　北　区';"
                                << QStringList{"01102", "01", "102", "北海道", "札幌市北　区"};
    // The last comma-separated field runs to the closing quote and semicolon, so a quote inside
    // the name is kept.
    QTest::newRow("quote in name") << "GSI.MUNI_ARRAY[\"1103\"] = '1,北海道,1103,O'Town';"
                                   << QStringList{"01103", "01", "103", "北海道", "O'Town"};
}

void TestGeocoding::muniLines()
{
    QFETCH(QString, line);
    QFETCH(QStringList, row);
    // Lines before the array header and CR LF line ends are accepted around the entry.
    const MuniParse parse = ParseMuniJs("x\nGSI.MUNI_ARRAY = {};\r\n" + line.toUtf8() + "\r\n");
    QVERIFY(parse.ok());
    QCOMPARE(parse.rows.size(), 1);
    const MuniRow &r = parse.rows.first();
    QCOMPARE(QStringList({r.muniCd, r.prefectureCd, r.cityCd, r.prefecture, r.city}), row);
}

// One malformed entry makes the whole rebuild fail: the open table keeps its 4 rows and no success
// message is set.
void TestGeocoding::muniMalformedLineChangesNothing()
{
    QVERIFY(RebuildMuniTable(*m_db, MuniJs, DatabaseFilePath()).fileRebuilt);
    const MuniRebuild r = RebuildMuniTable(*m_db, MuniJs + "GSI.MUNI_ARRAY[\"9\"] = '9,only';\n", DatabaseFilePath());
    QVERIFY(!r.error.isEmpty());
    QVERIFY(!r.memoryRebuilt);
    QVERIFY(r.message.isEmpty());
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Muni")).toInt(), 4);
}

// Each script is refused, leaving both the open table and the file at their 4 rows; a header with
// no entries counts as a failure, not as an empty list.
void TestGeocoding::muniNotTheListChangesNothing_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("html page") << QByteArray("<html><body>503 Service Unavailable</body></html>");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header only") << QByteArray("GSI.MUNI_ARRAY = {};\n");
    QTest::newRow("invalid UTF-8") << MuniJs + "GSI.MUNI_ARRAY[\"13102\"] = '13,東京都,13102,\xff';\n";
    QTest::newRow("control character") << MuniJs + "GSI.MUNI_ARRAY[\"13102\"] = '13,東京都,13102,中\x1b央区';\n";
}

void TestGeocoding::muniNotTheListChangesNothing()
{
    QFETCH(QByteArray, script);
    QVERIFY(RebuildMuniTable(*m_db, MuniJs, DatabaseFilePath()).fileRebuilt);
    const MuniRebuild r = RebuildMuniTable(*m_db, script, DatabaseFilePath());
    QVERIFY(!r.error.isEmpty());
    QVERIFY(!r.memoryRebuilt && !r.fileRebuilt);
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Muni")).toInt(), 4);
    TKartolinDB reread;
    QString error;
    QVERIFY(reread.startUp(DatabaseFilePath(), &error));
    QCOMPARE(reread.scalar(QStringLiteral("select count(*) from Muni")).toInt(), 4);
}

// ActionMakeMuniTable downloads muni.js from the map host and rebuilds both the open table and the
// file; running it twice still gives 4 rows, so each rebuild replaces the table rather than adding
// to it.
void TestGeocoding::muniRebuildMemoryAndFileTwice()
{
    MockHttpServer::Reply js;
    js.body = MuniJs;
    js.contentType = "application/javascript";
    m_replies.insert(QStringLiteral("/js/muni.js"), js);
    QList<int> positions;
    int maximum = 0;
    // The first callback receives the progress maximum, the second each position reached.
    MuniProgress progress{[&](int m) { maximum = m; }, [&](int p) { positions.append(p); }};
    for (int run = 0; run < 2; ++run) {
        const MuniRebuild r = ActionMakeMuniTable(*m_db, settings(), DatabaseFilePath(), progress);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.memoryRebuilt && r.fileRebuilt);
        QCOMPARE(r.rows, 4);
        QCOMPARE(r.message, QStringLiteral("地名テーブルを再作成しました"));
    }
    // For the 4 entries here the maximum is 4000, and no position passes it.
    QCOMPARE(maximum, 4000);
    QVERIFY(!positions.isEmpty() && positions.last() <= 4000);
    // The MuniQ dataset joins prefecture and city into PrefCity, e.g. 13101 gives the prefecture
    // followed by the city with no separator.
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
    // After rebuilding the file, the open connection lists only one database, so nothing extra
    // stays attached.
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from pragma_database_list")).toInt(), 1);
}

// With no muni.js reply the download fails, downloaded stays false and the table built just before
// keeps its 4 rows.
void TestGeocoding::muniDownloadFailure()
{
    QVERIFY(RebuildMuniTable(*m_db, MuniJs, DatabaseFilePath()).fileRebuilt);
    const MuniRebuild r = ActionMakeMuniTable(*m_db, settings(), DatabaseFilePath()); // 404
    QVERIFY(!r.downloaded);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Muni")).toInt(), 4);
}

// Runs the test class without creating a GUI application object.
QTEST_GUILESS_MAIN(TestGeocoding)
#include "test_geocoding.moc"
