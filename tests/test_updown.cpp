// The up/down analysis after a track load: distances equal to GeodSolve's, duplicate times, elapsed time
// over 24 hours, missing elevations, the summary by direction, and every stored row equal to what the
// chart query and the SQL file's statement give over the same track.

#include "TestSupport.h"

#include "base/Paths.h"
#include "base/Session.h"
#include "db/KartolinDB.h"
#include "tracktools/TrackLoad.h"
#include "tracktools/UpDownAnalysis.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <cmath>
#include <memory>
#include <random>

namespace {

// One row of temp_Gpx_Result as resultRows reads it, its fields in the order of that function's
// Select, so a field is filled from the column at the same position.
struct ResultRow
{
    QString jst;
    double distance;
    double eleD;
    qint64 interval;
    QString elapsed;
    double slope;
    double cumulDistance;
    double cumulSlope;
};

// Reads the distance and time columns of temp_Gpx_Result in RowID order, which is the order the
// analysis wrote them, so rows[i] is the i-th point's result.
QList<ResultRow> resultRows(const TKartolinDB &db)
{
    QList<ResultRow> rows;
    QSqlQuery q = db.query(QStringLiteral(
        "Select JST, Distance, EleD, Interval, ElapsedTime2, SlopeDistance, CumulDistance, CumulSlopeDistance "
        "From temp_Gpx_Result Order by RowID"));
    q.exec();
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toLongLong(),
                     q.value(4).toString(), q.value(5).toDouble(), q.value(6).toDouble(), q.value(7).toDouble()});
    return rows;
}

// Runs any query and keeps each row as a list of its raw values; the column count is taken from
// the record, so one helper serves queries of any width.
QList<QVariantList> allRows(const TKartolinDB &db, const QString &sql)
{
    QList<QVariantList> rows;
    QSqlQuery q = db.query(sql);
    q.exec();
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row.append(q.value(i));
        rows.append(row);
    }
    return rows;
}

// A GPX document of the given points ("lat lon", then optional ele and time texts).
struct TestPoint
{
    QString lat;
    QString lon;
    QString ele;  // empty: no <ele>
    QString time; // empty: no <time>
};

// Writes a one-segment GPX 1.1 file and returns its path, or an empty string when the file cannot
// be opened; the coordinate, elevation and time texts go in unchanged, so a test controls exactly
// the decimals the loader reads.
QString writeTrack(const QString &path, const QList<TestPoint> &points)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                      "<trk><name>t</name><trkseg>\n";
    for (const TestPoint &p : points) {
        text += "<trkpt lat=\"" + p.lat.toLatin1() + "\" lon=\"" + p.lon.toLatin1() + "\">";
        // An empty text leaves the whole element out rather than writing an empty element, which
        // is how the tests make points without elevation or time.
        if (!p.ele.isEmpty())
            text += "<ele>" + p.ele.toLatin1() + "</ele>";
        if (!p.time.isEmpty())
            text += "<time>" + p.time.toLatin1() + "</time>";
        text += "</trkpt>\n";
    }
    text += "</trkseg></trk></gpx>\n";
    f.write(text);
    return path;
}

