// Database upkeep: compaction of the working database, deletion of the web-service cache with its
// Abort/Ignore question, and emptying of the working tables.

#include "TestSupport.h"

#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "maintenance/DatabaseMaintenance.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// Lets PromptButton serve as a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(PromptButton)

namespace {

// The exact confirmation text, its lines joined by CR LF; the test compares against it character
// for character.
const QString CacheQuestion =
    QStringLiteral("地名、標高のインターネット検索サービス履歴のキャッシュを全削除します。\r\n"
                   "これによって、サーバーへの負荷が大きなり、検索スピードも遅くなります。\r\n"
                   "よほどの事情がない限り、実行しないことを強くお勧めします。");

int count(const TKartolinDB &db, const QString &table)
{
    return db.scalar(QStringLiteral("select count(*) from ") + table).toInt();
}

// Inserts the rows in one transaction: a failed insert makes the lambda return false, and the
// QVERIFY fails. As a QVERIFY in a void helper, it only returns from the helper. Each row gets a
// different Lat and Lon.
void addCacheRows(const TKartolinDB &db, int rows)
{
    QVERIFY(db.transaction([&] {
        for (int i = 0; i < rows; ++i) {
            if (!db.exec(QStringLiteral("insert into RevGeoMetriHistory (Service, Lat, Lon, Elevation, InqTime) "
                                        "values ('GsiGo_Elevation', ?, ?, ?, '2024-05-01 10:00:00')"),
                         {QString::number(35 + i * 1e-4), QString::number(139 + i * 1e-4),
                          QStringLiteral("123.4")}))
                return false;
        }
        return true;
    }));
}

// Rows written into the program folder's database file itself, as earlier runs' look-ups leave them.
void addCacheRowsToFile(const QString &file, int rows)
{
    {
        // A connection of its own, named "disk", writes to the file without touching the database
        // object's connection.
        QSqlDatabase disk = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("disk"));
        disk.setDatabaseName(file);
        QVERIFY(disk.open());
        QSqlQuery q(disk);
        for (int i = 0; i < rows; ++i)
            QVERIFY(q.exec(QStringLiteral("insert into RevGeoMetriHistory (Service, Lat, Lon, Position) "
                                          "values ('GsiGo_Address', '35.%1', '139', '東京都')")
                               .arg(i)));
        // The inner block ends the QSqlQuery and the QSqlDatabase handle before removeDatabase,
        // which Qt requires for a connection that is no longer in use.
        disk.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("disk"));
}

} // namespace

