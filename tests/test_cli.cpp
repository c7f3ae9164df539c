// kartolin-cli analyze: usage errors, the CSV and summary of a real folder and track, failures of the import
// and of the load, and that the user's files stay as they were.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace geofixtures;

namespace {

using CliRun = ProgramRun;

// Returns the exit code, standard output and standard error of one run of the installed copy, as
// the tests below read them.
CliRun runCli(const QString &programFolder, const QStringList &args)
{
    // A copy in the program folder takes that folder as its own. A program folder named in the
    // environment (an empty one here) changes nothing.
    const QString program = InstallBuiltProgram(programFolder, QStringLiteral("kartolin-cli"));
    // Static, so it is made once, outlives every call and is removed only at exit; all runs share
    // the same empty folder.
    static QTemporaryDir elsewhere;
    return RunProgram(program, args, {{QStringLiteral("KARTOLIN_PROGRAM_DIR"), elsewhere.path()}});
}

// Track in UTC: Japan times 10:00:00, 10:01:00 and 10:03:01, positions chosen so that the interpolated
// values are exact binary fractions.
QList<TrackPoint> track()
{
    // Intervals of 60 s and 121 s. Photo a (10:00:30 in Japan, 01:00:30 UTC) falls halfway into
    // the first, so its interpolated position is 35.25, 139.125, elevation 15, as the expected CSV
    // shows.
    return {{Utc("2018-07-11 01:00:00"), 35.0, 139.0, 10.0},
            {Utc("2018-07-11 01:01:00"), 35.5, 139.25, 20.0},
            {Utc("2018-07-11 01:03:01"), 36.0, 139.5, 30.5}};
}

// The name of a holds a comma and quotes, so the CSV must quote it and double the inner quotes. d
// has no time and is expected as the first row, with ToBe -1 and every other field empty.
QList<Photo> photos()
{
    return {{QStringLiteral("a, \"quoted\".jpg"), QStringLiteral("2018:07:11 10:00:30"), {}, {}, {}, {}},
            {QStringLiteral("b.jpg"), QStringLiteral("2018:07:11 10:01:20"), {}, {}, {}, {}},
            {QStringLiteral("c.jpg"), QStringLiteral("2018:07:11 10:02:00"), {}, {}, {}, {}},
            {QStringLiteral("d.jpg"), {}, {}, {}, {}, {}}};
}

// Name and SHA-1 of every file below the folder.
QMap<QString, QByteArray> fingerprint(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included, so a hidden temporary file left by the program would change the
    // result too.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // Keys are full paths, so a renamed file counts as a change as well as an edited one.
        files.insert(path, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void analyze();
    void analyzeWithOptions();
    void folderWithoutPhotos();
    void unsuitableTrack();
    void childrenQuietedNotTheCommand();

private:
    // Lives as long as the test object, so the photos and track made once in initTestCase serve
    // every test.
    QTemporaryDir m_work;
    QString m_photos;
    QString m_gpx;
};

void TestCli::initTestCase()
{
    // Without a built kartolin-cli in the folder named by KARTOLIN_PROGRAM_DIR the whole test
    // stops here.
    QVERIFY(QFileInfo::exists(qEnvironmentVariable("KARTOLIN_PROGRAM_DIR") + QStringLiteral("/kartolin-cli")));
    // The folder name holds Japanese characters and a shell command substitution; analyze checks
    // afterwards that no file x appeared.
    m_photos = m_work.filePath(QStringLiteral("写真 $(touch x)"));
    m_gpx = m_work.filePath(QStringLiteral("track.gpx"));
    QVERIFY(MakePhotos(m_photos, photos()));
    QVERIFY(WriteGpx(m_gpx, track()));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    const QString p = QStringLiteral("--photos"), g = QStringLiteral("--gpx");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"geotag"};
    QTest::newRow("analyze alone") << QStringList{"analyze"};
    QTest::newRow("no track") << QStringList{"analyze", p, "/tmp"};
    QTest::newRow("no folder") << QStringList{"analyze", g, "/tmp/t.gpx"};
    QTest::newRow("option without value") << QStringList{"analyze", p, "/tmp", g};
    QTest::newRow("unknown option") << QStringList{"analyze", p, "/tmp", g, "/t.gpx", "--fast"};
    // A correction has the form sign, days, then hours:minutes:seconds, as in +0:00:00:10 below,
    // so three fields are refused.
    QTest::newRow("correction without days") << QStringList{"analyze", p, "/tmp", g, "/t.gpx", "--correction", "01:00:00"};
    // An hour of 24 is out of range.
    QTest::newRow("correction with 24 hours")
        << QStringList{"analyze", p, "/tmp", g, "/t.gpx", "--correction", "+0:24:00:00"};
    QTest::newRow("width above 3600") << QStringList{"analyze", p, "/tmp", g, "/t.gpx", "--width", "3601"};
    QTest::newRow("width not a number") << QStringList{"analyze", p, "/tmp", g, "/t.gpx", "--width", "1m"};
    QTest::newRow("negative tolerance") << QStringList{"analyze", p, "/tmp", g, "/t.gpx", "--tolerance", "-1"};
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, args);
    TestProgramFolder program;
    const CliRun run = runCli(program.path(), args);
    // Every usage error gives exit code 2, nothing on standard output and the usage text on
    // standard error.
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY(run.err.contains(QStringLiteral("usage: kartolin-cli")));
}

