// Writing GPS positions into photos with the real ExifTool: an explicit position (south/west, below sea
// level, the GPS time in UTC), the bulk track-matching write of a folder with and without ExifTool's
// backup copies, and the single-photo write. The photo folder's name is hostile to any shell quoting.

#include "TestSupport.h"
#include "test_writeback_fixtures.h"

#include "base/Session.h"
#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "geotag/Analysis.h"
#include "geotag/WriteBack.h"
#include "geotag/WriteCheck.h"
#include "gpximport/GpxReader.h"
#include "photoimport/PhotoImport.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

// Registers PromptButton so it can be a QTest data column.
Q_DECLARE_METATYPE(PromptButton)

namespace {

// Members are built in declaration order. The program folder must exist before startDatabase, and
// temp before the folder path taken from it.
struct PhotoFolderFixture
{
    TestProgramFolder program;
    std::unique_ptr<TKartolinDB> db = program.startDatabase();
    QTemporaryDir temp;
    QString folder = temp.filePath(HostileFolderName);
    // Each fixture has its own session, so settings changed by one test do not reach the next.
    KartolinSession session;

    PhotoFolderFixture() { session.photoFolder = folder; }

    // A photo with an Exif row as the import leaves it; returns the row's ID.
    qint64 addPhoto(const QString &name, const QDateTime &taken)
    {
        const QString path = folder + QLatin1Char('/') + name;
        // When the photo cannot be made, -1 is returned and no row is inserted.
        if (!MakePhoto(path, taken))
            return -1;
        // 'latS' and 'lonS' are marker texts. The explicit write must leave them as they are.
        db->exec(QStringLiteral("insert into Exif (SourceFile, FileName, DateTimeOriginal, GPSLatitudeS, "
                                "GPSLongitudeS) values (?, ?, ?, 'latS', 'lonS')"),
                 {path, name, TKartolinDB::DateTimeText(taken)});
        // Reading max(ID) right after the insert gives the new row's ID in this single-connection
        // test.
        return db->scalar(QStringLiteral("select max(ID) from Exif")).toLongLong();
    }

    QString sourceFile(qint64 id) const
    {
        return db->scalar(QStringLiteral("select SourceFile from Exif where ID = ?"), {id}).toString();
    }
};

// A walk whose camera clock was one hour behind, matched with the correction (+, 0 days, 01:00:00),
// width 180 s and tolerance 30 s. Camera times and what the analysis plans for them:
//   IMG_1 07:30:00 -> 08:30:00, halfway between the points of 08:29:00 and 08:31:00 (interpolated)
//   IMG_2 07:30:30 -> 08:30:30, three quarters of the way (interpolated)
//   IMG_3 07:45:00 -> 08:45:00, 10 s after the point of 08:44:50, next point 310 s later (nearest)
//   IMG_4 06:00:00 -> 07:00:00, long before the track (not updated)
struct WalkFixture : PhotoFolderFixture
{
    // The track file lies inside the hostile folder and has non-ASCII characters and a blank in
    // its name.
    QString gpx = folder + QStringLiteral("/walk 表.gpx");
    const QDate day{2018, 7, 1};
    // Three of the names carry a blank with non-ASCII characters, an apostrophe or a double quote,
    // so each quoting case reaches ExifTool.
    QStringList names{QStringLiteral("IMG_1 表.JPG"), QStringLiteral("IMG_2 'q'.JPG"), QStringLiteral("IMG_3 \"d\".JPG"),
                      QStringLiteral("IMG_4.JPG")};
    QList<QTime> cameraTimes{QTime(7, 30, 0), QTime(7, 30, 30), QTime(7, 45, 0), QTime(6, 0, 0)};