class TestMaintenance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 3000 inserted and then deleted rows leave free pages, so a working compaction must lower
    // page_count without asking anything.
    void compactionShrinksTheWorkingDatabase()
    {
        TestProgramFolder folder;
        auto db = folder.startDatabase();
        addCacheRows(*db, 3000);
        QVERIFY(db->exec(QStringLiteral("delete from RevGeoMetriHistory")));
        const int pagesBefore = db->scalar(QStringLiteral("pragma page_count")).toInt();

        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        QVERIFY(ActionCompactDBJRO(*db));
        QVERIFY(prompt.asked().isEmpty());
        QVERIFY(db->scalar(QStringLiteral("pragma page_count")).toInt() < pagesBefore);
    }

    void compactionFailureWarnsAndEndsNormally()
    {
        TestProgramFolder folder;
        auto db = folder.startDatabase();
        // SQLite refuses to vacuum inside an open transaction.
        QVERIFY(db->database().transaction());

        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        // A failed compaction returns false and shows a single warning with only an OK button.
        QVERIFY(!ActionCompactDBJRO(*db));
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().kind, PromptKind::Warning);
        QCOMPARE(prompt.asked().first().text, QStringLiteral("最適化に失敗しました．"));
        QCOMPARE(prompt.asked().first().buttons, QList<PromptButton>{PromptButton::OK});
        // Ends the transaction opened above, so the folder's database is not left inside it.
        QVERIFY(db->database().rollback());
    }

    void cacheDeletionAnswers_data()
    {
        QTest::addColumn<PromptButton>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("Abort keeps the history") << PromptButton::Abort << false;
        // None stands for closing the box without a button, and must keep the rows just as Abort
        // does.
        QTest::newRow("closing the box keeps the history") << PromptButton::None << false;
        QTest::newRow("Ignore deletes it") << PromptButton::Ignore << true;
    }

    void cacheDeletionAnswers()
    {
        QFETCH(PromptButton, answer);
        QFETCH(bool, deleted);
        TestProgramFolder folder;
        auto db = folder.startDatabase();
        addCacheRows(*db, 5);
        // The spy shows that tablesChanged is emitted only when rows were actually deleted.
        QSignalSpy changed(db.get(), &TKartolinDB::tablesChanged);

        ScriptedPrompt prompt;
        prompt.answer(answer);
        ScopedPrompt scope(&prompt);
        const CacheDeletionResult result = ActionDeleteKensakuRireki(*db);

        QCOMPARE(result.outcome, deleted ? CacheDeletion::Deleted : CacheDeletion::Declined);
        QCOMPARE(count(*db, QStringLiteral("RevGeoMetriHistory")), deleted ? 0 : 5);
        const QList<ScriptedPrompt::Asked> asked = prompt.asked();
        // Ignore brings two prompts, the question and then the completion notice; a refusal brings
        // only the question.
        QCOMPARE(asked.size(), deleted ? 2 : 1);
        QCOMPARE(asked.at(0).kind, PromptKind::Confirmation);
        QCOMPARE(asked.at(0).text, CacheQuestion);
        QCOMPARE(asked.at(0).buttons, (QList<PromptButton>{PromptButton::Abort, PromptButton::Ignore}));
        if (deleted) {
            QCOMPARE(asked.at(1).text, QStringLiteral("インターネット検索サービス履歴削除  完了"));
            QCOMPARE(asked.at(1).buttons, QList<PromptButton>{PromptButton::OK});
            QCOMPARE(changed.size(), 1);
            // The signal's single argument must name RevGeoMetriHistory alone.
            QCOMPARE(changed.first().first().value<DbTables>(), DbTables(DbTable::RevGeoMetriHistory));
        } else {
            QCOMPARE(changed.size(), 0);
        }
    }

    void cacheDeletionLastsOnlyForTheRun()
    {
        TestProgramFolder folder;
        // Three rows are put into the program folder's database file before the database is
        // started.
        addCacheRowsToFile(folder.file(QStringLiteral("DataBase/Kartolin.Sqlite")), 3);
        {
            auto db = folder.startDatabase();
            QCOMPARE(count(*db, QStringLiteral("RevGeoMetriHistory")), 3);
            ScriptedPrompt prompt;
            prompt.answer(PromptButton::Ignore);
            ScopedPrompt scope(&prompt);
            QCOMPARE(ActionDeleteKensakuRireki(*db).outcome, CacheDeletion::Deleted);
            QCOMPARE(count(*db, QStringLiteral("RevGeoMetriHistory")), 0);
        }
        auto next = folder.startDatabase();
        // The next start sees all three rows again, so a deletion during a run does not reach the
        // file.
        QCOMPARE(count(*next, QStringLiteral("RevGeoMetriHistory")), 3);
    }

    void emptyingTheWorkingTablesKeepsCacheAndMunicipalities()
    {
        TestProgramFolder folder;
        auto db = folder.startDatabase();
        addCacheRows(*db, 2);
        QVERIFY(db->execScript({
            QStringLiteral("insert into Exif (SourceFile, FileName) values ('/p/a.jpg', 'a.jpg')"),
            QStringLiteral("insert into Gpx (UTC, JST, Lat, Lon, Ele) values "
                           "('2024-05-01 01:00:00', '2024-05-01 10:00:00', 35, 139, 10)"),
            QStringLiteral("insert into Inquiry (FileName, ExifID, ToBe) values ('a.jpg', 1, 2)"),
            QStringLiteral("insert into Muni (MuniCD, Prefecture, City) values ('13101', '東京都', '千代田区')"),
        }));

        // Only Exif, Gpx and Inquiry must end up empty; the look-up cache and the Muni rows are
        // kept.
        db->emptyWorkingTables();

        for (const char *table : {"Exif", "Gpx", "Inquiry"})
            QCOMPARE(count(*db, QString::fromLatin1(table)), 0);
        QCOMPARE(count(*db, QStringLiteral("RevGeoMetriHistory")), 2);
        QCOMPARE(count(*db, QStringLiteral("Muni")), 1);
    }
};

QTEST_GUILESS_MAIN(TestMaintenance)
#include "test_maintenance.moc"
