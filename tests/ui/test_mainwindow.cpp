// The main window driven like a user: its command surface, opening photo folders and GPX files (the
// automatic GPX pick), the recent-files lists across runs, drag and drop, clear loading, the reopen at
// start-up and the small view commands. Questions are answered by a scripted prompt.

#include "test_mainwindow_support.h"

#include "../GeoFixtures.h"

#include "base/KartolinFunc.h"
#include "base/gui/ShellOpen.h"
#include "base/Paths.h"
#include "geotag/GridModels.h"
#include "geotag/ui/CameraClockCorrection.h"
#include "base/UserPrompt.h"
#include "widgets/ProcessingForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <optional>

namespace {

// A menu as the user sees it: captions in order, "-" for a separator, "[caption]" for a sub-menu.
QStringList menuItems(const QList<QAction *> &actions)
{
    // Builds the captions in menu order: a separator becomes "-", an entry with a sub-menu becomes
    // its caption in square brackets, and anything else is the plain caption, so a whole menu can
    // be compared in one QCOMPARE.
    QStringList items;
    for (QAction *a : actions) {
        if (a->isSeparator())
            items << QStringLiteral("-");
        else if (a->menu())
            items << QLatin1Char('[') + a->text() + QLatin1Char(']');
        else
            items << a->text();
    }
    return items;
}

// Searches only the menu bar's own entries, and only those that carry a sub-menu, so a plain
// command with the same caption is passed over.
QMenu *topMenu(const KartolinRun &run, const QString &caption)
{
    for (QAction *a : run.window->menuBar()->actions()) {
        if (a->text() == caption && a->menu())
            return a->menu();
    }
    // qFatal ends the whole test process rather than failing one check, so a renamed top menu
    // stops the run at the first test that asks for it.
    qFatal("no menu %s", qPrintable(caption));
}

// Delivers a drag-enter and then a drop to the target through sendEvent, with no real mouse, so
// the window's drag handlers run at once and the test continues after the drop has been handled.
void dropUrls(QWidget *target, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    // Each path becomes a file URL; the window receives the list just as a file manager would give
    // it, so a folder and a file can be dropped together.
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // The drop is only meaningful if the enter event was accepted; a failed check records the
    // failure and returns from this helper, so the drop is then not sent.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Sets DateTimeOriginal of every JPEG in the folder.
void setCaptureTime(const QString &folder, const QString &exifTime)
{
    // Needs exiftool on the PATH; QProcess::execute waits until it ends and returns its exit code,
    // or a negative value when it could not start or crashed, so anything but zero fails the
    // check.
    const int code = QProcess::execute(QStringLiteral("exiftool"),
                                       {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                        QStringLiteral("-DateTimeOriginal=") + exifTime, QStringLiteral("-ext"),
                                        QStringLiteral("jpg"), folder});
    QCOMPARE(code, 0);
}

// Answers the next modal file dialog: checks the folder it opened in and chooses the file (or cancels).
void answerFileDialog(const QString &expectedFolder, const QString &choose, bool *seen)
{
    // Scheduled on the event loop before the caller opens the dialog: the dialog's own modal loop
    // runs this timer, and because the timer may fire before the dialog is shown, it schedules
    // itself again until a QFileDialog is the active modal widget.
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            answerFileDialog(expectedFolder, choose, seen); // not up yet
            return;
        }
        *seen = true;
        // Both paths are made canonical so that a trailing slash or a symbolic link in the
        // temporary folder does not count as a different folder.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(expectedFolder).canonicalPath());
        // An empty choice stands for the user pressing Cancel.
        if (choose.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(choose);
        // accept is called through the meta-object, queued inside the dialog's loop, after the
        // file has been selected.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Reads the ten recent-file slots named prefix0 to prefix9 and returns the captions of the visible
// ones in slot order, so hidden empty slots are left out and slot 0 comes first.
QStringList visibleEntries(const KartolinRun &run, const char *prefix)
{
    QStringList captions;
    for (int i = 0; i < 10; ++i) {
        // The slot number is appended to the prefix, for example "UsedGpxFile" and 3 give
        // "UsedGpxFile3".
        QAction *a = run.action(qPrintable(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i)));
        if (a->isVisible())
            captions << a->text();
    }
    return captions;
}

} // namespace

// Each private slot is one test; QtTest calls init before and cleanup after every one, and a data
// function feeds each row to the test of the same name.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new temporary work folder for every test, removed with its contents in cleanup, so photo
    // folders and tracks never carry over from one test to the next.
    void init() { m_work = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_work.reset(); }

    void importProgressShowsInTheStatusBar()
    {
        // TestProgramFolder and KartolinRun come from the support header; the same folder object
        // is passed to a later run whenever a test needs what an earlier run left behind.
        TestProgramFolder folder;
        KartolinRun run(folder);
        TProcessingForm overlay; // connected as the program entry connects it
        // The overlay is a local object, so it is installed only around the import and removed
        // again before it leaves scope.
        SetProcessingOverlay(&overlay);
        connect(&overlay, &TProcessingForm::progressChanged, run.window.get(), &TMainForm::showProgress);
        auto *bar = run.child<QProgressBar>("ProgressBar1");
        // Each progress signal records the maximum, the value and whether the status-bar bar was
        // visible at that moment.
        QList<std::tuple<int, int, bool>> seen; // maximum, value, status-bar bar visible
        connect(&overlay, &TProcessingForm::progressChanged, &overlay,
                [&](int maximum, int value) { seen.append({maximum, value, bar->isVisible()}); });
        const QString photos = m_work->filePath(QStringLiteral("photos"));
        MakePlainPhotos(photos, 3);
        run.window->OpenPhotoFolder(photos, false);
        SetProcessingOverlay(nullptr);

        QCOMPARE(run.rows("Exif"), 3);
        // Three photos give a maximum of 3: the bar must be shown both at the start (value 0) and
        // at the end (value 3).
        QVERIFY(seen.contains(std::make_tuple(3, 0, true)));
        QVERIFY(seen.contains(std::make_tuple(3, 3, true)));
        // The last signal carries a maximum of 0, which is the one that hides the bar again.
        QCOMPARE(std::get<0>(seen.last()), 0);
        QVERIFY(!bar->isVisible());
    }