void TestCli::analyze()
{
    TestProgramFolder program;
    const QMap<QString, QByteArray> before = fingerprint(m_work.path());
    const CliRun run = runCli(program.path(), {"analyze", "--photos", m_photos, "--gpx", m_gpx});
    QCOMPARE(run.exitCode, 0);
    // Trace for b at 10:01:20: it lies between 10:01:00 and 10:03:01 (121 s apart), its nearest
    // point is 10:01:00 with a lag of 20 s, and it takes that point's position with ToBe 2. c at
    // 10:02:00 is 60 s from 10:01:00 (61 s from 10:03:01) and gets ToBe -1 with no position.
    QCOMPARE(run.out,
             QStringLiteral(
                 "FileName,DateTimeOriginal,ExifDateTime,BJST,AJST,BAInterval,GpxJst,TimeLag,ToBe,GpsLat,GpsLon,GpsEle\n"
                 "d.jpg,,,,,,,,-1,,,\n"
                 "\"a, \"\"quoted\"\".jpg\",2018-07-11 10:00:30,2018-07-11 10:00:30,2018-07-11 10:00:00,"
                 "2018-07-11 10:01:00,60,2018-07-11 10:00:00,30,1,35.25,139.125,15\n"
                 "b.jpg,2018-07-11 10:01:20,2018-07-11 10:01:20,2018-07-11 10:01:00,2018-07-11 10:03:01,121,"
                 "2018-07-11 10:01:00,20,2,35.5,139.25,20\n"
                 "c.jpg,2018-07-11 10:02:00,2018-07-11 10:02:00,2018-07-11 10:01:00,2018-07-11 10:03:01,121,"
                 "2018-07-11 10:01:00,60,-1,,,\n"));
    // The padding and full-width spaces are compared exactly. The largest interval is 121 and the
    // largest lag is 60, and the counts equal the rows with ToBe 1, with ToBe 2 and the rest (c
    // and d).
    QCOMPARE(run.err, QStringLiteral("写真ファイル数        :    4件\n"
                                     "Gpxデータ個数         :    3件\n"
                                     "-------------------------------\n"
                                     "前後Gpxの最大間隔　　 :  121秒\n"
                                     "直近Gpxとの最大時間差 :   60秒\n"
                                     "===============================\n"
                                     "線形補間で更新        :    1件\n"
                                     "直近時刻で更新        :    1件\n"
                                     "更新されないファイル  :    2件\n"));
    // analyze only reads: no file below the work folder is added, removed or changed.
    QCOMPARE(fingerprint(m_work.path()), before);
    // The $(touch x) in the folder name was never run by a shell.
    QVERIFY(!QFile::exists(m_work.filePath(QStringLiteral("x"))));
}

void TestCli::analyzeWithOptions()
{
    TestProgramFolder program;
    const CliRun run = runCli(program.path(), {"analyze", "--photos", m_photos, "--gpx", m_gpx, "--correction",
                                               "+0:00:00:10", "--width", "0", "--tolerance", "20"});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    // With +10 s, a's time becomes 10:00:40 and its nearest point is 10:01:00 with a lag of 20 s.
    // With these options it gets ToBe 2 and that point's position.
    QCOMPARE(lines.value(2), QStringLiteral("\"a, \"\"quoted\"\".jpg\",2018-07-11 10:00:30,2018-07-11 10:00:40,"
                                            "2018-07-11 10:00:00,2018-07-11 10:01:00,60,2018-07-11 10:01:00,20,2,"
                                            "35.5,139.25,20"));
    // b becomes 10:01:30, 30 s from its nearest point, which is beyond the tolerance of 20, so it
    // gets ToBe -1.
    QCOMPARE(lines.value(3), QStringLiteral("b.jpg,2018-07-11 10:01:20,2018-07-11 10:01:30,2018-07-11 10:01:00,"
                                            "2018-07-11 10:03:01,121,2018-07-11 10:01:00,30,-1,,,"));
    const CliRun back = runCli(program.path(), {"analyze", "--photos", m_photos, "--gpx", m_gpx, "--correction",
                                                "-1:00:00:00"});
    QCOMPARE(back.exitCode, 0);
    // One day back puts b before the whole track: there is no point before it, the first point
    // (10:00:00) is the one after it, and there is no interval.
    QVERIFY(back.out.contains(QStringLiteral("b.jpg,2018-07-11 10:01:20,2018-07-10 10:01:20,,2018-07-11 10:00:00,,")));
}

