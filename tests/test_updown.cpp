// The up/down analysis after a track load: distances from GeodSolve, duplicate times, elapsed time over
// 24 hours, missing elevations, the summary by direction, and failures of GeodSolve or the SQL file.

#include "TestSupport.h"

#include "app/Paths.h"
#include "app/Session.h"
#include "db/KartolinDB.h"
#include "gpximport/GpxReader.h"
#include "tracktools/UpDownAnalysis.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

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

// Replaces GeodSolve in the program folder by a shell script with the given body.
void installFakeGeodSolve(const QString &programFolder, const QByteArray &body)
{
    const QString path = programFolder + QStringLiteral("/bin/GeographicLib/GeodSolve");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

} // namespace

class TestUpDown : public QObject
{
    Q_OBJECT

private:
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

    void distancesComeFromGeodSolve()
    {
        load(QStringLiteral("updown_over_24_hours.gpx"));
        const QList<ResultRow> rows = resultRows(*m_db);
        QCOMPARE(rows.size(), 3);
        // GeodSolve -i -p 3 on WGS84: (35, 139) -> (35.001, 139.001) is 143.671 m.
        QCOMPARE(rows[0].distance, 0.0);
        QCOMPARE(rows[1].distance, 143.671);
        QCOMPARE(rows[2].distance, 143.670);
        QVERIFY(std::abs(rows[2].cumulDistance - 287.341) < 1e-9);

        // One command file in the run's work folder, every word single-quoted.
        QFile command(RunWorkFile(QStringLiteral("DistanceGeographic.sh")));
        QVERIFY(command.open(QIODevice::ReadOnly));
        const QString line = QString::fromUtf8(command.readAll());
        QVERIFY2(line.contains(QStringLiteral("'-i' '-p' '3' '--input-file' '") + RunWorkFolder()
                               + QStringLiteral("/GeodSolveInput.txt' '--output-file' '")),
                 qPrintable(line));
        QFile input(RunWorkFile(QStringLiteral("GeodSolveInput.txt")));
        QVERIFY(input.open(QIODevice::ReadOnly));
        QCOMPARE(input.readAll(), QByteArray("35 139 35.001 139.001\n35.001 139.001 35.002 139.002\n"));
    }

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

    void onePointNeedsNoGeodSolve()
    {
        // Even a GeodSolve that fails is not needed for a track without pairs.
        installFakeGeodSolve(m_folder->path(), "exit 3");
        load(QStringLiteral("updown_one_point.gpx"));
        const QList<ResultRow> rows = resultRows(*m_db);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].distance, 0.0);
        QCOMPARE(rows[0].eleD, 0.0);
        QCOMPARE(rows[0].interval, 0);
        QCOMPARE(rows[0].elapsed, QStringLiteral("00:00:00"));
        QCOMPARE(rows[0].cumulSlope, 0.0);
        QFile input(RunWorkFile(QStringLiteral("GeodSolveInput.txt")));
        QVERIFY(input.open(QIODevice::ReadOnly));
        QCOMPARE(input.size(), 0);
    }

    void pointsOfEqualTimeShareOneDistance()
    {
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
        QVERIFY(std::abs(rows[1].slope - std::sqrt(100.0 * 100.0 + 143.671 * 143.671)) < 1e-9);
        QVERIFY(std::abs(rows[2].cumulSlope - rows[1].slope - rows[2].slope) < 1e-9);
    }

    void resultTableHoldsTheChartQueryRows()
    {
        load(QStringLiteral("updown_duplicate_time.gpx"));
        const QList<QVariantList> chart = allRows(*m_db, TempGpxQSql);
        const QList<QVariantList> stored =
            allRows(*m_db, TKartolinDB::datasetSql(Dataset::temp_Gpx_ResultQ));
        QCOMPARE(stored.size(), 5);
        QCOMPARE(chart.size(), stored.size());
        // The chart query's column order: JST, Lat, Lon, Ele, Distance, EleD, Interval, ElapsedTime2,
        // SlopeDistance, CumulDistance, CumulSlopeDistance — the same as the table's.
        for (int r = 0; r < chart.size(); ++r) {
            for (int c = 0; c < 11; ++c)
                QCOMPARE(stored[r][c].toString(), chart[r][c].toString());
        }
    }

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

    void failingGeodSolveLeavesNoStaleResult_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("exits with an error") << QByteArray("exit 1");
        QTest::newRow("writes nothing") << QByteArray("exit 0");
        QTest::newRow("writes an error line") << QByteArray("shift 6; echo 'ERROR: bad input' > \"$1\"; exit 0");
    }

    void failingGeodSolveLeavesNoStaleResult()
    {
        QFETCH(QByteArray, script);
        load(QStringLiteral("updown_over_24_hours.gpx")); // leaves an output file behind
        installFakeGeodSolve(m_folder->path(), script);
        KartolinSession::current().gpxFileName = TestDataPath(QStringLiteral("gpx/updown_missing_ele.gpx"));
        const GpxLoadResult result = ActionGpxToDB3();
        QVERIFY(result.ok()); // the track itself is loaded
        QVERIFY(!result.upDownError.isEmpty());
        QCOMPARE(m_db->scalar(QStringLiteral("Select count(*) From temp_Gpx_Result")).toInt(), 0);
    }

    void missingSqlFileIsReported()
    {
        QVERIFY(QFile::remove(m_folder->file(QStringLiteral("DataBase/SQL/Insert_into_TempGpxResult.sql"))));
        KartolinSession::current().gpxFileName = TestDataPath(QStringLiteral("gpx/updown_missing_ele.gpx"));
        const GpxLoadResult result = ActionGpxToDB3();
        QVERIFY(result.ok());
        QVERIFY2(result.upDownError.contains(QStringLiteral("Insert_into_TempGpxResult.sql")),
                 qPrintable(result.upDownError));
    }

    void commandLinePrintsTheResultTable_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expectedOut");
        QTest::addColumn<QString>("expectedErr");
        const QString header = QStringLiteral("JST,Lat,Lon,Ele,Distance,EleD,Interval,ElapsedTime2,SlopeDistance,"
                                              "CumulDistance,CumulSlopeDistance\n");
        QTest::newRow("track")
            << QStringList{"updown", "--gpx", TestDataPath("gpx/updown_over_24_hours.gpx")} << 0
            << header + "2018-07-11 09:00:00,35,139,10,0,0,0,00:00:00,0,0,0\n"
                        "2018-07-12 10:00:00,35.001,139.001,10,143.671,0,90000,01:00:00,143.671,143.671,143.671\n"
                        "2018-07-13 10:30:00,35.002,139.002,10,143.67,0,88200,01:30:00,143.67,287.341,287.341\n"
            << QString();
        QTest::newRow("bad file") << QStringList{"updown", "--gpx", TestDataPath("gpx/lat_out_of_range.gpx")} << 1
                                  << QString()
                                  << "選択されたファイルが不適当です\ntrack point 3: lat 90.5 is out of range\n";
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
        QCOMPARE(cli.exitCode(), exitCode);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()), expectedOut);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardError()), expectedErr);
    }
};

QTEST_GUILESS_MAIN(TestUpDown)
#include "test_updown.moc"
