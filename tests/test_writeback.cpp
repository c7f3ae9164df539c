// Writing GPS positions into photos with the real ExifTool: an explicit position (south/west, below sea
// level, the GPS time in UTC), the bulk track-matching write of a folder with and without ExifTool's
// backup copies, and the single-photo write. The photo folder's name is hostile to any shell quoting.

#include "TestSupport.h"
#include "test_writeback_fixtures.h"

#include "app/Session.h"
#include "app/UserPrompt.h"
#include "db/KartolinDB.h"
#include "geotag/WriteBack.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct PhotoFolderFixture
{
    TestProgramFolder program;
    std::unique_ptr<TKartolinDB> db = program.startDatabase();
    QTemporaryDir temp;
    QString folder = temp.filePath(HostileFolderName);
    KartolinSession session;

    PhotoFolderFixture() { session.photoFolder = folder; }

    // A photo with an Exif row as the import leaves it; returns the row's ID.
    qint64 addPhoto(const QString &name, const QDateTime &taken)
    {
        const QString path = folder + QLatin1Char('/') + name;
        if (!MakePhoto(path, taken))
            return -1;
        db->exec(QStringLiteral("insert into Exif (SourceFile, FileName, DateTimeOriginal, GPSLatitudeS, "
                                "GPSLongitudeS) values (?, ?, ?, 'latS', 'lonS')"),
                 {path, name, TKartolinDB::DateTimeText(taken)});
        return db->scalar(QStringLiteral("select max(ID) from Exif")).toLongLong();
    }

    QString sourceFile(qint64 id) const
    {
        return db->scalar(QStringLiteral("select SourceFile from Exif where ID = ?"), {id}).toString();
    }
};

} // namespace

class TestWriteBack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void explicitPosition_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("altitude");
        QTest::addColumn<QString>("latitudeRef");
        QTest::addColumn<QString>("longitudeRef");
        QTest::newRow("south and east") << -33.9 << 151.2 << 25.5 << QStringLiteral("S") << QStringLiteral("E");
        QTest::newRow("north and west, below sea level")
            << 35.6 << -0.1 << -3.5 << QStringLiteral("N") << QStringLiteral("W");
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
        const qint64 id = f.addPhoto(QStringLiteral("IMG 表'\"1.JPG"), taken);
        f.addPhoto(QStringLiteral("IMG_0002.JPG"), taken.addSecs(60));
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        const PositionWriteResult result = WriteKartolin(*f.db, id, taken, altitude, longitude, latitude);

        QCOMPARE(result.outcome, PositionWrite::Written);
        QVERIFY(prompt.asked().isEmpty());
        QCOMPARE(result.commandFile, UserWorkFile(QStringLiteral("Temp/MapToExif.sh")));
        const PhotoTags tags = ReadPhotoTags(f.sourceFile(id));
        QCOMPARE(tags.latitudeRef, latitudeRef);
        QCOMPARE(tags.longitudeRef, longitudeRef);
        QVERIFY(tags.latitude && qAbs(*tags.latitude - latitude) < 1e-6);
        QVERIFY(tags.longitude && qAbs(*tags.longitude - longitude) < 1e-6);
        QVERIFY(tags.altitude && qAbs(*tags.altitude - altitude) < 1e-6);
        // 08:30 Japan time on 1 July is 23:30 UTC on 30 June.
        QCOMPARE(tags.timeStamp, QStringLiteral("23:30:00"));
        QCOMPARE(tags.dateStamp, QStringLiteral("2018:06:30"));
        // ExifTool keeps the unchanged file; the other photo is not touched.
        QCOMPARE(ReadPhotoTags(f.sourceFile(id) + QStringLiteral("_original")).gpsTagCount, 0);
        QCOMPARE(ReadPhotoTags(f.sourceFile(2)).gpsTagCount, 0);
        QVERIFY(!QFileInfo::exists(f.temp.filePath(QStringLiteral("injected"))));

        QSqlQuery q = f.db->query(QStringLiteral("select GpsDateTime, GPSLatitude, GPSLongitude, GPSAltitude, "
                                                 "GPSLatitudeS, GPSLongitudeS from Exif where ID = ?"),
                                  {id});
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("2018-06-30 23:30:00"));
        QCOMPARE(q.value(1).toDouble(), latitude);
        QCOMPARE(q.value(2).toDouble(), longitude);
        QCOMPARE(q.value(3).toDouble(), altitude);
        QCOMPARE(q.value(4).toString(), QStringLiteral("latS"));
        QCOMPARE(q.value(5).toString(), QStringLiteral("lonS"));
    }

    void explicitPositionWithoutLatitudeDoesNothing()
    {
        PhotoFolderFixture f;
        const qint64 id = f.addPhoto(QStringLiteral("a.jpg"), QDateTime(QDate(2018, 7, 1), QTime(8, 30)));
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        QCOMPARE(WriteKartolin(*f.db, id, QDateTime::currentDateTime(), 10, 139, 0).outcome, PositionWrite::Skipped);
        QVERIFY(prompt.asked().isEmpty());
        QVERIFY(!QFileInfo::exists(UserWorkFile(QStringLiteral("Temp/MapToExif.sh"))));
        QVERIFY(f.db->scalar(QStringLiteral("select GPSLatitude from Exif")).isNull());
    }

    void explicitPositionWithoutPhotoRowWarns()
    {
        PhotoFolderFixture f;
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        QCOMPARE(WriteKartolin(*f.db, 42, QDateTime::currentDateTime(), 10, 139, 35).outcome, PositionWrite::NoPhoto);
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("位置情報の書き込みに失敗しました")});
        QCOMPARE(prompt.asked().first().kind, PromptKind::Warning);
        QCOMPARE(prompt.asked().first().buttons, QList<PromptButton>{PromptButton::OK});
    }

    void explicitPositionFailureKeepsTheRow()
    {
        PhotoFolderFixture f;
        const qint64 id = f.addPhoto(QStringLiteral("a.jpg"), QDateTime(QDate(2018, 7, 1), QTime(8, 30)));
        QVERIFY(QFile::remove(f.sourceFile(id)));
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        const PositionWriteResult result = WriteKartolin(*f.db, id, QDateTime::currentDateTime(), 10, 139, 35);
        QCOMPARE(result.outcome, PositionWrite::Failed);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(f.db->scalar(QStringLiteral("select GPSLatitude from Exif")).isNull());
    }
};

QTEST_GUILESS_MAIN(TestWriteBack)
#include "test_writeback.moc"
