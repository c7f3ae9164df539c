// Every kind of photo through import, plan, write, undo and purge: JPEG, a RAW (DNG) with its JPEG, TIFF,
// PNG and HEIC written in place; a RAW ExifTool cannot write (3FR) and, with 「XMPサイドカーに書き込む」, every
// photo written into its XMP sidecar with the photo left byte for byte as it was; an existing sidecar's
// position shown in the grid and written together with its photo. Fixtures are made at test time.

#include "GeoFixtures.h"
#include "PhotoKindFixtures.h"
#include "TestSupport.h"

#include "base/Session.h"
#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "geotag/GeotagCommand.h"
#include "photoimport/PhotoImport.h"
#include "photoimport/PhotoKinds.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace geofixtures;

namespace {

// The CLI binary is looked up in the folder named by this test process's own KARTOLIN_PROGRAM_DIR,
// not in the per-test program folder that runCli hands to the child.
QString cliProgram() { return qEnvironmentVariable("KARTOLIN_PROGRAM_DIR") + QStringLiteral("/kartolin-cli"); }

ProgramRun runCli(const QString &programFolder, const QStringList &args)
{
    // The run gets programFolder as its KARTOLIN_PROGRAM_DIR, so every CLI call in a test works
    // against that test's TestProgramFolder.
    return RunProgram(cliProgram(), args, {{QStringLiteral("KARTOLIN_PROGRAM_DIR"), programFolder}});
}

// Seconds after 10:00:00 Japan time of each photo; the track runs 10:00:00 (35, 139, 100 m) to 10:02:00 in a
// straight line, 0.001° and 1 m a minute, so the planned position follows from the seconds alone.
struct KindPhoto
{
    // File name inside the fixture folder, extension included; the extension decides which fixture
    // kind MakeKindPhoto makes.
    const char *name;
    // Capture time as seconds after 10:00:00 Japan time; it feeds both takenText and the planned*
    // helpers.
    int seconds;
};
// R.dng and R.jpg share a base name and the same 40 s, so the program counts them as one shot; the
// seven files are therefore six shots. K.3fr is the kind ExifTool cannot write in place.
const QList<KindPhoto> Kinds{{"J.jpg", 30}, {"R.dng", 40}, {"R.jpg", 40}, {"T.tif", 50},
                             {"P.png", 70}, {"H.heic", 80}, {"K.3fr", 90}};

// The track moves 0.001° per 60 s, so for example 30 s gives 35.0 + 0.001 * 30 / 60 = 35.0005; the
// longitude and altitude helpers use the same slope, and 30 s gives an altitude of 100.5 m.
double plannedLat(int seconds) { return 35.0 + 0.001 * seconds / 60.0; }
double plannedLon(int seconds) { return 139.0 + 0.001 * seconds / 60.0; }
double plannedEle(int seconds) { return 100.0 + seconds / 60.0; }

QString takenText(int seconds)
{
    // Builds EXIF-style text with colons in the date and zero-padded minutes and seconds; for
    // example 90 s gives "2018:07:11 10:01:30".
    return QStringLiteral("2018:07:11 10:%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Name and SHA-1 of every file of the folder.
QMap<QString, QByteArray> fingerprint(const QString &folder)
{
    // A QMap is sorted by name, so two fingerprints of the same folder compare equal with QCOMPARE
    // only when the same files hold the same bytes.
    QMap<QString, QByteArray> files;
    // Only plain files are listed, so subfolders are not fingerprinted.
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
        QFile f(info.filePath());
        // A file that cannot be opened reads as empty and hashes as empty bytes instead of failing
        // the test here.
        f.open(QIODevice::ReadOnly);
        files.insert(info.fileName(), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

struct Position
{
    // Each coordinate stays empty when ExifTool reports no such tag, so a missing position can be
    // told apart from a zero one.
    std::optional<double> lat, lon, ele;
};

// ExifTool's numeric position of each file (from EXIF or XMP alike), by file name.
QHash<QString, Position> positions(const QStringList &files)
{
    // -j makes ExifTool print a JSON array with one object per file, and -n makes it print plain
    // numbers instead of degree-minute text.
    QByteArray out;
    // The fixtures' positions are north, east and above sea level: the tags' magnitudes are the positions.
    RunExifTool(QStringList{QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-GPSLatitude"),
                            QStringLiteral("-GPSLongitude"), QStringLiteral("-GPSAltitude")}
                    + files,
                &out);
    QHash<QString, Position> all;
    // The results are keyed by bare file name, so files of the same name in different folders
    // would overwrite each other; every caller passes files from one folder.
    for (const QJsonValue &v : QJsonDocument::fromJson(out).array()) {
        const QJsonObject o = v.toObject();
        auto number = [&](const char *key) -> std::optional<double> {
            const QJsonValue n = o.value(QLatin1String(key));
            // Only JSON numbers count; a tag that is absent, or printed as a string, becomes an
            // empty optional.
            return n.isDouble() ? std::optional<double>(n.toDouble()) : std::nullopt;
        };
        all.insert(QFileInfo(o.value(QLatin1String("SourceFile")).toString()).fileName(),
                   {number("GPSLatitude"), number("GPSLongitude"), number("GPSAltitude")});
    }
    return all;
}

QString shown(const Position &p)
{
    // Seven decimals are enough to show the 1e-6 tolerance of holdsPlanned in failure messages; an
    // absent value prints as "none".
    auto text = [](const std::optional<double> &v) { return v ? QString::number(*v, 'f', 7) : QStringLiteral("none"); };
    return text(p.lat) + QLatin1Char(',') + text(p.lon) + QLatin1Char(',') + text(p.ele);
}

bool holdsPlanned(const Position &p, int seconds)
{
    // All three values must be present. Latitude and longitude must be within 1e-6° of the plan
    // and altitude within 1 cm; for example 80 s must read 35.0013333, 139.0013333 and
    // 101.3333333.
    return p.lat && p.lon && p.ele && qAbs(*p.lat - plannedLat(seconds)) < 1e-6
           && qAbs(*p.lon - plannedLon(seconds)) < 1e-6 && qAbs(*p.ele - plannedEle(seconds)) < 0.01;
}

// The CSV rows printed after the header that starts with `header`, by their first field.
QHash<QString, QStringList> csvRows(const QString &out, const QString &header)
{
    // Becomes true on the header line and false on the next empty line, so only one CSV block is
    // collected even when the output prints several; a later line starting with the header opens
    // collection again.
    QHash<QString, QStringList> rows;
    bool inside = false;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(header)) {
            inside = true;
            continue;
        }
        // The header line itself is never stored; a row whose first field repeats an earlier row's
        // replaces it.
        if (inside && !line.isEmpty())
            rows.insert(line.section(QLatin1Char(','), 0, 0), line.split(QLatin1Char(',')));
        if (inside && line.isEmpty())
            inside = false;
    }
    return rows;
}

} // namespace

class TestPhotoKinds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writableKinds();
    void writeTargets_data();
    void writeTargets();
    void inPlaceWriteUndoAndPurge();
    void sidecarOnlyLeavesPhotosUntouched();
    void existingSidecarShownAndWritten();
    void videos();
    void pairsNeedTheSameTime();

private:
    // The folder name holds Japanese text, a space and single quotes, so every CLI call is run
    // with a path that needs quoting. Any fixture or GPX failure returns an empty string, and each
    // caller QVERIFYs that it is not empty.
    QString makeFolder(const QTemporaryDir &work)
    {
        const QString folder = work.filePath(QStringLiteral("写真 'kinds'"));
        QDir().mkpath(folder);
        for (const KindPhoto &kind : Kinds) {
            // Builds the path of each kind's file inside the fixture folder.
            const QString path = folder + QLatin1Char('/') + QLatin1String(kind.name);
            // A 3FR is a TIFF to ExifTool's reader, which its writer does not take.
            const bool raw3fr = path.endsWith(QLatin1String(".3fr"));
            // The 3FR is first made as k.tif in the work folder, outside the photo folder, and
            // only then renamed into place.
            const QString made = raw3fr ? work.filePath(QStringLiteral("k.tif")) : path;
            // Thanks to the short-circuit, the rename is tried only for the 3FR and only after its
            // TIFF was made.
            if (!MakeKindPhoto(made, takenText(kind.seconds)) || (raw3fr && !QFile::rename(made, path)))
                return {};
        }
        // The track times are UTC: 01:00 UTC is 10:00 Japan time (UTC+9), which lines the points
        // up with the seconds in Kinds. Each minute adds 0.001° and 1 m.
        const QList<TrackPoint> track{{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.0, 139.0, 100.0},
                                      {Utc(QStringLiteral("2018-07-11 01:01:00")), 35.001, 139.001, 101.0},
                                      {Utc(QStringLiteral("2018-07-11 01:02:00")), 35.002, 139.002, 102.0}};
        // The GPX goes into the work folder, not the photo folder, so it never appears in any
        // fingerprint.
        if (!WriteGpx(work.filePath(QStringLiteral("track.gpx")), track))
            return {};
        return folder;
    }
};

void TestPhotoKinds::initTestCase()
{
    // Skips every test in the class at once when the fixture tools are missing.
    if (!PhotoKindToolsPresent())
        QSKIP("ffmpeg and heif-enc are needed for the fixtures (tools/setup.sh installs them)");
}

void TestPhotoKinds::writableKinds()
{
    TestProgramFolder program;
    // The extensions are compared in upper case, both for the RAW formats and videos that must be
    // writable and for those that must not be.
    const QSet<QString> writable = ExifToolWritableExtensions();
    for (const char *kind : {"JPG", "CR2", "CR3", "NEF", "ARW", "ORF", "RW2", "PEF", "DNG", "RAF", "HEIC", "HEIF", "TIF",
                             "TIFF", "PNG", "MP4", "MOV"})
        QVERIFY2(writable.contains(QLatin1String(kind)), kind);
    for (const char *kind : {"3FR", "DCR", "KDC", "SRF", "XMP_ORIGINAL"})
        QVERIFY2(!writable.contains(QLatin1String(kind)), kind);
    // Expects the header line to be ignored, lowercase "tif" to be reported as "TIF", and a token
    // such as "x-y" to be dropped.
    QCOMPARE(ParseWritableExtensions({QStringLiteral("Writable file extensions:"), QStringLiteral("  360 3G2 ARW"),
                                      QStringLiteral("  tif x-y")}),
             (QSet<QString>{QStringLiteral("360"), QStringLiteral("3G2"), QStringLiteral("ARW"), QStringLiteral("TIF")}));
    QVERIFY(WritableInPlace(QStringLiteral("/p/a.nef"), writable));
    QVERIFY(!WritableInPlace(QStringLiteral("/p/a.3fr"), writable));
    // With an empty set (no answer from ExifTool), every file counts as writable in place.
    QVERIFY(WritableInPlace(QStringLiteral("/p/a.3fr"), {})); // ExifTool did not answer: the write shows
}

void TestPhotoKinds::writeTargets_data()
{
    // Each row gives the sidecar setting, the photos, the sidecars already on disk, and the
    // expected targets: whether the folder is written in place, the extensions skipped, the photos
    // whose sidecar is written, and the sidecars to be created.
    QTest::addColumn<bool>("sidecarMode");
    QTest::addColumn<QStringList>("photos");
    QTest::addColumn<QStringList>("existingSidecars");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QStringList>("sidecarPhotos");
    QTest::addColumn<QStringList>("toCreate");

    // r.nef and r.jpg form a pair, k.3fr is unwritable under the test's writable set, and s.dng is
    // the one photo that already has a sidecar (s.xmp).
    const QStringList mixed{"a.jpg", "r.nef", "r.jpg", "k.3fr", "s.dng"};
    QTest::newRow("all writable, no sidecar") << false << QStringList{"a.jpg", "r.nef"} << QStringList{} << true
                                              << QStringList{} << QStringList{} << QStringList{};
    // With the setting off, k.3fr is skipped in place and goes to a new sidecar, while s.dng is
    // also written into its existing s.xmp; the skipped extension is reported in lower case.
    QTest::newRow("setting off: unwritable and existing sidecars")
        << false << mixed << QStringList{"s.xmp"} << true << QStringList{"3fr"} << QStringList{"k.3fr", "s.dng"}
        << QStringList{"k.3fr"};
    // With the setting on, nothing is written in place, r.jpg is dropped because r.nef already
    // covers the pair's sidecar, and s.xmp is reused instead of created.
    QTest::newRow("setting on: every photo, a pair's sidecar once")
        << true << mixed << QStringList{"s.xmp"} << false << QStringList{} << QStringList{"a.jpg", "r.nef", "k.3fr", "s.dng"}
        << QStringList{"a.jpg", "r.nef", "k.3fr"};
    // When no photo is written in place, no extension is listed as skipped, and the lone 3FR still
    // gets a new sidecar.
    QTest::newRow("only unwritable photos") << false << QStringList{"k.3fr"} << QStringList{} << false << QStringList{}
                                            << QStringList{"k.3fr"} << QStringList{"k.3fr"};
}

void TestPhotoKinds::writeTargets()
{
    QFETCH(bool, sidecarMode);
    QFETCH(QStringList, photos);
    QFETCH(QStringList, existingSidecars);
    QFETCH(bool, inPlace);
    QFETCH(QStringList, skipped);
    QFETCH(QStringList, sidecarPhotos);
    QFETCH(QStringList, toCreate);
    QTemporaryDir dir;
    const auto inDir = [&](const QStringList &names) {
        QStringList paths;
        for (const QString &name : names)
            paths << dir.filePath(name);
        return paths;
    };
    for (const QString &name : existingSidecars)
        QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
    MergeOptions merge;
    merge.writeSidecar = sidecarMode;
    // 3FR is left out of this set on purpose, so k.3fr counts as unwritable in every row.
    const QSet<QString> writable{QStringLiteral("JPG"), QStringLiteral("NEF"), QStringLiteral("DNG")};
    const TrackWriteTargets targets = SortTrackWriteTargets(dir.path(), inDir(photos), merge, writable);
    // inPlace is the folder path when something is written in place and an empty string otherwise.
    QCOMPARE(targets.inPlace, inPlace ? dir.path() : QString());
    QCOMPARE(targets.skippedExtensions, skipped);
    QCOMPARE(targets.sidecarPhotos, inDir(sidecarPhotos));
    QCOMPARE(targets.sidecarsToCreate, inDir(toCreate));
}

void TestPhotoKinds::inPlaceWriteUndoAndPurge()
{
    TestProgramFolder program;
    QTemporaryDir work;
    const QString folder = makeFolder(work);
    QVERIFY(!folder.isEmpty());
    const QString gpx = work.filePath(QStringLiteral("track.gpx"));
    // Taken before any CLI run, this is the reference that undo must restore exactly.
    const QMap<QString, QByteArray> before = fingerprint(folder);

    // The import reads every kind's capture time; the plan places each by it.
    const ProgramRun analysed = runCli(program.path(), {"analyze", "--photos", folder, "--gpx", gpx});
    QVERIFY2(analysed.exitCode == 0, qPrintable(analysed.err));
    const QHash<QString, QStringList> plan = csvRows(analysed.out, QStringLiteral("FileName,DateTimeOriginal"));
    // One row per file: seven rows, both halves of the RAW+JPEG pair included.
    QCOMPARE(plan.size(), Kinds.size());
    for (const KindPhoto &kind : Kinds) {
        const QStringList row = plan.value(QLatin1String(kind.name));
        QVERIFY2(row.size() >= 12, kind.name);
        // The plan prints the capture date with dashes, so the first ten characters "2018:07:11"
        // of the EXIF text are swapped for "2018-07-11" before comparing.
        QCOMPARE(row.at(1), QString(takenText(kind.seconds)).replace(0, 10, QStringLiteral("2018-07-11")));
        QCOMPARE(row.at(8), QStringLiteral("1"));
        // Column 9 of each row is the planned latitude.
        QVERIFY2(qAbs(row.at(9).toDouble() - plannedLat(kind.seconds)) < 1e-9, kind.name);
    }

    // R.dng and R.jpg are one shot in the summary; the plan lists both.
    QVERIFY2(analysed.err.contains(QStringLiteral("写真ファイル数        :    6件\n")), qPrintable(analysed.err));
    QVERIFY(analysed.err.contains(QStringLiteral("線形補間で更新        :    6件\n")));
    QVERIFY(analysed.err.contains(QStringLiteral("更新されないファイル  :    0件")));

    // --backup keeps the originals that the later undo restores from.
    const ProgramRun written = runCli(program.path(), {"write", "--photos", folder, "--gpx", gpx, "--backup", "--yes"});
    QVERIFY2(written.exitCode == 0, qPrintable(written.err + written.out));
    const QHash<QString, QStringList> result = csvRows(written.out, QStringLiteral("FileName,ToBe,Result"));
    for (const KindPhoto &kind : Kinds)
        QCOMPARE(result.value(QLatin1String(kind.name)).value(2), QStringLiteral("written"));
    QStringList files;
    for (const KindPhoto &kind : Kinds)
        files << folder + QLatin1Char('/') + QLatin1String(kind.name);
    // K.xmp is not in Kinds; it is the sidecar the write made for the 3FR, and it is queried along
    // with the photos.
    files << folder + QStringLiteral("/K.xmp");
    const QHash<QString, Position> stored = positions(files);
    for (const KindPhoto &kind : Kinds) {
        // The 3FR keeps its bytes; its sidecar holds the position.
        const QString holder = QLatin1String(kind.name) == QLatin1String("K.3fr") ? QStringLiteral("K.xmp")
                                                                                   : QLatin1String(kind.name);
        QVERIFY2(holdsPlanned(stored.value(holder), kind.seconds), qPrintable(holder + QLatin1Char(' ') + shown(stored.value(holder))));
    }
    // The 3FR itself must be byte for byte unchanged.
    QCOMPARE(fingerprint(folder).value(QStringLiteral("K.3fr")), before.value(QStringLiteral("K.3fr")));

    // Undo: the exact bytes of every written photo come back; the 3FR's sidecar, made by the write, goes back to
    // what it was before the position went in (the 3FR's own metadata).
    const ProgramRun undone = runCli(program.path(), {"undo", "--photos", folder, "--yes"});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.err));
    QMap<QString, QByteArray> now = fingerprint(folder);
    // Undo leaves K.xmp on disk, so it is taken out before comparing with the fingerprint that
    // predates it.
    now.remove(QStringLiteral("K.xmp"));
    QCOMPARE(now, before);
    // After undo the sidecar must no longer hold a latitude.
    QVERIFY(!positions({folder + QStringLiteral("/K.xmp")}).value(QStringLiteral("K.xmp")).lat);

    // Written again with backups, which are then deleted: no "_original" is left, the positions stay.
    QCOMPARE(runCli(program.path(), {"write", "--photos", folder, "--gpx", gpx, "--backup", "--yes"}).exitCode, 0);
    // The second write must leave at least one "_original" backup, or the purge check below would
    // prove nothing.
    QVERIFY(!QDir(folder).entryList({QStringLiteral("*_original")}).isEmpty());
    const ProgramRun purged = runCli(program.path(), {"purge-backups", "--photos", folder, "--yes"});
    QVERIFY2(purged.exitCode == 0, qPrintable(purged.err));
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*_original")}), QStringList{});
    // The HEIC (80 s) stands for the written photos and must keep its position after the backups
    // are gone.
    QVERIFY(holdsPlanned(positions({folder + QStringLiteral("/H.heic")}).value(QStringLiteral("H.heic")), 80));
}

