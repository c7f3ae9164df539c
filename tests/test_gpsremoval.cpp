// Removing every GPS tag from one photo with the real ExifTool, and discarding the matching analysis.

#include "TestSupport.h"
#include "test_writeback_fixtures.h"

#include "base/Session.h"
#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "geotag/GpsRemoval.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The exact confirmation text the removal must show; it is compared character for character with
// the text the prompt recorded.
const QString Question = QStringLiteral("この写真からGPS情報を削除してよろしいですか");

// Each test gets a fresh database and its own copies of two photos that carry GPS tags. Each photo
// also gets a matching Exif row with its GPS columns filled. The tests treat ID 1 as photos[0] and
// ID 2 as photos[1], which is the order of the inserts.
struct Fixture
{
    TestProgramFolder program;
    // Default member initializers run in declaration order, so program exists before startDatabase
    // is called on it. Destruction runs in reverse, so the database goes before its program
    // folder.
    std::unique_ptr<TKartolinDB> db = program.startDatabase();
    QTemporaryDir temp;
    // Relies on temp being declared first; the folder path is built from the temporary directory.
    QString folder = temp.filePath(HostileFolderName);
    // The first name holds a space, a single quote, a double quote and a non-ASCII character, so
    // any command that names it must quote it as one word. The second is a plain name and is the
    // photo that must stay unchanged.
    QStringList photos{folder + QStringLiteral("/DSC 表'1\".JPG"), folder + QStringLiteral("/DSC_0002.JPG")};
    KartolinSession session;

    Fixture()
    {
        // Gives the removal a selected photo folder. withoutASelectedPhotoWarns leaves this empty
        // and expects NoPhoto.
        session.photoFolder = folder;
        // ExifTool makes the photos once; every test gets fresh copies.
        static QTemporaryDir made;
        // Static, so it is shared by every Fixture in the process: ExifTool builds the photos for
        // the first fixture only, and later fixtures skip the loop.
        static bool ready = false;
        // Photo i is taken at 08:30 + i minutes at 35.5, 139.25. That is 08:30 for photos[0] and
        // 08:31 for photos[1], the same times the Exif rows get below through "08:3%1:00".
        for (int i = 0; !ready && i < photos.size(); ++i)
            QVERIFY(MakePhoto(made.filePath(QFileInfo(photos[i]).fileName()),
                              QDateTime(QDate(2018, 7, 1), QTime(8, 30 + i)), QPointF(35.5, 139.25)));
        ready = true;
        // Copied again for every fixture, so a test that strips tags or deletes a photo leaves the
        // next test's photos whole.
        QVERIFY(CopyFolder(made.path(), folder));
        for (int i = 0; i < photos.size(); ++i) {
            // Both rows get the same GPS values. The doubled single quotes are SQL escaping, so
            // the text columns store 35 deg 30' 0.00" N and 139 deg 15' 0.00" E, which the main
            // test expects to survive.
            QVERIFY(db->exec(QStringLiteral("insert into Exif (SourceFile, FileName, DateTimeOriginal, GpsDateTime, "
                                            "GPSLatitude, GPSLongitude, GPSAltitude, GPSLatitudeS, GPSLongitudeS) "
                                            "values (?, ?, ?, '2018-07-01 01:02:03', 35.5, 139.25, 12, "
                                            "'35 deg 30'' 0.00\" N', '139 deg 15'' 0.00\" E')"),
                             {photos[i], QFileInfo(photos[i]).fileName(),
                              QStringLiteral("2018-07-01 08:3%1:00").arg(i)}));
        }
    }

    // Reads the six GPS columns of one Exif row. The list is empty when the query fails or the ID
    // does not exist, so comparing with a list captured earlier also catches a deleted row.
    QVariantList row(int id) const
    {
        QSqlQuery q = db->query(QStringLiteral("select GpsDateTime, GPSLatitude, GPSLongitude, GPSAltitude, "
                                               "GPSLatitudeS, GPSLongitudeS from Exif where ID = ?"),
                                {id});
        QVariantList values;
        if (q.exec() && q.next())
            for (int c = 0; c < 6; ++c)
                values << q.value(c);
        return values;
    }

