// The photo import: ExifTool's CSV listing, the field conversions, the problem characters, the folder import
// and the single-photo re-read with the real ExifTool, awkward folder names and the two messages.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include "base/Paths.h"
#include "base/ProcessRunner.h"
#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "photoimport/ExifCsv.h"
#include "photoimport/ExifTool.h"
#include "photoimport/PhotoImport.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace geofixtures;

namespace {

// Expected text of the error prompt shown when a folder import finds no photos. The tests append
// the problem characters found in the folder name, and append nothing when the name has none.
const QString FolderMessage = QStringLiteral(
    "恐れ入りますが、ExifToolがフォルダを認識できません\r\nフォルダーにファイルが存在しないか\r\n"
    "または、フォルダ名に問題を起こす日本語文字が含まれているためと思われます\r\n\r\nフォルダを確認するか\r\n"
    "フォルダの名称を変えて、再試行してください\r\n\r\n含まれている不都合文字：");
// Expected text of the error prompt shown when the single-photo re-read cannot find its photo. As
// with FolderMessage, the folder name's problem characters follow the final colon.
const QString PhotoMessage = QStringLiteral(
    "恐れ入りますが、ExifToolがフォルダを認識できません\r\nフォルダ名に問題を起こす日本語文字が含まれているためと思われます"
    "\r\n\r\nフォルダの名称を変えて、再試行してください\r\n\r\n含まれている不都合文字：");

// The Exif row of a file name, as column name -> value.
QVariantMap exifRow(const TKartolinDB &db, const QString &fileName)
{
    // The file name is bound as a parameter, so names with quotes need no escaping.
    QSqlQuery q = db.query(QStringLiteral("select * from Exif where FileName = ?"), {fileName});
    QVariantMap row;
    // Only the first matching row is read. A failed query or a name with no row yields an empty
    // map, whose value() gives an invalid QVariant. So ID checks on a missing row read 0, and null
    // checks pass.
    if (q.exec() && q.next()) {
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            row.insert(r.fieldName(i), q.value(i));
    }
    return row;
}

// The table name is pasted into the SQL unquoted, so only fixed table names are passed here.
int count(const TKartolinDB &db, const QString &table)
{
    return db.scalar(QStringLiteral("select count(*) from ") + table).toInt();
}

const QList<Photo> &standardPhotos()
{
    // Built once and shared by every test. The fields run as name, capture time, latitude,
    // longitude, altitude, GPS time. The four photos cover full GPS, negative coordinates and
    // altitude without a GPS time, a capture time only, and no tags at all.
    static const QList<Photo> photos = {
        {QStringLiteral("north.jpg"), QStringLiteral("2018:07:11 10:43:35"), 35.6581, 139.7414, 12.5,
         QStringLiteral("2018:07:11 01:43:35")},
        {QStringLiteral("south.jpg"), QStringLiteral("2018:07:12 08:00:00"), -33.9, -70.25, -12.5, {}},
        {QStringLiteral("nogps.jpg"), QStringLiteral("2018:07:11 09:00:00"), {}, {}, {}, {}},
        {QStringLiteral("notime.jpg"), {}, {}, {}, {}, {}},
    };
    return photos;
}

} // namespace

// Each private slot is a Qt Test function, and each slot ending in _data supplies the rows of the
// slot with the same stem.
class TestPhotoImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void csvRecords_data();
    void csvRecords();
    void dateTimes_data();
    void dateTimes();
    void altitude_data();
    void altitude();
    void coordinates_data();
    void coordinates();
    void problemChars_data();
    void problemChars();
    void exifToolArguments();
    void folderImport();
    void folderWithoutPhotos();
    void exifToolCannotRun_data();
    void exifToolCannotRun();
    void awkwardFolderNames_data();
    void awkwardFolderNames();
    void conversionErrorKeepsEarlierRows();
    void singlePhotoReRead();
    void singlePhotoReReadOfMissingPhoto();
};