    void menusCarryEveryCommand()
    {
        TestProgramFolder folder;
        KartolinRun run(folder);
        QCOMPARE(menuItems(run.window->menuBar()->actions()),
                 QStringList({"[ファイル(&X)]", "写真・地図(&Z)", "[地理院標高(&Y)]", "[フォント(&W)]", "[ツール(&V)]",
                              "設定(&T)", "[&Help]", "(新しいバージョンが利用できます)(&U)"}));
        QCOMPARE(menuItems(topMenu(run, "ファイル(&X)")->actions()),
                 QStringList({"写真フォルダ(&U)", "Ｇｐｘファイル(&S)", "-", "[開き直す(&Q)]", "-", "[エクスポート(&Y)]",
                              "-", "読込のClear(&C)", "-", "終了(&X)", "初期化して終了(&Z)"}));
        QCOMPARE(menuItems(run.child<QMenu>("ExportMenu")->actions()),
                 QStringList({"写真フォルダー内の全ファイルのExifをCSVに出力(&E)", "表示Exifデータ＋地名を CSVに出力(&X)",
                              "新しい名前でGPXファイルを作成(&P)", "GPXデータをCSVに出力(&G)", "GPXデータをKmlに出力(&K)"}));
        // actions() also lists hidden actions, so on a fresh program folder the reopen menu still
        // holds all its slots, with the history delete command last.
        QCOMPARE(run.child<QMenu>("ReopenMenu")->actions().size(), 21);
        QCOMPARE(run.child<QMenu>("ReopenMenu")->actions().last()->text(), QStringLiteral("ファイル履歴の削除(&Z)"));
        QCOMPARE(menuItems(topMenu(run, "地理院標高(&Y)")->actions()),
                 QStringList({"Exifの緯度経度位置の地理院標高を求める(&I)", "Exifの標高を地理院標高に更新(&F)", "-",
                              "Gpxの緯度経度位置の地理院標高を求める(&Z)", "標高を地理院標高に更新したGpxを書き出し(&Y)"}));
        QCOMPARE(menuItems(topMenu(run, "フォント(&W)")->actions()),
                 QStringList({"&FontSize +", "F&ontSize -", "-", "フォームサイズ調整(&Z)"}));
        QCOMPARE(menuItems(topMenu(run, "ツール(&V)")->actions()),
                 QStringList({"GeoJson作成(&G)", "複数のGpxファイルの結合(&P)",
                              "位置情報のある写真からGpxファイルを作成(&R)", "-", "地名Table再作成(&T)",
                              "ExifToolの更新(&E)", "Sqlite.dll (32bit)のアップデート(&S)", "-",
                              "地名、標高検索履歴の削除(&Z)"}));
        QCOMPARE(menuItems(topMenu(run, "&Help")->actions()), QStringList({"最新バージョンの確認(&Z)", "ExifToolのバージョン(&E)"}));
        QCOMPARE(menuItems(run.child<QMenu>("ExifGridPopupMenu")->actions()),
                 QStringList({"写真・地図表示", "既定のPrgで写真を表示", "-", "GPSデータの個別書込み", "GPSデータの個別削除",
                              "-", "逆ジオコーデング(地名を求める)", "-", "表示Exifデータ＋地名を CSVに出力"}));
        QCOMPARE(menuItems(run.child<QMenu>("GpxGridPopupActionBar")->actions()),
                 QStringList({"このGpxデータの位置の地図を表示", "-", "この時刻以前のGpx記録を削除",
                              "この時刻以降のGpx記録を削除", "-", "新しい名前でGPXファイルを保存", "GPXデータをCSVに出力"}));
        // The four elevation commands start disabled; the upgrade item is hidden.
        for (const char *name : {"ActionGsiGoAboveSeaLevelToExifDB", "ActionGsiGoAboveSeaLevelDBToExif",
                                 "ActionGsiGoAboveSeaLevelToGpxDB", "ActionGsiGoAboveSeaLevelDBToNewGpxFile"})
            QVERIFY(!run.action(name)->isEnabled());
        QVERIFY(!run.action("ActionUpgrade")->isVisible());
        QVERIFY(run.action("ActionInquiry")->isEnabled());
    }

    void oneGpxInTheFolderComesWithThePhotos()
    {
        TestProgramFolder folder;
        // A folder name with spaces, non-Latin characters, shell symbols and both kinds of quotes
        // checks that the path reaches every label, accessor and recent entry unchanged.
        const QString photos = m_work->filePath(QStringLiteral("写真 表 $(x); a'b\"c"));
        MakePlainPhotos(photos, 2);
        // The upper-case extension checks that the automatic search matches .GPX as well as .gpx.
        MakeGpx(photos + QStringLiteral("/track.GPX"), 3);
        KartolinRun run(folder);
        // true turns on the automatic GPX search, which here finds the folder's only track and
        // loads it with the photos.
        run.window->OpenPhotoFolder(photos, true);
        QCOMPARE(run.rows("Exif"), 2);
        QCOMPARE(run.rows("Gpx"), 3);
        QCOMPARE(run.labelText("ExifGridTitlePanel"), QStringLiteral("写真 Exifデータ   2件"));
        QCOMPARE(run.labelText("GpxGridTitlePanel"), QStringLiteral("ＧＰＸファイル   3ポイント"));
        QCOMPARE(run.labelText("PhotoFolderLabel"), photos);
        QCOMPARE(run.labelText("GpxFileNameLabel"), photos + QStringLiteral("/track.GPX"));
        QCOMPARE(run.window->PhotoFolder(), photos);
        QCOMPARE(run.window->GpxFileName(), photos + QStringLiteral("/track.GPX"));
        // Recent captions are the slot number, a space, then the path; the first entry opened gets
        // slot 0.
        QCOMPARE(visibleEntries(run, "UsedPhotoFolder"), QStringList{QStringLiteral("0 ") + photos});
        QCOMPARE(visibleEntries(run, "UsedGpxFile"), QStringList{QStringLiteral("0 ") + photos + QStringLiteral("/track.GPX")});
        // The history delete command is shown once any recent entry exists.
        QVERIFY(run.action("ActionDeleteFileList")->isVisible());
    }

