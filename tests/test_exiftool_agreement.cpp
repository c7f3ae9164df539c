// The analysis predicts ExifTool's track matching: the photos of class 1 and 2 receive exactly the planned
// latitude and longitude from the write-back command, the photos of class -1 receive none. The track's
// points have whole-second times, where the analysis and ExifTool agree by design. On generated tracks where
// some points have no elevation, or every elevation is 0, each photo ExifTool tags gets the planned altitude,
// or none where none is planned, and kartolin-cli's write finds every photo as planned.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include "base/Paths.h"
#include "base/ProcessRunner.h"
#include "base/Session.h"
#include "db/KartolinDB.h"
#include "geotag/Analysis.h"
#include "geotag/GeotagCommand.h"
#include "tracktools/TrackLoad.h"
#include "photoimport/ExifCsv.h"
#include "photoimport/PhotoImport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace geofixtures;

namespace {

struct Plan
{
    int toBe = 0;
    QVariant lat;
    QVariant lon;
    QVariant ele;
};

struct Written
{
    QVariant lat, lon, ele;
};

// Track in UTC; in Japan time it runs from 10:00:00 to 10:10:00 with gaps of 40, 60, 140, 1 and 359 seconds.
QList<TrackPoint> track()
{
    return {{Utc("2018-07-11 01:00:00"), 35.000000, 139.000000, 10.0},
            {Utc("2018-07-11 01:00:40"), 35.010000, 139.020000, 12.0},
            {Utc("2018-07-11 01:01:40"), 35.030000, 139.010000, 15.5},
            {Utc("2018-07-11 01:04:00"), 35.050000, 139.050000, 20.0},
            {Utc("2018-07-11 01:04:01"), 35.050100, 139.050300, 20.5},
            {Utc("2018-07-11 01:10:00"), 35.100000, 139.123456, 30.0}};
}

// Photos at Japan times around the track, `dayOffset` days earlier than the track.
QList<Photo> photos(int dayOffset)
{
    const QList<std::pair<QString, QString>> taken = {
        {"p01_before_15s.jpg", "09:59:45"}, {"p02_before_40s.jpg", "09:59:20"}, {"p03_gap40.jpg", "10:00:10"},
        {"p04_gap60.jpg", "10:01:00"},      {"p05_gap140_prev.jpg", "10:02:00"}, {"p06_gap140_next.jpg", "10:03:35"},
        {"p07_gap140_far.jpg", "10:02:30"}, {"p08_exact.jpg", "10:04:00"},       {"p09_after_30s.jpg", "10:10:30"},
        {"p10_after_31s.jpg", "10:10:31"},  {"p11_exact_middle.jpg", "10:00:40"}, {"p13_gap359.jpg", "10:07:00"},
        {"p14_gap1.jpg", "10:04:01"},       {"p15_late.jpg", "10:01:35"},
    };
    const QDate day = QDate(2018, 7, 11).addDays(-dayOffset);
    QList<Photo> list;
    for (const auto &[name, time] : taken)
        list.append({name, day.toString(QStringLiteral("yyyy:MM:dd ")) + time, {}, {}, {}, {}});
    list.append({QStringLiteral("p12_no_time.jpg"), {}, {}, {}, {}, {}});
    return list;
}

QHash<QString, Plan> plannedPositions(const TKartolinDB &db)
{
    const GpxJstIndex points = GpxJstIndex::load(db);
    QHash<QString, Plan> plans;
    QSqlQuery q = db.query(TKartolinDB::datasetSql(Dataset::InquiryQ));
    q.exec();
    while (q.next()) {
        const InquiryRowTimes row{q.value("ToBe"), q.value("ExifDateTime").toString(), q.value("BJST").toString(),
                                  q.value("AJST").toString(), q.value("GpxJst").toString()};
        const PlannedPosition p = InquiryQCalcFields(row, points);
        plans.insert(q.value("FileName").toString(), {q.value("ToBe").toInt(), p.gpsLat, p.gpsLon, p.gpsEle});
    }
    return plans;
}

// What the photos of a folder hold now, as signed decimal degrees and signed metres.
QHash<QString, Written> writtenPositions(const QString &folder)
{
    QByteArray csv;
    RunExifTool({QStringLiteral("-csv"), QStringLiteral("-n"), QStringLiteral("-FileName"),
                 QStringLiteral("-GPSLatitude"), QStringLiteral("-GPSLongitude"),
                 QStringLiteral("-Composite:GPSAltitude"), folder},
                &csv);
    const QList<QStringList> records = ReadCsvRecords(csv);
    QHash<QString, Written> positions;
    if (records.isEmpty())
        return positions;
    const QStringList header = records.first();
    const qsizetype name = header.indexOf(QStringLiteral("FileName"));
    const qsizetype lat = header.indexOf(QStringLiteral("GPSLatitude"));
    const qsizetype lon = header.indexOf(QStringLiteral("GPSLongitude"));
    const qsizetype ele = header.indexOf(QStringLiteral("GPSAltitude"));
    for (qsizetype i = 1; i < records.size(); ++i) {
        const QStringList &r = records.at(i);
        auto value = [&](qsizetype column) {
            return column < 0 || r.value(column).isEmpty() ? QVariant() : QVariant(r.value(column).toDouble());
        };
        positions.insert(r.value(name), {value(lat), value(lon), value(ele)});
    }
    return positions;
}

// Imports the photos, loads the track, analyses, then runs the write-back command on a copy of the folder.
struct AgreementRun
{
    QHash<QString, Plan> plans;
    QHash<QString, Written> written;
    QString copy;
};

bool run(const TKartolinDB &db0, const QString &photoFolder, const QString &gpxFile, const MergeOptions &merge,
         const QString &copy, AgreementRun &out)
{
    TKartolinDB &db = const_cast<TKartolinDB &>(db0);
    if (!ActionExifToDB(db, photoFolder).ok())
        return false;
    KartolinSession::current().gpxFileName = gpxFile;
    if (!ActionGpxToDB3().ok())
        return false;
    if (!ActionInquiry(db, merge).ran)
        return false;
    out.plans = plannedPositions(db);
    if (!CopyFolder(photoFolder, copy))
        return false;
    const std::optional<CommandLine> command = GeotagCommandLine(gpxFile, merge, copy);
    const QString file = RunWorkFile(QStringLiteral("Kartolin.sh"));
    if (!command || !WriteCommandFile(file, *command) || !RunBatchWithOverlay(file, QString()).started)
        return false;
    out.written = writtenPositions(copy);
    out.copy = copy;
    return true;
}

// ExifTool writes the altitude as a rational of its value: the plan is met to the millimetre.
constexpr double AltitudeAgreement = 0.006;

// A generated track of `points` points 1 to 70 seconds apart from 10:00:00 Japan time, its <ele> texts by
// `elevations`: "missing" leaves about a third of the points without <ele> (runs of them too), "zero" writes
// <ele>0</ele> everywhere, "mixed" both and also some points with an ele of 0 between others. Photos fall
// on points, between them, and before and after the track.
struct GeneratedCase
{
    QString gpx;
    QList<Photo> photos;
};

GeneratedCase generatedCase(quint32 seed, const QString &elevations, int points, int photoCount)
{
    QRandomGenerator random(seed);
    const QDateTime start = Utc(QStringLiteral("2018-07-11 01:00:00"));
    QList<int> times;
    int at = 0;
    QString gpx = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<gpx version=\"1.1\" creator=\"tests\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                                 "<trk><trkseg>\n");
    bool inRun = false;
    for (int i = 0; i < points; ++i) {
        at += 1 + int(random.bounded(70));
        times.append(at);
        QString ele = QString::number(50 + int(random.bounded(400)) + 0.25 * int(random.bounded(4)));
        if (elevations == QLatin1String("zero")) {
            ele = QStringLiteral("0");
        } else {
            inRun = random.bounded(100) < (inRun ? 60 : 25);
            if (inRun)
                ele.clear();
            else if (elevations == QLatin1String("mixed") && random.bounded(100) < 15)
                ele = QStringLiteral("0");
        }
        gpx += QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\">").arg(35.0 + 0.0001 * i, 0, 'f', 6).arg(139.0 + 0.0002 * i, 0, 'f', 6);
        if (!ele.isEmpty())
            gpx += QStringLiteral("<ele>") + ele + QStringLiteral("</ele>");
        gpx += QStringLiteral("<time>%1</time></trkpt>\n").arg(start.addSecs(at).toString(Qt::ISODate));
    }
    gpx += QStringLiteral("</trkseg></trk></gpx>\n");
    GeneratedCase generated{gpx, {}};
    const QDateTime jst(QDate(2018, 7, 11), QTime(10, 0));
    for (int i = 0; i < photoCount; ++i) {
        int t = random.bounded(4) == 0 ? times.at(int(random.bounded(qsizetype(times.size()))))
                                       : int(random.bounded(at + 120)) - 60;
        // Not halfway between two points: there the analysis and ExifTool take different points by design.
        const auto later = std::lower_bound(times.cbegin(), times.cend(), t);
        if (later != times.cbegin() && later != times.cend() && *later != t && (*later - t) == (t - *(later - 1)))
            ++t;
        generated.photos.append({QStringLiteral("g%1.jpg").arg(i, 3, 10, QLatin1Char('0')),
                                 jst.addSecs(t).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")), {}, {}, {}, {}});
    }
    return generated;
}

MergeOptions options(int width, int tolerance, int sign, const QString &days, const QString &time, bool backup)
{
    MergeOptions m;
    m.completionInterval = width;
    m.timeRange = tolerance;
    m.correctionSignIndex = sign;
    m.correctionDays = days;
    m.correctionTime = time;
    m.keepBackup = backup;
    return m;
}

} // namespace

class TestExifToolAgreement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void agreement_data();
    void agreement();
    void tieIsAKnownDifference();
    void altitudeAgreement_data();
    void altitudeAgreement();
};