// The rows pin the CSV rules. A doubled quote inside quotes becomes one quote, and blanks stay in
// the field. CR LF and a missing final break both end a record, and a leading byte-order mark is
// dropped. Blank lines yield no record, and empty input yields an empty list.
void TestPhotoImport::csvRecords_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QList<QStringList>>("records");
    QTest::newRow("plain") << QByteArray("a,b\n1,2\n") << QList<QStringList>{{"a", "b"}, {"1", "2"}};
    QTest::newRow("CR LF, no final break") << QByteArray("a,b\r\n1,2") << QList<QStringList>{{"a", "b"}, {"1", "2"}};
    // Traced: the quoted field `"35 deg 39' 29.16"" N"` loses its outer quotes and its doubled
    // quote collapses, giving `35 deg 39' 29.16" N`. The quoted comma in "x,y" stays inside one
    // field.
    QTest::newRow("quoted comma and quote")
        << QByteArray("a,b\n\"35 deg 39' 29.16\"\" N\",\"x,y\"\n")
        << QList<QStringList>{{"a", "b"}, {"35 deg 39' 29.16\" N", "x,y"}};
    QTest::newRow("blanks belong to the field") << QByteArray("a, b \n") << QList<QStringList>{{"a", " b "}};
    QTest::newRow("empty fields") << QByteArray("a,b,c\n,,\n") << QList<QStringList>{{"a", "b", "c"}, {"", "", ""}};
    QTest::newRow("line break inside quotes")
        << QByteArray("a\n\"x\ny\"\n") << QList<QStringList>{{"a"}, {"x\ny"}};
    QTest::newRow("byte-order mark and Japanese")
        << QByteArray("\xEF\xBB\xBF" "FileName\n") + QStringLiteral("写真.jpg\n").toUtf8()
        << QList<QStringList>{{"FileName"}, {QStringLiteral("写真.jpg")}};
    // A wholly empty line is dropped, unlike the line ",," above, which is a record of three empty
    // fields.
    QTest::newRow("empty lines skipped") << QByteArray("a\n\n1\n\n") << QList<QStringList>{{"a"}, {"1"}};
    QTest::newRow("nothing") << QByteArray() << QList<QStringList>{};
}

void TestPhotoImport::csvRecords()
{
    QFETCH(QByteArray, csv);
    QFETCH(QList<QStringList>, records);
    // Comparing whole lists also checks the record count and the order of the fields.
    QCOMPARE(ReadCsvRecords(csv), records);
}

// ExifTool's colon-separated date becomes a dash-separated one. A fraction and a zone are cut off,
// not applied: 10:43:35.12+09:00 gives 10:43:35 with no shift. Empty text converts successfully to
// null, while a zero date or a non-date fails.
void TestPhotoImport::dateTimes_data()
{
    QTest::addColumn<bool>("gps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariant>("value");
    const QVariant null;
    QTest::newRow("capture time") << false << "2018:07:11 10:43:35" << true << QVariant("2018-07-11 10:43:35");
    QTest::newRow("capture time empty") << false << "" << true << null;
    QTest::newRow("capture time with fraction and zone")
        << false << "2018:07:11 10:43:35.12+09:00" << true << QVariant("2018-07-11 10:43:35");
    QTest::newRow("zero date") << false << "0000:00:00 00:00:00" << false << null;
    QTest::newRow("not a date") << false << "yesterday" << false << null;
    // The trailing Z of the GPS time is dropped in the same way.
    QTest::newRow("GPS time") << true << "2018:07:11 01:43:35Z" << true << QVariant("2018-07-11 01:43:35");
    QTest::newRow("GPS time with fraction") << true << "2018:07:11 01:43:35.50Z" << true
                                            << QVariant("2018-07-11 01:43:35");
    QTest::newRow("GPS time empty") << true << "" << true << null;
}

void TestPhotoImport::dateTimes()
{
    QFETCH(bool, gps);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QVariant, value);
    const ExifFieldValue v = gps ? ExifGpsDateTimeValue(text) : ExifDateTimeOriginalValue(text);
    QCOMPARE(v.ok, ok);
    // The value is checked only when conversion succeeds, because failing rows carry no expected
    // value. Null-ness and text are compared separately, since the expected QVariant holds a
    // string.
    if (ok) {
        QCOMPARE(v.value.isNull(), value.isNull());
        QCOMPARE(v.value.toString(), value.toString());
    }
}

