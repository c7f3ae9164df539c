// The data module: start-up from the database file, the working tables emptied, the caches kept,
// refusal of a missing or foreign file, transactions, sequence reset and SQL files.

#include "TestSupport.h"

#include "base/Paths.h"
#include "db/KartolinDB.h"
#include "db/SqliteRowInserter.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Puts rows into every table of a database file, as a file left by an earlier run could hold.
void fillFile(const QString &path)
{
    {
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        file.setDatabaseName(path);
        QVERIFY(file.open());
        QSqlQuery q(file);
        // Each statement fills one table: three working tables (Exif, Gpx, Inquiry) that start-up
        // must empty, and two caches (RevGeoMetriHistory, Muni) that it must keep. QVERIFY2 prints
        // the statement that failed.
        for (const char *sql : {
                 "insert into Exif (SourceFile, FileName) values ('/p/a.jpg', 'a.jpg')",
                 "insert into Gpx (UTC, JST, Lat, Lon, Ele) values ('2018-07-11 01:00:00', '2018-07-11 10:00:00', 35, 139, 10)",
                 "insert into Inquiry (FileName, ExifID) values ('a.jpg', 1)",
                 "insert into RevGeoMetriHistory (Service, Lat, Lon, Elevation) values ('GsiGo_Elevation', '35.1', '139.2', '12.5')",
                 "insert into Muni (MuniCD, PrefectureCD, CityCD, Prefecture, City) values ('13101', '13', '101', '東京都', '千代田区')",
             })
            QVERIFY2(q.exec(QString::fromUtf8(sql)), qPrintable(sql));
        file.close();
    }
    // Called after the block closes, so no QSqlDatabase or QSqlQuery copy for the "fill"
    // connection still exists. Qt warns if a connection is removed while such copies are alive.
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

} // namespace

