// Track files of other formats (FIT, TCX, KML with gx:Track, KMZ, NMEA, IGC, universal CSV) load through their
// GPSBabel conversion with the same points and the same analysis as the GPX they were made from; files
// GPSBabel cannot read, files without times, KMZ files without a KML or beyond their limits, and a converter
// that does not finish give their messages.
// The fixtures are made with the real GPSBabel from one GPX fixture when the test starts.

#include "ArchiveMaker.h"
#include "GeoFixtures.h"
#include "TestSupport.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "gpximport/TrackConvert.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace geofixtures;

namespace {

// One row of the Gpx table as read back after a load; every field starts at zero so a default Row
// compares as an empty point.
struct Row
{
    // The UTC column kept as its stored text, so two loads must agree on the exact string and not
    // only on the instant.
    QString utc;
    double lat = 0, lon = 0, ele = 0;
};

// Each converted fixture is made from this GPX file, and every comparison uses its load as the
// expected result. An unset KARTOLIN_TEST_DATA gives an empty prefix, so the path then starts at
// "/gpx/".
QString sourceGpx() { return qEnvironmentVariable("KARTOLIN_TEST_DATA") + QStringLiteral("/gpx/walk_elevations.gpx"); }

// Runs the gpsbabel found on the search path. Success needs all three: it finishes within 60 s, it
// does not crash, and it exits with code 0; a time-out counts as failure.
bool gpsBabel(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("gpsbabel"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A file that cannot be opened reads as an empty array, so a missing fixture and an empty one look
// the same to the callers.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when every byte was written, so a short write fails the QVERIFY around it.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Starts kartolin-cli from the build's KARTOLIN_PROGRAM_DIR but hands the child the given folder
// under that same variable, so the run uses the test's own program folder and database.
ProgramRun runCli(const QString &programFolder, const QStringList &args)
{
    return RunProgram(qEnvironmentVariable("KARTOLIN_PROGRAM_DIR") + QStringLiteral("/kartolin-cli"), args,
                      {{QStringLiteral("KARTOLIN_PROGRAM_DIR"), programFolder}});
}

} // namespace

// initTestCase makes every fixture once in m_tmp; the later slots only read those files or write
// new ones beside them, so they depend on initTestCase having passed.
class TestTrackFormats : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Folder of four photos made in initTestCase and shared by every analyze run, so the source
    // GPX and each converted file are matched against the same photos.
    QString m_photos;

    // Every fixture and output path lives in the temporary folder, which is removed with the test
    // object.
    QString file(const QString &name) const { return m_tmp.filePath(name); }

    // The rows the load leaves in Gpx, in ID order.
    static QList<Row> load(const QString &track, QString *error)
    {
        // A new program folder and database on each call keep one load's rows from mixing with
        // another's; both are released when the function returns.
        TestProgramFolder program;
        const std::unique_ptr<TKartolinDB> db = program.startDatabase();
        // The error is passed back, but the rows are still read from Gpx, so a failed load can be
        // checked for leaving the table empty.
        const GpxLoadResult loaded = ReadTrackFile(track);
        *error = loaded.error;
        QList<Row> rows;
        // Ordering by ID gives the points in the order the load stored them, which lets two loads
        // be compared index by index.
        QSqlQuery q = db->query(QStringLiteral("select UTC, Lat, Lon, Ele from Gpx order by ID"));
        q.exec();
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble()});
        return rows;
    }