void TestExifToolAgreement::agreement_data()
{
    QTest::addColumn<int>("dayOffset");
    QTest::addColumn<MergeOptions>("merge");
    QTest::newRow("width 60, tolerance 30") << 0 << options(60, 30, 0, "0", "00:00:00", false);
    QTest::newRow("width 0: nearest points only") << 0 << options(0, 30, 0, "0", "00:00:00", false);
    QTest::newRow("width 140, tolerance 0") << 0 << options(140, 0, 0, "0", "00:00:00", false);
    QTest::newRow("correction -00:00:17, backup kept") << 0 << options(60, 30, 1, "0", "00:00:17", true);
    QTest::newRow("photos a day early, correction +1 day 00:00:07")
        << 1 << options(60, 30, 0, "1", "00:00:07", false);
}

void TestExifToolAgreement::agreement()
{
    QFETCH(int, dayOffset);
    QFETCH(MergeOptions, merge);
    TestProgramFolder program;
    auto db = program.startDatabase();
    QTemporaryDir work;
    const QString photoFolder = work.filePath(QStringLiteral("写真 'a'"));
    const QString gpxFile = work.filePath(QStringLiteral("track's.gpx"));
    QVERIFY(MakePhotos(photoFolder, photos(dayOffset)));
    QVERIFY(WriteGpx(gpxFile, track()));

    AgreementRun result;
    QVERIFY(run(*db, photoFolder, gpxFile, merge, work.filePath(QStringLiteral("copy")), result));
    QCOMPARE(result.plans.size(), photos(dayOffset).size());
    QCOMPARE(result.written.size(), result.plans.size());
    QHash<int, int> classes;
    for (auto it = result.plans.cbegin(); it != result.plans.cend(); ++it) {
        const Plan &plan = it.value();
        const auto &[lat, lon, ele] = result.written.value(it.key());
        ++classes[plan.toBe];
        const QByteArray what = it.key().toUtf8() + " class " + QByteArray::number(plan.toBe) + " planned "
                                + plan.lat.toString().toUtf8() + "," + plan.lon.toString().toUtf8() + " written "
                                + lat.toString().toUtf8() + "," + lon.toString().toUtf8();
        if (plan.toBe == -1) {
            QVERIFY2(lat.isNull() && lon.isNull(), what.constData());
        } else {
            QVERIFY2(!lat.isNull() && !lon.isNull(), what.constData());
            QVERIFY2(std::abs(lat.toDouble() - plan.lat.toDouble()) < 1e-6, what.constData());
            QVERIFY2(std::abs(lon.toDouble() - plan.lon.toDouble()) < 1e-6, what.constData());
            QVERIFY2(!ele.isNull() && std::abs(ele.toDouble() - plan.ele.toDouble()) < AltitudeAgreement,
                     what.constData());
        }
    }
    // Every run meets photos that are not placed; most runs also both ways of placing.
    QVERIFY(classes.value(-1) > 0);
    QVERIFY(classes.value(1) + classes.value(2) > 0);
    // ExifTool keeps a copy of each changed photo only when the backup is chosen.
    const bool copies = !QDir(result.copy).entryList({QStringLiteral("*_original")}, QDir::Files).isEmpty();
    QCOMPARE(copies, merge.keepBackup);
}