// "Below Sea Level" negates the number, and the unit and the level words are optional. Empty text
// converts successfully to null, while text without a number fails.
void TestPhotoImport::altitude_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("above") << "12.5 m Above Sea Level" << true << QVariant(12.5);
    QTest::newRow("below") << "12.5 m Below Sea Level" << true << QVariant(-12.5);
    QTest::newRow("metres only") << "12.5 m" << true << QVariant(12.5);
    QTest::newRow("number only") << "7" << true << QVariant(7.0);
    QTest::newRow("empty") << "" << true << QVariant();
    QTest::newRow("not a number") << "high" << false << QVariant();
}

void TestPhotoImport::altitude()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QVariant, value);
    const ExifFieldValue v = ExifAltitudeValue(text);
    QCOMPARE(v.ok, ok);
    // Null-ness is checked even when conversion fails, so "high" must come back with a null value
    // too.
    QCOMPARE(v.value.isNull(), value.isNull());
    if (!value.isNull())
        QCOMPARE(v.value.toDouble(), value.toDouble());
}

// Degrees, minutes and seconds add up as 35 + 39/60 + 29.16/3600 = 35 + 0.65 + 0.0081 = 35.6581. S
// and W negate, so 33°54' gives -33.9 and 70°15' gives -70.25. A plain decimal passes through
// unchanged. Unlike the other converters, this one returns just a QVariant, where null means
// rejected.
void TestPhotoImport::coordinates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("latitude");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("ExifTool north") << "35 deg 39' 29.16\" N" << true << QVariant(35.6581);
    QTest::newRow("ExifTool south") << "33 deg 54' 0.00\" S" << true << QVariant(-33.9);
    QTest::newRow("ExifTool west") << "70 deg 15' 0.00\" W" << false << QVariant(-70.25);
    QTest::newRow("ExifTool east") << "139 deg 30' 0.00\" E" << false << QVariant(139.5);
    QTest::newRow("decimal") << "-12.25" << true << QVariant(-12.25);
    // As a latitude, 95 is rejected and yields null rather than an error.
    QTest::newRow("rejected latitude") << "95" << true << QVariant();
    QTest::newRow("no digits") << "north" << true << QVariant();
}

void TestPhotoImport::coordinates()
{
    QFETCH(QString, text);
    QFETCH(bool, latitude);
    QFETCH(QVariant, value);
    const QVariant v = ExifCoordinateValue(text, latitude ? CoordinateKind::Lat : CoordinateKind::Lng);
    QCOMPARE(v.isNull(), value.isNull());
    if (!value.isNull())
        QVERIFY2(std::abs(v.toDouble() - value.toDouble()) < 1e-9, qPrintable(v.toString()));
}

// The result lists each problem character once, in the order of the full list rather than the
// path's order. For example, "/能/表/ソフト/表/―" gives "―ソ能表", the order these take in the "all forty"
// row. Only ソ of ソフト matches.
void TestPhotoImport::problemChars_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("chars");
    QTest::newRow("none") << "/home/user/写真" << "";
    QTest::newRow("one") << "/home/user/表示" << "表";
    QTest::newRow("list order, each once") << "/能/表/ソフト/表/―" << "―ソ能表";
    QTest::newRow("all forty")
        << "―ソЫⅨ噂浬欺圭構蚕十申曾箪貼能表暴予禄兔喀媾彌拿杤歃濬畚秉綵臀藹觸軆鐔饅鷭偆砡"
        << "―ソЫⅨ噂浬欺圭構蚕十申曾箪貼能表暴予禄兔喀媾彌拿杤歃濬畚秉綵臀藹觸軆鐔饅鷭偆砡";
}

void TestPhotoImport::problemChars()
{
    QFETCH(QString, path);
    QFETCH(QString, chars);
    QCOMPARE(ProblemCharsIn(path), chars);
}

// The folder form adds -SourceFile and excludes .xmp sidecars with --ext. The single-file form
// puts "./" before the name, so that "-odd.jpg" is not read as an ExifTool option. In both forms
// the target comes last.
void TestPhotoImport::exifToolArguments()
{
    QCOMPARE(ExifCsvFolderArguments(QStringLiteral("/p/x")),
             QStringList({"-csv", "-SourceFile", "-api", "QuickTimeUTC", "-FileName", "-DateTimeOriginal",
                          "-QuickTime:CreateDate", "-GPSDateTime", "-GPSLatitude", "-GPSLongitude", "-GPSAltitude",
                          "--ext", "xmp", "/p/x"}));
    QCOMPARE(ExifCsvFileArguments(QStringLiteral("-odd.jpg")),
             QStringList({"-csv", "-api", "QuickTimeUTC", "-FileName", "-DateTimeOriginal", "-QuickTime:CreateDate",
                          "-GPSDateTime", "-GPSLatitude", "-GPSLongitude", "-GPSAltitude", "./-odd.jpg"}));
}

