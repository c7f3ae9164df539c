// The GPX reader: times and zones, names, tracks and segments, GPX 1.0 and 1.1, bad files, and what a
// load does to the other tables and to the user's file.

#include "TestSupport.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "tracktools/TrackLoad.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// One Gpx row as read back by gpxRows, with fields in the order of its select list.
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

// Reads every Gpx row in ID order. If the query fails, the list is empty.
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
    // The table name is pasted into the SQL text; the callers pass only literal table names.
    return db.scalar(QStringLiteral("Select count(*) From ") + table).toInt();
}

// SHA-256 of the whole file, or an empty array when the file cannot be opened. Two unreadable
// files therefore compare equal.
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
    // Keeps the previous TZ value so the destructor can put it back. tzset makes the C library
    // read the new zone at once.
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

// init and cleanup give every test function its own program folder and started database, so IDs
// and tables start empty each time.
class TestGpx : public QObject
{
    Q_OBJECT

private:
    // ActionGpxToDB3 takes no argument; it loads the file named in the current session, so the
    // path is set there first.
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
        // The database was made from the folder, so it is released first, the reverse of its
        // creation in init.
        m_db.reset();
        m_folder.reset();
    }

    // Each row is one point of zones_and_offsets.gpx. The expected local times are nine hours
    // after UTC: 01:43:35 UTC gives 10:43:35, and 2018-12-31 20:00 UTC gives 2019-01-01 05:00. Row
    // 7 shows that a fraction is cut off even before 1970, leaving 23:59:59 rather than rounding
    // up to midnight.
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

    // Points 1 to 5 share one local time, so datetime(?) finds five rows for them and one row each
    // for points 6 and 7.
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

    // The same file in Europe/Berlin: the July point gets UTC+2 (01:43:35 becomes 03:43:35) and
    // the December point gets UTC+1 (20:00 becomes 21:00).
    void localTimeFollowsTheZonesDaylightSavingRules()
    {
        ScopedTimeZone berlin("Europe/Berlin");
        QVERIFY(load(QStringLiteral("zones_and_offsets.gpx")).ok());
        const QList<GpxRow> rows = gpxRows(*m_db);
        QCOMPARE(rows[0].jst, QStringLiteral("2018-07-11 03:43:35")); // summer time, UTC+2
        QCOMPARE(rows[5].jst, QStringLiteral("2018-12-31 21:00:00")); // winter time, UTC+1
    }

    // A point without ele is stored as 0, and a negative ele is kept. A point without time gets
    // 1899-12-30 00:00:00 in both time columns.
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

    // Names holding quotes and SQL text come back exactly as written, and the Gpx table is still
    // there to be read.
    void namesWithQuotesAreStoredIntact()
    {
        QVERIFY(load(QStringLiteral("quote_in_names.gpx")).ok());
        const QList<GpxRow> rows = gpxRows(*m_db);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].name, QStringLiteral("O'Hare's loop"));
        QCOMPARE(rows[1].name, QStringLiteral("Joe's '); DROP TABLE Gpx; --"));
    }

    // Six points get IDs 1 to 6 in file order. A track's name reaches the points of every one of
    // its segments, and a name given after the points still counts.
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

    // Long tracks are stored while the file is still being read: a track whose name follows its points, one
    // named first and one without a name keep their names and the document order across many batches, and a
    // fault near the end of a long file still leaves nothing of it.
    void longTracksKeepNamesAndOrderAcrossBatches()
    {
        // Makes count trkpt elements numbered from first, with lat = i × 1e-5 written to five
        // places (i = 17000 gives "0.17000") and lon 139. When ownNameEvery is set, every point
        // whose number is a multiple of 1000 gets that name.
        const auto points = [](int first, int count, const QByteArray &ownNameEvery) {
            QByteArray text;
            for (int i = first; i < first + count; ++i) {
                text += "<trkpt lat=\"" + QByteArray::number(i * 1e-5, 'f', 5) + "\" lon=\"139\">";
                if (!ownNameEvery.isEmpty() && i % 1000 == 0)
                    text += "<name>" + ownNameEvery + "</name>";
                text += "</trkpt>\n";
            }
            return text;
        };
        // Three tracks: 9000 points named "late" after the segment, with "own" on every thousandth
        // point; 9000 points named "early" before the segment; and 10 points without a name. That
        // makes 18010 points in all.
        const QByteArray document = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">"
                                    "<trk><trkseg>" + points(0, 9000, "own") + "</trkseg><name>late</name></trk>"
                                    "<trk><name>early</name><trkseg>" + points(9000, 9000, {}) + "</trkseg></trk>"
                                    "<trk><trkseg>" + points(18000, 10, {}) + "</trkseg></trk></gpx>";
        const QString path = m_folder->file(QStringLiteral("long.gpx"));
        // True only when the file opened and every byte of text was written.
        const auto write = [&path](const QByteArray &text) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        QVERIFY(write(document));
        KartolinSession::current().gpxFileName = path;
        const GpxLoadResult loaded = ActionGpxToDB3();
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        QCOMPARE(loaded.pointCount, 18010);
        const QList<GpxRow> rows = gpxRows(*m_db);
        QCOMPARE(rows.size(), 18010);
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].id, i + 1);
            QCOMPARE(rows[i].lat, QByteArray::number(i * 1e-5, 'f', 5).toDouble());
            // Point i expects "own" at multiples of 1000 below 9000, "late" for the rest of the
            // first track, "early" up to 17999, and no name for the last ten.
            const QString expected = i < 9000 ? (i % 1000 == 0 ? QStringLiteral("own") : QStringLiteral("late"))
                                     : i < 18000 ? QStringLiteral("early")
                                                 : QString();
            QCOMPARE(rows[i].name, expected);
        }

        QByteArray broken = document;
        // Latitudes are unique, so this changes only point index 17000, the 17001st point. That is
        // near the end of the file, after many batches would already be stored. The load must
        // still leave Gpx and temp_Gpx_Result empty.
        broken.replace("<trkpt lat=\"0.17000\"", "<trkpt lat=\"north\"");
        QVERIFY(write(broken));
        const GpxLoadResult refused = ActionGpxToDB3();
        QVERIFY(!refused.ok());
        QVERIFY2(refused.error.contains(QStringLiteral("track point 17001: lat")), qPrintable(refused.error));
        QCOMPARE(count(*m_db, QStringLiteral("Gpx")), 0);
        QCOMPARE(count(*m_db, QStringLiteral("temp_Gpx_Result")), 0);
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

    // A valid file without tracks is a success with zero points, not an error.
    void fileWithoutTracksLoadsEmpty()
    {
        const GpxLoadResult result = load(QStringLiteral("no_tracks.gpx"));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.pointCount, 0);
        QCOMPARE(count(*m_db, QStringLiteral("Gpx")), 0);
    }

    // Each bad file is paired with a part of the message it must produce. A missing file fails at
    // opening, before any parsing.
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

    // A good track is loaded first, so a failed load has rows and analysis results to clear.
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
        // The next load starts again at ID 1, so the failure also resets the table's numbering.
        QCOMPARE(gpxRows(*m_db).first().id, 1);
    }

    // ParseGpx counts points from 1: the second trkpt has the bad lon, and on failure even the
    // good first point is dropped.
    void parserReportsThePointNumber()
    {
        QBuffer buffer;
        buffer.setData("<gpx><trk><trkseg><trkpt lat='1' lon='2'/><trkpt lat='3' lon='east'/></trkseg></trk></gpx>");
        buffer.open(QIODevice::ReadOnly);
        const GpxParseResult parsed = ParseGpx(buffer);
        QCOMPARE(parsed.error, QStringLiteral("track point 2: lon \"east\" is not a number"));
        QVERIFY(parsed.points.isEmpty());
    }

    // Hostile input ends in a message naming the point, or in a load: never in a crash or a value that
    // the analysis cannot use.
    void hostileInputEndsInMessageOrLoad_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("error"); // empty: the document loads
        QTest::addColumn<QString>("name");  // the loaded point's name
        // 70000 nested elements with no text at all, balanced open and close tags.
        const QByteArray deep = QByteArray("<x>").repeated(70000) + QByteArray("</x>").repeated(70000);
        const auto point = [](const QByteArray &attributes, const QByteArray &inside) {
            return "<gpx><trk><trkseg><trkpt " + attributes + ">" + inside + "</trkpt></trkseg></trk></gpx>";
        };
        const QByteArray ll = "lat=\"35\" lon=\"139\"";
        // The deep elements hold no text, so the track name comes out empty and the point has no
        // name.
        QTest::newRow("70000 deep in the track name")
            << "<gpx><trk><name>" + deep
                   + "</name><trkseg><trkpt lat=\"35\" lon=\"139\"><time>2018-07-11T01:00:00Z</time></trkpt>"
                     "</trkseg></trk></gpx>"
            << QString() << QString();
        // The text of every nested element is joined, so "a", the empty nesting and "b" give "ab".
        QTest::newRow("70000 deep in the point name")
            << point(ll, "<name>a" + deep + "b</name>") << QString() << QStringLiteral("ab");
        QTest::newRow("70000 deep never closed")
            << "<gpx><trk><name>" + QByteArray("<x>").repeated(70000) << QStringLiteral("not a GPX document")
            << QString();
        // " a" + "b" + "c" + "d " joins to " abcd ", and the surrounding spaces are dropped,
        // giving "abcd".
        QTest::newRow("text of elements inside the name")
            << point(ll, "<name> a<b>b<c>c</c></b>d </name>") << QString() << QStringLiteral("abcd");
        // 1e308 is a finite double but still out of range, as is 1e999, which overflows. A real
        // mountain height such as 8848.86 loads.
        QTest::newRow("ele 1e308") << point(ll, "<ele>1e308</ele>")
                                   << QStringLiteral("track point 1: ele 1e308 is out of range") << QString();
        QTest::newRow("ele 1e999") << point(ll, "<ele>1e999</ele>")
                                   << QStringLiteral("track point 1: ele 1e999 is out of range") << QString();
        QTest::newRow("ele -1e999") << point(ll, "<ele>-1e999</ele>")
                                    << QStringLiteral("track point 1: ele -1e999 is out of range") << QString();
        QTest::newRow("ele 8848.86") << point(ll, "<ele>8848.86</ele>") << QString() << QString();
        QTest::newRow("lat 1e999") << point("lat=\"1e999\" lon=\"139\"", "")
                                   << QStringLiteral("track point 1: lat 1e999 is out of range") << QString();
        QTest::newRow("lon -1e999") << point("lat=\"35\" lon=\"-1e999\"", "")
                                    << QStringLiteral("track point 1: lon -1e999 is out of range") << QString();
        // With the nine-hour offset, 23:00 UTC on 9999-12-31 is 08:00 on 10000-01-01 local time,
        // so it is refused. 14:59:59Z becomes 23:59:59 on 9999-12-31 and loads. 05:00+09:00 on
        // 0001-01-01 is 20:00 UTC on the day before year 1.
        QTest::newRow("local date in year 10000")
            << point(ll, "<time>9999-12-31T23:00:00Z</time>")
            << QStringLiteral("track point 1: time \"9999-12-31T23:00:00Z\" is out of range") << QString();
        QTest::newRow("UTC date before year 1")
            << point(ll, "<time>0001-01-01T05:00:00+09:00</time>")
            << QStringLiteral("track point 1: time \"0001-01-01T05:00:00+09:00\" is out of range") << QString();
        QTest::newRow("last local second of 9999")
            << point(ll, "<time>9999-12-31T14:59:59Z</time>") << QString() << QString();
    }

    // Parses the document from a buffer first. When an error is expected, only its prefix is
    // checked and no point may remain. Otherwise the same bytes go through a full load.
    void hostileInputEndsInMessageOrLoad()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, error);
        QFETCH(QString, name);
        QBuffer buffer(&document);
        buffer.open(QIODevice::ReadOnly);
        const GpxParseResult parsed = ParseGpx(buffer);
        if (!error.isEmpty()) {
            QVERIFY2(parsed.error.startsWith(error), qPrintable(parsed.error));
            QVERIFY(parsed.points.isEmpty());
            return;
        }
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QCOMPARE(parsed.points.size(), 1);
        QCOMPARE(parsed.points.first().name, name);

        // The whole load too, up/down analysis included: every stored number is finite.
        const QString file = m_folder->file(QStringLiteral("hostile.gpx"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(document);
        f.close();
        KartolinSession::current().gpxFileName = file;
        const GpxLoadResult result = ActionGpxToDB3();
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(count(*m_db, QStringLiteral("Gpx")), 1);
        // 19 characters is the length of "yyyy-MM-dd HH:mm:ss", for example "2018-07-11 10:43:35";
        // an unusable time would not give that form.
        QCOMPARE(m_db->scalar(QStringLiteral("Select JST From Gpx")).toString().size(), 19);
    }

    // A load empties Inquiry only when Gpx already held a track. The first load into an empty Gpx
    // keeps the analysis row; the second clears it. After that, Inquiry and Gpx both number their
    // rows from 1 again.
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
        // Cleared first, so isValid afterwards proves the load set the time itself.
        KartolinSession::current().dataChangeTime = {};
        QList<DbTables> changed;
        connect(m_db.get(), &TKartolinDB::tablesChanged, this, [&](DbTables t) { changed.append(t); });
        const GpxLoadResult result = load(QStringLiteral("two_tracks.gpx"));
        QVERIFY(result.ok());
        QVERIFY(result.upDownError.isEmpty());
        QCOMPARE(result.pointCount, 6);
        QVERIFY(KartolinSession::current().dataChangeTime.isValid());
        // Gpx and Inquiry are reported together in one emission, and UpDown in another.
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

    // The user's file keeps its bytes and its modification time after a load, including a load
    // that fails.
    void usersFileIsNotModified()
    {
        QFETCH(QString, fixture);
        const QString copy = m_folder->file(QStringLiteral("user.gpx"));
        QVERIFY(QFile::copy(TestDataPath(QStringLiteral("gpx/") + fixture), copy));
        const QByteArray before = fileDigest(copy);
        const QDateTime modified = QFileInfo(copy).lastModified();
        KartolinSession::current().gpxFileName = copy;
        // The result is ignored here; only the file itself is checked.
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
