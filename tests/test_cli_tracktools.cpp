// kartolin-cli trim, export and join: usage errors, the files they write, and failures.

#include "TestSupport.h"

#include "gpximport/GpxReader.h"

#include <QDomDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

using CliRun = ProgramRun;

// The program is taken from this test's KARTOLIN_PROGRAM_DIR, and the child gets
// KARTOLIN_PROGRAM_DIR set to the test's own program folder.
CliRun runCli(const QString &programFolder, const QStringList &args)
{
    return RunProgram(qEnvironmentVariable("KARTOLIN_PROGRAM_DIR") + QStringLiteral("/kartolin-cli"), args,
                      {{QStringLiteral("KARTOLIN_PROGRAM_DIR"), programFolder}});
}

// Four points a minute apart from 01:00:00 UTC (10:00 in Japan), one without elevation, a hostile name.
const char Track[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "<trk><name>A \"q\" &lt;b&gt; &amp; c</name><trkseg>\n"
    "<trkpt lat=\"35.0\" lon=\"139.0\"><ele>10</ele><time>2024-05-01T01:00:00Z</time></trkpt>\n"
    "<trkpt lat=\"35.1\" lon=\"139.1\"><ele>11</ele><time>2024-05-01T01:01:00Z</time></trkpt>\n"
    "<trkpt lat=\"35.2\" lon=\"139.2\"><time>2024-05-01T01:02:00Z</time></trkpt>\n"
    "<trkpt lat=\"35.3\" lon=\"139.3\"><ele>13</ele><time>2024-05-01T01:03:00Z</time></trkpt>\n"
    "</trkseg></trk></gpx>\n";

// Returns an empty list both when the file cannot be opened and when ParseGpx refuses it, so a
// size check covers both failures.
QList<GpxPoint> readPoints(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const GpxParseResult r = ParseGpx(f);
    return r.ok() ? r.points : QList<GpxPoint>{};
}

// An empty array stands for a file that could not be opened.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// All slots share one program folder and one temporary folder, both made with the object; m_gpx is
// written once and must stay unchanged, so the test that needs to overwrite an input makes its own
// copy.
class TestCliTrackTools : public QObject
{
    Q_OBJECT

    TestProgramFolder m_program;
    QTemporaryDir m_tmp;
    QString m_gpx;

private Q_SLOTS:
    // Runs once before all slots, so every slot reads the same Track file.
    void initTestCase()
    {
        m_gpx = m_tmp.filePath(QStringLiteral("track.gpx"));
        QFile f(m_gpx);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // write(const char *) writes up to the terminating NUL, so the file holds exactly the text
        // of Track.
        f.write(Track);
    }

    // Each row lacks a needed option, has an unreadable time, or gives options that exclude each
    // other.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("trim without times") << QStringList{"trim", "--gpx", "a.gpx", "--out", "b.gpx"};
        QTest::newRow("trim without out") << QStringList{"trim", "--gpx", "a.gpx", "--from", "2024-05-01T00:00:00Z"};
        QTest::newRow("trim bad time") << QStringList{"trim", "--gpx", "a.gpx", "--from", "yesterday", "--out", "b.gpx"};
        QTest::newRow("trim option without value") << QStringList{"trim", "--gpx"};
        QTest::newRow("export both") << QStringList{"export", "--gpx", "a.gpx", "--csv", "a.csv", "--kml", "a.kml"};
        QTest::newRow("export neither") << QStringList{"export", "--gpx", "a.gpx"};
        QTest::newRow("join without input") << QStringList{"join", "out.gpx"};
    }
    // Usage errors end with exit code 2 and some text on stderr.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const CliRun run = runCli(m_program.path(), args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!run.err.isEmpty());
    }

    // From 10:01:00+09:00 is 01:01:00Z and to 10:02:00 in Japan is 01:02:00Z: the second and third
    // points, both ends included.
    void trimKeepsTheRange()
    {
        const QString out = m_tmp.filePath(QStringLiteral("trimmed.gpx"));
        // Times with an offset and as local time (TZ=Asia/Tokyo) name the same instants.
        const CliRun run = runCli(m_program.path(), {"trim", "--gpx", m_gpx, "--from", "2024-05-01T10:01:00+09:00",
                                                      "--to", "2024-05-01 10:02:00", "--out", out});
        QCOMPARE(run.exitCode, 0);
        const QList<GpxPoint> points = readPoints(out);
        QCOMPARE(points.size(), 2);
        QCOMPARE(points.first().lat, 35.1);
        QCOMPARE(points.last().lat, 35.2);
        // The track name's entities come back decoded, and every point carries the name.
        QCOMPARE(points.first().name, QStringLiteral("A \"q\" <b> & c"));
    }

    // Split on CRLF, the CSV gives 6 pieces: the header, four points and the empty piece after the
    // last CRLF.
    void exportWritesCsvAndKml()
    {
        const QString csv = m_tmp.filePath(QStringLiteral("track.csv"));
        QCOMPARE(runCli(m_program.path(), {"export", "--gpx", m_gpx, "--csv", csv}).exitCode, 0);
        const QStringList lines = QString::fromUtf8(readAll(csv)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 6);
        // The third point has no elevation and is written as 0; its time is shown in Japan time,
        // and the quotes in the name are doubled.
        QCOMPARE(lines[3], QStringLiteral("3,\"2024-05-01 10:02:00\",35.2,139.2,0,\"A \"\"q\"\" <b> & c\""));

        const QString kml = m_tmp.filePath(QStringLiteral("track.kml"));
        QCOMPARE(runCli(m_program.path(), {"export", "--gpx", m_gpx, "--kml", kml}).exitCode, 0);
        QDomDocument doc;
        // The KML must parse as namespace-aware XML despite the name's quotes, angle brackets and
        // ampersand.
        QVERIFY(doc.setContent(readAll(kml), true));
        // KML coordinates are in longitude, latitude, elevation order, each line ending in CRLF.
        QVERIFY(QString::fromUtf8(readAll(kml)).contains(QStringLiteral("139.2,35.2,0\r\n")));
    }

    void joinWritesEveryPoint()
    {
        const QString out = m_tmp.filePath(QStringLiteral("joined.gpx"));
        // Joining the same file twice keeps both copies of every point: 4 + 4 = 8.
        const CliRun run = runCli(m_program.path(), {"join", out, m_gpx, m_gpx});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readPoints(out).size(), 8);
    }

    // Each row is a valid track with one flaw in the second file's point name, a flaw the reader
    // refuses.
    void joinRefusesWhatTheReaderRefuses_data()
    {
        QTest::addColumn<QByteArray>("second"); // the second file's text
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        const QByteArray gpx = "<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
        const auto point = [](const QByteArray &name) {
            return "<trkpt lat=\"36.0\" lon=\"140.0\"><time>2024-05-01T02:00:00Z</time><name>" + name + "</name></trkpt>\n";
        };
        const QByteArray tail = "</trkseg></trk></gpx>\n";
        QTest::newRow("invalid UTF-8") << head + gpx + point("bad \xC3\x28 byte") + tail;
        QTest::newRow("control character") << head + gpx + point("bell \x07") + tail;
        QTest::newRow("character reference to NUL") << head + gpx + point("nul &#x0;") + tail;
        QTest::newRow("entity of its own DOCTYPE")
            << head + "<!DOCTYPE gpx [<!ENTITY ent \"Kamakura\">]>\n" + gpx + point("&ent;") + tail;
    }
    // out holds older bytes before the run, so the test can prove a refused join leaves it
    // untouched.
    void joinRefusesWhatTheReaderRefuses()
    {
        QFETCH(QByteArray, second);
        const QString file = m_tmp.filePath(QStringLiteral("second.gpx"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(second) == second.size());
        f.close();
        const QString out = m_tmp.filePath(QStringLiteral("joined-refused.gpx"));
        const QByteArray old("<gpx>the old, whole file</gpx>");
        QFile o(out);
        QVERIFY(o.open(QIODevice::WriteOnly) && o.write(old) == old.size());
        o.close();
        const CliRun run = runCli(m_program.path(), {"join", out, m_gpx, file});
        QCOMPARE(run.exitCode, 1);
        // The error names the file that could not be joined, followed by ": " and the reason.
        QVERIFY2(run.err.contains(QStringLiteral("結合できないGpxファイルがあります。")) && run.err.contains(file + QStringLiteral(": ")),
                 qPrintable(run.err));
        QCOMPARE(readAll(out), old);
    }

    // Three verbs times three targets give 9 rows, each writing onto the input under its own name,
    // a symbolic link or a hard link.
    void trimAndExportRefuseTheirInput_data()
    {
        QTest::addColumn<QStringList>("verb"); // the verb and its options before the target
        QTest::addColumn<QString>("target");   // "same", "symlink" or "hardlink"
        const QStringList trim{"trim", "--to", "2024-05-01T01:01:00Z", "--out"};
        for (const QString &target : {QStringLiteral("same"), QStringLiteral("symlink"), QStringLiteral("hardlink")}) {
            QTest::addRow("trim, %s", qPrintable(target)) << trim << target;
            QTest::addRow("export csv, %s", qPrintable(target)) << QStringList{"export", "--csv"} << target;
            QTest::addRow("export kml, %s", qPrintable(target)) << QStringList{"export", "--kml"} << target;
        }
    }
    // The arguments become the verb, --gpx with the input, the remaining options, then the target:
    // for trim, trim --gpx in.gpx --to … --out in.gpx.
    void trimAndExportRefuseTheirInput()
    {
        QFETCH(QStringList, verb);
        QFETCH(QString, target);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("in.gpx"));
        QFile f(input);
        // sizeof Track counts the terminating NUL, so 1 is subtracted to match the bytes written.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(Track) == qint64(sizeof Track - 1));
        f.close();
        QString out = input;
        if (target == QLatin1String("symlink")) {
            out = dir.filePath(QStringLiteral("link.gpx"));
            QVERIFY(QFile::link(input, out));
        } else if (target == QLatin1String("hardlink")) {
            out = dir.filePath(QStringLiteral("hard.gpx"));
            // POSIX link makes a second name for the same file, so the program cannot tell it from
            // the input by its path.
            QVERIFY(::link(QFile::encodeName(input).constData(), QFile::encodeName(out).constData()) == 0);
        }
        const QStringList args = QStringList{verb.first(), "--gpx", input} + verb.mid(1) + QStringList{out};
        const CliRun run = runCli(m_program.path(), args);
        QCOMPARE(run.exitCode, 1);
        // The refusal names the input path even when the target was given by another name.
        QVERIFY2(run.err.contains(QStringLiteral("元のGpxファイルには上書きできません: ") + input), qPrintable(run.err));
        QCOMPARE(readAll(input), QByteArray(Track));
    }

    void failuresExitWithOne()
    {
        const QString bad = m_tmp.filePath(QStringLiteral("bad.gpx"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An unclosed gpx element gives a file the reader cannot use.
        f.write("<gpx><trk>");
        f.close();
        CliRun run = runCli(m_program.path(), {"export", "--gpx", bad, "--csv", m_tmp.filePath(QStringLiteral("x.csv"))});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains(GpxUnsuitableFileMessage));
        // With a bad second input, join fails before creating its output at all.
        run = runCli(m_program.path(), {"join", m_tmp.filePath(QStringLiteral("y.gpx")), m_gpx, bad});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!QFile::exists(m_tmp.filePath(QStringLiteral("y.gpx"))));
        // A folder that does not exist makes the output impossible to create.
        const QString blocked = m_tmp.filePath(QStringLiteral("no/such/folder/t.gpx"));
        run = runCli(m_program.path(), {"trim", "--gpx", m_gpx, "--to", "2024-05-01T01:01:00Z", "--out", blocked});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains(QStringLiteral("が作成できません！！")));
    }
};

QTEST_GUILESS_MAIN(TestCliTrackTools)
#include "test_cli_tracktools.moc"