    // A FIT track (made by GPSBabel from a GPX file) comes with its photo folder, loads when dropped, and is
    // shown and remembered under its own name; one GPSBabel cannot read gives GPSBabel's message.
    void fitTrackLoadsUnderItsOwnName()
    {
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("fit photos"));
        MakePlainPhotos(photos, 2);
        const QString gpx = m_work->filePath(QStringLiteral("fit-source.gpx"));
        MakeGpx(gpx, 3);
        const QString fit = photos + QStringLiteral("/walk.FIT");
        // Requires gpsbabel on the PATH: -t takes the tracks of the GPX file, and garmin_fit
        // writes the FIT file into the photo folder, so it is the folder's only track file.
        QCOMPARE(QProcess::execute(QStringLiteral("gpsbabel"), {"-t", "-i", "gpx", "-f", gpx, "-o", "garmin_fit", "-F", fit}), 0);
        KartolinRun run(folder);
        ScriptedPrompt prompt;
        // The scoped prompt captures every question the window asks from here on, so a message
        // needs no user.
        ScopedPrompt scope(&prompt);
        run.window->OpenPhotoFolder(photos, true);
        QCOMPARE(run.rows("Gpx"), 3);
        QCOMPARE(run.labelText("GpxGridTitlePanel"), QStringLiteral("ＧＰＸファイル   3ポイント"));
        QCOMPARE(run.labelText("GpxFileNameLabel"), fit);
        QCOMPARE(run.window->GpxFileName(), fit);
        // The recent track list stores the FIT path itself.
        QCOMPARE(visibleEntries(run, "UsedGpxFile"), QStringList{QStringLiteral("0 ") + fit});

        const QString broken = m_work->filePath(QStringLiteral("broken.fit"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Text that is not FIT data, so GPSBabel fails on it and the window shows the failure
        // instead of loading anything.
        f.write("no FIT data\n");
        f.close();
        dropUrls(run.window.get(), {broken});
        QCOMPARE(prompt.texts().size(), 1);
        // Only the start of the message is fixed; the rest is GPSBabel's own output, which is
        // printed when the check fails.
        QVERIFY2(prompt.texts().first().startsWith(QStringLiteral("選択されたファイルが不適当です\r\n"
                                                                   "GPSBabelがこのファイルを読めませんでした: ")),
                 qPrintable(prompt.texts().first()));
        // The failed drop leaves the track table empty, while the recent list still holds only the
        // earlier FIT file: a file that could not be read is not remembered.
        QCOMPARE(run.rows("Gpx"), 0);
        QCOMPARE(visibleEntries(run, "UsedGpxFile"), QStringList{QStringLiteral("0 ") + fit});

        // Dropping the good FIT file again loads all three points back.
        dropUrls(run.window.get(), {fit});
        QCOMPARE(run.rows("Gpx"), 3);
        QCOMPARE(run.window->GpxFileName(), fit);
    }

    void automaticPickByNumberOfGpxFiles_data()
    {
        QTest::addColumn<int>("gpxFiles");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<int>("points");
        // Columns: how many GPX files the folder holds, whether the automatic search is on,
        // whether a choice dialog must appear, and the track points expected afterwards.
        QTest::newRow("none") << 0 << true << false << 0;
        QTest::newRow("one, search off") << 1 << false << false << 0;
        // With two files, t000 has 3 points and t001 has 4 (3 + 1 % 2), so choosing t001 in the
        // dialog must give 4 rows.
        QTest::newRow("two: chosen in the dialog") << 2 << true << true << 4;
        // With 100 files the search neither loads one nor asks.
        QTest::newRow("100: none") << 100 << true << false << 0;
    }
    void automaticPickByNumberOfGpxFiles()
    {
        QFETCH(int, gpxFiles);
        QFETCH(bool, automatic);
        QFETCH(bool, dialog);
        QFETCH(int, points);
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("photos"));
        MakePlainPhotos(photos);
        for (int i = 0; i < gpxFiles; ++i)
            MakeGpx(photos + QStringLiteral("/t%1.gpx").arg(i, 3, 10, QLatin1Char('0')), 3 + i % 2);
        KartolinRun run(folder);
        bool seen = false;
        // Set up before OpenPhotoFolder, because that call blocks in the dialog's modal loop until
        // the answer is given.
        if (dialog)
            answerFileDialog(photos, photos + QStringLiteral("/t001.gpx"), &seen);
        run.window->OpenPhotoFolder(photos, automatic);
        // Proves the dialog appears only in the row that expects it.
        QCOMPARE(seen, dialog);
        QCOMPARE(run.rows("Exif"), 1);
        QCOMPARE(run.rows("Gpx"), points);
        // An empty GPX file name goes with an empty track table and a loaded track with a
        // non-empty name.
        QCOMPARE(run.window->GpxFileName().isEmpty(), points == 0);
    }

