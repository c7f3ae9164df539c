// A track made from photos that have positions (kartolin-cli track): one point per such photo, its time
// GPSDateTime when it has one, else its capture time in the local zone (Japan, UTC + 9 h) with its folder's
// correction; points in time order, equal times both kept in file order; photos without position or time
// counted and left out; no photo with a position gives a message, no file and exit 1. The photos are made
// with ExifTool when the test starts.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include "gpximport/GpxParser.h"
#include "tracktools/TrackFromPhotos.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace geofixtures;

namespace {

// Starts kartolin-cli from the build's KARTOLIN_PROGRAM_DIR and hands the child the test's folder
// under that same variable, so each run has its own settings and database.
ProgramRun runCli(const QString &programFolder, const QStringList &args)
{
    return RunProgram(qEnvironmentVariable("KARTOLIN_PROGRAM_DIR") + QStringLiteral("/kartolin-cli"), args,
                      {{QStringLiteral("KARTOLIN_PROGRAM_DIR"), programFolder}});
}

// One point the track must hold: the photo's file name as the point's name, its UTC text, its
// position, and an elevation that is present only when the photo had an altitude.
struct Expected
{
    QString name;
    QString utc; // "yyyy-MM-dd hh:mm:ss"
    double lat = 0, lon = 0;
    std::optional<double> ele;
};

} // namespace

// Lets a QList<Expected> be a QTest data column.
Q_DECLARE_METATYPE(QList<Expected>)

class TestTrackFromPhotos : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    QString file(const QString &name) const { return m_tmp.filePath(name); }