// Halfway between two points that are too far apart to interpolate, the analysis plans the previous point
// while ExifTool takes the next one. The analysis keeps its rule; this shows where the two part.
void TestExifToolAgreement::tieIsAKnownDifference()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    QTemporaryDir work;
    const QString photoFolder = work.filePath(QStringLiteral("photos"));
    const QString gpxFile = work.filePath(QStringLiteral("track.gpx"));
    QVERIFY(MakePhotos(photoFolder, {{QStringLiteral("tie.jpg"), QStringLiteral("2018:07:11 10:02:50"), {}, {}, {}, {}}}));
    QVERIFY(WriteGpx(gpxFile, track()));
    AgreementRun result;
    QVERIFY(run(*db, photoFolder, gpxFile, options(60, 70, 0, "0", "00:00:00", false), work.filePath("copy"), result));
    const Plan plan = result.plans.value(QStringLiteral("tie.jpg"));
    QCOMPARE(plan.toBe, 2);
    QCOMPARE(plan.lat.toDouble(), 35.03);
    QVERIFY(std::abs(result.written.value(QStringLiteral("tie.jpg")).lat.toDouble() - 35.05) < 1e-6);
}

void TestExifToolAgreement::altitudeAgreement_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QString>("elevations");
    QTest::addColumn<MergeOptions>("merge");
    QTest::newRow("points without ele, width 60, tolerance 30")
        << 11u << QStringLiteral("missing") << options(60, 30, 0, "0", "00:00:00", false);
    QTest::newRow("points without ele, width 20, tolerance 60")
        << 12u << QStringLiteral("missing") << options(20, 60, 0, "0", "00:00:00", false);
    QTest::newRow("points without ele and with ele 0, width 45, tolerance 45")
        << 13u << QStringLiteral("mixed") << options(45, 45, 0, "0", "00:00:00", false);
    QTest::newRow("points without ele, width 0, tolerance 40")
        << 14u << QStringLiteral("missing") << options(0, 40, 0, "0", "00:00:00", false);
    QTest::newRow("every ele 0, width 30, tolerance 30")
        << 15u << QStringLiteral("zero") << options(30, 30, 0, "0", "00:00:00", false);
}

