// The recent-files lists: newest first, one row per path, the menu rebuild's pruning, and the JSON
// files that carry them from one run to the next.

#include "TestSupport.h"

#include "base/Paths.h"
#include "maintenance/RecentFiles.h"

#include <QFile>
#include <QtTest>

class TestRecentFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void touchOrdersNewestFirstWithoutDuplicates()
    {
        RecentFileList list(QStringLiteral("1"));
        const QDateTime t(QDate(2024, 5, 1), QTime(10, 0));
        list.touch(QStringLiteral("/a"), t);
        list.touch(QStringLiteral("/b"), t.addSecs(1));
        // Touching a path that is already listed moves its row to the front with the new time; it
        // doesn't add a second row.
        list.touch(QStringLiteral("/a"), t.addSecs(2));
        QCOMPARE(list.fileNames(), QStringList({QStringLiteral("/a"), QStringLiteral("/b")}));
        // Every row carries the tag that was given to the list's constructor, here "1".
        QCOMPARE(list.rows().first().Bunrui, QStringLiteral("1"));
        QCOMPARE(list.rows().first().Touch, t.addSecs(2));
    }

    void touchInTheSameMillisecondStillComesFirst()
    {
        // Opening folders quickly one after another (or a clock set back) must not scramble the order.
        RecentFileList list(QStringLiteral("2"));
        const QDateTime t(QDate(2024, 5, 1), QTime(10, 0));
        list.touch(QStringLiteral("/a"), t);
        list.touch(QStringLiteral("/b"), t);
        // /c is touched last but with a time 60 s earlier, and it still comes first. The order
        // therefore follows the order of the touch calls, not the timestamps.
        list.touch(QStringLiteral("/c"), t.addSecs(-60));
        QCOMPARE(list.fileNames(), QStringList({QStringLiteral("/c"), QStringLiteral("/b"), QStringLiteral("/a")}));
    }

    void pruneDropsVanishedPathsAndAllBeyondTen()
    {
        RecentFileList list(QStringLiteral("1"));
        const QDateTime t(QDate(2024, 5, 1), QTime(10, 0));
        for (int i = 0; i < 13; ++i)
            list.touch(QStringLiteral("/f%1").arg(i), t.addSecs(i)); // f12 newest
        // Of the 13 paths, only /f11 and /f3 are reported as missing.
        const auto exists = [](const QString &p) { return p != QLatin1String("/f11") && p != QLatin1String("/f3"); };
        const QStringList kept = list.prune(exists);
        QStringList expected;
        // Newest first, the rows run f12 to f0. Dropping f11 and f3 leaves 11 rows, and keeping
        // the first ten drops f0: f12, f10 to f4, f2, f1.
        for (int i : {12, 10, 9, 8, 7, 6, 5, 4, 2, 1})
            expected << QStringLiteral("/f%1").arg(i);
        QCOMPARE(kept, expected);
        // Gone from the list itself, not only from the menu.
        QCOMPARE(list.fileNames(), expected);
    }

    void jsonRoundTripKeepsRowsAndOrder()
    {
        RecentFileList list(QStringLiteral("2"));
        // Milliseconds and a name with non-ASCII, single-quote and double-quote characters must
        // come back exactly. The rows() comparison covers times as well as paths.
        const QDateTime t(QDate(2024, 5, 1), QTime(10, 0, 0, 123));
        list.touch(QStringLiteral("/写真/表 a'b\"c.gpx"), t);
        list.touch(QStringLiteral("/b.gpx"), t.addMSecs(1));
        RecentFileList back(QStringLiteral("2"));
        QVERIFY(back.fromJson(list.toJson()));
        QCOMPARE(back.rows(), list.rows());
    }

    void filesInTheUserWorkFolder()
    {
        TestProgramFolder folder;
        RecentFiles lists;
        // First start: no files, empty lists, no error.
        QVERIFY(ActionUsageHistoryToJsonToDB(lists));
        QVERIFY(lists.UsedPhotoFolderListMemoT.isEmpty());
        QVERIFY(lists.UsedGpxFileListMemoT.isEmpty());

        lists.UsedPhotoFolderListMemoT.touch(QStringLiteral("/photos"));
        lists.UsedGpxFileListMemoT.touch(QStringLiteral("/track.gpx"));
        QVERIFY(ActionUsageHistoryDBToJson(lists));
        QVERIFY(QFile::exists(UserWorkFolder() + QStringLiteral("/UsedPhotoFolderList.Json")));
        // The file names are checked exactly as spelled, including UsedGpxFileLis. Changing either
        // name means files already written are no longer found.
        QVERIFY(QFile::exists(UserWorkFolder() + QStringLiteral("/UsedGpxFileLis.Json")));

        RecentFiles next;
        next.UsedPhotoFolderListMemoT.touch(QStringLiteral("/stale")); // loading starts from empty tables
        QVERIFY(ActionUsageHistoryToJsonToDB(next));
        QCOMPARE(next.UsedPhotoFolderListMemoT.rows(), lists.UsedPhotoFolderListMemoT.rows());
        QCOMPARE(next.UsedGpxFileListMemoT.rows(), lists.UsedGpxFileListMemoT.rows());
    }

    void damagedFileCostsOnlyItsList()
    {
        TestProgramFolder folder;
        RecentFiles lists;
        lists.UsedGpxFileListMemoT.touch(QStringLiteral("/track.gpx"));
        QVERIFY(ActionUsageHistoryDBToJson(lists));
        QFile damaged(UserWorkFile(UsedPhotoFolderListFileName));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // The photo-folder file is overwritten with truncated JSON that can't be parsed.
        damaged.write("{\"rows\": [");
        damaged.close();

        RecentFiles next;
        QString error;
        // Loading reports failure with a message, yet it still reads the GPX file. Only the list
        // of the broken file stays empty.
        QVERIFY(!ActionUsageHistoryToJsonToDB(next, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(next.UsedPhotoFolderListMemoT.isEmpty());
        QCOMPARE(next.UsedGpxFileListMemoT.fileNames(), QStringList{QStringLiteral("/track.gpx")});
    }

    void captionIsNumberBlankPath()
    {
        // The entry number, one space, then the path as given, with no quoting even for spaces or
        // non-ASCII text.
        QCOMPARE(RecentEntryCaption(3, QStringLiteral("/写真/a b")), QStringLiteral("3 /写真/a b"));
    }
};

QTEST_GUILESS_MAIN(TestRecentFiles)
#include "test_recentfiles.moc"