// The import runs twice to show that a second run rebuilds the data rather than adding to it. Each
// run leaves exactly 4 Exif rows with IDs 1 to 4 and an empty Inquiry table. deeper.jpg in the
// subfolder is not counted, and notime.jpg still gets a row with no tags.
void TestPhotoImport::folderImport()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    QTemporaryDir photos;
    QVERIFY(MakePhotos(photos.path(), standardPhotos()));
    QVERIFY(MakePhotos(photos.path() + QStringLiteral("/sub"), {{QStringLiteral("deeper.jpg"), {}, {}, {}, {}, {}}}));
    // This stale Inquiry row must be gone after the import.
    QVERIFY(db->exec(QStringLiteral("insert into Inquiry (FileName, ExifID) values ('old', 99)")));

    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    for (int run = 0; run < 2; ++run) {
        const PhotoImportResult result = ActionExifToDB(*db, photos.path());
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.photos, 4);
        QVERIFY(prompt.asked().isEmpty());
        QCOMPARE(count(*db, QStringLiteral("Inquiry")), 0);
        QCOMPARE(count(*db, QStringLiteral("Exif")), 4);

        // IDs 1..4 follow the records of the CSV that ExifTool wrote.
        QFile csv(RunWorkFile(QStringLiteral("tempExif.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QStringList> records = ReadCsvRecords(csv.readAll());
        // The 5 records are the header plus one record per photo.
        QCOMPARE(records.size(), 5);
        // The column is found from the header, so the check does not depend on where FileName
        // appears.
        const int nameColumn = int(records.first().indexOf(QStringLiteral("FileName")));
        // The ID of each row equals its record position in the CSV, so rows are numbered in the
        // order ExifTool listed them.
        for (int id = 1; id <= 4; ++id)
            QCOMPARE(exifRow(*db, records.at(id).at(nameColumn)).value(QStringLiteral("ID")).toInt(), id);
    }

    const QVariantMap north = exifRow(*db, QStringLiteral("north.jpg"));
    QCOMPARE(north.value("SourceFile").toString(), photos.path() + QStringLiteral("/north.jpg"));
    QCOMPARE(north.value("DateTimeOriginal").toString(), QStringLiteral("2018-07-11 10:43:35"));
    QCOMPARE(north.value("GpsDateTime").toString(), QStringLiteral("2018-07-11 01:43:35"));
    QVERIFY(std::abs(north.value("GPSLatitude").toDouble() - 35.6581) < 1e-6);
    QVERIFY(std::abs(north.value("GPSLongitude").toDouble() - 139.7414) < 1e-6);
    QCOMPARE(north.value("GPSAltitude").toDouble(), 12.5);
    // GPSLatitudeS keeps ExifTool's original text next to the converted number.
    QCOMPARE(north.value("GPSLatitudeS").toString(), QStringLiteral("35 deg 39' 29.16\" N"));
    QVERIFY(north.value("ShootingPosition").isNull());

    const QVariantMap south = exifRow(*db, QStringLiteral("south.jpg"));
    QVERIFY(std::abs(south.value("GPSLatitude").toDouble() + 33.9) < 1e-6);
    QVERIFY(std::abs(south.value("GPSLongitude").toDouble() + 70.25) < 1e-6);
    QCOMPARE(south.value("GPSAltitude").toDouble(), -12.5);
    QVERIFY(south.value("GpsDateTime").isNull());

    const QVariantMap noGps = exifRow(*db, QStringLiteral("nogps.jpg"));
    for (const char *column : {"GPSLatitude", "GPSLongitude", "GPSAltitude", "GpsDateTime"})
        QVERIFY2(noGps.value(QLatin1String(column)).isNull(), column);
    // A null and an empty value both compare equal here.
    QCOMPARE(noGps.value("GPSLatitudeS").toString(), QString());
    QVERIFY(exifRow(*db, QStringLiteral("notime.jpg")).value("DateTimeOriginal").isNull());

    // What ran is left in the Temp folder as a one-line command file.
    QFile commandFile(RunWorkFile(QStringLiteral("ExifToCSV.sh")));
    QVERIFY(commandFile.open(QIODevice::ReadOnly));
    // The command file holds exactly the command built from the folder arguments, with the CSV
    // going to tempExif.csv in the run folder, plus a final line break.
    QCOMPARE(QString::fromUtf8(commandFile.readAll()),
             CommandText(ExifToolCommand(ExifCsvFolderArguments(photos.path()),
                                         RunWorkFile(QStringLiteral("tempExif.csv"))))
                 + QLatin1Char('\n'));
}

// The folder holds only a non-photo file. The result is NoPhotos and a single OK-only error
// prompt. Its text is FolderMessage with nothing appended, the test folder's path holding no
// problem character. The earlier Exif row is gone as well.
void TestPhotoImport::folderWithoutPhotos()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    QTemporaryDir photos;
    QFile text(photos.filePath(QStringLiteral("readme")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("no photo here");
    text.close();
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("old.jpg"), QStringLiteral("2018-01-01 00:00:00")));

    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    const PhotoImportResult result = ActionExifToDB(*db, photos.path());
    QCOMPARE(result.status, PhotoImportResult::Status::NoPhotos);
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().kind, PromptKind::Error);
    QCOMPARE(prompt.asked().first().text, FolderMessage);
    QCOMPARE(prompt.asked().first().buttons, QList<PromptButton>{PromptButton::OK});
    QCOMPARE(count(*db, QStringLiteral("Exif")), 0);
}