private Q_SLOTS:
    // A missing gpsbabel fails here, before any fixture is made, so the later slots do not report
    // misleading errors.
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("gpsbabel")).isEmpty(),
                 "GPSBabel is needed (tools/setup.sh installs it)");
        const QString src = sourceGpx();
        // "-F" names the output file; with "-t" only tracks are converted, and "-i"/"-o" give the
        // input and output formats.
        const QString out = QStringLiteral("-F");
        QVERIFY(gpsBabel({"-t", "-i", "gpx", "-f", src, "-o", "garmin_fit", out, file("walk.fit")}));
        QVERIFY(gpsBabel({"-t", "-i", "gpx", "-f", src, "-o", "gtrnctr", out, file("walk.tcx")}));
        QVERIFY(gpsBabel({"-t", "-i", "gpx", "-f", src, "-o", "igc", out, file("walk.igc")}));
        QVERIFY(gpsBabel({"-t", "-i", "gpx", "-f", src, "-o", "unicsv", out, file("walk.csv")}));

        // KML as phones and Google Earth write it: one placemark with a timed gx:Track (GPSBabel's own KML
        // adds a folder of point placemarks, which its reader turns into a second, untimed track).
        QVERIFY(gpsBabel({"-t", "-i", "gpx", "-f", src, "-o", "kml,track=1", out, file("full.kml")}));
        // The regular expression's greedy ".*" with DotMatchesEverythingOption crosses line breaks
        // and runs from the first <gx:Track> to the last </gx:Track> in the file.
        const QString full = QString::fromUtf8(readAll(file("full.kml")));
        const QRegularExpressionMatch track =
            QRegularExpression(QStringLiteral("<gx:Track>.*</gx:Track>"), QRegularExpression::DotMatchesEverythingOption)
                .match(full);
        // Without a gx:Track in GPSBabel's output, walk.kml and the KMZ files built from it could
        // not be made.
        QVERIFY(track.hasMatch());
        // The captured track is wrapped in a minimal document that declares both the kml and the
        // gx namespaces, so the gx: prefix of the captured elements resolves.
        QVERIFY(writeAll(file("walk.kml"),
                         ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
                          "<Document><Placemark><name>Walk</name>\n"
                          + track.captured(0) + "\n</Placemark></Document></kml>\n")
                             .toUtf8()));

        // KMZ: the KML zipped as doc.kml with an image beside it, or under another name in a folder.
        const QByteArray kml = readAll(file("walk.kml"));
        // The image entry comes before doc.kml, so the KML is not the archive's first entry.
        QVERIFY(MakeArchive(file("walk.kmz"), ArchiveFormat::Zip,
                            {{QStringLiteral("files/icon.png"), QByteArray("PNG")}, {QStringLiteral("doc.kml"), kml}}));
        // No doc.kml here: the KML sits in a folder with an upper-case extension, followed by a
        // second, pointless KML. kmzLimits shows that the bytes unpacked are tracks/Walk.KML's.
        QVERIFY(MakeArchive(file("named.kmz"), ArchiveFormat::Zip,
                            {{QStringLiteral("readme.txt"), QByteArray("x")},
                             {QStringLiteral("tracks/Walk.KML"), kml},
                             {QStringLiteral("tracks/other.kml"), QByteArray("<kml/>")}}));
        // The KML content under a .txt name; unreadableFiles expects KmzWithoutKmlMessage for it.
        QVERIFY(MakeArchive(file("nokml.kmz"), ArchiveFormat::Zip, {{QStringLiteral("doc.txt"), kml}}));
        // doc.kml is a symbolic link to an absolute path outside the archive; unreadableFiles
        // expects the same message as for a KMZ without any KML, so a link entry does not count as
        // the KML.
        QVERIFY(MakeArchive(file("linked.kmz"), ArchiveFormat::Zip,
                            {{QStringLiteral("doc.kml"), {}, ArchiveItem::SymLink, QStringLiteral("/etc/passwd")}}));
        // The KML bytes under a .kmz name, which unreadableFiles expects to give
        // KmzUnreadableMessage.
        QVERIFY(writeAll(file("notzip.kmz"), kml));

        // NMEA as a logger with a fix writes it, the GGA sentence of each second before its RMC sentence
        // (GPSBabel's reader pairs RMC-first sentences one second apart).
        QByteArray withFix = readAll(src).replace("</time>", "</time><fix>3d</fix><sat>8</sat>");
        // fix.gpx is an input for GPSBabel only; the NMEA file is built from its output below.
        QVERIFY(writeAll(file("fix.gpx"), withFix));
        // gpgsa=0 leaves out GSA sentences, so only RMC and GGA lines need handling in the loop
        // below.
        QVERIFY(gpsBabel({"-t", "-i", "gpx", "-f", file("fix.gpx"), "-o", "nmea,gpgsa=0", out, file("rmc-first.nmea")}));
        QByteArray nmea;
        QByteArray rmc;
        // rmc holds the latest RMC line and each GGA line is written followed by it, which swaps
        // each pair: RMC1 GGA1 RMC2 GGA2 becomes GGA1 RMC1 GGA2 RMC2. Lines of any other sentence
        // are dropped.
        for (const QByteArray &line : readAll(file("rmc-first.nmea")).split('\n')) {
            if (line.startsWith("$GPRMC"))
                rmc = line;
            else if (line.startsWith("$GPGGA"))
                nmea += line + '\n' + rmc + '\n';
        }
        // An empty result means GPSBabel wrote no GGA sentence, and walk.nmea would hold no
        // points.
        QVERIFY(!nmea.isEmpty());
        QVERIFY(writeAll(file("walk.nmea"), nmea));

        // A file GPSBabel cannot read, and a KML track without times.
        QVERIFY(writeAll(file("broken.fit"), "this is no FIT file\n"));
        // Two coordinates in a LineString and no time anywhere; the load is expected to give
        // NoTimedTrackPointsMessage.
        QVERIFY(writeAll(file("untimed.kml"),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark><LineString>"
                         "<coordinates>139.0,35.0,10 139.001,35.001,11</coordinates>"
                         "</LineString></Placemark></Document></kml>\n"));

        // Photos between the track points (Japan time = UTC + 9 h).
        m_photos = file("photos");
        // Capture times are local: 10:00:20 here is 01:00:20 UTC. The four empty fields give no
        // position, elevation or GPS time, so the analysis has to place each photo on the track.
        QVERIFY(MakePhotos(m_photos, {{QStringLiteral("a.jpg"), QStringLiteral("2018:07:11 10:00:20"), {}, {}, {}, {}},
                                      {QStringLiteral("b.jpg"), QStringLiteral("2018:07:11 10:01:30"), {}, {}, {}, {}},
                                      {QStringLiteral("c.jpg"), QStringLiteral("2018:07:11 10:05:00"), {}, {}, {}, {}},
                                      {QStringLiteral("d.jpg"), QStringLiteral("2018:07:11 10:10:15"), {}, {}, {}, {}}}));
    }

    // Extensions are matched regardless of case (.GPX, .FIT, .Kml); an empty format means the file
    // is read as GPX without conversion, or is not a track file at all.
    void formatFromExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("format");
        QTest::newRow("gpx is read as it is") << "/a/walk.GPX" << "";
        QTest::newRow("fit") << "/a/walk.FIT" << "garmin_fit";
        QTest::newRow("tcx") << "/a/walk.tcx" << "gtrnctr";
        QTest::newRow("kml") << "/a/walk.Kml" << "kml";
        QTest::newRow("nmea") << "/a/walk.nmea" << "nmea";
        QTest::newRow("igc") << "/a/walk.igc" << "igc";
        QTest::newRow("csv") << "/a/walk.csv" << "unicsv";
        QTest::newRow("other") << "/a/walk.txt" << "";
    }
    void formatFromExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, format);
        QCOMPARE(ConverterFormatFor(path), format);
        // Every extension with a converter format counts as a track file, as does .GPX; the .txt
        // row is the only one expected to give false.
        QCOMPARE(HasTrackFileExtension(path), !format.isEmpty() || path.endsWith(QLatin1String(".GPX")));
    }

    // The same rows serve samePointsAsTheGpx and sameAnalysisAsTheGpx.
    void samePointsAsTheGpx_data()
    {
        QTest::addColumn<QString>("name");
        // full.kml: GPSBabel's own KML, which it reads back as the timed track plus an untimed copy.
        for (const char *name : {"walk.fit", "walk.tcx", "walk.kml", "full.kml", "walk.kmz", "named.kmz", "walk.nmea",
                                 "walk.igc", "walk.csv"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // Each converted file must load to the source GPX's rows, index by index.
    void samePointsAsTheGpx()
    {
        QFETCH(QString, name);
        QString error;
        // The source must load without error and give seven rows, which guards the fixture itself
        // before the converted file is compared.
        const QList<Row> expected = load(sourceGpx(), &error);
        QVERIFY(error.isEmpty());
        QCOMPARE(expected.size(), 7);
        const QList<Row> rows = load(file(name), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Equal row counts are checked first so the loop below cannot index past either list.
        QCOMPARE(rows.size(), expected.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].utc, expected[i].utc);
            // Positions may differ by under 1e-6°, elevations by under 1 cm; the UTC text above
            // must match exactly.
            QVERIFY2(std::abs(rows[i].lat - expected[i].lat) < 1e-6, qPrintable(QString::number(rows[i].lat, 'f', 9)));
            QVERIFY2(std::abs(rows[i].lon - expected[i].lon) < 1e-6, qPrintable(QString::number(rows[i].lon, 'f', 9)));
            QVERIFY2(std::abs(rows[i].ele - expected[i].ele) < 0.01, qPrintable(QString::number(rows[i].ele)));
        }
        // The user's file is only read.
        QVERIFY(!readAll(file(name)).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx"));
    }

    // The same file names as samePointsAsTheGpx.
    void sameAnalysisAsTheGpx_data() { samePointsAsTheGpx_data(); }
    void sameAnalysisAsTheGpx()
    {
        QFETCH(QString, name);
        TestProgramFolder program;
        // The reference run uses the source GPX; a line starting with "a.jpg," shows that at least
        // one photo was matched, so the comparison below is not between two empty results.
        const ProgramRun expected = runCli(program.path(), {"analyze", "--photos", m_photos, "--gpx", sourceGpx()});
        QCOMPARE(expected.exitCode, 0);
        QVERIFY(expected.out.contains(QStringLiteral("a.jpg,")));
        const ProgramRun run = runCli(program.path(), {"analyze", "--photos", m_photos, "--gpx", file(name)});
        QCOMPARE(run.exitCode, 0);
        // Field by field: positions agree to 1e-6° (FIT keeps them in 2^-31 half-turns), everything else exactly.
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        const QStringList expectedLines = expected.out.split(QLatin1Char('\n'));
        // Equal line and field counts are checked before the loops so an extra or missing line
        // fails here instead of being skipped.
        QCOMPARE(lines.size(), expectedLines.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(QLatin1Char(','));
            const QStringList expectedFields = expectedLines[i].split(QLatin1Char(','));
            QCOMPARE(fields.size(), expectedFields.size());
            for (int j = 0; j < fields.size(); ++j) {
                bool isNumber = false, expectedIsNumber = false;
                const double value = fields[j].toDouble(&isNumber);
                const double expectedValue = expectedFields[j].toDouble(&expectedIsNumber);
                if (isNumber && expectedIsNumber && expectedFields[j].contains(QLatin1Char('.')))
                    QVERIFY2(std::abs(value - expectedValue) < 1e-6, qPrintable(lines[i] + QStringLiteral(" / ") + expectedLines[i]));
                else
                    QCOMPARE(fields[j], expectedFields[j]);
            }
        }
        // The warnings on standard error must be word for word the same as for the source GPX.
        QCOMPARE(run.err, expected.err);
    }

    // Each message is an expected prefix of the error; for broken.fit only the program's own words
    // are fixed, and GPSBabel's text follows them.
    void unreadableFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a FIT file") << "broken.fit" << QStringLiteral("GPSBabelがこのファイルを読めませんでした: ");
        QTest::newRow("no times") << "untimed.kml" << NoTimedTrackPointsMessage;
        QTest::newRow("KMZ without a KML") << "nokml.kmz" << KmzWithoutKmlMessage;
        QTest::newRow("KMZ whose KML is a link") << "linked.kmz" << KmzWithoutKmlMessage;
        // The message's placeholder is filled with empty text before it is used as the expected
        // prefix.
        QTest::newRow("KMZ that is no ZIP archive") << "notzip.kmz" << KmzUnreadableMessage.arg(QString());
    }
    void unreadableFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QString error;
        // A failed load must leave the Gpx table without rows.
        QVERIFY(load(file(name), &error).isEmpty());
        QVERIFY2(error.startsWith(message), qPrintable(error));

        // The same file through the command line: exit code 1, the message on standard error and
        // nothing on standard output.
        TestProgramFolder program;
        const ProgramRun run = runCli(program.path(), {"analyze", "--photos", m_photos, "--gpx", file(name)});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // walk.kmz with a limit of 100 gives InputTooLargeMessage with 0. named.kmz holds three
    // entries: a fourth argument of 2 makes the unpack fail and 3 lets it succeed. After each
    // failure no output file may remain.
    void kmzLimits()
    {
        const QString out = file("limited.kml");
        QCOMPARE(UnpackKmz(file("walk.kmz"), out, 100), InputTooLargeMessage.arg(0));
        QVERIFY(!QFile::exists(out));
        QVERIFY(UnpackKmz(file("named.kmz"), out, 1024 * 1024, 2).startsWith(KmzUnreadableMessage.arg(QString())));
        QVERIFY(!QFile::exists(out));
        QCOMPARE(UnpackKmz(file("named.kmz"), out, 1024 * 1024, 3), QString());
        // The unpacked bytes equal walk.kml, so of the two KML entries in named.kmz,
        // tracks/Walk.KML is the one taken.
        QCOMPARE(readAll(out), readAll(file("walk.kml")));
    }

    // Untimed points go only when timed ones are there to stand for the track; they keep their own text.
    void untimedPointsDroppedBesideTimedOnes()
    {
        // Four points: timed, untimed self-closing, untimed with an escaped "<time>" in its name,
        // and timed again. The escaped text must not be taken for a time element.
        const QByteArray mixed =
            "<gpx>\n <trk><trkseg>\n  <trkpt lat=\"35\" lon=\"139\">\n   <time>2018-07-11T01:00:00Z</time>\n  </trkpt>\n"
            "  <trkpt lat=\"35.1\" lon=\"139.1\"/>\n"
            "  <trkpt lat=\"35.2\" lon=\"139.2\">\n   <ele>5</ele><name>&lt;time&gt;</name>\n  </trkpt>\n"
            "  <trkpt lat=\"35.3\" lon=\"139.3\"><time>2018-07-11T01:00:10Z</time></trkpt>\n"
            " </trkseg></trk>\n</gpx>\n";
        QVERIFY(writeAll(file("mixed.gpx"), mixed));
        QString error;
        // The return value is the number of points removed: the two untimed ones.
        QCOMPARE(DropUntimedTrackPoints(file("mixed.gpx"), &error), 2);
        // The kept text is byte for byte the original, including the indentation and line break
        // before the first point's closing tag.
        QCOMPARE(readAll(file("mixed.gpx")),
                 QByteArray("<gpx>\n <trk><trkseg>\n  <trkpt lat=\"35\" lon=\"139\">\n   <time>2018-07-11T01:00:00Z</time>\n"
                            "  </trkpt>\n  <trkpt lat=\"35.3\" lon=\"139.3\"><time>2018-07-11T01:00:10Z</time></trkpt>\n"
                            " </trkseg></trk>\n</gpx>\n"));
        // A second pass finds nothing left to remove and returns 0.
        QCOMPARE(DropUntimedTrackPoints(file("mixed.gpx"), &error), 0);
    }

    // GPSBabel's own words must follow the program's prefix: more than five characters of them,
    // mentioning the format.
    void unreadableFileCarriesGpsBabelsMessage()
    {
        QString error;
        load(file("broken.fit"), &error);
        // GPSBabel's own words follow the program's.
        QVERIFY2(error.size() > QStringLiteral("GPSBabelがこのファイルを読めませんでした: ").size() + 5, qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("fit")), qPrintable(error));
    }

    void converterIsStoppedAfterItsTimeLimit()
    {
        const QString slow = file("slow-converter");
        QVERIFY(writeAll(slow, "#!/bin/sh\nsleep 60\n"));
        QVERIFY(QFile::setPermissions(slow, QFile::permissions(slow) | QFileDevice::ExeOwner));
        GpsBabelConverter converter(slow, 1);
        QElapsedTimer timer;
        timer.start();
        const TrackConvertResult r = converter.toGpx(file("walk.fit"), QStringLiteral("garmin_fit"), file("slow.gpx"));
        // The time-out message carries the limit of 1 that was given to the converter.
        QCOMPARE(r.error, ConverterTimeOutMessage.arg(1));
        // Finishing well under the script's 60 s shows that the process was stopped and not waited
        // out.
        QVERIFY(timer.elapsed() < 50000);
        // A stopped conversion leaves no output file.
        QVERIFY(!QFile::exists(file("slow.gpx")));
    }

    // A converter path that does not exist must give ConverterNotStartedMessage naming that path.
    void missingConverterIsNamed()
    {
        GpsBabelConverter converter(file("no-such-gpsbabel"));
        const TrackConvertResult r = converter.toGpx(file("walk.fit"), QStringLiteral("garmin_fit"), file("x.gpx"));
        QCOMPARE(r.error, ConverterNotStartedMessage.arg(file("no-such-gpsbabel")));
    }

    // trim on a FIT file converts it first and says so on standard error; the limits 01:00:10 and
    // 01:01:00 are both kept, and the result holds three rows from the first to the last.
    void cliTrimWorksOnTheConversionAndSaysSo()
    {
        TestProgramFolder program;
        const QString out = file("trimmed.gpx");
        const ProgramRun run = runCli(program.path(), {"trim", "--gpx", file("walk.fit"), "--from",
                                                       "2018-07-11T01:00:10Z", "--to", "2018-07-11T01:01:00Z", "--out", out});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains(QStringLiteral("trim works on the GPX conversion of ") + file("walk.fit")),
                 qPrintable(run.err));
        QString error;
        const QList<Row> rows = load(out, &error);
        QVERIFY(error.isEmpty());
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.first().utc, QStringLiteral("2018-07-11 01:00:10"));
        QCOMPARE(rows.last().utc, QStringLiteral("2018-07-11 01:01:00"));
    }

    // join takes a TCX and an IGC file, converts both and names the conversion on standard error;
    // two copies of the seven-point walk give 14 rows.
    void cliJoinTakesOtherFormats()
    {
        const QString out = file("joined.gpx");
        TestProgramFolder program;
        const ProgramRun run = runCli(program.path(), {"join", out, file("walk.tcx"), file("walk.igc")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains(QStringLiteral("join works on the GPX conversion of ") + file("walk.igc")),
                 qPrintable(run.err));
        QString error;
        QCOMPARE(load(out, &error).size(), 14);
    }
};

QTEST_GUILESS_MAIN(TestTrackFormats)
#include "test_trackformats.moc"