    WalkFixture()
    {
        // ExifTool makes the photos once; every test gets fresh copies.
        static QTemporaryDir made;
        // The made folder and this flag are static, so the photos are made once per test run. Each
        // fixture only copies them into its own fresh folder.
        static bool ready = false;
        for (int i = 0; !ready && i < names.size(); ++i)
            QVERIFY(MakePhoto(made.filePath(names[i]), QDateTime(day, cameraTimes[i])));
        ready = true;
        // Copying gives each test unchanged photos, even after an earlier test wrote positions
        // into its copies.
        QVERIFY(CopyFolder(made.path(), folder));
        // Camera 07:30 plus the one-hour correction is 08:30 JST, which is 23:30 UTC on 30 June.
        // The track points are therefore given on that UTC day.
        const QDate utcDay(2018, 6, 30);
        QVERIFY(WriteGpx(gpx, {{QDateTime(utcDay, QTime(23, 29, 0), Qt::UTC), 35.0, 139.0, 100},
                               {QDateTime(utcDay, QTime(23, 31, 0), Qt::UTC), 35.1, 139.1, 200},
                               {QDateTime(utcDay, QTime(23, 44, 50), Qt::UTC), 35.3, 139.3, 300},
                               {QDateTime(utcDay, QTime(23, 50, 0), Qt::UTC), 35.4, 139.4, 400}}));
        session.gpxFileName = gpx;
        // Sign index 0 is the "+" of the correction described above, with 0 days.
        session.merge.correctionSignIndex = 0;
        session.merge.correctionDays = QStringLiteral("0");
        session.merge.correctionTime = QStringLiteral("01:00:00");
        // These are the width of 180 s and the tolerance of 30 s from the walk described above.
        session.merge.completionInterval = 180;
        session.merge.timeRange = 30;
        // The photo rows must be imported and the track read before any write test can run the
        // analysis.
        QVERIFY(ActionExifToDB(*db, folder).ok());
        QVERIFY(ReadGpxFile(gpx).ok());
    }

    QString photo(int i) const { return folder + QLatin1Char('/') + names[i]; }
    // The paths in the order of names, so index i of a tag list matches photo i.
    QStringList photos() const
    {
        QStringList all;
        for (int i = 0; i < names.size(); ++i)
            all << photo(i);
        return all;
    }

    qint64 exifId(int i) const
    {
        return db->scalar(QStringLiteral("select ID from Exif where FileName = ?"), {names[i]}).toLongLong();
    }

    // The planned position of every photo with one (file name -> lat, lon, ele), as the grids show it.
    QHash<QString, QList<double>> plannedPositions() const
    {
        QHash<QString, QList<double>> planned;
        const GpxJstIndex points = GpxJstIndex::load(*db);
        QSqlQuery q = db->query(QStringLiteral("select FileName, ToBe, ExifDateTime, BJST, AJST, GpxJst from Inquiry"));
        q.exec();
        while (q.next()) {
            const PlannedPosition p = InquiryQCalcFields(
                {q.value(1), q.value(2).toString(), q.value(3).toString(), q.value(4).toString(), q.value(5).toString()},
                points);
            // A null latitude means the analysis found no position, so the photo gets no entry.
            if (!p.gpsLat.isNull())
                planned.insert(q.value(0).toString(),
                               {p.gpsLat.toDouble(), p.gpsLon.toDouble(), p.gpsEle.toDouble()});
        }
        return planned;
    }
};

// The tolerances, 1e-5 degree and 0.05 m, absorb ExifTool's rounding of written values.
void comparePosition(const PhotoTags &tags, const QList<double> &planned)
{
    QVERIFY(tags.latitude && tags.longitude && tags.altitude);
    QVERIFY2(qAbs(*tags.latitude - planned[0]) < 1e-5, qPrintable(QString::number(*tags.latitude, 'f', 8)));
    QVERIFY2(qAbs(*tags.longitude - planned[1]) < 1e-5, qPrintable(QString::number(*tags.longitude, 'f', 8)));
    QVERIFY2(qAbs(*tags.altitude - planned[2]) < 0.05, qPrintable(QString::number(*tags.altitude, 'f', 3)));
}

// The question expected when ExifTool's backup copies are kept.
const QString QuestionKeepBackup = QStringLiteral("Gpxデータから写真ファイルにGPS情報を書き込んでよいですか\r\n"
                                                  "元のファイルは拡張子.originalとしてバックアップされます");
// The question expected when the photos are overwritten, also used by the single-photo write.
const QString QuestionOverwrite = QStringLiteral("Gpxデータから写真ファイルにGPS情報を書き込んでよいですか\r\n"
                                                 "元のファイルに上書します");

} // namespace