// A track that tries the rules: times out of file order, several points of one time, points without time
// or elevation, elevations with up to six decimals (steps that round at the third), far and near neighbours.
QList<TestPoint> messyTrack(int count, quint32 seed)
{
    std::mt19937 random(seed);
    // Offsets range over only count / 2 + 1 seconds, so with 500 points and about 95% of them
    // timed, many points must share a second and the offsets come out of file order.
    std::uniform_int_distribution<int> second(0, count / 2);
    std::uniform_int_distribution<int> decimals(0, 6);
    std::uniform_real_distribution<double> ele(-50.0, 3800.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const QDateTime start(QDate(2019, 3, 1), QTime(23, 0), Qt::UTC);
    QList<TestPoint> points;
    for (int i = 0; i < count; ++i) {
        // About one point in five jumps anywhere on the globe (latitude kept within ±85); the rest
        // stay in a 0.01° box, so steps are a mix of thousands of kilometres and a few metres.
        const bool far = unit(random) < 0.2;
        const double lat = far ? unit(random) * 170.0 - 85.0 : 35.0 + unit(random) * 0.01;
        const double lon = far ? unit(random) * 360.0 - 180.0 : 139.0 + unit(random) * 0.01;
        TestPoint p{QString::number(lat, 'f', 7), QString::number(lon, 'f', 7), {}, {}};
        // About 10% of points get no elevation and 5% no time; the elevation is printed with 0 to
        // 6 decimals.
        if (unit(random) < 0.9)
            p.ele = QString::number(ele(random), 'f', decimals(random));
        if (unit(random) < 0.95)
            p.time = start.addSecs(second(random)).toString(Qt::ISODate);
        points.append(p);
    }
    return points;
}

// The values of a row as texts, "NULL" for SQL NULL, so that equal texts mean equal values (doubles are
// written in their shortest exact form).
QList<QStringList> rowTexts(const TKartolinDB &db, const QString &sql)
{
    QList<QStringList> texts;
    for (const QVariantList &row : allRows(db, sql)) {
        QStringList text;
        for (const QVariant &value : row)
            text.append(value.isNull() ? QStringLiteral("NULL") : value.toString());
        texts.append(text);
    }
    return texts;
}

} // namespace

class TestUpDown : public QObject
{
    Q_OBJECT

private:
    // Points the session at a fixture from the test data and runs the full load, which also runs
    // the up/down analysis; both the load error and the analysis error must be empty.
    void load(const QString &fixture)
    {
        KartolinSession::current().gpxFileName = TestDataPath(QStringLiteral("gpx/") + fixture);
        const GpxLoadResult result = ActionGpxToDB3();
        QVERIFY2(result.ok(), qPrintable(result.error));
        QVERIFY2(result.upDownError.isEmpty(), qPrintable(result.upDownError));
    }

    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<TKartolinDB> m_db;

private Q_SLOTS:
    // Each test gets a new program folder and database, so tables left by one test never reach the
    // next.
    void init()
    {
        m_folder = std::make_unique<TestProgramFolder>();
        m_db = m_folder->startDatabase();
    }

    void cleanup()
    {
        // Released in the reverse order of creation: the database before the folder it was started
        // from.
        m_db.reset();
        m_folder.reset();
    }

    // The fixture has three points 0.001° apart in latitude and longitude, each 10 m high, at
    // 2018-07-11 09:00, 2018-07-12 10:00 and 2018-07-13 10:30.
    void distancesComeFromGeodSolve()
    {
        load(QStringLiteral("updown_over_24_hours.gpx"));
        const QList<ResultRow> rows = resultRows(*m_db);
        QCOMPARE(rows.size(), 3);
        // GeodSolve -i -p 3 on WGS84: (35, 139) -> (35.001, 139.001) is 143.671 m.
        QCOMPARE(rows[0].distance, 0.0);
        QCOMPARE(rows[1].distance, 143.671);
        // The second step differs from the first in the last digit because the geodesic length
        // changes with latitude; the cumulative value is their sum, 143.671 + 143.670 = 287.341,
        // checked within 1e-9 because the sum is not exactly representable.
        QCOMPARE(rows[2].distance, 143.670);
        QVERIFY(std::abs(rows[2].cumulDistance - 287.341) < 1e-9);
    }