// When ExifTool cannot run at all, the import names that cause, not the folder's characters.
void TestPhotoImport::exifToolCannotRun_data()
{
    // One row hides exiftool by replacing PATH, and the other blocks the command file. Only a
    // prefix of the error is compared.
    QTest::addColumn<bool>("hidePath");
    QTest::addColumn<QString>("error");
    QTest::newRow("no ExifTool on PATH") << true << QStringLiteral("ExifToolが見つかりません: exiftool");
    QTest::newRow("command file cannot be written") << false << QStringLiteral("コマンドファイルを書き込めません: ");
}

void TestPhotoImport::exifToolCannotRun()
{
    QFETCH(bool, hidePath);
    QFETCH(QString, error);
    TestProgramFolder program;
    auto db = program.startDatabase();
    QTemporaryDir base;
    // The folder name holds a problem character, so falling back to the folder message would show
    // up as a prompt, which this test forbids.
    const QString folder = base.filePath(QStringLiteral("写真 表"));
    QVERIFY(MakePhotos(folder, {{QStringLiteral("a.jpg"), QStringLiteral("2018:07:11 10:00:00"), {}, {}, {}, {}}}));

    // PATH is restored before the checks, because a failing QCOMPARE returns early and would
    // otherwise leave it changed for later tests.
    const QByteArray path = qgetenv("PATH");
    if (hidePath)
        qputenv("PATH", "/nonexistent");
    else // a folder where the command file belongs (file modes would not stop root)
        QVERIFY(QDir().mkpath(RunWorkFile(QStringLiteral("ExifToCSV.sh"))));
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    const PhotoImportResult result = ActionExifToDB(*db, folder);
    // This gives the single re-read an existing row to work on, so that its failure comes from
    // ExifTool not running.
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("a.jpg"), QStringLiteral("2018-07-11 10:00:00")));
    const PhotoImportResult single = ActionExifToThisDB(*db, 1, folder);
    qputenv("PATH", path);

    QCOMPARE(result.status, PhotoImportResult::Status::Failed);
    QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
    QCOMPARE(single.status, PhotoImportResult::Status::Failed);
    QVERIFY2(single.error.startsWith(error), qPrintable(single.error));
    // Any unexpected prompt texts are joined into the failure message.
    QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.texts().join(QLatin1Char('\n'))));
}

