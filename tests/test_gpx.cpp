// The GPX reader: times and zones, names, tracks and segments, GPX 1.0 and 1.1, bad files, and what a
// load does to the other tables and to the user's file.

#include "TestSupport.h"

#include "app/Session.h"
#include "db/KartolinDB.h"
#include "gpximport/GpxReader.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

struct GpxRow
{
    int id;
    QString utc;
    QString jst;
    double lat;
    double lon;
    double ele;
    QString name;
};

QList<GpxRow> gpxRows(const TKartolinDB &db)
{
    QList<GpxRow> rows;
    QSqlQuery q = db.query(QStringLiteral("Select ID, UTC, JST, Lat, Lon, Ele, Name From Gpx Order by ID"));
    q.exec();
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toDouble(),
                     q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toString()});
    return rows;
}

int count(const TKartolinDB &db, const QString &table)
{
    return db.scalar(QStringLiteral("Select count(*) From ") + table).toInt();
}

QByteArray fileDigest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Sets the process time zone for a scope; Qt reads TZ again at each local-time conversion.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const QByteArray &zone) : m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        qputenv("TZ", m_old);
        tzset();
    }

private:
    QByteArray m_old;
};

} // namespace

class TestGpx : public QObject
{
    Q_OBJECT

private:
    GpxLoadResult load(const QString &fixture)
    {
        KartolinSession::current().gpxFileName = TestDataPath(QStringLiteral("gpx/") + fixture);
        return ActionGpxToDB3();
    }

    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<TKartolinDB> m_db;

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<TestProgramFolder>();
        m_db = m_folder->startDatabase();
    }

    void cleanup()
    {
        m_db.reset();
        m_folder.reset();
    }

    void timesAreStoredInUtcAndLocalTime_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("utc");
        QTest::addColumn<QString>("jst");
        QTest::newRow("Z") << 1 << "2018-07-11 01:43:35" << "2018-07-11 10:43:35";
        QTest::newRow("+09:00 offset") << 2 << "2018-07-11 01:43:35" << "2018-07-11 10:43:35";
        QTest::newRow("-05:00 offset") << 3 << "2018-07-11 01:43:35" << "2018-07-11 10:43:35";
        QTest::newRow("fraction dropped") << 4 << "2018-07-11 01:43:35" << "2018-07-11 10:43:35";
        QTest::newRow("no zone read as UTC") << 5 << "2018-07-11 01:43:35" << "2018-07-11 10:43:35";
        QTest::newRow("local date is the next year") << 6 << "2018-12-31 20:00:00" << "2019-01-01 05:00:00";
        QTest::newRow("fraction dropped before 1970") << 7 << "1969-12-31 23:59:59" << "1970-01-01 08:59:59";
    }

    void timesAreStoredInUtcAndLocalTime()
    {
        QFETCH(int, id);
        QFETCH(QString, utc);
        QFETCH(QString, jst);
        QVERIFY(load(QStringLiteral("zones_and_offsets.gpx")).ok());
        const QList<GpxRow> rows = gpxRows(*m_db);
        QCOMPARE(rows.size(), 7);
        QCOMPARE(rows[id - 1].utc, utc);
        QCOMPARE(rows[id - 1].jst, jst);
        // The stored text is the form SQLite's datetime() gives, so comparisons in SQL find it.
        QCOMPARE(m_db->scalar(QStringLiteral("Select count(*) From Gpx Where JST = datetime(?)"), {jst}).toInt(),
                 id <= 5 ? 5 : 1);
    }

    void localTimeFollowsTheZonesDaylightSavingRules()
    {
        ScopedTimeZone berlin("Europe/Berlin");
        QVERIFY(load(QStringLiteral("zones_and_offsets.gpx")).ok());
        const QList<GpxRow> rows = gpxRows(*m_db);
        QCOMPARE(rows[0].jst, QStringLiteral("2018-07-11 03:43:35")); // summer time, UTC+2
        QCOMPARE(rows[5].jst, QStringLiteral("2018-12-31 21:00:00")); // winter time, UTC+1
    }

    void missingElevationAndTimeGetZeroValues()
    {
        QVERIFY(load(QStringLiteral("missing_ele_and_time.gpx")).ok());
        const QList<GpxRow> rows = gpxRows(*m_db);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].ele, 100.0);
        QCOMPARE(rows[1].ele, 0.0);
        QCOMPARE(rows[2].ele, -3.25);
        QCOMPARE(rows[2].utc, QStringLiteral("1899-12-30 00:00:00"));
        QCOMPARE(rows[2].jst, QStringLiteral("1899-12-30 00:00:00"));
        // The point without time sorts first in the track grid.
        QCOMPARE(m_db->scalar(TKartolinDB::datasetSql(Dataset::GpxQ)).toInt(), 3);
    }

    void namesWithQuotesAreStoredIntact()
    {
        QVERIFY(load(QStringLiteral("quote_in_names.gpx")).ok());
        const QList<GpxRow> rows = gpxRows(*m_db);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].name, QStringLiteral("O'Hare's loop"));
        QCOMPARE(rows[1].name, QStringLiteral("Joe's '); DROP TABLE Gpx; --"));
    }

    void tracksAndSegmentsFollowInDocumentOrder()
    {
        QVERIFY(load(QStringLiteral("two_tracks.gpx")).ok());
        const QList<GpxRow> rows = gpxRows(*m_db);
        QCOMPARE(rows.size(), 6);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].id, i + 1);
        QCOMPARE(rows[0].name, QStringLiteral("朝の道"));
        QCOMPARE(rows[1].name, QStringLiteral("展望台"));
        QCOMPARE(rows[2].name, QStringLiteral("朝の道")); // second segment, same track
        QCOMPARE(rows[2].lat, 35.002);
        QCOMPARE(rows[3].name, QString()); // "TRACK" counts as no name
        QCOMPARE(rows[3].lat, 36.0);
        QCOMPARE(rows[4].name, QStringLiteral("Summit"));
        QCOMPARE(rows[5].name, QStringLiteral("named last"));
    }

    void gpx10NamespaceLoads()
    {
        QVERIFY(load(QStringLiteral("gpx10.gpx")).ok());
        const QList<GpxRow> rows = gpxRows(*m_db);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].lat, -33.856784);
        QCOMPARE(rows[0].lon, 151.215297);
        QCOMPARE(rows[0].ele, 4.0);
        QCOMPARE(rows[1].utc, QStringLiteral("2018-07-11 01:00:05"));
        QCOMPARE(rows[1].name, QStringLiteral("Café résumé"));
    }

    void fileWithoutTracksLoadsEmpty()
    {
        const GpxLoadResult result = load(QStringLiteral("no_tracks.gpx"));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.pointCount, 0);
        QCOMPARE(count(*m_db, QStringLiteral("Gpx")), 0);
    }

    void badFileFailsAndLeavesTablesEmpty_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("not XML") << "not_xml.gpx" << "not a GPX document";
        QTest::newRow("empty file") << "empty.gpx" << "not a GPX document";
        QTest::newRow("truncated") << "truncated.gpx" << "not a GPX document";
        QTest::newRow("SQL in lat") << "sql_in_lat.gpx" << "track point 2: lat";
        QTest::newRow("lat out of range") << "lat_out_of_range.gpx" << "track point 3: lat 90.5 is out of range";
        QTest::newRow("ele not a number") << "ele_not_number.gpx" << "track point 1: ele \"1,5\"";
        QTest::newRow("missing file") << "no_such_file.gpx" << "cannot open";
    }

    void badFileFailsAndLeavesTablesEmpty()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, errorPart);
        QVERIFY(load(QStringLiteral("two_tracks.gpx")).ok());
        QVERIFY(count(*m_db, QStringLiteral("temp_Gpx_Result")) > 0);

        const GpxLoadResult result = load(fixture);
        QVERIFY(!result.ok());
        QVERIFY2(result.error.contains(errorPart), qPrintable(result.error));
        QCOMPARE(count(*m_db, QStringLiteral("Gpx")), 0);
        // Nothing describes the removed track any more.
        QCOMPARE(count(*m_db, QStringLiteral("temp_Gpx")), 0);
        QCOMPARE(count(*m_db, QStringLiteral("temp_Gpx_Result")), 0);
        // The table is intact and numbering starts again at 1.
        QVERIFY(load(QStringLiteral("quote_in_names.gpx")).ok());
        QCOMPARE(gpxRows(*m_db).first().id, 1);
    }

    void parserReportsThePointNumber()
    {
        QBuffer buffer;
        buffer.setData("<gpx><trk><trkseg><trkpt lat='1' lon='2'/><trkpt lat='3' lon='east'/></trkseg></trk></gpx>");
        buffer.open(QIODevice::ReadOnly);
        const GpxParseResult parsed = ParseGpx(buffer);
        QCOMPARE(parsed.error, QStringLiteral("track point 2: lon \"east\" is not a number"));
        QVERIFY(parsed.points.isEmpty());
    }

    void reloadEmptiesInquiryOnlyWhenATrackWasLoaded()
    {
        const QString addInquiry = QStringLiteral("Insert Into Inquiry (FileName, ExifID) Values ('a.jpg', 1)");
        QVERIFY(m_db->exec(addInquiry));
        QVERIFY(load(QStringLiteral("quote_in_names.gpx")).ok());
        QCOMPARE(count(*m_db, QStringLiteral("Inquiry")), 1); // the table held no track before

        QVERIFY(load(QStringLiteral("two_tracks.gpx")).ok());
        QCOMPARE(count(*m_db, QStringLiteral("Inquiry")), 0);
        QVERIFY(m_db->exec(addInquiry));
        QCOMPARE(m_db->scalar(QStringLiteral("Select ID From Inquiry")).toInt(), 1);
        QCOMPARE(gpxRows(*m_db).first().id, 1);
        QCOMPARE(gpxRows(*m_db).size(), 6);
    }

    void loadMarksDataChangedAndTellsTheGrids()
    {
        KartolinSession::current().dataChangeTime = {};
        QList<DbTables> changed;
        connect(m_db.get(), &TKartolinDB::tablesChanged, this, [&](DbTables t) { changed.append(t); });
        const GpxLoadResult result = load(QStringLiteral("two_tracks.gpx"));
        QVERIFY(result.ok());
        QVERIFY(result.upDownError.isEmpty());
        QCOMPARE(result.pointCount, 6);
        QVERIFY(KartolinSession::current().dataChangeTime.isValid());
        QVERIFY(changed.contains(DbTables(DbTable::Gpx | DbTable::Inquiry)));
        QVERIFY(changed.contains(DbTables(DbTable::UpDown)));
    }

    void usersFileIsNotModified_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("without XML declaration") << "no_xml_declaration.gpx";
        QTest::newRow("not XML") << "not_xml.gpx";
        QTest::newRow("GPX 1.1") << "zones_and_offsets.gpx";
    }

    void usersFileIsNotModified()
    {
        QFETCH(QString, fixture);
        const QString copy = m_folder->file(QStringLiteral("user.gpx"));
        QVERIFY(QFile::copy(TestDataPath(QStringLiteral("gpx/") + fixture), copy));
        const QByteArray before = fileDigest(copy);
        const QDateTime modified = QFileInfo(copy).lastModified();
        KartolinSession::current().gpxFileName = copy;
        ActionGpxToDB3();
        QCOMPARE(fileDigest(copy), before);
        QCOMPARE(QFileInfo(copy).lastModified(), modified);
    }

    void fileWithoutXmlDeclarationLoads()
    {
        QVERIFY(load(QStringLiteral("no_xml_declaration.gpx")).ok());
        const QList<GpxRow> rows = gpxRows(*m_db);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].name, QStringLiteral("no declaration"));
        QCOMPARE(rows[0].ele, 7.0);
    }
};

QTEST_GUILESS_MAIN(TestGpx)
#include "test_gpx.moc"