void TestPhotoKinds::sidecarOnlyLeavesPhotosUntouched()
{
    TestProgramFolder program;
    QTemporaryDir work;
    const QString folder = makeFolder(work);
    QVERIFY(!folder.isEmpty());
    const QMap<QString, QByteArray> before = fingerprint(folder);

    const ProgramRun written = runCli(program.path(), {"write", "--photos", folder, "--gpx",
                                                       work.filePath(QStringLiteral("track.gpx")), "--sidecar", "--yes"});
    QVERIFY2(written.exitCode == 0, qPrintable(written.err + written.out));
    QMap<QString, QByteArray> after = fingerprint(folder);
    // Six sidecars for seven photos, because R.dng and R.jpg share R.xmp.
    const QStringList sidecars{"H.xmp", "J.xmp", "K.xmp", "P.xmp", "R.xmp", "T.xmp"};
    for (const QString &name : sidecars)
        QVERIFY2(after.remove(name) == 1, qPrintable(name));
    QCOMPARE(after, before); // every photo byte for byte as it was, nothing else made

    // Each sidecar was made from its photo's metadata and holds the position of its capture time; the RAW and
    // its JPEG share theirs. The grid shows the sidecars' positions and says so.
    QStringList paths;
    for (const QString &name : sidecars)
        paths << folder + QLatin1Char('/') + name;
    const QHash<QString, Position> stored = positions(paths);
    // Each sidecar's expected capture seconds, matching its photo in Kinds; R.xmp takes the pair's
    // 40 s.
    const QHash<QString, int> seconds{{"H.xmp", 80}, {"J.xmp", 30}, {"K.xmp", 90},
                                      {"P.xmp", 70}, {"R.xmp", 40}, {"T.xmp", 50}};
    for (const QString &name : sidecars)
        QVERIFY2(holdsPlanned(stored.value(name), seconds.value(name)), qPrintable(name + QLatin1Char(' ') + shown(stored.value(name))));
    QByteArray taken;
    RunExifTool({QStringLiteral("-s3"), QStringLiteral("-XMP:DateTimeOriginal"), folder + QStringLiteral("/T.xmp")}, &taken);
    // T.xmp carries T.tif's own capture time (50 s), which shows the sidecar was built from the
    // photo's metadata.
    QCOMPARE(taken.trimmed(), QByteArray("2018:07:11 10:00:50"));
    const QHash<QString, QStringList> result = csvRows(written.out, QStringLiteral("FileName,ToBe,Result"));
    for (const KindPhoto &kind : Kinds)
        QCOMPARE(result.value(QLatin1String(kind.name)).value(2), QStringLiteral("written"));
    // The message counts photos, not sidecars, so the pair counts twice and the total is seven.
    QVERIFY2(written.err.contains(QStringLiteral("XMPサイドカーの位置を表示した写真：7件（")), qPrintable(written.err));
}