// The names carry shell quoting, command substitution, backticks and a command separator. A
// Japanese name carries one problem character, and a leading dash could be read as an option.
void TestPhotoImport::awkwardFolderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problemChars");
    QTest::newRow("quotes, blanks, command substitution")
        << QStringLiteral("it's \"my\" $(touch PWNED) `touch PWNED2` ; rm -rf x") << QString();
    QTest::newRow("Japanese with a problem character") << QStringLiteral("写真 表参道") << QStringLiteral("表");
    QTest::newRow("leading dash") << QStringLiteral("-rf") << QString();
}

// The import must succeed and keep the name byte for byte in SourceFile. Emptying the folder must
// then give the folder message with that name's problem characters appended. The marker files are
// looked for wherever a run command could have created them.
void TestPhotoImport::awkwardFolderNames()
{
    QFETCH(QString, name);
    QFETCH(QString, problemChars);
    TestProgramFolder program;
    auto db = program.startDatabase();
    QTemporaryDir base;
    const QString folder = base.filePath(name);
    QVERIFY(MakePhotos(folder, {{QStringLiteral("a.jpg"), QStringLiteral("2018:07:11 10:00:00"), {}, {}, {}, {}}}));

    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    PhotoImportResult result = ActionExifToDB(*db, folder);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(exifRow(*db, QStringLiteral("a.jpg")).value("SourceFile").toString(), folder + QStringLiteral("/a.jpg"));

    // The same folder emptied: the message names the problem characters of its name.
    QVERIFY(QFile::remove(folder + QStringLiteral("/a.jpg")));
    result = ActionExifToDB(*db, folder);
    QCOMPARE(result.status, PhotoImportResult::Status::NoPhotos);
    QCOMPARE(prompt.asked().size(), 1);
    // For names without problem characters, the message ends at its fixed final colon.
    QCOMPARE(prompt.asked().first().text, FolderMessage + problemChars);

    // Nothing in the name was run.
    for (const QString &dir : {base.path(), QDir::currentPath(), program.path()}) {
        QVERIFY(!QFile::exists(dir + QStringLiteral("/PWNED")));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/PWNED2")));
    }
}

// LoadExifRecords takes parsed records, the first being the header. Altitude "five metres" fails
// on the second photo. The first photo's row stays, the third is never stored, photos counts the
// one stored row, and the error quotes the bad value.
void TestPhotoImport::conversionErrorKeepsEarlierRows()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    const QList<QStringList> records = {
        {"SourceFile", "FileName", "DateTimeOriginal", "GPSAltitude"},
        {"/p/1.jpg", "1.jpg", "2018:07:11 10:00:00", "5 m Above Sea Level"},
        {"/p/2.jpg", "2.jpg", "2018:07:11 10:00:01", "five metres"},
        {"/p/3.jpg", "3.jpg", "2018:07:11 10:00:02", ""},
    };
    const PhotoImportResult result = LoadExifRecords(*db, records);
    QCOMPARE(result.status, PhotoImportResult::Status::Failed);
    QCOMPARE(result.photos, 1);
    QVERIFY(result.error.contains(QStringLiteral("five metres")));
    QCOMPARE(count(*db, QStringLiteral("Exif")), 1);
    // "5 m Above Sea Level" is stored as 5.0.
    QCOMPARE(exifRow(*db, QStringLiteral("1.jpg")).value("GPSAltitude").toDouble(), 5.0);
}