    // Every distance equals GeodSolve's own output to the last printed digit: neighbours a metre apart,
    // points across the globe, nearly opposite points (where the iteration works hardest), the poles and
    // the date line.
    void distancesEqualGeodSolve()
    {
        const QString geodSolve = QStandardPaths::findExecutable(QStringLiteral("GeodSolve"));
        QVERIFY2(!geodSolve.isEmpty(), "GeodSolve (geographiclib-tools) is installed by the set-up");
        // A fixed seed keeps the 600 points the same on every run.
        std::mt19937 random(20261213);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        QList<TestPoint> points;
        const QDateTime start(QDate(2020, 5, 1), QTime(0, 0), Qt::UTC);
        double lat = 0.0;
        double lon = 0.0;
        for (int i = 0; i < 600; ++i) {
            // Points cycle in fours: one random point, then one near its antipode, then two steps
            // of a few metres from the point before.
            switch (i % 4) {
            case 0: // anywhere
                lat = unit(random) * 180.0 - 90.0;
                lon = unit(random) * 360.0 - 180.0;
                break;
            case 1: // nearly opposite the point before
                lat = std::clamp(-lat + (unit(random) - 0.5) * 1e-3, -90.0, 90.0);
                // Moves longitude by about 180° toward the other side, away from the bound on each
                // branch: for lon = 30 it gives about -150, for lon = -30 about 150, so the result
                // stays within ±180.
                lon = lon > 0 ? lon - 180.0 + unit(random) * 1e-3 : lon + 180.0 - unit(random) * 1e-3;
                break;
            default: // a step of a few metres
                lat = std::clamp(lat + (unit(random) - 0.5) * 1e-4, -90.0, 90.0);
                lon = std::clamp(lon + (unit(random) - 0.5) * 1e-4, -180.0, 180.0);
                break;
            }
            // Points 300 to 303 are forced onto the north pole, the south pole and both sides of
            // the date line.
            if (i == 300)
                lat = 90.0;
            if (i == 301)
                lat = -90.0;
            if (i == 302)
                lon = 180.0;
            if (i == 303)
                lon = -180.0;
            // Coordinates are written with 12 significant digits, and the same texts go to
            // GeodSolve below, so both read identical inputs; elevation is 1 everywhere and times
            // are one second apart, so every point has its own time.
            points.append({QString::number(lat, 'g', 12), QString::number(lon, 'g', 12), QStringLiteral("1"),
                           start.addSecs(i).toString(Qt::ISODate)});
        }
        KartolinSession::current().gpxFileName = writeTrack(m_folder->file(QStringLiteral("geod.gpx")), points);
        const GpxLoadResult loaded = ActionGpxToDB3();
        QVERIFY2(loaded.ok() && loaded.upDownError.isEmpty(), qPrintable(loaded.error + loaded.upDownError));

        // Each line holds one step "lat1 lon1 lat2 lon2", in the same order as the stored rows 1
        // to 599.
        QByteArray pairs;
        for (int i = 1; i < points.size(); ++i)
            pairs += (points[i - 1].lat + ' ' + points[i - 1].lon + ' ' + points[i].lat + ' ' + points[i].lon + '\n')
                         .toLatin1();
        QProcess solve;
        // -i asks for the inverse problem and -p 3 for millimetre precision; GeodSolve prints
        // "azi1 azi2 s12" per line, so field 2 is the distance.
        solve.start(geodSolve, {QStringLiteral("-i"), QStringLiteral("-p"), QStringLiteral("3")});
        QVERIFY(solve.waitForStarted());
        solve.write(pairs);
        solve.closeWriteChannel();
        QVERIFY(solve.waitForFinished(60000));
        const QList<QByteArray> lines = solve.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), points.size() - 1);

        const QList<ResultRow> rows = resultRows(*m_db);
        QCOMPARE(rows.size(), points.size());
        for (int i = 1; i < rows.size(); ++i) {
            // The stored double printed with 3 fixed decimals must equal GeodSolve's text, e.g.
            // "143.671" against "143.671".
            const QByteArray expected = lines[i - 1].split(' ').value(2);
            QCOMPARE(QByteArray::number(rows[i].distance, 'f', 3), expected);
        }
    }

    // Same fixture: the intervals are 25 h = 90000 s and 24.5 h = 88200 s, and the elapsed texts
    // are the time since the first point with whole days dropped: 25 h gives 01:00:00, 49.5 h
    // gives 01:30:00.
    void elapsedTimeRestartsAfter24Hours()
    {
        load(QStringLiteral("updown_over_24_hours.gpx"));
        const QList<ResultRow> rows = resultRows(*m_db);
        QCOMPARE(rows[0].elapsed, QStringLiteral("00:00:00"));
        QCOMPARE(rows[1].elapsed, QStringLiteral("01:00:00"));
        QCOMPARE(rows[2].elapsed, QStringLiteral("01:30:00"));
        QCOMPARE(rows[1].interval, 90000);
        QCOMPARE(rows[2].interval, 88200);
    }

    void onePoint()
    {
        // A single point has no step: every value is zero rather than NULL.
        load(QStringLiteral("updown_one_point.gpx"));
        const QList<ResultRow> rows = resultRows(*m_db);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].distance, 0.0);
        QCOMPARE(rows[0].eleD, 0.0);
        QCOMPARE(rows[0].interval, 0);
        QCOMPARE(rows[0].elapsed, QStringLiteral("00:00:00"));
        QCOMPARE(rows[0].cumulSlope, 0.0);
    }

    void pointsOfEqualTimeShareOneDistance()
    {
        // The Distance column of temp_Gpx is read here, not the result table, so the values are
        // checked per point in file order.
        load(QStringLiteral("updown_duplicate_time.gpx"));
        const QList<QVariantList> rows =
            allRows(*m_db, QStringLiteral("Select Distance From temp_Gpx Order by RowID"));
        QCOMPARE(rows.size(), 5);
        // Points 1 and 2 share the first time: both 0. Points 3 and 4 share a time: both get the distance
        // 3 -> 4 (166.411 m), as a write by time would give them. Point 5: 4 -> 5.
        const QList<double> expected{0.0, 0.0, 166.411, 166.411, 110.941};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(rows[i].first().toDouble(), expected[i]);
    }

    // Point 2 has no elevation; the checks expect the full 100 m descent to show on the next
    // point.
    void missingElevationShowsTheFullStep()
    {
        load(QStringLiteral("updown_missing_ele.gpx"));
        const QList<ResultRow> rows = resultRows(*m_db);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].eleD, 0.0);
        QCOMPARE(rows[1].eleD, -100.0);
        QCOMPARE(rows[2].eleD, 101.0);
        QCOMPARE(rows[1].interval, 30);
        QCOMPARE(rows[2].interval, 60);
        // The slope distance is the hypotenuse of the horizontal step and the elevation step:
        // sqrt(100² + 143.671²).
        QVERIFY(std::abs(rows[1].slope - std::sqrt(100.0 * 100.0 + 143.671 * 143.671)) < 1e-9);
        // The cumulative slope distance is the running sum of the row slopes: row 2's total equals
        // row 1's slope plus row 2's slope.
        QVERIFY(std::abs(rows[2].cumulSlope - rows[1].slope - rows[2].slope) < 1e-9);
    }

    // The rows are filled in one pass; they must hold exactly what the statements over the track give:
    // the chart query over temp_Gpx for every column, the SQL file's statement for the columns without
    // distances, and the summary's sums taken in row order.
    void resultRowsEqualTheQueries_data()
    {
        // Each row either names a fixture or leaves it empty and gives a seed for messyTrack.
        QTest::addColumn<QString>("fixture");  // a file of tests/data/gpx, or empty for a generated one
        QTest::addColumn<quint32>("seed");     // of the generated track
        QTest::addColumn<QString>("cutPoints"); // IDs of Gpx removed before the analysis runs again
        QTest::newRow("points of equal time") << QStringLiteral("updown_duplicate_time.gpx") << 0u << QString();
        QTest::newRow("missing elevation") << QStringLiteral("updown_missing_ele.gpx") << 0u << QString();
        QTest::newRow("missing elevation and time") << QStringLiteral("missing_ele_and_time.gpx") << 0u << QString();
        QTest::newRow("zones and offsets") << QStringLiteral("zones_and_offsets.gpx") << 0u << QString();
        QTest::newRow("two tracks") << QStringLiteral("two_tracks.gpx") << 0u << QString();
        QTest::newRow("messy track") << QString() << 7u << QString();
        QTest::newRow("another messy track") << QString() << 8u << QString();
        // After a load, these Gpx IDs are deleted and the analysis is run on its own, so the gaps
        // in ID must not appear as gaps in RowID.
        QTest::newRow("messy track, points cut") << QString() << 9u << QStringLiteral("1, 2, 50, 51, 400");
    }

    void resultRowsEqualTheQueries()
    {
        QFETCH(QString, fixture);
        QFETCH(quint32, seed);
        QFETCH(QString, cutPoints);
        // An empty fixture means a generated 500-point track is written into the test folder and
        // loaded.
        if (fixture.isEmpty()) {
            const QString path = m_folder->file(QStringLiteral("messy.gpx"));
            KartolinSession::current().gpxFileName = writeTrack(path, messyTrack(500, seed));
            const GpxLoadResult loaded = ActionGpxToDB3();
            QVERIFY2(loaded.ok() && loaded.upDownError.isEmpty(), qPrintable(loaded.error + loaded.upDownError));
        } else {
            load(fixture);
        }
        if (!cutPoints.isEmpty()) {
            QVERIFY(m_db->exec(QStringLiteral("Delete From Gpx Where ID in (%1)").arg(cutPoints)));
            // ActionGPXUpDownAnalysis is expected to return a value that converts to false after a
            // run without error.
            QVERIFY(!ActionGPXUpDownAnalysis());
            // temp_Gpx must have one row per remaining Gpx point, and its highest RowID must equal
            // that count, so RowIDs run from 1 without gaps.
            QCOMPARE(rowTexts(*m_db, QStringLiteral("Select RowID From temp_Gpx Order by RowID")).size(),
                     m_db->scalar(QStringLiteral("Select count(*) From Gpx")).toInt());
            QCOMPARE(m_db->scalar(QStringLiteral("Select max(RowID) From temp_Gpx")).toInt(),
                     m_db->scalar(QStringLiteral("Select count(*) From Gpx")).toInt());
        }
        // temp_Gpx holds the points in file order.
        QCOMPARE(rowTexts(*m_db, QStringLiteral("Select JST, Lat, Lon, Ele From temp_Gpx Order by RowID")),
                 rowTexts(*m_db, QStringLiteral("Select JST, Lat, Lon, Ele From Gpx Order by ID")));

        // Each stored row, all columns, must equal what TempGpxQSql gives over the same temp_Gpx,
        // compared as texts so that NULLs and last digits count.
        const QList<QStringList> stored = rowTexts(*m_db, QStringLiteral("Select * From temp_Gpx_Result Order by RowID"));
        QVERIFY(!stored.isEmpty());
        QCOMPARE(stored, rowTexts(*m_db, TempGpxQSql));

        // The rows handed on one by one, without the tables, are the table's rows, value for value.
        const auto valueText = [](const QVariant &v) { return v.isNull() ? QStringLiteral("NULL") : v.toString(); };
        QList<QStringList> expected;
        for (const QVariantList &row : allRows(*m_db, QStringLiteral("Select * From temp_Gpx_Result Order by RowID"))) {
            QStringList texts;
            for (const QVariant &v : row)
                texts.append(valueText(v));
            expected.append(texts);
        }
        QList<QStringList> streamed;
        // A field the stream leaves empty becomes "NULL", the same text rowTexts gives a SQL NULL,
        // so streamed rows compare directly with the table's.
        const auto optionalText = [&](const auto &value) { return value ? valueText(QVariant(*value)) : QStringLiteral("NULL"); };
        const std::optional<QString> failure = StreamUpDownAnalysis([&](const UpDownRow &row) {
            QString elapsed;
            // UpDownElapsedText fills exactly eight characters of the form HH:MM:SS with no
            // terminator, so the text is read with an explicit length of 8.
            if (row.elapsedSeconds) {
                char text[8];
                UpDownElapsedText(*row.elapsedSeconds, text);
                elapsed = QString::fromLatin1(text, 8);
            }
            // The list follows the table's column order, JST through CumulSlopeDistance; an empty
            // JST stands for NULL.
            streamed.append({row.jst.isEmpty() ? QStringLiteral("NULL") : QString::fromUtf8(row.jst),
                             optionalText(row.lat), optionalText(row.lon), optionalText(row.ele),
                             valueText(row.distance), optionalText(row.eleD), optionalText(row.interval),
                             row.elapsedSeconds ? elapsed : QStringLiteral("NULL"), optionalText(row.slopeDistance),
                             valueText(row.cumulDistance), optionalText(row.cumulSlopeDistance)});
            // Every row is accepted so that the whole track is streamed.
            return true;
        });
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QCOMPARE(streamed, expected);

        // The summary: sums by direction of the elevation step, added in row order (NULL where a direction
        // has no value to add).
        struct Sums
        {
            std::optional<qint64> interval;
            std::optional<double> distance;
            std::optional<double> eleD;
        };
        // A sum starts empty and begins at zero only when a non-NULL value arrives, so a direction
        // whose values are all NULL stays NULL, as SQL sum() does.
        const auto add = [](auto &sum, const QVariant &value, auto read) {
            if (!value.isNull())
                sum = sum.value_or(0) + read(value);
        };
        const auto text = [](const auto &sum) {
            return sum ? QVariant(*sum).toString() : QStringLiteral("NULL");
        };
        // Keyed by the same direction label the aggregation query puts in its first column.
        QMap<QString, Sums> sums;
        QSqlQuery q = m_db->query(QStringLiteral("Select Interval, Distance, EleD From temp_Gpx_Result Order by RowID"));
        q.exec();
        while (q.next()) {
            const QVariant eleD = q.value(2);
            // The label follows the sign of EleD: NULL, negative, zero, positive; e.g. EleD -100
            // falls in the negative group and 101 in the positive one.
            const QString direction = eleD.isNull()             ? QStringLiteral("9不明")
                                      : eleD.toDouble() < 0.0  ? QStringLiteral("-1下り")
                                      : eleD.toDouble() == 0.0 ? QStringLiteral("0水平")
                                                               : QStringLiteral("1登り");
            Sums &sum = sums[direction];
            add(sum.interval, q.value(0), [](const QVariant &v) { return v.toLongLong(); });
            add(sum.distance, q.value(1), [](const QVariant &v) { return v.toDouble(); });
            add(sum.eleD, eleD, [](const QVariant &v) { return v.toDouble(); });
        }
        const QList<QStringList> summary = rowTexts(*m_db, TempGpxAggregationQSql);
        // The query must give exactly one row per direction that occurs, and the sums are taken in
        // row order so that rounding matches.
        QCOMPARE(summary.size(), sums.size());
        for (const QStringList &row : summary) {
            QVERIFY2(sums.contains(row[0]), qPrintable(row[0]));
            const Sums &sum = sums[row[0]];
            QCOMPARE(row.mid(1), (QStringList{text(sum.interval), text(sum.distance), text(sum.eleD)}));
        }

        // The SQL file's statements are split at each semicolon and run one by one.
        const QString sqlFile = TKartolinDB::LoadSqlFile(TempGpxResultSqlFile);
        QVERIFY(!sqlFile.trimmed().isEmpty());
        // The copy keeps the one-pass values before the file's statements run, so the two can be
        // compared afterwards.
        QVERIFY(m_db->exec(QStringLiteral("Create temp table filled as Select * From temp_Gpx_Result")));
        for (const QString &statement : sqlFile.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!statement.trimmed().isEmpty())
                QVERIFY2(m_db->exec(statement), qPrintable(statement));
        }
        // Only the columns without distances are compared between the copy and the table after the
        // file's statements.
        const QString withoutDistances =
            QStringLiteral("Select JST, Lat, Lon, Ele, EleD, Interval, ElapsedTime2 From %1 Order by RowID");
        QCOMPARE(rowTexts(*m_db, withoutDistances.arg(QStringLiteral("temp.filled"))),
                 rowTexts(*m_db, withoutDistances.arg(QStringLiteral("temp_Gpx_Result"))));
    }

    // On the missing-elevation fixture, row 0 is the +101 m rise over 60 s, row 1 the level first
    // point, row 2 the 100 m drop over 143.671 m; the columns are label, interval, distance and
    // EleD.
    void summaryByDirection()
    {
        load(QStringLiteral("updown_missing_ele.gpx"));
        const QList<QVariantList> rows = allRows(*m_db, TempGpxAggregationQSql);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0][0].toString(), QStringLiteral("1登り"));
        QCOMPARE(rows[0][1].toInt(), 60);
        QCOMPARE(rows[0][3].toDouble(), 101.0);
        QCOMPARE(rows[1][0].toString(), QStringLiteral("0水平"));
        QCOMPARE(rows[2][0].toString(), QStringLiteral("-1下り"));
        QCOMPARE(rows[2][2].toDouble(), 143.671);
        QCOMPARE(rows[2][3].toDouble(), -100.0);
    }

    void commandLinePrintsTheResultTable_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expectedOut");
        QTest::addColumn<QString>("expectedErr");
        const QString header = QStringLiteral("JST,Lat,Lon,Ele,Distance,EleD,Interval,ElapsedTime2,SlopeDistance,"
                                              "CumulDistance,CumulSlopeDistance\n");
        // Numbers are printed in their shortest form, so 143.670 appears as 143.67 and whole
        // values appear without decimals.
        QTest::newRow("track")
            << QStringList{"updown", "--gpx", TestDataPath("gpx/updown_over_24_hours.gpx")} << 0
            << header + "2018-07-11 09:00:00,35,139,10,0,0,0,00:00:00,0,0,0\n"
                        "2018-07-12 10:00:00,35.001,139.001,10,143.671,0,90000,01:00:00,143.671,143.671,143.671\n"
                        "2018-07-13 10:30:00,35.002,139.002,10,143.67,0,88200,01:30:00,143.67,287.341,287.341\n"
            << QString();
        // A file the loader rejects gives exit code 1 and the reasons on standard error.
        QTest::newRow("bad file") << QStringList{"updown", "--gpx", TestDataPath("gpx/lat_out_of_range.gpx")} << 1
                                  << QString()
                                  << "選択されたファイルが不適当です\ntrack point 3: lat 90.5 is out of range\n";
        // A missing file name or an unknown option gives exit code 2 and the usage line.
        QTest::newRow("no file named") << QStringList{"updown", "--gpx"} << 2 << QString()
                                       << "usage: kartolin-cli updown --gpx FILE\n";
        QTest::newRow("unknown option") << QStringList{"updown", "--track", "x.gpx"} << 2 << QString()
                                        << "usage: kartolin-cli updown --gpx FILE\n";
    }

    void commandLinePrintsTheResultTable()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, expectedOut);
        QFETCH(QString, expectedErr);
        // A copy in the test's program folder takes that folder as its own.
        const QString program = InstallBuiltProgram(m_folder->path(), QStringLiteral("kartolin-cli"));
        QVERIFY2(QFileInfo(program).isExecutable(), "kartolin-cli is built with the program");
        QProcess cli;
        cli.start(program, args);
        QVERIFY(cli.waitForFinished(60000));
        // Exit code, standard output and standard error are each compared exactly, so a stray
        // message on either stream fails the row.
        QCOMPARE(cli.exitCode(), exitCode);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()), expectedOut);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardError()), expectedErr);
    }
};

QTEST_GUILESS_MAIN(TestUpDown)
#include "test_updown.moc"
