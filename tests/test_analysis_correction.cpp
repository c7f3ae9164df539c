// The capture-time correction in seconds and back, and the ExifTool track-matching arguments built from
// the matching parameters.

#include "TestSupport.h"

#include "base/Paths.h"
#include "base/Session.h"
#include "geotag/Correction.h"
#include "geotag/GeotagCommand.h"

#include <QtTest>

class TestAnalysisCorrection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void seconds_data();
    void seconds();
    void fromSeconds_data();
    void fromSeconds();
    void spinSteps_data();
    void spinSteps();
    void geotagArguments_data();
    void geotagArguments();
    void geotagCommandLine();
};

void TestAnalysisCorrection::seconds_data()
{
    // Sign is an index, 0 for plus and 1 for minus: sign 1 with 1 day and 02:00:00 gives -(86400 +
    // 7200) = -93600.
    QTest::addColumn<int>("sign");
    QTest::addColumn<QString>("days");
    QTest::addColumn<QString>("time");
    // An empty optional marks input that CorrectionSeconds refuses to read, which is different
    // from a correction of zero.
    QTest::addColumn<std::optional<qint64>>("seconds");
    QTest::newRow("zero") << 0 << "0" << "00:00:00" << std::optional<qint64>(0);
    QTest::newRow("+1:30") << 0 << "0" << "01:30:00" << std::optional<qint64>(5400);
    QTest::newRow("- 1 day 02:00:00") << 1 << "1" << "02:00:00" << std::optional<qint64>(-93600);
    // Spaces around the days are accepted: 2 × 86400 + 1 = 172801. Empty or non-numeric days, a
    // blank inside the time and a time without seconds all give no value.
    QTest::newRow("days trimmed") << 0 << " 2 " << "00:00:01" << std::optional<qint64>(172801);
    QTest::newRow("empty days") << 0 << "" << "00:00:00" << std::optional<qint64>();
    QTest::newRow("blank in the time") << 0 << "0" << "00: 0:00" << std::optional<qint64>();
    QTest::newRow("short time") << 0 << "0" << "00:00" << std::optional<qint64>();
    QTest::newRow("days not a number") << 0 << "x" << "00:00:00" << std::optional<qint64>();
}

void TestAnalysisCorrection::seconds()
{
    QFETCH(int, sign);
    QFETCH(QString, days);
    QFETCH(QString, time);
    QFETCH(std::optional<qint64>, seconds);
    // Each row's sign, days and time go in as they stand, so an unreadable row must come back as
    // an empty optional rather than as zero.
    QCOMPARE(CorrectionSeconds(sign, days, time), seconds);
}

void TestAnalysisCorrection::fromSeconds_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<CorrectionParts>("parts");
    QTest::newRow("zero") << qint64(0) << CorrectionParts{0, "0", "00:00:00"};
    QTest::newRow("5 min 30 s") << qint64(330) << CorrectionParts{0, "0", "00:05:30"};
    QTest::newRow("-1 day 2 h") << qint64(-93600) << CorrectionParts{1, "1", "02:00:00"};
    QTest::newRow("one day") << qint64(86400) << CorrectionParts{0, "1", "00:00:00"};
    // Below a full day the sign index is still 1 and the days are "0", so the sign is carried
    // apart from the day count: -86399 becomes the time 23:59:59.
    QTest::newRow("just under a day") << qint64(-86399) << CorrectionParts{1, "0", "23:59:59"};
    // Days are neither wrapped nor limited: 1000 days and 61 seconds come out as "1000" and
    // 00:01:01.
    QTest::newRow("many days") << qint64(1000 * 86400 + 61) << CorrectionParts{0, "1000", "00:01:01"};
}

void TestAnalysisCorrection::fromSeconds()
{
    QFETCH(qint64, seconds);
    QFETCH(CorrectionParts, parts);
    QCOMPARE(CorrectionFromSeconds(seconds), parts);
    // Parsing the produced parts must give back the same seconds for every row, so a change to
    // either conversion has to keep this round trip.
    QCOMPARE(CorrectionSeconds(parts.signIndex, parts.daysText, parts.timeText), std::optional<qint64>(seconds));
}

void TestAnalysisCorrection::spinSteps_data()
{
    QTest::addColumn<CorrectionParts>("from");
    QTest::addColumn<int>("step");
    QTest::addColumn<CorrectionParts>("to");
    // A step is added to the total seconds, not to the time field: 0 - 1 = -1 flips the sign to
    // index 1 with 00:00:01, and 86399 + 1 carries into one day.
    QTest::newRow("down through zero") << CorrectionParts{0, "0", "00:00:00"} << -1 << CorrectionParts{1, "0", "00:00:01"};
    QTest::newRow("up into a day") << CorrectionParts{0, "0", "23:59:59"} << 1 << CorrectionParts{0, "1", "00:00:00"};
    QTest::newRow("down while negative") << CorrectionParts{1, "0", "00:00:05"} << -1
                                         << CorrectionParts{1, "0", "00:00:06"};
    // Stepping up from -1 lands on zero with the plus index, so zero has only the one form.
    QTest::newRow("up to zero") << CorrectionParts{1, "0", "00:00:01"} << 1 << CorrectionParts{0, "0", "00:00:00"};
}