void TestCli::folderWithoutPhotos()
{
    TestProgramFolder program;
    QTemporaryDir empty;
    const QString folder = empty.filePath(QStringLiteral("表"));
    QVERIFY(QDir().mkpath(folder));
    const CliRun run = runCli(program.path(), {"analyze", "--photos", folder, "--gpx", m_gpx});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    // The message ends by naming the character of the folder name, 表.
    QCOMPARE(run.err, QStringLiteral("恐れ入りますが、ExifToolがフォルダを認識できません\nフォルダーにファイルが存在しないか\n"
                                     "または、フォルダ名に問題を起こす日本語文字が含まれているためと思われます\n\n"
                                     "フォルダを確認するか\nフォルダの名称を変えて、再試行してください\n\n"
                                     "含まれている不都合文字：表\n"));
}

void TestCli::unsuitableTrack()
{
    TestProgramFolder program;
    QTemporaryDir work;
    const QString gpx = work.filePath(QStringLiteral("broken.gpx"));
    QFile f(gpx);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is not XML");
    f.close();
    const CliRun run = runCli(program.path(), {"analyze", "--photos", m_photos, "--gpx", gpx});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    // A track that is not XML gives exit code 1 and a message that starts this way.
    QVERIFY(run.err.startsWith(QStringLiteral("選択されたファイルが不適当です\n")));
}

// The children's messages are dropped, but the command's own standard error is never pointed elsewhere
// while a child runs: what the process itself reports then (a crash, a sanitizer, Qt) must stay visible.
void TestCli::childrenQuietedNotTheCommand()
{
    TestProgramFolder program;
    const QString cli = InstallBuiltProgram(program.path(), QStringLiteral("kartolin-cli"));
    QVERIFY(!cli.isEmpty());
    // An ExifTool that notes where kartolin-cli's standard error points while it runs, talks on its own
    // standard error and fails.
    const QString seen = program.file(QStringLiteral("stderr-of-cli.txt"));
    // The copy of kartolin-cli in this folder must run this script as its ExifTool; the check on
    // the file written by the script proves it did.
    const QString fake = program.file(QStringLiteral("exiftool"));
    QVERIFY(QDir().mkpath(QFileInfo(fake).absolutePath()));
    QFile f(fake);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Walks up the parent chain through /proc until it meets a process named kartolin-cli, then
    // records where that process's descriptor 2 points. This needs Linux's /proc.
    f.write("#!/bin/sh\n"
            "p=$$\n"
            "while [ \"$p\" -gt 1 ]; do\n"
            "  if [ \"$(cat /proc/$p/comm)\" = kartolin-cli ]; then readlink /proc/$p/fd/2 > '"
            + seen.toUtf8() + "'; break; fi\n"
            "  p=$(awk '/^PPid:/ {print $2}' /proc/$p/status)\n"
            "done\n"
            "echo 'noise of the child' >&2\n"
            "exit 3\n");
    f.close();
    // Without the owner's execute bit the script could not be started as a program.
    QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed so that the copy takes its own folder, and with it the fake ExifTool.
    env.remove(QStringLiteral("KARTOLIN_PROGRAM_DIR"));
    p.setProcessEnvironment(env);
    const QString folder = program.file(QStringLiteral("photos"));
    QVERIFY(MakePhotos(folder, photos()));
    // QProcess reads standard error through a pipe of its own, which the script should find as the
    // target of the command's descriptor 2.
    p.start(cli, {QStringLiteral("analyze"), QStringLiteral("--photos"), folder, QStringLiteral("--gpx"), m_gpx});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("ExifToolがフォルダを認識できません")), qPrintable(err));
    // The child's own message must not reach the command's standard error.
    QVERIFY2(!err.contains(QStringLiteral("noise of the child")), qPrintable(err));
    QFile where(seen);
    QVERIFY2(where.open(QIODevice::ReadOnly), "the fake ExifTool found kartolin-cli");
    const QByteArray target = where.readAll().trimmed();
    // readlink shows a pipe as pipe:[inode]; any redirection to a file or /dev/null would read
    // otherwise.
    QVERIFY2(target.startsWith("pipe:"), target.constData()); // the pipe of this test, not /dev/null
}

QTEST_MAIN(TestCli)
#include "test_cli.moc"