// Slots that touch files build their own TestProgramFolder first, and DatabaseFilePath and
// SqlFolder are read after it. Slots that only call static helpers need no folder.
class TestDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A file holding rows in every table is opened. The three working tables come up with no rows,
    // while both caches keep their rows. A second instance then shows that a delete made after
    // start-up never reaches the file.
    void startUpEmptiesWorkingTablesAndKeepsCaches()
    {
        TestProgramFolder folder;
        const QString file = DatabaseFilePath();
        fillFile(file);
        TKartolinDB db;
        QString error;
        QVERIFY2(db.startUp(&error), qPrintable(error));
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from Exif")).toInt(), 0);
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from Gpx")).toInt(), 0);
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from Inquiry")).toInt(), 0);
        // Elevation was written as the text '12.5', so toString checks the stored text exactly.
        QCOMPARE(db.scalar(QStringLiteral("select Elevation from RevGeoMetriHistory")).toString(), QStringLiteral("12.5"));
        QCOMPARE(db.scalar(QStringLiteral("select Prefecture || City from Muni")).toString(), QStringLiteral("東京都千代田区"));

        // The run works on memory only: the file keeps its rows.
        QVERIFY(db.exec(QStringLiteral("delete from Muni")));
        // The first instance is closed before a second one starts up from the same file.
        db.close();
        TKartolinDB again;
        QVERIFY(again.startUp(&error));
        // A count of 1 shows that the delete from Muni during the first run stayed out of the
        // file.
        QCOMPARE(again.scalar(QStringLiteral("select count(*) from Muni")).toInt(), 1);
    }

    void refusesMissingOrForeignFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: the file is missing
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not SQLite") << QByteArray("this is not a database\n").repeated(200);
        QTest::newRow("empty file") << QByteArray("");
        // The length argument 16 keeps the embedded NUL. Without it the constructor stops at the
        // NUL and gives 15 bytes. Together with the 84 bytes of 0x01 the file is exactly 100 bytes
        // long, which is the size of an SQLite header, and it has no pages after it.
        QTest::newRow("truncated header") << QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\x01');
    }

    void refusesMissingOrForeignFiles()
    {
        QFETCH(QByteArray, content);
        TestProgramFolder folder;
        // Removing first leaves only the row's content, or nothing at all, at the path.
        QFile::remove(DatabaseFilePath());
        // The data tag, not the content, decides whether a file is written. "missing" and "empty
        // file" both carry empty content, and only "empty file" leaves a zero-byte file behind.
        if (QTest::currentDataTag() != QByteArray("missing")) {
            QFile f(DatabaseFilePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        TKartolinDB db;
        QString error;
        // Every row must fail with a non-empty message and leave the instance closed.
        QVERIFY(!db.startUp(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!db.isOpen());
    }

    // The file is valid SQLite with one unrelated table t. Start-up must refuse it and name Exif
    // in its message.
    void refusesDatabaseWithoutTheProgramsTables()
    {
        TestProgramFolder folder;
        QFile::remove(DatabaseFilePath());
        {
            // A separately named connection writes the file, so the program's own connection is
            // not touched.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(DatabaseFilePath());
            QVERIFY(other.open());
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("create table t (x)")));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        TKartolinDB db;
        QString error;
        QVERIFY(!db.startUp(&error));
        QVERIFY(error.contains(QLatin1String("Exif")));
    }

    void transactionRollsBackOnFailure()
    {
        TestProgramFolder folder;
        auto db = folder.startDatabase();
        QString error;
        // In the first lambda the insert succeeds and the second statement fails on an unknown
        // table. The transaction must return false, pass that statement's message out through
        // error, and undo the first insert, so Gpx ends with 0 rows.
        const bool ok = db->transaction(
            [&] {
                // && stops at the first failure. The second exec runs only after the first one has
                // really inserted a row, so the rollback has something to undo.
                return db->exec(QStringLiteral("insert into Gpx (Lat) values (?)"), {1.0})
                       && db->exec(QStringLiteral("insert into NoSuchTable values (1)"), {}, &error);
            },
            &error);
        QVERIFY(!ok);
        QVERIFY(error.contains(QLatin1String("NoSuchTable")));
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from Gpx")).toInt(), 0);

        // A lambda that returns true commits, and the row reads back with Lat 2.0.
        QVERIFY(db->transaction([&] { return db->exec(QStringLiteral("insert into Gpx (Lat) values (?)"), {2.0}); }));
        QCOMPARE(db->scalar(QStringLiteral("select Lat from Gpx")).toDouble(), 2.0);
    }

    void valuesAreBoundNeverPasted()
    {
        TestProgramFolder folder;
        auto db = folder.startDatabase();
        // If this text were pasted into SQL, the quote and parenthesis would end the literal and
        // start a second statement. Bound as a value, it reads back unchanged and Exif still
        // exists.
        const QString hostile = QStringLiteral("x'); DROP TABLE Exif; --");
        QVERIFY(db->exec(QStringLiteral("insert into Exif (FileName) values (?)"), {hostile}));
        QCOMPARE(db->scalar(QStringLiteral("select FileName from Exif")).toString(), hostile);
    }

    // Three inserts take IDs 1 to 3. Deleting every row does not rewind the numbering, so the next
    // row gets 4. Only resetSequence makes the next row get ID 1.
    void sequenceResetNumbersFromOne()
    {
        TestProgramFolder folder;
        auto db = folder.startDatabase();
        for (int i = 0; i < 3; ++i)
            QVERIFY(db->exec(QStringLiteral("insert into Exif (FileName) values ('a')")));
        QVERIFY(db->exec(QStringLiteral("Delete From Exif")));
        QVERIFY(db->exec(QStringLiteral("insert into Exif (FileName) values ('b')")));
        QCOMPARE(db->scalar(QStringLiteral("select ID from Exif")).toInt(), 4);
        QVERIFY(db->exec(QStringLiteral("Delete From Exif")));
        QVERIFY(db->resetSequence(QStringLiteral("Exif")));
        QVERIFY(db->exec(QStringLiteral("insert into Exif (FileName) values ('c')")));
        QCOMPARE(db->scalar(QStringLiteral("select ID from Exif")).toInt(), 1);
    }

    // emptyWorkingTables sends each signal once, with one DbTables value holding all three working
    // tables, not one signal per table.
    void emptyingTellsTheModels()
    {
        TestProgramFolder folder;
        auto db = folder.startDatabase();
        QList<DbTables> before, after;
        connect(db.get(), &TKartolinDB::tablesAboutToChange, this, [&](DbTables t) { before.append(t); });
        connect(db.get(), &TKartolinDB::tablesChanged, this, [&](DbTables t) { after.append(t); });
        db->emptyWorkingTables();
        // The caches RevGeoMetriHistory and Muni are not in the expected flags.
        const DbTables expected = DbTable::Exif | DbTable::Gpx | DbTable::Inquiry;
        QCOMPARE(before, QList<DbTables>{expected});
        QCOMPARE(after, QList<DbTables>{expected});
    }

    // Two Gpx rows hold JST 10:00:00 and 10:01:00. JBGpxQ returns the latest JST at or before the
    // bound time, and JAGpxQ returns the earliest at or after it. A time of 10:00:30 gets the row
    // on each side, 10:01:00 matches itself from both directions, and times outside both rows give
    // null, which compares as an empty QString. The fixed-width text makes text order match time
    // order.
    void neighbourQueriesCompareStoredText()
    {
        TestProgramFolder folder;
        auto db = folder.startDatabase();
        for (const char *jst : {"2018-07-11 10:00:00", "2018-07-11 10:01:00"})
            QVERIFY(db->exec(QStringLiteral("insert into Gpx (JST) values (?)"), {QString::fromLatin1(jst)}));
        auto jb = [&](const char *t) {
            // The dataset's select list is swapped for JST, so scalar returns the neighbour's time
            // text. The bound value is the time to search around.
            return db->scalar(TKartolinDB::datasetSql(Dataset::JBGpxQ).replace(QLatin1String("*"), QLatin1String("JST")),
                              {QString::fromLatin1(t)}).toString();
        };
        auto ja = [&](const char *t) {
            return db->scalar(TKartolinDB::datasetSql(Dataset::JAGpxQ).replace(QLatin1String("*"), QLatin1String("JST")),
                              {QString::fromLatin1(t)}).toString();
        };
        QCOMPARE(jb("2018-07-11 09:59:59"), QString());
        QCOMPARE(ja("2018-07-11 10:01:01"), QString());
        QCOMPARE(jb("2018-07-11 10:00:30"), QStringLiteral("2018-07-11 10:00:00"));
        QCOMPARE(ja("2018-07-11 10:00:30"), QStringLiteral("2018-07-11 10:01:00"));
        QCOMPARE(jb("2018-07-11 10:01:00"), QStringLiteral("2018-07-11 10:01:00"));
        QCOMPARE(ja("2018-07-11 10:01:00"), QStringLiteral("2018-07-11 10:01:00"));
    }

    void sqlFileCommentsAreStripped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "select 1;" << "select 1;";
        QTest::newRow("one") << "/* head */select 1;" << "select 1;";
        QTest::newRow("two") << "a/*x*/b/*y*/c" << "abc";
        QTest::newRow("multi-line") << "a\n/* x\n y */\nb" << "a\n\nb";
        QTest::newRow("stray close first") << "a */ b /* c */" << "a */ b /* c */";
    }

    void sqlFileCommentsAreStripped()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TKartolinDB::StripSqlComments(text), expected);
    }

    // LoadSqlFile takes only a file name and reads it from SqlFolder. The Japanese name and text
    // come back intact, and the leading comment is stripped.
    void loadSqlFileReadsTheSqlFolder()
    {
        TestProgramFolder folder;
        QFile f(SqlFolder() + QStringLiteral("/テスト.sql"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("/* 説明 */select '表';");
        f.close();
        QCOMPARE(TKartolinDB::LoadSqlFile(QStringLiteral("テスト.sql")), QStringLiteral("select '表';"));
        // A name with no file in the folder gives a null QString rather than failing the call.
        QCOMPARE(TKartolinDB::LoadSqlFile(QStringLiteral("missing.sql")), QString());
    }

    // Bulk inserts keep every value's kind and the rows' order over several batches, and a refused row
    // stops the inserter with SQLite's message and the statement's one-row form.
    void rowInserterStoresEveryValueInOrder()
    {
        TestProgramFolder folder;
        TKartolinDB db;
        QString error;
        QVERIFY2(db.startUp(&error), qPrintable(error));
        QVERIFY(db.exec(QStringLiteral("create table t (ID integer primary key autoincrement, i, r, s, n)")));
        // Two full batches plus 3 rows, so the last, partial batch is stored only by finish.
        const int rows = 2 * SqliteRowInserter::RowsPerBatch + 3;
        {
            // The inserter lives in its own block, so it is gone before the rows are read back.
            SqliteRowInserter insert(db, "t", {"i", "r", "s", "n"});
            QVERIFY(!insert.failed());
            for (int k = 0; k < rows; ++k) {
                // From k = 3 the product passes the 32-bit range (3 × 1000000007 = 3000000021 >
                // 2147483647), so the binding must keep all 64 bits.
                insert.bind(0, qint64(k) * 1000000007);
                // Even k = 0 binds 0.1, so every r value must be stored as real.
                insert.bind(1, k + 0.1);
                // Rows with k divisible by 3 bind an empty QByteArray. typeof(s) must still be
                // 'text', so empty text is stored as '' and not as NULL. The other rows carry
                // non-ASCII text, a comma and double quotes.
                insert.bindText(2, k % 3 ? QByteArray("行 ") + QByteArray::number(k) + ", \"x\"" : QByteArray());
                // Odd rows bind NULL and even rows bind -k, so row 0 stores integer 0 rather than
                // NULL.
                if (k % 2)
                    insert.bindNull(3);
                else
                    insert.bind(3, qint64(-k));
                QVERIFY(insert.endRow());
            }
            QVERIFY(insert.finish());
        }
        QSqlQuery q = db.query(QStringLiteral("select ID, i, r, s, n, typeof(r), typeof(s), typeof(n) from t order by ID"));
        QVERIFY(q.exec());
        int k = 0;
        for (; q.next(); ++k) {
            // IDs run 1, 2, 3… in bind order, so batches are stored in the order the rows were
            // given.
            QCOMPARE(q.value(0).toInt(), k + 1);
            QCOMPARE(q.value(1).toLongLong(), qint64(k) * 1000000007);
            QCOMPARE(q.value(2).toDouble(), k + 0.1);
            QCOMPARE(q.value(3).toString(), k % 3 ? QStringLiteral("行 %1, \"x\"").arg(k) : QString());
            QCOMPARE(q.value(4).isNull(), k % 2 == 1);
            QCOMPARE(q.value(5).toString(), QStringLiteral("real"));
            QCOMPARE(q.value(6).toString(), QStringLiteral("text"));
            if (k % 2 == 0)
                QCOMPARE(q.value(4).toLongLong(), qint64(-k));
        }
        QCOMPARE(k, rows);

        QVERIFY(db.exec(QStringLiteral("create table u (v integer not null)")));
        SqliteRowInserter refused(db, "u", {"v"});
        refused.bindNull(0);
        QVERIFY(refused.endRow()); // collected, not yet stored
        // The NOT NULL failure shows only at finish. Its message must carry SQLite's text and the
        // one-row statement.
        QVERIFY(!refused.finish());
        QVERIFY2(refused.errorMessage().contains(QStringLiteral("NOT NULL")), qPrintable(refused.errorMessage()));
        QVERIFY2(refused.errorMessage().contains(QStringLiteral("INSERT INTO u (v) VALUES (?)")),
                 qPrintable(refused.errorMessage()));
        // Once the inserter has failed, it takes no more rows.
        QVERIFY(!refused.endRow());
    }

    void dateTimeTextRoundTrips()
    {
        // Text in the sample's form parses to a valid time and DateTimeText writes back the same
        // text. A null QVariant and non-date text both give an invalid QDateTime.
        const QDateTime dt = TKartolinDB::ParseDateTime(QStringLiteral("2018-07-11 10:43:35"));
        QVERIFY(dt.isValid());
        QCOMPARE(TKartolinDB::DateTimeText(dt), QStringLiteral("2018-07-11 10:43:35"));
        QVERIFY(!TKartolinDB::ParseDateTime(QVariant()).isValid());
        QVERIFY(!TKartolinDB::ParseDateTime(QStringLiteral("garbage")).isValid());
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