class TestWriteBack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What a photo holds after a track-matching write, against its plan and what it held before.
    void checkWrite_data()
    {
        // toBe is 1 or 2 for a photo the plan places, and -1 for one it does not place.
        QTest::addColumn<int>("toBe");
        QTest::addColumn<StoredPosition>("planned");
        QTest::addColumn<StoredPosition>("before");
        QTest::addColumn<StoredPosition>("now");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QStringList>("differing");
        const QVariant none;
        const StoredPosition nothing{none, none, none};
        const StoredPosition planned{35.5, 139.25, 20.0};
        const StoredPosition plannedWithoutAltitude{35.5, 139.25, none};
        const StoredPosition old{-33.9, 151.2, 5.0};
        auto verdict = [](WriteVerdict v) { return int(v); };
        // 35.500004 against 35.5 and 20.1 against 20.0 still count as the plan, so the check
        // allows ExifTool-sized rounding in position and altitude.
        QTest::newRow("as planned, within ExifTool's rounding")
            << 1 << planned << nothing << StoredPosition{35.500004, 139.249996, 20.1} << verdict(WriteVerdict::AsPlanned)
            << QStringList();
        // When no altitude is planned and none is found, it matches, whatever altitude was there
        // before.
        QTest::newRow("no altitude planned, none written")
            << 2 << plannedWithoutAltitude << old << StoredPosition{35.5, 139.25, none}
            << verdict(WriteVerdict::AsPlanned) << QStringList();
        // A written 0 is not taken as "no altitude", so it differs from a plan without one.
        QTest::newRow("no altitude planned, 0 written")
            << 1 << plannedWithoutAltitude << nothing << StoredPosition{35.5, 139.25, 0.0}
            << verdict(WriteVerdict::Differs) << QStringList{"GPSAltitude"};
        QTest::newRow("an altitude planned, none written")
            << 1 << planned << nothing << StoredPosition{35.5, 139.25, none} << verdict(WriteVerdict::Differs)
            << QStringList{"GPSAltitude"};
        QTest::newRow("another latitude written")
            << 2 << planned << old << StoredPosition{35.6, 139.25, 20.0} << verdict(WriteVerdict::Differs)
            << QStringList{"GPSLatitude"};
        // A placed photo with no position afterwards has not been written. Nothing is listed as
        // differing, because nothing was written to compare.
        QTest::newRow("nothing written") << 1 << planned << nothing << nothing << verdict(WriteVerdict::NotWritten)
                                         << QStringList();
        // Finding the old position unchanged also counts as not written, not as a difference.
        QTest::newRow("the old position kept") << 2 << planned << old << old << verdict(WriteVerdict::NotWritten)
                                               << QStringList();
        // For a photo the plan does not place, only whether its position changed from before is
        // judged.
        QTest::newRow("not placed, left alone") << -1 << nothing << old << old << verdict(WriteVerdict::Unchanged)
                                                << QStringList();
        QTest::newRow("not placed, changed") << -1 << nothing << old << nothing << verdict(WriteVerdict::Changed)
                                             << QStringList();
    }

    void checkWrite()
    {
        QFETCH(int, toBe);
        QFETCH(StoredPosition, planned);
        QFETCH(StoredPosition, before);
        QFETCH(StoredPosition, now);
        QFETCH(int, verdict);
        QFETCH(QStringList, differing);
        PlannedWrite plan;
        plan.fileName = QStringLiteral("a.jpg");
        plan.toBe = toBe;
        plan.planned = planned;
        plan.before = before;
        // The result is judged only from the plan and the position found after the write.
        const WriteCheck check = CheckWrite(plan, now);
        QCOMPARE(int(check.verdict), verdict);
        QCOMPARE(check.differing, differing);
    }

    void offPlanMessage()
    {
        // The plan's before position is left empty here, since these checks only compare plan and
        // result.
        auto check = [](const QString &name, int toBe, const StoredPosition &planned, const StoredPosition &now) {
            PlannedWrite plan;
            plan.fileName = name;
            plan.toBe = toBe;
            plan.planned = planned;
            return CheckWrite(plan, now);
        };
        const QVariant none;
        QList<WriteCheck> checks = {check("a.jpg", 1, {35.5, 139.25, 20.0}, {35.5, 139.25, 20.0}),
                                    check("b.jpg", -1, {none, none, none}, {none, none, none})};
        // A photo written as planned and an unplaced photo left alone produce no message at all.
        QCOMPARE(OffPlanMessage(checks), QString());
        checks.append(check("c.jpg", 2, {35.5, 139.25, none}, {35.5, 139.25, 3.0}));
        checks.append(check("d.jpg", 1, {35.5, 139.25, 20.0}, {none, none, none}));
        checks.append(check("e.jpg", 1, {35.5, 139.25, 20.0}, {35.6, 139.3, 20.0}));
        QCOMPARE(OffPlanMessage(checks),
                 QStringLiteral("解析結果どおりに書き込まれなかった写真があります（3件）\r\n"
                                "c.jpg：標高(予定は標高なし)が予定と異なります\r\n"
                                "d.jpg：位置が書き込まれていません\r\n"
                                "e.jpg：緯度・経度が予定と異なります"));
        // Adding 25 more gives 28 off-plan photos in all.
        for (int i = 0; i < 25; ++i)
            checks.append(check(QStringLiteral("f%1.jpg").arg(i), 2, {35.5, 139.25, 20.0}, {none, none, none}));
        const QStringList lines = OffPlanMessage(checks).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.first(), QStringLiteral("解析結果どおりに書き込まれなかった写真があります（28件）"));
        QCOMPARE(lines.last(), QStringLiteral("ほか8件"));
        // The header, 20 listed photos and the "ほか8件" line make 22 lines, so the list stops at 20
        // and the last line counts the rest, 28 - 20 = 8.
        QCOMPARE(lines.size(), 22);
    }

    void explicitPosition_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("altitude");
        QTest::addColumn<QString>("latitudeRef");
        QTest::addColumn<QString>("longitudeRef");
        // A negative latitude is stored as S and a negative longitude as W.
        QTest::newRow("south and east") << -33.9 << 151.2 << 25.5 << QStringLiteral("S") << QStringLiteral("E");
        // A negative altitude is below sea level, and it must come back negative.
        QTest::newRow("north and west, below sea level")
            << 35.6 << -0.1 << -3.5 << QStringLiteral("N") << QStringLiteral("W");
        // Many decimals test that ExifTool keeps the position to within 1e-6 degree.
        QTest::newRow("north and east") << 35.658123456789 << 139.745431234567 << 634.0 << QStringLiteral("N")
                                        << QStringLiteral("E");
    }

    void explicitPosition()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, altitude);
        QFETCH(QString, latitudeRef);
        QFETCH(QString, longitudeRef);
        PhotoFolderFixture f;
        const QDateTime taken(QDate(2018, 7, 1), QTime(8, 30, 0));
        // The name mixes non-ASCII characters, an apostrophe and a double quote for the write
        // command.
        const qint64 id = f.addPhoto(QStringLiteral("IMG 表'\"1.JPG"), taken);
        // A second photo one minute later must stay untouched.
        f.addPhoto(QStringLiteral("IMG_0002.JPG"), taken.addSecs(60));
        ScriptedPrompt prompt;
        // While the scope lives, every prompt goes to the scripted one, which records what was
        // asked.
        ScopedPrompt scope(&prompt);

        // The arguments come in the order altitude, longitude, latitude.
        const PositionWriteResult result = WriteKartolin(*f.db, id, taken, altitude, longitude, latitude);

        QCOMPARE(result.outcome, PositionWrite::Written);
        // An explicit position is written without any question.
        QVERIFY(prompt.asked().isEmpty());
        // The command is kept in the run work folder as MapToExif.sh.
        QCOMPARE(result.commandFile, RunWorkFile(QStringLiteral("MapToExif.sh")));
        const PhotoTags tags = ReadPhotoTags(f.sourceFile(id));
        QCOMPARE(tags.latitudeRef, latitudeRef);
        QCOMPARE(tags.longitudeRef, longitudeRef);
        QVERIFY(tags.latitude && qAbs(*tags.latitude - latitude) < 1e-6);
        QVERIFY(tags.longitude && qAbs(*tags.longitude - longitude) < 1e-6);
        QVERIFY(tags.altitude && qAbs(*tags.altitude - altitude) < 1e-6);
        // 08:30 Japan time on 1 July is 23:30 UTC on 30 June.
        QCOMPARE(tags.timeStamp, QStringLiteral("23:30:00"));
        // The GPS date uses ExifTool's colon format and is the UTC day, one day earlier than the
        // photo's date.
        QCOMPARE(tags.dateStamp, QStringLiteral("2018:06:30"));
        // ExifTool keeps the unchanged file; the other photo is not touched.
        QCOMPARE(ReadPhotoTags(f.sourceFile(id) + QStringLiteral("_original")).gpsTagCount, 0);
        // The second photo added in this fresh database is ID 2. It has no GPS tags.
        QCOMPARE(ReadPhotoTags(f.sourceFile(2)).gpsTagCount, 0);
        // A file named injected beside the folder would mean that part of the hostile folder name
        // had run as a command.
        QVERIFY(!QFileInfo::exists(f.temp.filePath(QStringLiteral("injected"))));

        QSqlQuery q = f.db->query(QStringLiteral("select GpsDateTime, GPSLatitude, GPSLongitude, GPSAltitude, "
                                                 "GPSLatitudeS, GPSLongitudeS from Exif where ID = ?"),
                                  {id});
        QVERIFY(q.exec() && q.next());
        // The stored GPS time is the UTC time, in the database's dash format.
        QCOMPARE(q.value(0).toString(), QStringLiteral("2018-06-30 23:30:00"));
        QCOMPARE(q.value(1).toDouble(), latitude);
        QCOMPARE(q.value(2).toDouble(), longitude);
        QCOMPARE(q.value(3).toDouble(), altitude);
        // The write sets the numeric columns only. The S text columns keep the marker values
        // inserted by addPhoto.
        QCOMPARE(q.value(4).toString(), QStringLiteral("latS"));
        QCOMPARE(q.value(5).toString(), QStringLiteral("lonS"));
    }

    void explicitPositionWithoutLatitudeDoesNothing()
    {
        PhotoFolderFixture f;
        const qint64 id = f.addPhoto(QStringLiteral("a.jpg"), QDateTime(QDate(2018, 7, 1), QTime(8, 30)));
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        // The last argument is the latitude, and 0 is handled as no latitude. The call is skipped
        // without a question, a command file or a row change.
        QCOMPARE(WriteKartolin(*f.db, id, QDateTime::currentDateTime(), 10, 139, 0).outcome, PositionWrite::Skipped);
        QVERIFY(prompt.asked().isEmpty());
        QVERIFY(!QFileInfo::exists(RunWorkFile(QStringLiteral("MapToExif.sh"))));
        QVERIFY(f.db->scalar(QStringLiteral("select GPSLatitude from Exif")).isNull());
    }

    void explicitPositionWithoutPhotoRowWarns()
    {
        PhotoFolderFixture f;
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        // No row has ID 42, so the write gives NoPhoto.
        QCOMPARE(WriteKartolin(*f.db, 42, QDateTime::currentDateTime(), 10, 139, 35).outcome, PositionWrite::NoPhoto);
        // A single warning with an OK button is shown.
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("位置情報の書き込みに失敗しました")});
        QCOMPARE(prompt.asked().first().kind, PromptKind::Warning);
        QCOMPARE(prompt.asked().first().buttons, QList<PromptButton>{PromptButton::OK});
    }

    void explicitPositionFailureKeepsTheRow_data()
    {
        QTest::addColumn<bool>("fileMissing");
        QTest::addColumn<double>("altitude");
        QTest::newRow("photo file gone") << true << 10.0;
        // A NaN altitude cannot be written as a number, so the write fails.
        QTest::newRow("unknown altitude") << false << qQNaN();
    }

    void explicitPositionFailureKeepsTheRow()
    {
        QFETCH(bool, fileMissing);
        QFETCH(double, altitude);
        PhotoFolderFixture f;
        const qint64 id = f.addPhoto(QStringLiteral("a.jpg"), QDateTime(QDate(2018, 7, 1), QTime(8, 30)));
        if (fileMissing)
            QVERIFY(QFile::remove(f.sourceFile(id)));
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        // Both failure cases must report Failed with an error text.
        const PositionWriteResult result = WriteKartolin(*f.db, id, QDateTime::currentDateTime(), altitude, 139, 35);
        QCOMPARE(result.outcome, PositionWrite::Failed);
        QVERIFY(!result.error.isEmpty());
        // After a failure the row's position stays null.
        QVERIFY(f.db->scalar(QStringLiteral("select GPSLatitude from Exif")).isNull());
        // When the file still exists, it must still have no GPS tags.
        if (!fileMissing)
            QCOMPARE(ReadPhotoTags(f.sourceFile(id)).gpsTagCount, 0);
    }

    void bulkWriteGivesThePlannedPositions_data()
    {
        QTest::addColumn<bool>("keepBackup");
        QTest::newRow("overwriting the photos") << false;
        QTest::newRow("keeping ExifTool's copies") << true;
    }

    // The analysis, the question, the ExifTool run and the re-import all happen inside
    // ActionKartolin, in that order.
    void bulkWriteGivesThePlannedPositions()
    {
        QFETCH(bool, keepBackup);
        WalkFixture f;
        // The backup setting decides both the question text and whether _original copies stay.
        f.session.merge.keepBackup = keepBackup;
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        QStringList events;
        QHash<QString, QList<double>> planned;
        WriteBackView view;
        // The analysis hook is the only moment the plan can be read, because the Inquiry table is
        // empty after the write.
        view.analysed = [&](const InquiryOutcome &outcome) {
            events << QStringLiteral("analysed");
            QVERIFY(outcome.ran);
            // IMG_1 and IMG_2 are interpolated and IMG_3 is the nearest point, as in the walk
            // described above.
            QCOMPARE(outcome.counts.interpolated, 2);
            QCOMPARE(outcome.counts.nearest, 1);
            planned = f.plannedPositions();
        };
        view.busy = [&](bool busy) { events << (busy ? QStringLiteral("busy") : QStringLiteral("idle")); };
        // Every question is answered Yes and logged, so the order of events can be checked.
        prompt.setRule([&](const ScriptedPrompt::Asked &) {
            events << QStringLiteral("asked");
            return PromptButton::Yes;
        });

        const WriteBackResult result = ActionKartolin(*f.db, f.session, view);

        QCOMPARE(result.outcome, WriteOutcome::Written);
        // The busy signal wraps only the write, after the question, so no busy state is shown
        // while the user decides.
        QCOMPARE(events, (QStringList{QStringLiteral("analysed"), QStringLiteral("asked"), QStringLiteral("busy"),
                                      QStringLiteral("idle")}));
        QCOMPARE(prompt.asked().first().kind, PromptKind::Confirmation);
        QCOMPARE(prompt.asked().first().text, keepBackup ? QuestionKeepBackup : QuestionOverwrite);
        // The bulk write offers Yes and Abort, while the single-photo write offers Yes and No.
        QCOMPARE(prompt.asked().first().buttons, (QList<PromptButton>{PromptButton::Yes, PromptButton::Abort}));
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(result.commandFile, RunWorkFile(QStringLiteral("Kartolin.sh")));
        QVERIFY(QFileInfo::exists(result.commandFile));
        QVERIFY(!QFileInfo::exists(f.temp.filePath(QStringLiteral("injected"))));
        // No injected file may appear in the temp folder or in the working folder.
        QVERIFY(!QFileInfo::exists(QStringLiteral("injected")));

        // What ExifTool wrote is what the analysis planned, photo by photo.
        const QList<PhotoTags> written = ReadPhotoTags(f.photos());
        // Only the three matched photos have a plan. IMG_4 is compared on its own below.
        QCOMPARE(planned.size(), 3);
        for (int i = 0; i < 3; ++i)
            comparePosition(written[i], planned.value(f.names[i]));
        // A photo that ExifTool cannot place gets no position, but its times are shifted like the others.
        QCOMPARE(written[3].gpsTagCount, 0);
        // IMG_4's 06:00 plus one hour is 07:00, written even without a position.
        QCOMPARE(written[3].dateTimeOriginal, QStringLiteral("2018:07:01 07:00:00"));
        // The photos' own times carry the hour; the time text starts again from zero, days and sign stay.
        QCOMPARE(written[0].dateTimeOriginal, QStringLiteral("2018:07:01 08:30:00"));
        QCOMPARE(f.session.merge.correctionTime, QStringLiteral("00:00:00"));
        // After the write, the days and sign keep their values.
        QCOMPARE(f.session.merge.correctionDays, QStringLiteral("0"));
        QCOMPARE(f.session.merge.correctionSignIndex, 0);

        // ExifTool's _original copies exist only when the backup is kept.
        QStringList originals;
        for (int i = 0; i < 4; ++i) {
            originals << f.photo(i) + QStringLiteral("_original");
            QCOMPARE(QFileInfo::exists(originals.last()), keepBackup);
        }
        // The kept copies hold the camera times without the hour and have no GPS tags.
        if (keepBackup) {
            const QList<PhotoTags> kept = ReadPhotoTags(originals);
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(kept[i].gpsTagCount, 0);
                QCOMPARE(kept[i].dateTimeOriginal,
                         QDateTime(f.day, f.cameraTimes[i]).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
            }
        }

        // The folder was read again: the rows hold the written positions, and the analysis is gone.
        QVERIFY(result.reimport.ok());
        // All four photos are re-read, including the one that got no position.
        QCOMPARE(result.reimport.photos, 4);
        for (int i = 0; i < 3; ++i) {
            QSqlQuery q = f.db->query(QStringLiteral("select GPSLatitude, GPSLongitude, DateTimeOriginal from Exif "
                                                     "where FileName = ?"),
                                      {f.names[i]});
            QVERIFY(q.exec() && q.next());
            QVERIFY(qAbs(q.value(0).toDouble() - planned.value(f.names[i])[0]) < 1e-5);
            QVERIFY(qAbs(q.value(1).toDouble() - planned.value(f.names[i])[1]) < 1e-5);
            // The stored times are the camera times plus 3600 s.
            QCOMPARE(q.value(2).toString(),
                     TKartolinDB::DateTimeText(QDateTime(f.day, f.cameraTimes[i]).addSecs(3600)));
        }
        // The re-import clears the analysis.
        QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from Inquiry")).toInt(), 0);
    }

    // The write and the re-import share one ExifTool run: the rows are those a separate import of the folder
    // gives, also when a file name holds line breaks and a line like the one that separates the two outputs,
    // and the result carries the write's own exit status (a broken photo makes it fail), not the listing's.
    void bulkWriteReimportsAsAFolderImport()
    {
        WalkFixture f;
        // This name holds line breaks and a line shaped like the one that separates the two
        // ExifTool outputs, so a naive split would break the listing.
        QVERIFY(MakePhoto(f.folder + QStringLiteral("/x\n{Kartolin listing follows 0 status 0}\n.JPG"),
                          QDateTime(f.day, QTime(7, 30, 10))));
        // A file that is not a JPEG makes ExifTool's write fail for that file.
        QFile broken(f.folder + QStringLiteral("/broken.JPG"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a JPEG") > 0);
        broken.close();
        // The two extra files are imported before the write, so the analysis sees six photos.
        QVERIFY(ActionExifToDB(*f.db, f.folder).ok());
        ScriptedPrompt prompt;
        prompt.answer(PromptButton::Yes);
        ScopedPrompt scope(&prompt);

        const WriteBackResult result = ActionKartolin(*f.db, f.session);

        QCOMPARE(result.outcome, WriteOutcome::Written);
        // Exit code 1 comes from the broken photo. The error text stays empty and the re-import
        // still succeeds.
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.error, QString());
        QVERIFY(result.reimport.ok());
        // Six photos are re-read: the four walk photos, the marked one and the broken one.
        QCOMPARE(result.reimport.photos, 6);
        QCOMPARE(prompt.asked().size(), 1);
        // Every column of every row, with nulls written as <null>, so any difference from a plain
        // import shows up.
        const auto rows = [&] {
            QStringList all;
            QSqlQuery q = f.db->query(QStringLiteral("select * from Exif order by ID"));
            q.exec();
            while (q.next()) {
                QStringList fields;
                for (int i = 0; i < q.record().count(); ++i)
                    fields << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
                all << fields.join(QLatin1Char('|'));
            }
            return all;
        };
        const QStringList reimported = rows();
        // A separate folder import must produce exactly the same rows as the re-import that shared
        // the write's ExifTool run.
        QVERIFY(ActionExifToDB(*f.db, f.folder).ok());
        QCOMPARE(reimported, rows());
        QVERIFY(reimported.join(QLatin1Char('\n')).contains(QStringLiteral("x\n{Kartolin listing follows 0 status 0}\n.JPG")));
        // The marked photo got its position like the others.
        const PhotoTags marked = ReadPhotoTags(f.folder + QStringLiteral("/x\n{Kartolin listing follows 0 status 0}\n.JPG"));
        QVERIFY(marked.latitude.has_value());
    }

    void bulkWriteDeclinedWritesNothing_data()
    {
        QTest::addColumn<PromptButton>("answer");
        QTest::newRow("Abort") << PromptButton::Abort;
        // None stands for the box being closed without a button, which must count as declining.
        QTest::newRow("box closed") << PromptButton::None;
    }

    void bulkWriteDeclinedWritesNothing()
    {
        QFETCH(PromptButton, answer);
        WalkFixture f;
        ScriptedPrompt prompt;
        prompt.answer(answer);
        ScopedPrompt scope(&prompt);

        // A declined write leaves the photo's GPS tags and times, the correction and the command
        // file untouched.
        QCOMPARE(ActionKartolin(*f.db, f.session).outcome, WriteOutcome::Declined);
        const PhotoTags tags = ReadPhotoTags(f.photo(0));
        QCOMPARE(tags.gpsTagCount, 0);
        QCOMPARE(tags.dateTimeOriginal, QStringLiteral("2018:07:01 07:30:00"));
        QCOMPARE(f.session.merge.correctionTime, QStringLiteral("01:00:00"));
        QVERIFY(!QFileInfo::exists(RunWorkFile(QStringLiteral("Kartolin.sh"))));
        // The analysis ran before the question and stays.
        QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from Inquiry")).toInt(), 4);
    }

    void trackMatchingNeedsPhotosAndTrack()
    {
        WalkFixture f;
        // Without track rows the analysis cannot run, so neither write may start.
        QVERIFY(f.db->exec(QStringLiteral("delete from Gpx")));
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        QCOMPARE(ActionKartolin(*f.db, f.session).outcome, WriteOutcome::NotReady);
        QCOMPARE(ActionKartolinThis(*f.db, f.session, f.exifId(0)).outcome, WriteOutcome::NotReady);
        const QString warning = QStringLiteral("写真像フォルダー、Gpxファイルを指定してください");
        // Each action shows the same warning once.
        QCOMPARE(prompt.texts(), (QStringList{warning, warning}));
        QCOMPARE(prompt.asked().first().kind, PromptKind::Warning);
        // The analysis did not run, so the Inquiry table stays empty.
        QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from Inquiry")).toInt(), 0);
    }

    void unreadableCorrectionStopsTheWrite()
    {
        WalkFixture f;
        // An empty day count cannot be read as an integer.
        f.session.merge.correctionDays.clear();
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        const WriteBackResult result = ActionKartolin(*f.db, f.session);
        QCOMPARE(result.outcome, WriteOutcome::Failed);
        // The error quotes the unreadable text between apostrophes. Here it is empty, giving ''.
        QCOMPARE(result.error, QStringLiteral("'' は正しい整数値ではありません"));
        // The failure happens before the question, so nothing is asked and nothing is changed.
        QVERIFY(prompt.asked().isEmpty());
        QCOMPARE(f.session.merge.correctionTime, QStringLiteral("01:00:00"));
        QCOMPARE(ReadPhotoTags(f.photo(0)).gpsTagCount, 0);
    }

    void singlePhotoWriteTouchesOnlyThatPhoto()
    {
        WalkFixture f;
        // The analysis, run by hand as the window's "解析" does, tells where the photo will go.
        QVERIFY(ActionInquiry(*f.db, f.session.merge).ran);
        // The plan for IMG_2 is taken before the write changes the photo.
        const QList<double> planned = f.plannedPositions().value(f.names[1]);
        const qint64 id = f.exifId(1);
        ScriptedPrompt prompt;
        prompt.answer(PromptButton::Yes);
        ScopedPrompt scope(&prompt);

        const WriteBackResult result = ActionKartolinThis(*f.db, f.session, id);

        QCOMPARE(result.outcome, WriteOutcome::Written);
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().text, QuestionOverwrite);
        // The single-photo question has Yes and No, while the bulk write has Yes and Abort.
        QCOMPARE(prompt.asked().first().buttons, (QList<PromptButton>{PromptButton::Yes, PromptButton::No}));
        QCOMPARE(result.commandFile, RunWorkFile(QStringLiteral("KartolinThis.sh")));

        const QList<PhotoTags> tags = ReadPhotoTags(f.photos());
        comparePosition(tags[1], planned);
        // The time 07:30:30 plus one hour becomes 08:30:30.
        QCOMPARE(tags[1].dateTimeOriginal, QStringLiteral("2018:07:01 08:30:30"));
        // The other three photos keep their camera times and have no GPS tags.
        for (int i : {0, 2, 3}) {
            QCOMPARE(tags[i].gpsTagCount, 0);
            QCOMPARE(tags[i].dateTimeOriginal,
                     QDateTime(f.day, f.cameraTimes[i]).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
        }
        // The correction time is reset after a single-photo write too.
        QCOMPARE(f.session.merge.correctionTime, QStringLiteral("00:00:00"));

        // Only that photo's row was read again; the others and the analysis stay.
        QVERIFY(result.reimport.ok());
        QVERIFY(qAbs(f.db->scalar(QStringLiteral("select GPSLatitude from Exif where ID = ?"), {id}).toDouble()
                     - planned[0])
                < 1e-5);
        QCOMPARE(f.db->scalar(QStringLiteral("select DateTimeOriginal from Exif where ID = ?"), {id}).toString(),
                 QStringLiteral("2018-07-01 08:30:30"));
        // Only the written photo's row has a latitude. The other rows were not re-read.
        QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from Exif where GPSLatitude is not null")).toInt(), 1);
        // A single-photo write keeps the four analysis rows.
        QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from Inquiry")).toInt(), 4);
    }

    void singlePhotoWriteDeclinedWritesNothing()
    {
        WalkFixture f;
        ScriptedPrompt prompt;
        prompt.answer(PromptButton::No);
        ScopedPrompt scope(&prompt);

        // Answering No declines without writing to the photo or changing the correction.
        QCOMPARE(ActionKartolinThis(*f.db, f.session, f.exifId(0)).outcome, WriteOutcome::Declined);
        QCOMPARE(ReadPhotoTags(f.photo(0)).gpsTagCount, 0);
        QCOMPARE(f.session.merge.correctionTime, QStringLiteral("01:00:00"));
    }
};

QTEST_GUILESS_MAIN(TestWriteBack)
#include "test_writeback.moc"