void TestPhotoKinds::existingSidecarShownAndWritten()
{
    TestProgramFolder program;
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("side"));
    // Both photos start with the same embedded position (10, 20, 5 m).
    QVERIFY(MakePhotos(folder, {{QStringLiteral("A.jpg"), QStringLiteral("2018:07:11 10:00:30"), 10.0, 20.0, 5.0, {}},
                                {QStringLiteral("B.jpg"), QStringLiteral("2018:07:11 10:01:00"), 10.0, 20.0, 5.0, {}}}));
    // A's sidecar says it was taken elsewhere: that is what the grid shows for A.
    QCOMPARE(RunExifTool({QStringLiteral("-q"), QStringLiteral("-o"), folder + QStringLiteral("/A.xmp"),
                          folder + QStringLiteral("/A.jpg")}),
             0);
    // Only the sidecar gets the other position, so the two sources disagree and the import must
    // prefer the sidecar.
    QCOMPARE(RunExifTool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                          QStringLiteral("-XMP:GPSLatitude=-33.5"), QStringLiteral("-XMP:GPSLongitude=151.25"),
                          QStringLiteral("-XMP:GPSAltitude=7"), folder + QStringLiteral("/A.xmp")}),
             0);
    {
        // The braces end the database handle and the scripted prompt before the CLI runs against
        // the same program folder.
        auto db = program.startDatabase();
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        const PhotoImportResult imported = ActionExifToDB(*db, folder);
        QVERIFY(imported.ok());
        QCOMPARE(imported.sidecarPositions, QStringList{QStringLiteral("A.jpg")});
        QCOMPARE(SidecarPositionsMessage(imported.sidecarPositions), QStringLiteral("XMPサイドカーの位置を表示した写真：1件（A.jpg）"));
        // Ordering by FileName makes A.jpg the first row and B.jpg the second.
        QSqlQuery q = db->query(QStringLiteral("select FileName, GPSLatitude, GPSLongitude, GPSAltitude from Exif order by FileName"));
        QVERIFY(q.exec());
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toDouble(), -33.5);
        QCOMPARE(q.value(2).toDouble(), 151.25);
        QCOMPARE(q.value(3).toDouble(), 7.0);
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toDouble(), 10.0); // B has no sidecar: its own position
    }
    // A at 30 s falls midway between the two points; B at 60 s falls on the last point exactly.
    QVERIFY(WriteGpx(work.filePath(QStringLiteral("track.gpx")),
                     {{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.0, 139.0, 100.0},
                      {Utc(QStringLiteral("2018-07-11 01:01:00")), 35.001, 139.001, 101.0}}));
    // With the setting off the photo and its existing sidecar both get the position.
    const ProgramRun written = runCli(program.path(), {"write", "--photos", folder, "--gpx",
                                                       work.filePath(QStringLiteral("track.gpx")), "--yes"});
    QVERIFY2(written.exitCode == 0, qPrintable(written.err + written.out));
    const QHash<QString, Position> stored =
        positions({folder + QStringLiteral("/A.jpg"), folder + QStringLiteral("/A.xmp"), folder + QStringLiteral("/B.jpg")});
    QVERIFY(holdsPlanned(stored.value(QStringLiteral("A.jpg")), 30));
    QVERIFY(holdsPlanned(stored.value(QStringLiteral("A.xmp")), 30));
    QVERIFY(holdsPlanned(stored.value(QStringLiteral("B.jpg")), 60));
}