    // The script file the removal writes in the work folder. Whether it exists shows whether the
    // removal got as far as writing its command.
    QString commandFile() const { return RunWorkFile(QStringLiteral("DeleteGPSFromThisExif.sh")); }
};

} // namespace

class TestGpsRemoval : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void removesGpsFromTheSelectedPhotoOnly_data()
    {
        QTest::addColumn<bool>("keepBackup");
        QTest::newRow("without backup") << false;
        QTest::newRow("keeping ExifTool's copy") << true;
    }

    // Removes GPS data from the photo of Exif ID 1 with a Yes answer, once without and once with
    // ExifTool's _original backup. It then checks the prompt, both photo files, both database rows
    // and the command file.
    void removesGpsFromTheSelectedPhotoOnly()
    {
        QFETCH(bool, keepBackup);
        Fixture f;
        // Decides whether ExifTool's "_original" copy stays beside the photo; checked below
        // against the file's existence.
        f.session.merge.keepBackup = keepBackup;
        // Row 2 is captured before the action, so the test can prove afterwards that only row 1
        // changed.
        const QVariantList untouched = f.row(2);
        ScriptedPrompt prompt;
        prompt.answer(PromptButton::Yes);
        ScopedPrompt scope(&prompt);

        const GpsRemovalResult result = ActionDeleteGPSFromThisExif(*f.db, f.session, 1);

        QCOMPARE(result.outcome, GpsRemoval::Removed);
        // Exactly one question, a Yes/No confirmation; no further prompts follow a confirmed
        // removal.
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().kind, PromptKind::Confirmation);
        QCOMPARE(prompt.asked().first().text, Question);
        QCOMPARE(prompt.asked().first().buttons, (QList<PromptButton>{PromptButton::Yes, PromptButton::No}));

        QCOMPARE(ReadPhotoTags(f.photos[0]).gpsTagCount, 0);
        QCOMPARE(ReadPhotoTags(f.photos[1]).latitude, std::optional<double>(35.5));
        QCOMPARE(QFileInfo::exists(f.photos[0] + QStringLiteral("_original")), keepBackup);
        if (keepBackup)
            QCOMPARE(ReadPhotoTags(f.photos[0] + QStringLiteral("_original")).latitude, std::optional<double>(35.5));
        // The second photo never gets a backup, which shows ExifTool did not touch it.
        QVERIFY(!QFileInfo::exists(f.photos[1] + QStringLiteral("_original")));
        // The shell never saw the folder name as anything but one word.
        QVERIFY(!QFileInfo::exists(QStringLiteral("injected")));
        // A file named injected would appear only if the quoted names had been split into separate
        // shell words; both the working directory and the temporary folder are checked.
        QVERIFY(!QFileInfo::exists(f.temp.filePath(QStringLiteral("injected"))));

        const QVariantList row = f.row(1);
        // Columns 0 to 3 (GpsDateTime, GPSLatitude, GPSLongitude, GPSAltitude) must be null; the
        // message names the failing column.
        for (int c = 0; c < 4; ++c)
            QVERIFY2(row.at(c).isNull(), qPrintable(QString::number(c)));
        // The two text columns keep their stored values after the numeric GPS values are cleared.
        QCOMPARE(row.at(4).toString(), QStringLiteral("35 deg 30' 0.00\" N"));
        QCOMPARE(row.at(5).toString(), QStringLiteral("139 deg 15' 0.00\" E"));
        QCOMPARE(f.row(2), untouched);
        QCOMPARE(result.commandFile, f.commandFile());
        QVERIFY(QFileInfo::exists(f.commandFile()));
    }

    // Only No is scripted here. With it the outcome is Declined, the photo keeps its latitude, the
    // row is unchanged and no command file is written, so nothing is prepared before the answer.
    void anythingButYesChangesNothing()
    {
        Fixture f;
        const QVariantList before = f.row(1);
        ScriptedPrompt prompt;
        prompt.answer(PromptButton::No);
        ScopedPrompt scope(&prompt);

        QCOMPARE(ActionDeleteGPSFromThisExif(*f.db, f.session, 1).outcome, GpsRemoval::Declined);
        QCOMPARE(ReadPhotoTags(f.photos[0]).latitude, std::optional<double>(35.5));
        QCOMPARE(f.row(1), before);
        QVERIFY(!QFileInfo::exists(f.commandFile()));
    }

    // A fresh database and a session with no photo folder give NoPhoto. A single warning with the
    // expected text is shown, and no command file is written.
    void withoutASelectedPhotoWarns()
    {
        TestProgramFolder program;
        auto db = program.startDatabase();
        KartolinSession session;
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        QCOMPARE(ActionDeleteGPSFromThisExif(*db, session, 1).outcome, GpsRemoval::NoPhoto);
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("画像フォルダーが選択されていません")});
        QCOMPARE(prompt.asked().first().kind, PromptKind::Warning);
        QVERIFY(!QFileInfo::exists(RunWorkFile(QStringLiteral("DeleteGPSFromThisExif.sh"))));
    }

    // Deleting the photo file makes the ExifTool run fail. The outcome is Failed with a non-empty
    // error, and the Exif row keeps every GPS value, so the database changes only after ExifTool
    // succeeds.
    void exifToolFailureKeepsTheRow()
    {
        Fixture f;
        const QVariantList before = f.row(1);
        QVERIFY(QFile::remove(f.photos[0]));
        ScriptedPrompt prompt;
        prompt.answer(PromptButton::Yes);
        ScopedPrompt scope(&prompt);

        const GpsRemovalResult result = ActionDeleteGPSFromThisExif(*f.db, f.session, 1);
        QCOMPARE(result.outcome, GpsRemoval::Failed);
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(f.row(1), before);
    }

    void analysisResetEmptiesInquiry_data()
    {
        QTest::addColumn<bool>("withPhotos");
        QTest::newRow("after an analysis") << true;
        QTest::newRow("no photo folder loaded") << false;
    }

    // ActionDeleteInquiry empties Inquiry whether or not it held rows and leaves Exif as it was.
    // It asks nothing and emits tablesChanged exactly once, naming Inquiry alone.
    void analysisResetEmptiesInquiry()
    {
        QFETCH(bool, withPhotos);
        TestProgramFolder program;
        auto db = program.startDatabase();
        if (withPhotos) {
            QVERIFY(db->execScript({
                QStringLiteral("insert into Exif (SourceFile, FileName) values ('/p/a.jpg', 'a.jpg')"),
                QStringLiteral("insert into Inquiry (FileName, ExifID, ExifDateTime, ToBe) "
                               "values ('a.jpg', 1, '2018-07-01 08:30:00', 1)"),
            }));
        }
        // The spy is attached before the action so that it counts the single emission the action
        // makes.
        QSignalSpy changed(db.get(), &TKartolinDB::tablesChanged);
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        QVERIFY(ActionDeleteInquiry(*db));
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from Inquiry")).toInt(), 0);
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from Exif")).toInt(), withPhotos ? 1 : 0);
        QVERIFY(prompt.asked().isEmpty());
        QCOMPARE(changed.size(), 1);
        // The signal's first argument holds the DbTables flags; it must be Inquiry with no other
        // table.
        QCOMPARE(changed.first().first().value<DbTables>(), DbTables(DbTable::Inquiry));
    }
};

QTEST_GUILESS_MAIN(TestGpsRemoval)
#include "test_gpsremoval.moc"