void TestExifToolAgreement::altitudeAgreement()
{
    QFETCH(quint32, seed);
    QFETCH(QString, elevations);
    QFETCH(MergeOptions, merge);
    TestProgramFolder program;
    auto db = program.startDatabase();
    QTemporaryDir work;
    const QString photoFolder = work.filePath(QStringLiteral("photos"));
    const QString gpxFile = work.filePath(QStringLiteral("track.gpx"));
    const GeneratedCase generated = generatedCase(seed, elevations, 60, 40);
    QVERIFY(MakePhotos(photoFolder, generated.photos));
    {
        QFile f(gpxFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(generated.gpx.toUtf8()) > 0);
    }

    AgreementRun result;
    QVERIFY(run(*db, photoFolder, gpxFile, merge, work.filePath(QStringLiteral("copy")), result));
    int withAltitude = 0;
    int withoutAltitude = 0;
    for (auto it = result.plans.cbegin(); it != result.plans.cend(); ++it) {
        const Plan &plan = it.value();
        const Written written = result.written.value(it.key());
        const QByteArray what = it.key().toUtf8() + " class " + QByteArray::number(plan.toBe) + " planned "
                                + plan.lat.toString().toUtf8() + "," + plan.lon.toString().toUtf8() + ","
                                + (plan.ele.isNull() ? QByteArray("none") : plan.ele.toString().toUtf8())
                                + " written " + written.lat.toString().toUtf8() + ","
                                + written.lon.toString().toUtf8() + ","
                                + (written.ele.isNull() ? QByteArray("none") : written.ele.toString().toUtf8());
        if (plan.toBe == -1) {
            QVERIFY2(written.lat.isNull(), what.constData());
            continue;
        }
        QVERIFY2(!written.lat.isNull() && std::abs(written.lat.toDouble() - plan.lat.toDouble()) < 1e-6, what.constData());
        QVERIFY2(std::abs(written.lon.toDouble() - plan.lon.toDouble()) < 1e-6, what.constData());
        if (plan.ele.isNull()) {
            QVERIFY2(written.ele.isNull(), what.constData());
            ++withoutAltitude;
        } else {
            QVERIFY2(!written.ele.isNull() && std::abs(written.ele.toDouble() - plan.ele.toDouble()) < AltitudeAgreement,
                     what.constData());
            ++withAltitude;
        }
    }
    // The case meets photos without an altitude; all but the all-zero track also photos with one.
    QVERIFY(withoutAltitude > 0);
    QVERIFY(elevations == QLatin1String("zero") || withAltitude > 0);

    // kartolin-cli's bulk write on the same photos finds every photo as planned.
    const ProgramRun cli =
        RunProgram(qEnvironmentVariable("KARTOLIN_PROGRAM_DIR") + QStringLiteral("/kartolin-cli"),
                   {QStringLiteral("write"), QStringLiteral("--photos"), photoFolder, QStringLiteral("--gpx"), gpxFile,
                    QStringLiteral("--width"), QString::number(merge.completionInterval), QStringLiteral("--tolerance"),
                    QString::number(merge.timeRange), QStringLiteral("--yes")},
                   {{QStringLiteral("KARTOLIN_PROGRAM_DIR"), program.path()}});
    QVERIFY2(cli.exitCode == 0, qPrintable(cli.out + cli.err));
    QVERIFY2(!cli.out.contains(QStringLiteral("not written")) && !cli.out.contains(QStringLiteral("differs")),
             qPrintable(cli.out));
}

QTEST_MAIN(TestExifToolAgreement)
#include "test_exiftool_agreement.moc"