// MP4 and MOV: the capture time is the UTC CreateDate shown in Japan time, the plan places the videos by it,
// the write stores the position with its altitude in Keys:GPSCoordinates and UserData:GPSCoordinates, and
// undo brings back their bytes. In sidecar mode they are left alone.
void TestPhotoKinds::videos()
{
    TestProgramFolder program;
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("video 'v'"));
    QDir().mkpath(folder);
    // J.jpg at 100 s is the only still photo; it is mixed in so the sidecar-mode run has something
    // to write.
    const QList<KindPhoto> clips{{"V.mp4", 30}, {"W.mov", 45}, {"J.jpg", 100}};
    for (const KindPhoto &clip : clips)
        QVERIFY(MakeKindPhoto(folder + QLatin1Char('/') + QLatin1String(clip.name), takenText(clip.seconds)));
    const QString gpx = work.filePath(QStringLiteral("track.gpx"));
    QVERIFY(WriteGpx(gpx, {{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.0, 139.0, 100.0},
                           {Utc(QStringLiteral("2018-07-11 01:01:00")), 35.001, 139.001, 101.0},
                           {Utc(QStringLiteral("2018-07-11 01:02:00")), 35.002, 139.002, 102.0}}));
    // Taken before any run; the final undo must restore every file, J.jpg included.
    const QMap<QString, QByteArray> before = fingerprint(folder);

    const ProgramRun analysed = runCli(program.path(), {"analyze", "--photos", folder, "--gpx", gpx});
    QVERIFY2(analysed.exitCode == 0, qPrintable(analysed.err));
    const QHash<QString, QStringList> plan = csvRows(analysed.out, QStringLiteral("FileName,DateTimeOriginal"));
    // The plan shows each video's time in Japan time, matching the seconds in the list.
    QCOMPARE(plan.value(QStringLiteral("V.mp4")).value(1), QStringLiteral("2018-07-11 10:00:30"));
    QCOMPARE(plan.value(QStringLiteral("W.mov")).value(1), QStringLiteral("2018-07-11 10:00:45"));
    QVERIFY(qAbs(plan.value(QStringLiteral("W.mov")).value(9).toDouble() - plannedLat(45)) < 1e-9);

    // In sidecar mode the videos stay as they are.
    QCOMPARE(runCli(program.path(), {"write", "--photos", folder, "--gpx", gpx, "--sidecar", "--yes"}).exitCode, 1);
    QCOMPARE(fingerprint(folder).value(QStringLiteral("V.mp4")), before.value(QStringLiteral("V.mp4")));
    // The sidecar run did make J.xmp; it is removed so the folder can later match the first
    // fingerprint again.
    QVERIFY(QFile::remove(folder + QStringLiteral("/J.xmp")));

    const ProgramRun written = runCli(program.path(), {"write", "--photos", folder, "--gpx", gpx, "--backup", "--yes"});
    QVERIFY2(written.exitCode == 0, qPrintable(written.err + written.out));
    const QHash<QString, QStringList> result = csvRows(written.out, QStringLiteral("FileName,ToBe,Result"));
    for (const KindPhoto &clip : clips)
        QCOMPARE(result.value(QLatin1String(clip.name)).value(2), QStringLiteral("written"));
    // Only the two videos are checked; J.jpg's position tags are not the Keys and UserData ones.
    for (const KindPhoto &clip : clips.mid(0, 2)) {
        QByteArray out;
        RunExifTool({QStringLiteral("-n"), QStringLiteral("-s3"), QStringLiteral("-Keys:GPSCoordinates"),
                     QStringLiteral("-UserData:GPSCoordinates"), folder + QLatin1Char('/') + QLatin1String(clip.name)},
                    &out);
        // -s3 prints one line per tag, so both GPSCoordinates tags give two lines, each "lat lon
        // alt" separated by spaces.
        const QStringList lines = QString::fromUtf8(out).trimmed().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        for (const QString &line : lines) {
            const QStringList numbers = line.split(QLatin1Char(' '));
            QCOMPARE(numbers.size(), 3);
            QVERIFY2(qAbs(numbers.at(0).toDouble() - plannedLat(clip.seconds)) < 1e-6, qPrintable(line));
            QVERIFY2(qAbs(numbers.at(1).toDouble() - plannedLon(clip.seconds)) < 1e-6, qPrintable(line));
            QVERIFY2(qAbs(numbers.at(2).toDouble() - plannedEle(clip.seconds)) < 0.01, qPrintable(line));
        }
    }

    QCOMPARE(runCli(program.path(), {"undo", "--photos", folder, "--yes"}).exitCode, 0);
    // Undo must bring back the bytes of every file, the videos and the JPEG alike.
    QCOMPARE(fingerprint(folder), before);
}