// This test runs the real ExifTool to change tags in place, then re-reads one photo by ID. Only
// that row may change, keeping its ID and its capture time. The Inquiry row survives, unlike in a
// folder import.
void TestPhotoImport::singlePhotoReRead()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    QTemporaryDir photos;
    QVERIFY(MakePhotos(photos.path(), standardPhotos()));
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    QVERIFY(ActionExifToDB(*db, photos.path()).ok());
    QVERIFY(db->exec(QStringLiteral("insert into Inquiry (FileName, ExifID, ToBe) values ('nogps.jpg', 1, 2)")));
    const QVariantMap northBefore = exifRow(*db, QStringLiteral("north.jpg"));

    // The photo without a position gets one below sea level, then is re-read.
    QCOMPARE(RunExifTool(QStringList{QStringLiteral("-overwrite_original"), QStringLiteral("-q")}
                         + TagArguments({{}, {}, -10.5, 20.25, -3.0, QStringLiteral("2018:07:11 00:00:05")})
                         + QStringList{photos.filePath(QStringLiteral("nogps.jpg"))}),
             0);
    const qint64 id = exifRow(*db, QStringLiteral("nogps.jpg")).value("ID").toLongLong();
    PhotoImportResult result = ActionExifToThisDB(*db, id, photos.path());
    QVERIFY2(result.ok(), qPrintable(result.error));
    const QVariantMap updated = exifRow(*db, QStringLiteral("nogps.jpg"));
    QCOMPARE(updated.value("ID").toLongLong(), id);
    QVERIFY(std::abs(updated.value("GPSLatitude").toDouble() + 10.5) < 1e-6);
    QVERIFY(std::abs(updated.value("GPSLongitude").toDouble() - 20.25) < 1e-6);
    QCOMPARE(updated.value("GPSAltitude").toDouble(), -3.0);
    QCOMPARE(updated.value("GpsDateTime").toString(), QStringLiteral("2018-07-11 00:00:05"));
    // 10.5 degrees south is written as 10 deg, 0.5 × 60 = 30', 0.00", and S.
    QCOMPARE(updated.value("GPSLatitudeS").toString(), QStringLiteral("10 deg 30' 0.00\" S"));
    QCOMPARE(updated.value("DateTimeOriginal").toString(), QStringLiteral("2018-07-11 09:00:00"));
    QCOMPARE(exifRow(*db, QStringLiteral("north.jpg")), northBefore);
    QCOMPARE(count(*db, QStringLiteral("Inquiry")), 1);

    // A photo whose GPS tags were removed loses its position in the table too.
    QCOMPARE(RunExifTool({QStringLiteral("-overwrite_original"), QStringLiteral("-q"), QStringLiteral("-gps:all="),
                          photos.filePath(QStringLiteral("north.jpg"))}),
             0);
    // The ID taken before the first re-read still names north.jpg, because a re-read keeps IDs.
    result = ActionExifToThisDB(*db, northBefore.value("ID").toLongLong(), photos.path());
    QVERIFY2(result.ok(), qPrintable(result.error));
    const QVariantMap north = exifRow(*db, QStringLiteral("north.jpg"));
    // With its GPS tags gone, every GPS column, the raw latitude text included, becomes null,
    // while the capture time stays.
    for (const char *column : {"GPSLatitude", "GPSLongitude", "GPSAltitude", "GpsDateTime", "GPSLatitudeS"})
        QVERIFY2(north.value(QLatin1String(column)).isNull(), column);
    QCOMPARE(north.value("DateTimeOriginal").toString(), QStringLiteral("2018-07-11 10:43:35"));
    QVERIFY(prompt.asked().isEmpty());
}

// The folder is named 表, so the photo message gets that character appended. While other photos
// remain, a missing photo gives NoPhotos, one error prompt, and an unchanged row.
void TestPhotoImport::singlePhotoReReadOfMissingPhoto()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("表"));
    QVERIFY(MakePhotos(folder, standardPhotos()));
    ScriptedPrompt prompt;
    ScopedPrompt scoped(&prompt);
    QVERIFY(ActionExifToDB(*db, folder).ok());
    const QVariantMap before = exifRow(*db, QStringLiteral("south.jpg"));
    QVERIFY(QFile::remove(folder + QStringLiteral("/south.jpg")));

    const PhotoImportResult result = ActionExifToThisDB(*db, before.value("ID").toLongLong(), folder);
    QCOMPARE(result.status, PhotoImportResult::Status::NoPhotos);
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().kind, PromptKind::Error);
    QCOMPARE(prompt.asked().first().text, PhotoMessage + QStringLiteral("表"));
    QCOMPARE(exifRow(*db, QStringLiteral("south.jpg")), before);

    // With no file left in the folder the re-read fails without a message.
    for (const Photo &p : standardPhotos())
        QFile::remove(folder + QLatin1Char('/') + p.name);
    // Once the folder is empty, the re-read fails without a second prompt.
    const PhotoImportResult failed = ActionExifToThisDB(*db, before.value("ID").toLongLong(), folder);
    QCOMPARE(failed.status, PhotoImportResult::Status::Failed);
    QCOMPARE(prompt.asked().size(), 1);
}

// The test class is declared in this .cpp file, so its moc output is included here. QTEST_MAIN
// creates the application and runs every slot.
QTEST_MAIN(TestPhotoImport)
#include "test_photoimport.moc"