private Q_SLOTS:
    // Three folders: phone with five photos, phone2 with one, and camera with two photos without
    // position. Capture times are local, and the sixth field is GPSDateTime in UTC.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // An empty optional for every value a photo should not carry.
        const std::optional<double> none;
        // a: GPSDateTime five seconds after its capture time, which wins; c: the same second as a by its
        // capture time; d: no position; e: a position without any time.
        QVERIFY(MakePhotos(file("phone"),
                           {{QStringLiteral("a.jpg"), QStringLiteral("2018:07:11 10:00:20"), 35.001, 139.002, 12.5,
                             QStringLiteral("2018:07:11 01:00:25")},
                            {QStringLiteral("b.jpg"), QStringLiteral("2018:07:11 10:01:30"), 35.003, 139.004, none, {}},
                            {QStringLiteral("c.jpg"), QStringLiteral("2018:07:11 10:00:25"), -35.002, -139.003, -3.0, {}},
                            {QStringLiteral("d.jpg"), QStringLiteral("2018:07:11 10:02:00"), none, none, none, {}},
                            {QStringLiteral("e.jpg"), {}, 35.2, 139.2, none, {}}}));
        // f's capture time of 10:00:00 local is 01:00:00 UTC before any correction.
        QVERIFY(MakePhotos(file("phone2"),
                           {{QStringLiteral("f.jpg"), QStringLiteral("2018:07:11 10:00:00"), 35.1, 139.1, 7.0, {}}}));
        // Photos with times but no positions: alone they give no track point.
        QVERIFY(MakePhotos(file("camera"),
                           {{QStringLiteral("g.jpg"), QStringLiteral("2018:07:11 10:00:00"), none, none, none, {}},
                            {QStringLiteral("h.jpg"), QStringLiteral("2018:07:11 10:00:10"), none, none, none, {}}}));
    }

    // a's GPSDateTime of 01:00:25 wins over its capture time of 01:00:20 UTC. c's capture time of
    // 10:00:25 local is also 01:00:25, so a and c tie, and file order puts a first. b is 01:01:30.
    void trackOfThePhotos_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<Expected>>("points");
        const Expected a{QStringLiteral("a.jpg"), QStringLiteral("2018-07-11 01:00:25"), 35.001, 139.002, 12.5};
        const Expected b{QStringLiteral("b.jpg"), QStringLiteral("2018-07-11 01:01:30"), 35.003, 139.004, {}};
        const Expected c{QStringLiteral("c.jpg"), QStringLiteral("2018-07-11 01:00:25"), -35.002, -139.003, -3.0};
        // f's time already includes the +1 minute correction of the two-folder row: 01:00:00 + 1
        // min = 01:01:00.
        const Expected f{QStringLiteral("f.jpg"), QStringLiteral("2018-07-11 01:01:00"), 35.1, 139.1, 7.0};
        QTest::newRow("one folder: equal times both kept in file order")
            << QStringList{"--photos", file("phone")} << QList<Expected>{a, c, b};
        // With −10 s on phone, c goes from 01:00:25 to 01:00:15 and b from 01:01:30 to 01:01:20,
        // while a stays at 01:00:25 because GPSDateTime is not corrected. The order is c, a, f
        // (01:01:00), b.
        Expected cEarlier = c, bEarlier = b;
        cEarlier.utc = QStringLiteral("2018-07-11 01:00:15");
        bEarlier.utc = QStringLiteral("2018-07-11 01:01:20");
        QTest::newRow("two folders, each with its correction; GPSDateTime is not corrected")
            << QStringList{"--photos", file("phone"), "--correction", "-0:00:00:10", "--photos", file("phone2"),
                           "--correction", "+0:00:01:00"}
            << QList<Expected>{cEarlier, a, f, bEarlier};
        // Without a correction, f keeps its capture time of 01:00:00 UTC; the camera folder adds
        // no point.
        Expected fLater = f;
        fLater.utc = QStringLiteral("2018-07-11 01:00:00");
        QTest::newRow("folder without correction")
            << QStringList{"--photos", file("phone2"), "--photos", file("camera")} << QList<Expected>{fLater};
    }
    // Each case runs the track command, checks its report and reads the written GPX back with the
    // program's own parser.
    void trackOfThePhotos()
    {
        QFETCH(QStringList, args);
        QFETCH(QList<Expected>, points);
        TestProgramFolder program;
        const QString out = program.file(QStringLiteral("track.gpx"));
        const ProgramRun run = runCli(program.path(), QStringList{"track"} + args + QStringList{"--out", out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Standard output is the target path followed by the program's saved message, with the
        // point count in parentheses.
        QCOMPARE(run.out, out + QStringLiteral("を保存しました (%1)\n").arg(points.size()));

        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const GpxParseResult parsed = ParseGpx(f);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.points.size(), points.size());
        for (qsizetype i = 0; i < points.size(); ++i) {
            const GpxPoint &p = parsed.points.at(i);
            const Expected &e = points.at(i);
            QCOMPARE(p.name, e.name);
            // The time is converted to UTC before it is formatted, so a time stored with an offset
            // still compares with the UTC text.
            QCOMPARE(p.utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), e.utc);
            // ExifTool lists positions in seconds of arc to two decimals.
            QVERIFY2(std::abs(p.lat - e.lat) < 1e-5, qPrintable(QString::number(p.lat, 'f', 9)));
            QVERIFY2(std::abs(p.lon - e.lon) < 1e-5, qPrintable(QString::number(p.lon, 'f', 9)));
            // A point must have an altitude exactly when one is expected: b has no elevation, and
            // c's −3 m must be kept as an altitude.
            QCOMPARE(p.eleRead == GpxPoint::EleRead::Altitude, e.ele.has_value());
            if (e.ele)
                QCOMPARE(p.ele, *e.ele);
        }
    }

    // In phone, d has no position and e has no time; each is counted in its own line on standard
    // error, and neither stops the track.
    void leftOutPhotosAreCounted()
    {
        TestProgramFolder program;
        const ProgramRun run =
            runCli(program.path(), {"track", "--photos", file("phone"), "--out", program.file(QStringLiteral("t.gpx"))});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QStringLiteral("位置情報のないファイル1件は除きました\n撮影日時のない写真1枚は除きました\n"));
    }

    // A folder without positioned photos, an empty folder and a missing folder all end with exit
    // 1; the missing folder gets its own message naming the path.
    void noPhotoWithAPosition_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("photos without positions") << file("camera") << NoPhotoPositionsMessage;
        QTest::newRow("empty folder") << file("empty") << NoPhotoPositionsMessage;
        QTest::newRow("no such folder") << file("missing") << PhotoFolderMissingMessage.arg(file("missing"));
    }
    void noPhotoWithAPosition()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        // mkpath succeeds when the folder already exists, so each data row can make it again.
        QVERIFY(QDir().mkpath(file("empty")));
        TestProgramFolder program;
        const QString out = program.file(QStringLiteral("none.gpx"));
        const ProgramRun run = runCli(program.path(), {"track", "--photos", folder, "--out", out});
        QCOMPARE(run.exitCode, 1);
        // The message must be the last line on standard error; nothing may appear on standard
        // output and no file is written.
        QVERIFY2(run.err.endsWith(message + QLatin1Char('\n')), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QFile::exists(out));
    }

    // Each argument error must end with exit code 2 before any photo is read.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no --out") << QStringList{"--photos", "x"};
        QTest::newRow("no --photos") << QStringList{"--out", "x.gpx"};
        // A correction must follow the --photos folder it belongs to, so one given first is an
        // error.
        QTest::newRow("correction before any folder") << QStringList{"--correction", "+0:00:00:00", "--photos", "x", "--out", "y"};
        // A correction that is not in the sign-and-fields form used above is refused.
        QTest::newRow("bad correction") << QStringList{"--photos", "x", "--correction", "1 hour", "--out", "y"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        TestProgramFolder program;
        QCOMPARE(runCli(program.path(), QStringList{"track"} + args).exitCode, 2);
    }

    // A target inside folders that do not exist: exit 1, the path named in the error, and no file
    // created.
    void unwritableTargetIsNamed()
    {
        TestProgramFolder program;
        const QString out = program.file(QStringLiteral("no/such/folder/t.gpx"));
        const ProgramRun run = runCli(program.path(), {"track", "--photos", file("phone2"), "--out", out});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("ファイルを書き込めません: ") + out), qPrintable(run.err));
        QVERIFY(!QFile::exists(out));
    }
};

QTEST_GUILESS_MAIN(TestTrackFromPhotos)
#include "test_trackfromphotos.moc"