// Same name, other extension, but another capture time: two shots, not a pair.
void TestPhotoKinds::pairsNeedTheSameTime()
{
    TestProgramFolder program;
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("pairs"));
    QDir().mkpath(folder);
    // R.dng and R.jpg share a time and form a pair. S.jpg is a second off from S.dng, and S.b.jpg
    // has a different base name ("S.b"), so S.dng, S.jpg and S.b.jpg count as three single shots.
    const QList<KindPhoto> files{{"R.dng", 30}, {"R.jpg", 30}, {"S.dng", 40}, {"S.jpg", 41}, {"S.b.jpg", 40}};
    for (const KindPhoto &file : files)
        QVERIFY(MakeKindPhoto(folder + QLatin1Char('/') + QLatin1String(file.name), takenText(file.seconds)));
    const QString gpx = work.filePath(QStringLiteral("track.gpx"));
    QVERIFY(WriteGpx(gpx, {{Utc(QStringLiteral("2018-07-11 01:00:00")), 35.0, 139.0, 100.0},
                           {Utc(QStringLiteral("2018-07-11 01:01:00")), 35.001, 139.001, 101.0}}));
    const ProgramRun analysed = runCli(program.path(), {"analyze", "--photos", folder, "--gpx", gpx});
    QVERIFY2(analysed.exitCode == 0, qPrintable(analysed.err));
    // The grid still lists all five files; only the summary counts shots.
    QCOMPARE(csvRows(analysed.out, QStringLiteral("FileName,DateTimeOriginal")).size(), 5); // the grid shows every file
    // R's pair plus three single shots gives four photos, and all four fall inside the track.
    QVERIFY2(analysed.err.contains(QStringLiteral("写真ファイル数        :    4件\n")), qPrintable(analysed.err));
    QVERIFY(analysed.err.contains(QStringLiteral("線形補間で更新        :    4件\n")));
}

// Runs the tests without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPhotoKinds)
#include "test_photokinds.moc"