void TestAnalysisCorrection::spinSteps()
{
    QFETCH(CorrectionParts, from);
    QFETCH(int, step);
    QFETCH(CorrectionParts, to);
    // Every from-row must be readable; QVERIFY ends the row before the optional would be
    // dereferenced.
    const std::optional<qint64> seconds = CorrectionSeconds(from.signIndex, from.daysText, from.timeText);
    QVERIFY(seconds);
    QCOMPARE(CorrectionFromSeconds(*seconds + step), to);
}

void TestAnalysisCorrection::geotagArguments_data()
{
    QTest::addColumn<MergeOptions>("merge");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("arguments");
    // Only the fields set here differ from a default MergeOptions, whose rows show
    // GeoMaxExtSecs=30, GeoMaxIntSecs=60, -overwrite_original and no correction.
    MergeOptions hour;
    hour.correctionTime = QStringLiteral("01:00:00");
    // One hour gives -geosync=3600 and also shifts all dates by the time part, written with += for
    // the plus sign; the target with a space stays one argument.
    QTest::newRow("+1 hour, tolerance 30, width 60, no backup")
        << hour << "/photos/a folder"
        << QStringList{"-geotag=/t/track's.gpx", "-geosync=3600", "-api", "GeoMaxExtSecs=30", "-api",
                       "GeoMaxIntSecs=60", "-overwrite_original", "-alldates+=01:00:00", "/photos/a folder"};
    MergeOptions zero;
    QTest::newRow("no correction: no -geosync, no date shift")
        << zero << "/p" << QStringList{"-geotag=/t/track's.gpx", "-api", "GeoMaxExtSecs=30", "-api",
                                       "GeoMaxIntSecs=60", "-overwrite_original", "/p"};
    MergeOptions days;
    days.correctionDays = QStringLiteral("2");
    // Whole days still reach -geosync (2 × 86400 = 172800), but no -alldates shift is added
    // because the time part is zero.
    QTest::newRow("whole days only: -geosync, no date shift")
        << days << "/p" << QStringList{"-geotag=/t/track's.gpx", "-geosync=172800", "-api", "GeoMaxExtSecs=30",
                                       "-api", "GeoMaxIntSecs=60", "-overwrite_original", "/p"};
    MergeOptions back;
    back.correctionSignIndex = 1;
    back.correctionDays = QStringLiteral("1");
    back.correctionTime = QStringLiteral("02:00:00");
    back.completionInterval = 0;
    back.timeRange = 45;
    back.keepBackup = true;
    // timeRange feeds GeoMaxExtSecs and completionInterval feeds GeoMaxIntSecs; keepBackup drops
    // -overwrite_original, and the minus sign writes the shift with -=.
    QTest::newRow("-1 day 02:00:00, width 0, backup kept, one photo")
        << back << "/p/IMG \"1\".JPG"
        << QStringList{"-geotag=/t/track's.gpx", "-geosync=-93600", "-api", "GeoMaxExtSecs=45", "-api",
                       "GeoMaxIntSecs=0", "-alldates-=02:00:00", "/p/IMG \"1\".JPG"};
    // A relative target that starts with a dash gets a "./" prefix, so ExifTool reads it as a file
    // and not as an option.
    QTest::newRow("relative target that looks like an option")
        << zero << "-photos" << QStringList{"-geotag=/t/track's.gpx", "-api", "GeoMaxExtSecs=30", "-api",
                                             "GeoMaxIntSecs=60", "-overwrite_original", "./-photos"};
}

void TestAnalysisCorrection::geotagArguments()
{
    QFETCH(MergeOptions, merge);
    QFETCH(QString, target);
    QFETCH(QStringList, arguments);
    // The track path with an apostrophe goes into -geotag= unquoted, since the list holds separate
    // arguments and not a shell line.
    QCOMPARE(GeotagArguments(QStringLiteral("/t/track's.gpx"), merge, target), std::optional<QStringList>(arguments));
}

void TestAnalysisCorrection::geotagCommandLine()
{
    TestProgramFolder program;
    MergeOptions unreadable;
    // Empty days cannot be read, so neither the argument list nor the command line is built.
    unreadable.correctionDays = QString();
    QVERIFY(!GeotagArguments(QStringLiteral("/t.gpx"), unreadable, QStringLiteral("/p")));
    QVERIFY(!GeotagCommandLine(QStringLiteral("/t.gpx"), unreadable, QStringLiteral("/p")));
    const std::optional<CommandLine> command = GeotagCommandLine(QStringLiteral("/t.gpx"), MergeOptions(), QStringLiteral("/p"));
    QVERIFY(command);
    // A built command runs ExifToolPath() with no output file and ends with the target as its last
    // argument.
    QCOMPARE(command->program, ExifToolPath());
    QVERIFY(command->outputFile.isEmpty());
    QCOMPARE(command->arguments.last(), QStringLiteral("/p"));
}

QTEST_GUILESS_MAIN(TestAnalysisCorrection)
#include "test_analysis_correction.moc"
