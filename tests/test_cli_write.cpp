// kartolin-cli write, remove and set: the positions ExifTool stores against the plan (with and without a
// correction and a backup), no write without --yes when standard input is not a terminal, a photo that
// cannot be written named with exit code 1, south/west/below-sea-level positions, hostile names, and the
// help texts.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace geofixtures;

namespace {

using CliRun = ProgramRun;

QString cliProgram() { return qEnvironmentVariable("KARTOLIN_PROGRAM_DIR") + QStringLiteral("/kartolin-cli"); }

// Runs kartolin-cli on the program folder; standard input is an empty pipe (no terminal).
CliRun runCli(const QString &programFolder, const QStringList &args, const QString &workingDir = {})
{
    // workingDir left empty keeps the default working folder of RunProgram.
    return RunProgram(cliProgram(), args, {{QStringLiteral("KARTOLIN_PROGRAM_DIR"), programFolder}}, workingDir);
}

// Track in UTC: Japan times 10:00:00, 10:01:00 and 10:03:01.
QList<TrackPoint> track()
{
    return {{Utc("2018-07-11 01:00:00"), 35.0, 139.0, 10.0},
            {Utc("2018-07-11 01:01:00"), 35.5, 139.25, 20.0},
            {Utc("2018-07-11 01:03:01"), 36.0, 139.5, 30.5}};
}

// True capture times (Japan) and what the analysis plans with width 60 s and tolerance 30 s:
// a 10:00:30 interpolated (35.25, 139.125, 15), b 10:01:20 nearest point (35.5, 139.25, 20),
// c 10:02:00 not updated (keeps its own position), d without a capture time.
const QStringList Names{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg"),
                        QStringLiteral("d.jpg")};

// The offset is added to each Japan clock time before it is formatted the way EXIF stores it:
// -3600 turns a's 10:00:30 into "2018:07:11 09:00:30". c already has its own position and GPS
// time; d has no capture time.
QList<Photo> photos(qint64 cameraOffsetSecs)
{
    auto camera = [&](const char *jst) {
        return Utc(QString::fromLatin1(jst)).addSecs(cameraOffsetSecs).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    };
    return {{Names[0], camera("2018-07-11 10:00:30"), {}, {}, {}, {}},
            {Names[1], camera("2018-07-11 10:01:20"), {}, {}, {}, {}},
            {Names[2], camera("2018-07-11 10:02:00"), -33.9, 151.2, 5.0, QStringLiteral("2018:07:11 01:02:00")},
            {Names[3], {}, {}, {}, {}, {}}};
}

// A number stays empty when ExifTool gave no numeric value for it; gpsTags counts every tag of the
// GPS group, so 0 means the photo holds no GPS tag at all.
struct Tags
{
    std::optional<double> lat, lon, ele;
    QString latRef, lonRef, dateTimeOriginal;
    int gpsTags = 0;
};

// -j gives JSON, -n raw numbers, and -G1 prefixes each key with its group, such as "GPS:" or
// "Composite:"; the JSON is an array with one object per file, and only the first is read.
Tags readTags(const QString &path)
{
    QByteArray out;
    RunExifTool({QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-G1"), QStringLiteral("-GPS:all"),
                 QStringLiteral("-DateTimeOriginal"), QStringLiteral("-Composite:GPSLatitude"),
                 QStringLiteral("-Composite:GPSLongitude"), QStringLiteral("-Composite:GPSAltitude"), path},
                &out);
    const QJsonObject o = QJsonDocument::fromJson(out).array().at(0).toObject();
    auto number = [&](const char *key) -> std::optional<double> {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
    };
    Tags t;
    t.lat = number("Composite:GPSLatitude");
    t.lon = number("Composite:GPSLongitude");
    t.ele = number("Composite:GPSAltitude");
    t.latRef = o.value(QLatin1String("GPS:GPSLatitudeRef")).toString();
    t.lonRef = o.value(QLatin1String("GPS:GPSLongitudeRef")).toString();
    t.dateTimeOriginal = o.value(QLatin1String("ExifIFD:DateTimeOriginal")).toString();
    // Counting the keys with a GPS: prefix shows whether a remove left anything behind.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key().startsWith(QLatin1String("GPS:")))
            ++t.gpsTags;
    return t;
}

// Fails when any of the three values is missing; positions must match within 1e-6 degrees and
// altitude within 1e-3, and the printed value shows what was found.
void compareTags(const Tags &t, double lat, double lon, double ele)
{
    QVERIFY(t.lat && t.lon && t.ele);
    QVERIFY2(qAbs(*t.lat - lat) < 1e-6, qPrintable(QString::number(*t.lat, 'f', 9)));
    QVERIFY2(qAbs(*t.lon - lon) < 1e-6, qPrintable(QString::number(*t.lon, 'f', 9)));
    QVERIFY2(qAbs(*t.ele - ele) < 1e-3, qPrintable(QString::number(*t.ele, 'f', 4)));
}

// Name and SHA-1 of every file below the folder.
QMap<QString, QByteArray> fingerprint(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(path, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

// Runs a program with arguments; true when it ended with 0.
bool run(const QString &program, const QStringList &args)
{
    // False on a 30-second timeout, a crash or any exit code but 0.
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The write question as stderr shows it before the non-terminal refusal.
const QString QuestionOverwrite = QStringLiteral("Gpxデータから写真ファイルにGPS情報を書き込んでよいですか\n元のファイルに上書します\n");

} // namespace

class TestCliWrite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void help();
    void write_data();
    void write();
    void withoutTerminalNothingChanges_data();
    void withoutTerminalNothingChanges();
    void answeredOnTerminal();
    void photoThatCannotBeWritten();
    void setAndRemove();
    void hostileNames();

private:
    // track.gpx lands in the work folder beside the photo folder; an empty return means either
    // step failed, which callers check.
    QString makeFolder(const QTemporaryDir &work, const QString &name, qint64 cameraOffsetSecs = 0)
    {
        const QString folder = work.filePath(name);
        if (!MakePhotos(folder, photos(cameraOffsetSecs)) || !WriteGpx(work.filePath(QStringLiteral("track.gpx")), track()))
            return {};
        return folder;
    }
};

void TestCliWrite::help()
{
    TestProgramFolder program;
    const CliRun all = runCli(program.path(), {"--help"});
    QCOMPARE(all.exitCode, 0);
    // Each verb must appear in the general help on a line of its own, indented by two spaces and
    // followed by a space.
    const QStringList verbs{"analyze", "updown", "write", "remove", "set"};
    for (const QString &verb : verbs) {
        QVERIFY2(all.out.contains(QStringLiteral("\n  ") + verb + QLatin1Char(' ')), qPrintable(verb));
        const CliRun one = runCli(program.path(), {verb, "--help"});
        QCOMPARE(one.exitCode, 0);
        QVERIFY2(one.out.startsWith(QStringLiteral("usage: kartolin-cli ") + verb + QLatin1Char(' ')), qPrintable(one.out));
        QVERIFY(one.out.count(QLatin1Char('\n')) >= 2); // the options are explained below the usage line
    }
    // An unknown verb is a usage error: exit code 2, then the general usage on stderr.
    const CliRun unknown = runCli(program.path(), {"geotag"});
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY(unknown.err.startsWith(QStringLiteral("unknown verb: geotag\nusage: kartolin-cli VERB")));
}

void TestCliWrite::write_data()
{
    QTest::addColumn<qint64>("cameraOffset"); // camera clock minus true time, seconds
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("takenAfter"); // a.jpg's DateTimeOriginal after the write

    QTest::newRow("no correction") << qint64(0) << QStringList{} << false << QStringLiteral("2018:07:11 10:00:30");
    // The hours go into the photos' capture times, so that they read the true time afterwards.
    QTest::newRow("camera an hour slow, backup")
        << qint64(-3600) << QStringList{"--correction", "+0:01:00:00", "--backup"} << true
        << QStringLiteral("2018:07:11 10:00:30");
    // The days stay in the correction: the capture times keep the camera's date.
    QTest::newRow("camera a day fast") << qint64(86400) << QStringList{"--correction", "-1:00:00:00"} << false
                                       << QStringLiteral("2018:07:12 10:00:30");
}

void TestCliWrite::write()
{
    QFETCH(qint64, cameraOffset);
    QFETCH(QStringList, options);
    QFETCH(bool, backup);
    QFETCH(QString, takenAfter);
    TestProgramFolder program;
    QTemporaryDir work;
    const QString folder = makeFolder(work, QStringLiteral("photos"), cameraOffset);
    QVERIFY(!folder.isEmpty());

    // --yes is needed because standard input here is an empty pipe, not a terminal.
    const CliRun r = runCli(program.path(), QStringList{"write", "--photos", folder, "--gpx",
                                                        work.filePath(QStringLiteral("track.gpx")), "--yes"}
                                                + options);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // stdout holds two tables separated by one blank line.
    const QStringList tables = r.out.split(QStringLiteral("\n\n"));
    QCOMPARE(tables.size(), 2);
    // The plan, as analyze prints it; then what each photo holds.
    QVERIFY(tables[0].startsWith(QStringLiteral("FileName,DateTimeOriginal,ExifDateTime,BJST,AJST,BAInterval,")));
    // a.jpg lies halfway between the 10:00 and 10:01 points: (35.0+35.5)/2 = 35.25,
    // (139.0+139.25)/2 = 139.125, (10+20)/2 = 15, with ToBe 1.
    QVERIFY(tables[0].contains(QStringLiteral(",1,35.25,139.125,15\n")));
    // ToBe 2 is the nearest point and -1 leaves the photo as it was; d.jpg, without a capture
    // time, comes first.
    QCOMPARE(tables[1], QStringLiteral("FileName,ToBe,Result,GPSLatitude,GPSLongitude,GPSAltitude\n"
                                       "d.jpg,-1,unchanged,,,\n"
                                       "a.jpg,1,written,35.25,139.125,15\n"
                                       "b.jpg,2,written,35.5,139.25,20\n"
                                       "c.jpg,-1,unchanged,-33.9,151.2,5\n"));
    // The count of photos written by interpolation is reported on stderr.
    QVERIFY(r.err.contains(QStringLiteral("線形補間で更新        :    1件\n")));

    compareTags(readTags(folder + QStringLiteral("/a.jpg")), 35.25, 139.125, 15);
    compareTags(readTags(folder + QStringLiteral("/b.jpg")), 35.5, 139.25, 20);
    compareTags(readTags(folder + QStringLiteral("/c.jpg")), -33.9, 151.2, 5);
    QCOMPARE(readTags(folder + QStringLiteral("/d.jpg")).gpsTags, 0);
    QCOMPARE(readTags(folder + QStringLiteral("/a.jpg")).dateTimeOriginal, takenAfter);
    // The _original copies exist only in the row that asked for --backup.
    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/a.jpg_original")), backup);
    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/b.jpg_original")), backup);
}

void TestCliWrite::withoutTerminalNothingChanges_data()
{
    QTest::addColumn<QStringList>("args"); // %1: the photo folder, %2: the track, %3: one photo
    QTest::addColumn<QString>("question");
    QTest::newRow("write") << QStringList{"write", "--photos", "%1", "--gpx", "%2"} << QuestionOverwrite;
    QTest::newRow("remove") << QStringList{"remove", "--photo", "%3"}
                            << QStringLiteral("この写真からGPS情報を削除してよろしいですか\n");
    QTest::newRow("set") << QStringList{"set", "--photo", "%3", "--lat", "35.1", "--lon", "139.2", "--ele", "7"}
                         << QStringLiteral("この写真のGPS情報を\n  緯度:35.1\n  経度:139.2\n  標高:7\nに更新してよろしいですか\n");
}

void TestCliWrite::withoutTerminalNothingChanges()
{
    QFETCH(QStringList, args);
    QFETCH(QString, question);
    TestProgramFolder program;
    QTemporaryDir work;
    const QString folder = makeFolder(work, QStringLiteral("photos"));
    QVERIFY(!folder.isEmpty());
    // Fills the placeholders: %1 the photo folder, %2 the track, %3 the path of c.jpg.
    for (QString &a : args)
        a.replace(QLatin1String("%1"), folder)
            .replace(QLatin1String("%2"), work.filePath(QStringLiteral("track.gpx")))
            .replace(QLatin1String("%3"), folder + QStringLiteral("/c.jpg"));
    // The fingerprint covers the track and every photo in the work folder, so any write, backup or
    // temporary file would show as a difference.
    const QMap<QString, QByteArray> before = fingerprint(work.path());

    const CliRun r = runCli(program.path(), args);
    QCOMPARE(r.exitCode, 1);
    // The question is printed in full, then the notice that standard input is not a terminal.
    QVERIFY2(r.err.contains(question + QStringLiteral("標準入力が端末ではないため")), qPrintable(r.err));
    QVERIFY(r.err.contains(QStringLiteral("写真は変更していません")));
    QCOMPARE(fingerprint(work.path()), before);
}

// The question on a real terminal (a pseudo-terminal made by script(1)): "y" writes, "n" does not.
void TestCliWrite::answeredOnTerminal()
{
    // Skipped when no script program is installed; "n" runs before "y", each on its own folders.
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QSKIP("script(1) is not installed");
    for (const char *answer : {"n", "y"}) {
        TestProgramFolder program;
        QTemporaryDir work;
        const QString folder = makeFolder(work, QStringLiteral("photos"));
        QVERIFY(!folder.isEmpty());
        const QString photo = folder + QStringLiteral("/c.jpg");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KARTOLIN_PROGRAM_DIR"), program.path());
        env.insert(QStringLiteral("CLI"), cliProgram());
        env.insert(QStringLiteral("PHOTO"), photo);
        p.setProcessEnvironment(env);
        // The paths reach the shell of script(1) only as variables, never as command text.
        p.start(QStringLiteral("script"), {"-qec", "\"$CLI\" remove --photo \"$PHOTO\"", "/dev/null"});
        QVERIFY(p.waitForStarted());
        // The answer goes in once the question is on the terminal.
        QByteArray terminal;
        // Output is collected until the prompt's "> " appears, for at most 60 s, so the answer is
        // not typed before the question.
        QTRY_VERIFY_WITH_TIMEOUT((terminal += p.readAll()).contains("> "), 60000);
        p.write(QByteArray(answer) + "\n");
        QVERIFY(p.waitForFinished(60000));
        const QString shown = QString::fromUtf8(terminal + p.readAll());
        QVERIFY2(shown.contains(QStringLiteral("この写真からGPS情報を削除してよろしいですか")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("[y] はい / [n] いいえ > ")));
        // "y" removes every GPS tag with exit code 0; "n" exits with 1 and c.jpg keeps its -33.9,
        // 151.2, 5.
        if (*answer == 'y') {
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(readTags(photo).gpsTags, 0);
        } else {
            QCOMPARE(p.exitCode(), 1);
            compareTags(readTags(photo), -33.9, 151.2, 5);
        }
    }
}

void TestCliWrite::photoThatCannotBeWritten()
{
    TestProgramFolder program;
    QTemporaryDir work;
    const QString folder = makeFolder(work, QStringLiteral("photos"));
    QVERIFY(!folder.isEmpty());
    const QString locked = folder + QStringLiteral("/b.jpg");
    // The superuser writes read-only files: for it the file is made immutable instead.
    const bool immutable = ::geteuid() == 0;
    if (immutable) {
        if (!run(QStringLiteral("chattr"), {"+i", locked}))
            QSKIP("this file system has no immutable attribute");
    } else {
        // b.jpg read-only and the folder without write permission keep ExifTool from writing
        // b.jpg; they also block the other photos, which is why a.jpg is checked only on the
        // immutable path.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const CliRun r = runCli(program.path(), {"write", "--photos", folder, "--gpx",
                                             work.filePath(QStringLiteral("track.gpx")), "--yes"});
    // Permissions are restored before the checks, so a failed check does not leave files that the
    // temporary folder cannot delete.
    if (immutable)
        run(QStringLiteral("chattr"), {"-i", locked});
    else
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QCOMPARE(r.exitCode, 1);
    // b.jpg's row keeps its plan, ToBe 2, but says not written and shows no position.
    QVERIFY2(r.out.contains(QStringLiteral("\nb.jpg,2,not written,,,\n")), qPrintable(r.out));
    QVERIFY2(r.err.contains(QStringLiteral("計画どおりの位置が書き込まれなかった写真：")), qPrintable(r.err));
    QVERIFY(r.err.contains(QStringLiteral("\n  b.jpg\n")));
    QCOMPARE(readTags(locked).gpsTags, 0);
    if (immutable) { // the other photos were written
        QVERIFY(r.out.contains(QStringLiteral("\na.jpg,1,written,")));
        QVERIFY(!r.err.contains(QStringLiteral("\n  a.jpg\n")));
    }
}

void TestCliWrite::setAndRemove()
{
    TestProgramFolder program;
    QTemporaryDir work;
    const QString folder = makeFolder(work, QStringLiteral("photos"));
    QVERIFY(!folder.isEmpty());
    const QString photo = folder + QStringLiteral("/a.jpg");

    // South, west and below sea level; the GPS time is the capture time 10:00:30 in Japan, in UTC.
    const CliRun set = runCli(program.path(),
                              {"set", "--photo", photo, "--lat", "-33.8568", "--lon", "-151.2153", "--ele", "-12.5", "--yes"});
    QVERIFY2(set.exitCode == 0, qPrintable(set.err));
    // The position as the import reads it back from ExifTool's degrees, minutes and seconds.
    QVERIFY2(set.out.startsWith(QStringLiteral("FileName,Result,GPSLatitude,GPSLongitude,GPSAltitude\n"
                                               "a.jpg,written,-33.8568,-151.215")),
             qPrintable(set.out));
    // The altitude line ends at -12.5 metres, so the sign of an altitude below sea level survives.
    QVERIFY(set.out.endsWith(QStringLiteral(",-12.5\n")));
    const Tags t = readTags(photo);
    compareTags(t, -33.8568, -151.2153, -12.5);
    // ExifTool stores the sign in the reference tags: S for a negative latitude, W for a negative
    // longitude.
    QCOMPARE(t.latRef, QStringLiteral("S"));
    QCOMPARE(t.lonRef, QStringLiteral("W"));
    QVERIFY(QFileInfo::exists(photo + QStringLiteral("_original"))); // the explicit write keeps ExifTool's copy

    const CliRun removed = runCli(program.path(), {"remove", "--photo", photo, "--yes"});
    QVERIFY2(removed.exitCode == 0, qPrintable(removed.err));
    QCOMPARE(removed.out, QStringLiteral("FileName,Result,GPSLatitude,GPSLongitude,GPSAltitude\na.jpg,removed,,,\n"));
    QCOMPARE(readTags(photo).gpsTags, 0);
    QCOMPARE(readTags(photo + QStringLiteral("_original")).gpsTags, 0); // no backup asked: overwritten

    // Refusals that write nothing: latitude 0, a photo without capture time, a missing file, bad numbers.
    QCOMPARE(runCli(program.path(), {"set", "--photo", photo, "--lat", "0", "--lon", "139", "--yes"}).exitCode, 1);
    QCOMPARE(runCli(program.path(), {"set", "--photo", folder + "/d.jpg", "--lat", "35", "--lon", "139", "--yes"}).exitCode, 1);
    QCOMPARE(readTags(folder + QStringLiteral("/d.jpg")).gpsTags, 0);
    QCOMPARE(runCli(program.path(), {"remove", "--photo", folder + "/none.jpg", "--yes"}).exitCode, 1);
    // Out of range, not finite, a comma as decimal point or empty: each is a usage error, exit
    // code 2.
    for (const char *bad : {"91", "nan", "inf", "35,5", ""})
        QCOMPARE(runCli(program.path(), {"set", "--photo", photo, "--lat", bad, "--lon", "139", "--yes"}).exitCode, 2);
}

void TestCliWrite::hostileNames()
{
    TestProgramFolder program;
    QTemporaryDir work;
    // Quotes, $( ), a semicolon and a leading "-n" in the folder, photo and track names would run
    // commands or become options if any of them reached a shell or ExifTool's options as text.
    const QString folder = work.filePath(QStringLiteral("写真 表'単' \"二重\" $(touch injected); echo x"));
    const QString odd = QStringLiteral("-n $(touch injected2) 'q' \"r\"; x.jpg");
    QList<Photo> list = photos(0);
    list[0].name = odd;
    QVERIFY(MakePhotos(folder, list));
    const QString gpx = work.filePath(QStringLiteral("トラック $(touch injected3) 'g'.gpx"));
    QVERIFY(WriteGpx(gpx, track()));

    // All three runs start in the work folder, where a command slipped out of a name would create
    // its file.
    const CliRun w = runCli(program.path(), {"write", "--photos", folder, "--gpx", gpx, "--yes"}, work.path());
    QVERIFY2(w.exitCode == 0, qPrintable(w.err));
    compareTags(readTags(folder + QLatin1Char('/') + odd), 35.25, 139.125, 15);
    const CliRun s = runCli(program.path(),
                            {"set", "--photo", folder + QLatin1Char('/') + odd, "--lat", "35.1", "--lon", "139.2", "--yes"},
                            work.path());
    QVERIFY2(s.exitCode == 0, qPrintable(s.err));
    const CliRun r = runCli(program.path(), {"remove", "--photo", folder + QLatin1Char('/') + odd, "--yes"}, work.path());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(readTags(folder + QLatin1Char('/') + odd).gpsTags, 0);

    // No file named after the touch commands or the echo may exist in the work folder, the photo
    // folder or the program folder.
    for (const QString &dir : {work.path(), folder, program.path()})
        for (const char *name : {"injected", "injected2", "injected3", "x"})
            QVERIFY2(!QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(name)), name);
}

QTEST_MAIN(TestCliWrite)
#include "test_cli_write.moc"