    void cancelledChoiceLoadsNoTrack()
    {
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("photos"));
        MakePlainPhotos(photos);
        MakeGpx(photos + QStringLiteral("/a.gpx"));
        MakeGpx(photos + QStringLiteral("/b.gpx"));
        KartolinRun run(folder);
        bool seen = false;
        // An empty choice cancels the dialog, which must still open in the photo folder.
        answerFileDialog(photos, QString(), &seen);
        run.window->OpenPhotoFolder(photos, true);
        QVERIFY(seen);
        QCOMPARE(run.rows("Gpx"), 0);
        QVERIFY(run.labelText("GpxFileNameLabel").isEmpty());
    }

    void sameFolderKeepsTheTrackAnotherEmptiesIt()
    {
        TestProgramFolder folder;
        const QString first = m_work->filePath(QStringLiteral("first"));
        const QString second = m_work->filePath(QStringLiteral("second"));
        MakePlainPhotos(first);
        MakePlainPhotos(second);
        const QString track = m_work->filePath(QStringLiteral("track.gpx"));
        MakeGpx(track, 5);
        KartolinRun run(folder);
        run.window->OpenPhotoFolder(first, true);
        run.window->OpenGpxFile(track);
        QCOMPARE(run.rows("Gpx"), 5);
        // Opens the same folder once by call and once through slot 0 of the recent list; neither
        // may drop the loaded track.
        run.window->OpenPhotoFolder(first, true); // again, through the recent list as well
        run.action("UsedPhotoFolder0")->trigger();
        QCOMPARE(run.rows("Gpx"), 5);
        QCOMPARE(run.window->GpxFileName(), track);
        QCOMPARE(run.labelText("GpxFileNameLabel"), track);
        // A different photo folder empties the track table, its file name and its label, since the
        // second folder holds no GPX file of its own.
        run.window->OpenPhotoFolder(second, true);
        QCOMPARE(run.rows("Gpx"), 0);
        QVERIFY(run.window->GpxFileName().isEmpty());
        QVERIFY(run.labelText("GpxFileNameLabel").isEmpty());
    }

    void unsuitableGpxFileIsRefused()
    {
        TestProgramFolder folder;
        const QString bad = m_work->filePath(QStringLiteral("bad.gpx"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A cut-off GPX file with a non-numeric latitude, which the loader must refuse.
        f.write("<gpx><trk><trkseg><trkpt lat=\"x\"");
        f.close();
        KartolinRun run(folder);
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        run.window->OpenGpxFile(bad);
        // The refusal is one warning and nothing else.
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("選択されたファイルが不適当です")});
        QCOMPARE(prompt.asked().first().kind, PromptKind::Warning);
        QCOMPARE(run.rows("Gpx"), 0);
        QVERIFY(run.window->GpxFileName().isEmpty());
        QVERIFY(run.labelText("GpxFileNameLabel").isEmpty());
        // The title is still rewritten, with a count of zero points.
        QCOMPARE(run.labelText("GpxGridTitlePanel"), QStringLiteral("ＧＰＸファイル   0ポイント"));
        // A refused file never enters the recent track list.
        QVERIFY(visibleEntries(run, "UsedGpxFile").isEmpty());
    }

    void recentListsAcrossRuns()
    {
        TestProgramFolder folder;
        QStringList folders;
        // Eleven folders, f00 to f10, one more than the ten visible slots.
        for (int i = 0; i < 11; ++i) {
            folders << m_work->filePath(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')));
            MakePlainPhotos(folders.last());
        }
        const QString track = m_work->filePath(QStringLiteral("t.gpx"));
        MakeGpx(track);
        {
            KartolinRun run(folder);
            for (const QString &f : folders)
                run.window->OpenPhotoFolder(f, false);
            run.window->OpenGpxFile(track);
            QStringList expected;
            // The newest folder takes slot 0: i = 10 gives "0 f10" and i = 1 gives "9 f01", so f00
            // has been pushed out.
            for (int i = 10; i >= 1; --i)
                expected << QStringLiteral("%1 %2").arg(10 - i).arg(folders[i]);
            QCOMPARE(visibleEntries(run, "UsedPhotoFolder"), expected);
            // The oldest is gone from the list itself.
            QVERIFY(!run.window->recentFiles().UsedPhotoFolderListMemoT.fileNames().contains(folders[0]));

            // Reopening an entry moves it to the top without a second entry.
            QCOMPARE(run.action("UsedPhotoFolder5")->text(), QStringLiteral("5 ") + folders[5]);
            // Slot 5 holds f05, as 10 - 5 = 5; triggering it loads that folder.
            run.action("UsedPhotoFolder5")->trigger();
            QCOMPARE(run.window->PhotoFolder(), folders[5]);
            QCOMPARE(run.action("UsedPhotoFolder0")->text(), QStringLiteral("0 ") + folders[5]);
            QCOMPARE(visibleEntries(run, "UsedPhotoFolder").size(), 10);
            // Closing the window inside this block lets the next run on the same program folder
            // read the lists this one left.
            run.close();
        }
        // A folder that vanished between runs drops out at the next rebuild.
        QVERIFY(QDir(folders[9]).removeRecursively());
        KartolinRun next(folder);
        // After the move the order was f05, f10, f09 and so on down to f01; with f09 gone the
        // rebuilt list keeps the other nine in that order.
        QStringList expected{folders[5]};
        for (int i : {10, 8, 7, 6, 4, 3, 2, 1})
            expected << folders[i];
        QCOMPARE(next.window->recentFiles().UsedPhotoFolderListMemoT.fileNames(), expected);
        QCOMPARE(visibleEntries(next, "UsedPhotoFolder").size(), 9);
        // The track list is restored across runs as well.
        QCOMPARE(visibleEntries(next, "UsedGpxFile"), QStringList{QStringLiteral("0 ") + track});
        // A recent entry whose path vanished since the rebuild does nothing.
        QVERIFY(QDir(folders[10]).removeRecursively());
        const QString loaded = next.window->PhotoFolder();
        next.action("UsedPhotoFolder1")->trigger();
        // The loaded folder stays the one restored at start-up.
        QCOMPARE(next.window->PhotoFolder(), loaded);
    }

    void deletingTheRecentLists_data()
    {
        QTest::addColumn<int>("answer");
        // The button is passed as an int and converted back to PromptButton in the test.
        QTest::newRow("Yes") << int(PromptButton::Yes);
        QTest::newRow("No") << int(PromptButton::No);
    }
    void deletingTheRecentLists()
    {
        QFETCH(int, answer);
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("p"));
        MakePlainPhotos(photos);
        KartolinRun run(folder);
        // Hidden while both recent lists are empty on a fresh program folder.
        QVERIFY(!run.action("ActionDeleteFileList")->isVisible());
        run.window->OpenPhotoFolder(photos, false);
        QVERIFY(run.action("ActionDeleteFileList")->isVisible());
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        // Queues the answer the prompt gives to the confirmation asked next.
        prompt.answer(PromptButton(answer));
        run.action("ActionDeleteFileList")->trigger();
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("ファイル使用履歴を削除していいですか？")});
        QCOMPARE(prompt.asked().first().kind, PromptKind::Confirmation);
        const bool deleted = PromptButton(answer) == PromptButton::Yes;
        // Only Yes empties the photo list, and the delete command is hidden again exactly when it
        // did.
        QCOMPARE(run.window->recentFiles().UsedPhotoFolderListMemoT.isEmpty(), deleted);
        QCOMPARE(run.action("ActionDeleteFileList")->isVisible(), !deleted);
    }

    void dropOneFolderOneGpxOrTwoItems()
    {
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("dropped"));
        MakePlainPhotos(photos, 3);
        const QString track = m_work->filePath(QStringLiteral("TRACK.GPX"));
        MakeGpx(track, 4);
        const QString other = m_work->filePath(QStringLiteral("notes.txt"));
        // An empty text file, neither a folder nor a track.
        QFile(other).open(QIODevice::WriteOnly);
        KartolinRun run(folder);
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);

        // A folder and a track dropped together are refused with one warning, and nothing loads.
        dropUrls(run.window.get(), {photos, track});
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("ドロップするファイルは1つにしてください")});
        QCOMPARE(prompt.asked().first().kind, PromptKind::Warning);
        QCOMPARE(run.rows("Exif"), 0);
        QCOMPARE(run.rows("Gpx"), 0);

        // An unknown file type is ignored without any prompt; the single question counted at the
        // end is the warning above.
        dropUrls(run.window.get(), {other});
        QCOMPARE(run.rows("Exif") + run.rows("Gpx"), 0);

        dropUrls(run.window.get(), {photos});
        QCOMPARE(run.rows("Exif"), 3);
        QCOMPARE(run.window->PhotoFolder(), photos);
        // The upper-case .GPX name still loads as a track.
        dropUrls(run.window.get(), {track});
        QCOMPARE(run.rows("Gpx"), 4);
        QCOMPARE(run.window->GpxFileName(), track);
        QCOMPARE(prompt.asked().size(), 1);
    }

    // The four elevation commands after every way of loading: the look-ups follow what the tables hold,
    // a writer (enabled by its own look-up run, here by hand) waits for a new run once its table was
    // loaded again or emptied. The states read "lookup photos, write photos, lookup track, write track".
    void elevationCommandStatesAfterEveryLoad_data()
    {
        // Each row names the way of loading and the expected enabled state of the four commands,
        // one digit each in the order given in the comment above.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("states");
        QTest::newRow("another folder with its one GPX") << "folder" << "1010";
        QTest::newRow("the same folder from the recent list") << "recent folder" << "1010";
        QTest::newRow("GPX file dialog") << "gpx dialog" << "1110";
        QTest::newRow("GPX file from the recent list") << "recent gpx" << "1110";
        QTest::newRow("dropped folder") << "drop folder" << "1010";
        QTest::newRow("dropped GPX file") << "drop gpx" << "1110";
        // A refused track empties the track table, turning off both track commands, while the
        // photo commands keep their state.
        QTest::newRow("unsuitable GPX file") << "bad gpx" << "1100";
        QTest::newRow("folder without photos") << "empty folder" << "0000";
        QTest::newRow("clear loading") << "clear" << "0000";
        // After a restart the reopened photos and track enable both look-ups, but the writers wait
        // for a new look-up run.
        QTest::newRow("next start") << "restart" << "1010";
    }
    void elevationCommandStatesAfterEveryLoad()
    {
        QFETCH(QString, path);
        QFETCH(QString, states);
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("first"));
        MakePlainPhotos(photos, 2);
        const QString firstTrack = photos + QStringLiteral("/first.gpx");
        MakeGpx(firstTrack, 3);
        const QString other = m_work->filePath(QStringLiteral("other"));
        // The second folder has one photo and its own single track, so opening it replaces both
        // tables.
        MakePlainPhotos(other, 1);
        MakeGpx(other + QStringLiteral("/other.gpx"), 4);
        // The track and the bad file sit in their own folder, which is where the GPX file dialog
        // must open for the dialog row.
        const QString track = m_work->filePath(QStringLiteral("tracks/walk.gpx"));
        MakeGpx(track, 5);
        const QString bad = m_work->filePath(QStringLiteral("tracks/bad.gpx"));
        QFile badFile(bad);
        QVERIFY(badFile.open(QIODevice::WriteOnly));
        badFile.write("<gpx><trk><trkseg><trkpt lat=\"x\"");
        badFile.close();
        const QString empty = m_work->filePath(QStringLiteral("empty"));
        // A folder with no photos at all.
        QVERIFY(QDir().mkpath(empty));

        // Held in std::optional so the restart row can destroy the run and build a new one in
        // place, while the stateText lambda keeps referring to the same variable.
        std::optional<KartolinRun> run(std::in_place, folder);
        const char *names[] = {"ActionGsiGoAboveSeaLevelToExifDB", "ActionGsiGoAboveSeaLevelDBToExif",
                               "ActionGsiGoAboveSeaLevelToGpxDB", "ActionGsiGoAboveSeaLevelDBToNewGpxFile"};
        // Builds the four-digit state, for example "1010" when only the two look-ups are enabled.
        const auto stateText = [&] {
            QString text;
            for (const char *name : names)
                text += run->action(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            return text;
        };
        QCOMPARE(stateText(), QStringLiteral("0000"));
        // The folder's only GPX file comes with the photos: both look-ups can run.
        run->window->OpenPhotoFolder(photos, true);
        QCOMPARE(run->rows("Gpx"), 3);
        QCOMPARE(stateText(), QStringLiteral("1010"));
        // Loading a track by call keeps the look-ups enabled and puts that track in slot 0 of the
        // recent track list, which the recent-track and restart rows rely on.
        run->window->OpenGpxFile(track);
        QCOMPARE(stateText(), QStringLiteral("1010"));
        // As after both look-up runs.
        run->action(names[1])->setEnabled(true);
        run->action(names[3])->setEnabled(true);
        QCOMPARE(stateText(), QStringLiteral("1111"));

        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        // Any question asked on the way is answered with OK.
        prompt.setRule([](const ScriptedPrompt::Asked &) { return PromptButton::OK; });
        bool seen = false;
        if (path == QLatin1String("folder")) {
            run->window->OpenPhotoFolder(other, true);
        } else if (path == QLatin1String("recent folder")) {
            // Slot 0 is the first folder again, the only one opened so far.
            run->action("UsedPhotoFolder0")->trigger();
            QCOMPARE(run->window->PhotoFolder(), photos);
        } else if (path == QLatin1String("gpx dialog")) {
            answerFileDialog(QFileInfo(track).absolutePath(), track, &seen);
            run->action("ActionSelectGpxFile")->trigger();
            QVERIFY(seen);
        } else if (path == QLatin1String("recent gpx")) {
            QCOMPARE(run->action("UsedGpxFile0")->text(), QStringLiteral("0 ") + track);
            run->action("UsedGpxFile0")->trigger();
        } else if (path == QLatin1String("drop folder")) {
            dropUrls(run->window.get(), {other});
            QCOMPARE(run->window->PhotoFolder(), other);
        } else if (path == QLatin1String("drop gpx")) {
            dropUrls(run->window.get(), {track});
        } else if (path == QLatin1String("bad gpx")) {
            run->window->OpenGpxFile(bad);
            QCOMPARE(prompt.texts(), QStringList{QStringLiteral("選択されたファイルが不適当です")});
        } else if (path == QLatin1String("empty folder")) {
            run->window->OpenPhotoFolder(empty, true);
        } else if (path == QLatin1String("clear")) {
            run->action("ActionFileClear")->trigger();
        } else if (path == QLatin1String("restart")) {
            run->close();
            run.reset();
            run.emplace(folder);
            // The restarted run reloads the last track opened.
            QCOMPARE(run->window->GpxFileName(), track);
        }
        // Every path must end in the row's expected state.
        QCOMPARE(stateText(), states);
    }

    void clearLoading_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("OK") << int(PromptButton::OK);
        QTest::newRow("Cancel") << int(PromptButton::Cancel);
    }
    void clearLoading()
    {
        QFETCH(int, answer);
        // Only OK clears; Cancel must leave everything as it was.
        const bool cleared = PromptButton(answer) == PromptButton::OK;
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("photos"));
        MakePlainPhotos(photos, 2);
        MakeGpx(photos + QStringLiteral("/track.gpx"));
        {
            KartolinRun run(folder);
            run.window->OpenPhotoFolder(photos, true);
            run.close();
        }
        {
            // The second run restores the folder and its track at start-up, so there is something
            // to clear.
            KartolinRun run(folder); // reopened
            QCOMPARE(run.rows("Exif"), 2);
            QCOMPARE(run.rows("Gpx"), 3);
            ScriptedPrompt prompt;
            ScopedPrompt scope(&prompt);
            prompt.answer(PromptButton(answer));
            run.action("ActionFileClear")->trigger();
            QCOMPARE(prompt.texts().first(), QStringLiteral("読込を初期化し、DBを最適化します"));
            QCOMPARE(prompt.asked().first().kind, PromptKind::Information);
            QCOMPARE(prompt.asked().first().buttons, QList<PromptButton>({PromptButton::OK, PromptButton::Cancel}));
            // A second prompt would mean the compaction reported something.
            QCOMPARE(prompt.asked().size(), 1); // the compaction succeeded silently
            QCOMPARE(run.rows("Exif"), cleared ? 0 : 2);
            QCOMPARE(run.rows("Gpx"), cleared ? 0 : 3);
            QCOMPARE(run.labelText("PhotoFolderLabel").isEmpty(), cleared);
            if (cleared) {
                QCOMPARE(run.labelText("ExifGridTitlePanel"), QStringLiteral("写真 Exifデータ"));
                QCOMPARE(run.labelText("GpxGridTitlePanel"), QStringLiteral("GPXファイル"));
                QVERIFY(run.window->PhotoFolder().isEmpty());
                // Clearing also removes the folder entry from the settings file, so nothing is
                // reopened at the next start.
                QVERIFY(!SettingsFileText().contains(QStringLiteral("写真フォルダ=")));
            }
            run.close();
        }
        KartolinRun next(folder);
        QCOMPARE(next.rows("Exif"), cleared ? 0 : 2);
        // The third run shows whether the clearing, or its cancellation, survived a restart.
        QCOMPARE(next.labelText("PhotoFolderLabel").isEmpty(), cleared);
    }

    void reopenAtStartUpRunsTheAnalysisOnce()
    {
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("walk"));
        MakePlainPhotos(photos, 2);
        // Gives both photos the same capture time, so there is a time to match against the track.
        setCaptureTime(photos, QStringLiteral("2018:07:11 10:00:30"));
        const QString track = m_work->filePath(QStringLiteral("walk.gpx"));
        MakeGpx(track, 3);
        {
            KartolinRun run(folder);
            run.window->OpenPhotoFolder(photos, true);
            run.window->OpenGpxFile(track);
            // Opening the folder and the track by hand does not run the analysis.
            QCOMPARE(run.rows("Inquiry"), 0);
            run.close();
        }
        KartolinRun next(folder);
        QCOMPARE(next.labelText("PhotoFolderLabel"), photos);
        QCOMPARE(next.labelText("GpxFileNameLabel"), track);
        // The reopen at the next start ran the analysis, which produced one row per photo.
        QCOMPARE(next.rows("Inquiry"), 2);
        const QString summary = next.child<QTextEdit>("AnalysisRichEdit")->toPlainText();
        // The summary must report both photos on the interpolation line; the full text is printed
        // when it does not.
        QVERIFY2(summary.contains(QStringLiteral("線形補間で更新        :    2件")), qPrintable(summary));
        // The hint pane stays empty after this start-up analysis.
        QVERIFY(next.child<QTextEdit>("HintRichEdit")->toPlainText().isEmpty());
    }

    void reopenWithoutTrackRunsNoAnalysis()
    {
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("alone"));
        MakePlainPhotos(photos, 1);
        setCaptureTime(photos, QStringLiteral("2018:07:11 10:00:30"));
        const QString track = m_work->filePath(QStringLiteral("gone.gpx"));
        MakeGpx(track);
        {
            KartolinRun run(folder);
            run.window->OpenPhotoFolder(photos, false);
            run.window->OpenGpxFile(track);
            run.close();
        }
        // The stored track no longer exists, so the next start loads only the photos.
        QVERIFY(QFile::remove(track)); // skipped silently at the next start
        ScriptedPrompt prompt;
        // Installed before the run starts, so any question asked during start-up would be
        // recorded.
        ScopedPrompt scope(&prompt);
        KartolinRun next(folder);
        QCOMPARE(next.rows("Exif"), 1);
        QCOMPARE(next.rows("Inquiry"), 0);
        QVERIFY(next.window->GpxFileName().isEmpty());
        // The missing track causes no question at all.
        QVERIFY(prompt.asked().isEmpty());
    }

    void trackGridDoubleClickWithNothingLoaded()
    {
        TestProgramFolder folder;
        KartolinRun run(folder);
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        auto *grid = run.child<QTableView>("GpxDBGrid");
        // Emits the grid's doubleClicked signal directly with an invalid index, as if the empty
        // grid had been double-clicked.
        QMetaObject::invokeMethod(grid, "doubleClicked", Q_ARG(QModelIndex, QModelIndex()));
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("Gpxファイルを指定してください")});
        // The only button offered is Close.
        QCOMPARE(prompt.asked().first().buttons, QList<PromptButton>{PromptButton::Close});
    }

    void correctionControls()
    {
        TestProgramFolder folder;
        KartolinRun run(folder);
        auto *sign = run.child<QComboBox>("TimeCorrectionSignComboBox");
        auto *days = run.child<QLineEdit>("DateCorrectionEdit");
        auto *time = run.child<QLineEdit>("TimeCorrectionMaskEdit");
        QCOMPARE(sign->currentText(), QStringLiteral("+"));
        QCOMPARE(days->text(), QStringLiteral("0"));
        QCOMPARE(time->text(), QStringLiteral("00:00:00"));
        // Masked with AlignRight, since alignment() also carries the vertical flags.
        QCOMPARE(days->alignment() & Qt::AlignRight, Qt::AlignRight);

        // The spin arrows step the correction through zero.
        QTest::mouseClick(run.child<QToolButton>("SpinButton1Down"), Qt::LeftButton);
        // From zero the down arrow flips the sign to index 1 and sets one second.
        QCOMPARE(sign->currentIndex(), 1);
        QCOMPARE(time->text(), QStringLiteral("00:00:01"));
        QTest::mouseClick(run.child<QToolButton>("SpinButton1Up"), Qt::LeftButton);
        // Two up clicks are needed: the first returns the time to zero and the second sets one
        // second with the sign back at index 0.
        QTest::mouseClick(run.child<QToolButton>("SpinButton1Up"), Qt::LeftButton);
        QCOMPARE(sign->currentIndex(), 0);
        QCOMPARE(time->text(), QStringLiteral("00:00:01"));
        // The session's merge options follow the controls.
        QCOMPARE(KartolinSession::current().merge.correctionTime, QStringLiteral("00:00:01"));

        // The days field takes digits only.
        days->clear();
        QTest::keyClicks(days, QStringLiteral("1a-2"));
        // Only digits are kept: the letter and the minus sign are dropped, so a negative count
        // comes only from the sign box.
        QCOMPARE(days->text(), QStringLiteral("12"));
        QCOMPARE(KartolinSession::current().merge.correctionDays, QStringLiteral("12"));
        run.child<QCheckBox>("OriginalCheckBox")->setChecked(true);
        // The check box sets the session's keepBackup flag.
        QVERIFY(KartolinSession::current().merge.keepBackup);
    }

    void cameraClockDialog_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void cameraClockDialog()
    {
        QFETCH(bool, ok);
        TestProgramFolder folder;
        KartolinRun run(folder);
        // The button has an icon or no caption, so it is found only by its object name.
        QVERIFY(run.child<QToolButton>("SpeedButton2")->text().isEmpty());
        // Scheduled before the click because the dialog is modal; the timer fires inside its loop
        // and fills every field with values that differ from the defaults.
        QTimer::singleShot(0, [ok] {
            auto *dialog = qobject_cast<TCameraClockCorrectionForm *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->TimeCorrectionSignComboBox->setCurrentIndex(1);
            dialog->DateCorrectionEdit->setText(QStringLiteral("2"));
            dialog->TimeCorrectionMaskEdit->setText(QStringLiteral("03:04:05"));
            (ok ? dialog->BitBtn1 : dialog->BitBtn2)->click();
        });
        QTest::mouseClick(run.child<QToolButton>("SpeedButton2"), Qt::LeftButton);
        const MergeOptions &merge = KartolinSession::current().merge;
        // With Cancel every value keeps its default: sign index 0, days "0", time "00:00:00".
        QCOMPARE(merge.correctionSignIndex, ok ? 1 : 0);
        QCOMPARE(merge.correctionDays, ok ? QStringLiteral("2") : QStringLiteral("0"));
        QCOMPARE(merge.correctionTime, ok ? QStringLiteral("03:04:05") : QStringLiteral("00:00:00"));
        // The main window's time field shows the session value after the dialog closes.
        QCOMPARE(run.child<QLineEdit>("TimeCorrectionMaskEdit")->text(), merge.correctionTime);
    }

    void unreadableCorrectionStopsTheSpinAndTheAnalysis()
    {
        TestProgramFolder folder;
        KartolinRun run(folder);
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        // An empty days field cannot be read as an integer.
        run.child<QLineEdit>("DateCorrectionEdit")->clear();
        QTest::mouseClick(run.child<QToolButton>("SpinButton1Up"), Qt::LeftButton);
        run.action("ActionInquiry")->trigger();
        // The spin click and the analysis command each report the same error once, so there are
        // exactly two messages.
        QCOMPARE(prompt.texts(), QStringList(2, QStringLiteral("'' は正しい整数値ではありません")));
        QCOMPARE(prompt.asked().first().kind, PromptKind::Error);
        // The failed spin leaves the time unchanged.
        QCOMPARE(run.child<QLineEdit>("TimeCorrectionMaskEdit")->text(), QStringLiteral("00:00:00"));
    }

    void pagesFollowEachOther()
    {
        TestProgramFolder folder;
        KartolinRun run(folder);
        {
            TKartolinDB &db = *run.db;
            // The rows are inserted inside a change scope over the Exif and Gpx tables; the inner
            // block ends the scope before the grids are examined.
            DbChangeScope change(db, DbTables(DbTable::Exif) | DbTable::Gpx);
            // Three photo rows at 10:00:10, 10:00:20 and 10:00:40 and three track points at
            // 10:00:00, 10:00:30 and 10:01:00.
            for (const char *time : {"2018-07-11 10:00:10", "2018-07-11 10:00:20", "2018-07-11 10:00:40"})
                QVERIFY(geofixtures::InsertPhotoRow(db, QStringLiteral("P.jpg"), QString::fromLatin1(time)));
            QVERIFY(geofixtures::InsertTrackRow(db, QStringLiteral("2018-07-11 10:00:00"), 35.0, 139.0, 1));
            QVERIFY(geofixtures::InsertTrackRow(db, QStringLiteral("2018-07-11 10:00:30"), 35.1, 139.1, 2));
            QVERIFY(geofixtures::InsertTrackRow(db, QStringLiteral("2018-07-11 10:01:00"), 35.2, 139.2, 3));
        }
        auto *photoGrid = run.child<QTableView>("ExifDBGrid");
        auto *trackGrid = run.child<QTableView>("GpxDBGrid");
        auto *inquiryGrid = run.child<QTableView>("InquiryDBGrid");
        auto *photos = static_cast<ExifInqModel *>(photoGrid->model());
        auto *inquiry = static_cast<InquiryModel *>(inquiryGrid->model());
        // Before any analysis the track follows the photo by time: 10:00:20 is nearest to 10:00:30.
        photoGrid->setCurrentIndex(photos->index(1, 0));
        // 10:00:20 is 10 seconds from 10:00:30 but 20 seconds from 10:00:00, so track row 1
        // becomes current.
        QCOMPARE(trackGrid->currentIndex().row(), 1);

        run.action("ActionInquiry")->trigger();
        photoGrid->setCurrentIndex(photos->index(2, 0));
        // The photo's ID is read from the model's raw value, not from a displayed cell.
        const qint64 photoId = photos->rawValue(2, QStringLiteral("ID")).toLongLong();
        auto *pages = run.child<QTabWidget>("PageControl1");
        pages->setCurrentWidget(run.child<QWidget>("InquiryTabSheet"));
        // Switching to the analysis page makes the analysis row for the current photo current.
        QCOMPARE(inquiry->rawValue(inquiryGrid->currentIndex().row(), QStringLiteral("ExifID")).toLongLong(), photoId);

        // Moves the other way: the analysis row of photo 0 is selected, then the photo page is
        // shown.
        inquiryGrid->setCurrentIndex(inquiry->index(inquiry->rowOfExifId(photos->rawValue(0, QStringLiteral("ID")).toLongLong()), 0));
        pages->setCurrentWidget(run.child<QWidget>("ExifGpxTabSheet"));
        // The photo grid follows the analysis selection back to row 0.
        QCOMPARE(photoGrid->currentIndex().row(), 0);
        // Photo 10:00:10 is interpolated between 10:00:00 and 10:00:30: both rows marked.
        auto *track = static_cast<GpxModel *>(trackGrid->model());
        // Track row 2, at 10:01:00, plays no part in that photo's interpolation and stays
        // unmarked.
        QVERIFY(track->isMarked(0) && track->isMarked(1) && !track->isMarked(2));

        // The analysis reset empties the analysis and the panes.
        run.action("ActionDeleteInquiry")->trigger();
        QCOMPARE(run.rows("Inquiry"), 0);
        QVERIFY(run.child<QTextEdit>("AnalysisRichEdit")->toPlainText().isEmpty());
    }

    void photoOpensWithTheDefaultProgram()
    {
        TestProgramFolder folder;
        const QString photos = m_work->filePath(QStringLiteral("写真"));
        MakePlainPhotos(photos, 1);
        KartolinRun run(folder);
        run.window->OpenPhotoFolder(photos, false);
        QList<QUrl> opened;
        // The opener is replaced so that no program starts; it records each URL and reports
        // success, and the previous opener is restored right after the command.
        const ShellOpener previous = SetShellOpener([&](const QUrl &url) { opened << url; return true; });
        run.action("ActionPhotoOpen")->trigger();
        SetShellOpener(previous);
        // The first and only photo is opened by its file URL, with the non-Latin folder name kept.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(photos + QStringLiteral("/IMG_0000.jpg"))});
    }

    void gridFontZoom()
    {
        TestProgramFolder folder;
        KartolinRun run(folder);
        // A fresh program folder starts the grids at 13 pixels.
        QCOMPARE(run.window->gridFontPixelSize(), 13);
        run.action("ActionGridFontZoomUp")->trigger();
        for (const char *grid : {"ExifDBGrid", "GpxDBGrid", "InquiryDBGrid"})
            QCOMPARE(run.child<QTableView>(grid)->font().pixelSize(), 14);
        for (int i = 0; i < 20; ++i)
            run.action("ActionGridFontZoomOut")->trigger();
        QCOMPARE(run.child<QTableView>("InquiryDBGrid")->font().pixelSize(), 6);
    }

private:
    // Owned per test: made in init and removed with its contents in cleanup.
    std::unique_ptr<QTemporaryDir> m_work;
};

// Creates the QApplication and runs every private slot of the test class in order.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
