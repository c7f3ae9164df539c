// The main window's track commands (trimming with its question and the new-file dialog, the track CSV, the
// GPX file made from photos with positions) and the join window (list, buttons, dropped files, the join,
// track files of other formats).

#include "test_mainwindow_support.h"

#include "../GeoFixtures.h"

#include "base/KartolinFunc.h"
#include "base/gui/ShellOpen.h"
#include "base/UserPrompt.h"
#include "gpximport/GpxReader.h"
#include "gpximport/TrackConvert.h"
#include "tracktools/ui/GpxJoinForm.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QMimeData>
#include <QTableView>
#include <QTimer>

#include <memory>

namespace {

// Answers the next modal file dialog of that name: records the file it proposed and chooses `choose`
// (or cancels when it is empty).
void answerFileDialog(const QString &objectName, const QString &choose, QString *proposed)
{
    // A zero timer fires inside the modal dialog's own event loop, which trigger() enters, so the
    // answer has to be queued before the action runs; while no file dialog is up yet, the lambda
    // posts itself again. A failing QCOMPARE here only returns from the lambda.
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            answerFileDialog(objectName, choose, proposed); // not up yet
            return;
        }
        QCOMPARE(dialog->objectName(), objectName);
        if (proposed)
            *proposed = dialog->selectedFiles().value(0);
        if (choose.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(choose);
        // Accepting through the dialog's slot runs QFileDialog's own acceptance, including its
        // question about replacing an existing file, which answerReplaceQuestion handles.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Answers QFileDialog's own question whether to replace an existing file with Yes, as long as *pending.
void answerReplaceQuestion(std::shared_ptr<bool> pending)
{
    // The flag is shared so that the caller can end the retry loop once the action has returned;
    // it stays alive for timers still queued after the caller's scope ends.
    QTimer::singleShot(0, [pending] {
        if (!*pending)
            return;
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerReplaceQuestion(pending);
            return;
        }
        // Only the Yes button is pressed; the dialog then goes on to accept the existing file as
        // the target.
        box->button(QMessageBox::Yes)->click();
    });
}

// Answers the next modal folder dialog with the folder: inside it with nothing typed, "Choose" takes it.
void chooseFolderInNextDialog(const QString &folder)
{
    QTimer::singleShot(0, [folder] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            chooseFolderInNextDialog(folder);
            return;
        }
        QCOMPARE(dialog->objectName(), QStringLiteral("PhotoTrackFolderDialog"));
        // The folder is set as the current directory instead of typing a name, so accepting
        // returns the folder itself.
        dialog->setDirectory(folder);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Counts the points GpxReader parses from the file, or -1 when the file cannot be opened or
// parsed, so a comparison with an expected count fails instead of passing on zero.
int pointsIn(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const GpxParseResult r = ParseGpx(f);
    return r.ok() ? int(r.points.size()) : -1;
}

// Replaces the shell opener for the object's lifetime with one that records the local path of each
// URL and reports success, so nothing is really opened; the destructor puts back the opener that
// SetShellOpener returned.
class ShellRecorder
{
public:
    ShellRecorder() : m_previous(SetShellOpener([this](const QUrl &url) { opened << url.toLocalFile(); return true; })) {}
    ~ShellRecorder() { SetShellOpener(m_previous); }
    QStringList opened;

private:
    ShellOpener m_previous;
};

} // namespace

// Each test builds its own program folder and KartolinRun, so no state carries from one slot to
// the next.
class TestTrackToolsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trimAfterAsksAndOffersTheNewFile();
    void trimCancelledKeepsTheTrack();
    void trackCsvIsWrittenAndOpened();
    void exportsRefuseTheLoadedTrack_data();
    void exportsRefuseTheLoadedTrack();
    void joinWindow();
    void joinWindowTakesOtherTrackFormats();
    void gpxFromPhotosOffersToLoadIt();
    void gpxFromPhotosWithoutPositions();
};

void TestTrackToolsWindow::trimAfterAsksAndOffersTheNewFile()
{
    TestProgramFolder folder;
    const QString gpx = folder.file(QStringLiteral("trk/day1.gpx"));
    MakeGpx(gpx, 5);
    KartolinRun run(folder);
    // The GPX export stays disabled until a track is loaded; the loop below checks that loading
    // enables all five track commands.
    QVERIFY(!run.action("ActionExportNowGpx")->isEnabled());
    run.window->OpenGpxFile(gpx);
    for (const char *name : {"ActionDeleteGpxBeforeThis", "ActionDeleteGpxAfterThis", "ActionExportNowGpx",
                             "ActionGpxGridToCSV", "ActionGpxGridToKml"})
        QVERIFY2(run.action(name)->isEnabled(), name);

    auto *grid = run.child<QTableView>("GpxDBGrid");
    // Row index 2 makes the third of the five points current.
    grid->setCurrentIndex(grid->model()->index(2, 2));
    ScriptedPrompt prompt;
    ScopedPrompt scope(&prompt);
    QString proposed;
    const QString target = folder.file(QStringLiteral("trk/morning.gpx"));
    // The save dialog is answered in advance because trigger() blocks in it.
    answerFileDialog(QStringLiteral("GpxSaveDialog"), target, &proposed);
    run.action("ActionDeleteGpxAfterThis")->trigger();

    // The prompts come in order: first the deletion count, then the saved path. With the current
    // row at index 2 of 5 points, 3 are deleted.
    QCOMPARE(prompt.texts(), (QStringList{QStringLiteral("3件のGpxデータを削除しました"), target + QStringLiteral("を保存しました")}));
    // The proposed name is "New_" before the loaded file's name, in the same folder: trk/day1.gpx
    // gives trk/New_day1.gpx.
    QCOMPARE(proposed, folder.file(QStringLiteral("trk/New_day1.gpx")));
    // 5 − 3 = 2 points remain, in the Gpx table, in the grid and in the saved file alike.
    QCOMPARE(run.rows("Gpx"), 2);
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(pointsIn(target), 2);
    // The track grid's title tells the points that are left.
    QCOMPARE(run.child<QLabel>("GpxGridTitlePanel")->text(), QStringLiteral("ＧＰＸファイル   2ポイント"));
    // The session keeps the new file's path after the save.
    QCOMPARE(KartolinSession::current().newGpxFileName, target);
}

void TestTrackToolsWindow::trimCancelledKeepsTheTrack()
{
    TestProgramFolder folder;
    const QString gpx = folder.file(QStringLiteral("trk/day1.gpx"));
    MakeGpx(gpx, 5);
    KartolinRun run(folder);
    run.window->OpenGpxFile(gpx);
    auto *grid = run.child<QTableView>("GpxDBGrid");
    // Row index 3 is the fourth point, so "before" counts 4 points in its message.
    grid->setCurrentIndex(grid->model()->index(3, 2));
    ScriptedPrompt prompt;
    // Cancel answers the deletion question, so the table, the grid and the title keep all 5
    // points.
    prompt.answer(PromptButton::Cancel);
    ScopedPrompt scope(&prompt);
    run.action("ActionDeleteGpxBeforeThis")->trigger(); // "before" offers no new file
    QCOMPARE(prompt.texts(), QStringList{QStringLiteral("4件のGpxデータを削除しました")});
    QCOMPARE(run.rows("Gpx"), 5);
    QCOMPARE(grid->model()->rowCount(), 5);
    QCOMPARE(run.child<QLabel>("GpxGridTitlePanel")->text(), QStringLiteral("ＧＰＸファイル   5ポイント"));
}

void TestTrackToolsWindow::trackCsvIsWrittenAndOpened()
{
    TestProgramFolder folder;
    const QString gpx = folder.file(QStringLiteral("trk/day1.gpx"));
    MakeGpx(gpx, 3);
    KartolinRun run(folder);
    run.window->OpenGpxFile(gpx);
    ShellRecorder shell;
    // A file name with a space, to check that the path reaches the shell opener whole.
    const QString csv = folder.file(QStringLiteral("trk/track list.csv"));
    answerFileDialog(QStringLiteral("CsvSaveDialog"), csv, nullptr);
    run.action("ActionGpxGridToCSV")->trigger();
    // The written CSV is opened exactly once.
    QCOMPARE(shell.opened, QStringList{csv});
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Rows end in CRLF; with 3 points the split yields 5 pieces, and the first point sits at
    // lines[1].
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5);
    // The first point's row: its number 1, the quoted time, then latitude 35 and longitude 139 as
    // MakeGpx wrote them.
    QVERIFY(lines[1].startsWith(QStringLiteral("1,\"2018-07-11 10:00:00\",35,139,100,")));
}

void TestTrackToolsWindow::exportsRefuseTheLoadedTrack_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("throughLink"); // the target is a symbolic link to the loaded file
    // Three exports, each with the same path and with a link, give six rows.
    for (const bool link : {false, true}) {
        const char *how = link ? "link" : "same path";
        QTest::addRow("new GPX, %s", how) << "ActionExportNowGpx" << "GpxSaveDialog" << link;
        QTest::addRow("CSV, %s", how) << "ActionGpxGridToCSV" << "CsvSaveDialog" << link;
        QTest::addRow("KML, %s", how) << "ActionGpxGridToKml" << "KmlSaveDialog" << link;
    }
}

void TestTrackToolsWindow::exportsRefuseTheLoadedTrack()
{
    QFETCH(QString, action);
    QFETCH(QString, dialog);
    QFETCH(bool, throughLink);
    TestProgramFolder folder;
    const QString gpx = folder.file(QStringLiteral("trk/day1.gpx"));
    MakeGpx(gpx, 3);
    QFile original(gpx);
    QVERIFY(original.open(QIODevice::ReadOnly));
    // The loaded file's bytes are kept to prove afterwards that no export changed them.
    const QByteArray before = original.readAll();
    original.close();
    QString target = gpx;
    if (throughLink) {
        target = folder.file(QStringLiteral("trk/link.gpx"));
        // The link points to the loaded file, so a check of the path text alone would not catch
        // it.
        QVERIFY(QFile::link(gpx, target));
    }
    KartolinRun run(folder);
    run.window->OpenGpxFile(gpx);
    ScriptedPrompt prompt;
    ScopedPrompt scope(&prompt);
    ShellRecorder shell;
    answerFileDialog(dialog, target, nullptr);
    // The target already exists, so QFileDialog asks whether to replace it; answering Yes lets the
    // choice reach the program's own refusal.
    auto pending = std::make_shared<bool>(true);
    answerReplaceQuestion(pending);
    run.action(action.toLatin1().constData())->trigger();
    *pending = false;
    // The refusal names the loaded file's path even when its link was chosen.
    QCOMPARE(prompt.texts(), QStringList{QStringLiteral("元のGpxファイルには上書きできません: ") + gpx});
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), before);
    QVERIFY(shell.opened.isEmpty());
}

void TestTrackToolsWindow::joinWindow()
{
    TestProgramFolder folder;
    const QString afternoon = folder.file(QStringLiteral("trk/pm.gpx"));
    const QString morning = folder.file(QStringLiteral("trk/am.gpx"));
    MakeGpx(afternoon, 3);
    MakeGpx(morning, 2);
    KartolinRun run(folder);

    // The main window opens it modally.
    QString title;
    // This lambda does not retry: it closes the join form only if it is already the active modal
    // widget at the first tick.
    QTimer::singleShot(0, [&] {
        if (auto *w = qobject_cast<TGpxJoinForm *>(QApplication::activeModalWidget())) {
            title = w->windowTitle();
            w->close();
        }
    });
    run.action("ActionGpxJoin")->trigger();
    QCOMPARE(title, QStringLiteral("複数のGpxファイルの結合"));

    // The form is shown with show() here, so the test keeps control and drives its actions
    // directly.
    TGpxJoinForm *form = run.window->ensureGpxJoinForm();
    form->show();
    // The add button lists a file once; a drop lists every file, again if it is listed.
    answerFileDialog(QStringLiteral("GpxJoinOpenDialog"), afternoon, nullptr);
    form->ActionAddGpxFile->trigger();
    // Adding the same file a second time leaves the list unchanged.
    answerFileDialog(QStringLiteral("GpxJoinOpenDialog"), afternoon, nullptr);
    form->ActionAddGpxFile->trigger();
    QCOMPARE(form->files(), QStringList{afternoon});

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(morning), QUrl::fromLocalFile(afternoon)});
    // The drag must be accepted on entering, or the drop would not be offered.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &drop);
    // The dropped files are appended in drop order, and afternoon appears again even though it is
    // already listed.
    QCOMPARE(form->files(), (QStringList{afternoon, morning, afternoon}));

    // Row 2 is the second afternoon entry; deleting it leaves afternoon, then morning.
    form->ListBox1->setCurrentRow(2);
    form->ActionDeleteLine->trigger();
    QCOMPARE(form->files(), (QStringList{afternoon, morning}));

    ShellRecorder shell;
    const QString joined = folder.file(QStringLiteral("trk/joined.gpx"));
    answerFileDialog(QStringLiteral("GpxJoinSaveDialog"), joined, nullptr);
    form->ActionGpxJoin->trigger();
    // The joined file holds 3 + 2 = 5 points.
    QCOMPARE(pointsIn(joined), 5);
    QCOMPARE(shell.opened, QStringList{joined});

    form->ActionDeleteAll->trigger();
    QCOMPARE(form->ListBox1->count(), 0);
    form->ActionClose->trigger();
    QVERIFY(!form->isVisible());
}

void TestTrackToolsWindow::joinWindowTakesOtherTrackFormats()
{
    TestProgramFolder folder;
    const QString gpx = folder.file(QStringLiteral("trk/am.gpx"));
    MakeGpx(gpx, 2);
    const QString fit = folder.file(QStringLiteral("trk/pm.fit"));
    // The 3-point GPX that gpsbabel converts into the FIT file.
    MakeGpx(folder.file(QStringLiteral("pm.gpx")), 3);
    // Needs gpsbabel on the PATH; exit code 0 means the FIT file was written.
    QCOMPARE(QProcess::execute(QStringLiteral("gpsbabel"), {"-t", "-i", "gpx", "-f", folder.file(QStringLiteral("pm.gpx")),
                                                            "-o", "garmin_fit", "-F", fit}),
             0);
    KartolinRun run(folder);
    TGpxJoinForm *form = run.window->ensureGpxJoinForm();
    form->show();

    // The add dialog lists every track format.
    QStringList filters;
    // Queued before answerFileDialog's timer, so it reads the filters first, in the same dialog
    // loop, before the dialog is accepted; it has no retry.
    QTimer::singleShot(0, [&filters] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            filters = dialog->nameFilters();
    });
    answerFileDialog(QStringLiteral("GpxJoinOpenDialog"), fit, nullptr);
    form->ActionAddGpxFile->trigger();
    QCOMPARE(filters, TrackFileDialogFilters());
    QVERIFY(filters.first().contains(QLatin1String("*.fit")));
    QCOMPARE(form->files(), QStringList{fit});

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(gpx)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &drop);
    // The FIT file added through the dialog comes first, then the dropped GPX.
    QCOMPARE(form->files(), (QStringList{fit, gpx}));

    ScriptedPrompt prompt;
    ScopedPrompt scope(&prompt);
    ShellRecorder shell;
    const QString joined = folder.file(QStringLiteral("trk/joined.gpx"));
    answerFileDialog(QStringLiteral("GpxJoinSaveDialog"), joined, nullptr);
    form->ActionGpxJoin->trigger();
    // A join that reads the FIT file raises no prompt.
    QCOMPARE(prompt.texts(), QStringList{});
    // 3 points from the FIT file and 2 from the GPX give 5.
    QCOMPARE(pointsIn(joined), 5);
    QCOMPARE(shell.opened, QStringList{joined});

    // A file GPSBabel cannot read is named with its message; nothing is written.
    const QString broken = folder.file(QStringLiteral("trk/broken.fit"));
    QFile b(broken);
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write("no FIT file");
    b.close();
    // The list is cleared, so the next join sees only the GPX and the broken file.
    form->ActionDeleteAll->trigger();
    QMimeData brokenMime;
    brokenMime.setUrls({QUrl::fromLocalFile(gpx), QUrl::fromLocalFile(broken)});
    QDragEnterEvent enterBroken(QPoint(10, 10), Qt::CopyAction, &brokenMime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &enterBroken);
    QDropEvent dropBroken(QPointF(10, 10), Qt::CopyAction, &brokenMime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &dropBroken);
    const QString second = folder.file(QStringLiteral("trk/second.gpx"));
    answerFileDialog(QStringLiteral("GpxJoinSaveDialog"), second, nullptr);
    form->ActionGpxJoin->trigger();
    // The prompt was not cleared, so this one question is the only prompt since the scope began.
    QCOMPARE(prompt.asked().size(), 1);
    // Only a prefix is compared: the broken file's path, CRLF, then ConverterUnreadableMessage
    // with its placeholder emptied.
    QVERIFY2(prompt.texts().first().startsWith(broken + QStringLiteral("\r\n") + ConverterUnreadableMessage.arg(QString())),
             qPrintable(prompt.texts().first()));
    QVERIFY(!QFile::exists(second));
    form->close();
}

void TestTrackToolsWindow::gpxFromPhotosOffersToLoadIt()
{
    using namespace geofixtures;
    TestProgramFolder folder;
    const QString phone = folder.file(QStringLiteral("walk/phone"));
    // p1 has GPSDateTime (kept as it is), p2 only its capture time (Japan time, corrected by the window's
    // correction as the loaded folder's), p3 no position.
    QVERIFY(MakePhotos(phone, {{QStringLiteral("p1.jpg"), QStringLiteral("2018:07:11 10:00:00"), 35.0, 139.0, 20.0,
                                QStringLiteral("2018:07:11 01:00:05")},
                               {QStringLiteral("p2.jpg"), QStringLiteral("2018:07:11 10:02:00"), 35.01, 139.01, {}, {}},
                               {QStringLiteral("p3.jpg"), QStringLiteral("2018:07:11 10:03:00"), {}, {}, {}, {}}}));
    KartolinRun run(folder);
    ScriptedPrompt prompt;
    ScopedPrompt scope(&prompt);
    // Loading the folder may prompt, so those prompts are cleared below before the command is
    // checked.
    run.window->OpenPhotoFolder(phone, false);
    QCOMPARE(run.rows("Exif"), 3);
    // A correction of one minute, which applies to the photo that has only a capture time.
    run.child<QLineEdit>("TimeCorrectionMaskEdit")->setText(QStringLiteral("00:01:00"));
    prompt.clear();

    // The folder dialog opens first and the save dialog second; both answers are queued before the
    // command runs.
    chooseFolderInNextDialog(phone);
    const QString target = folder.file(QStringLiteral("walk/phone-track.gpx"));
    QString proposed;
    answerFileDialog(QStringLiteral("PhotoTrackSaveDialog"), target, &proposed);
    // Yes answers the question of whether to load the new file.
    prompt.answer(PromptButton::Yes);
    QAction *command = run.action("ActionGpxFromPhotos");
    QCOMPARE(command->text(), QStringLiteral("位置情報のある写真からGpxファイルを作成(&R)"));
    command->trigger();

    // The proposed name is the chosen folder's name plus .gpx, in its parent folder: walk/phone
    // gives walk/phone.gpx.
    QCOMPARE(proposed, folder.file(QStringLiteral("walk/phone.gpx")));
    QCOMPARE(prompt.texts(),
             QStringList{QStringLiteral("写真2枚の位置からトラックを作成しました: ") + target
                         + QStringLiteral("\r\n位置情報のないファイル1件は除きました\r\n\r\nこのGpxファイルを読み込みますか？")});
    QCOMPARE(prompt.asked().first().buttons, (QList<PromptButton>{PromptButton::Yes, PromptButton::No}));
    // Loaded as if chosen: the label, the grid, the times.
    QCOMPARE(run.labelText("GpxFileNameLabel"), target);
    QCOMPARE(run.rows("Gpx"), 2);
    // p1 keeps its GPSDateTime of 01:00:05. p2's capture time 10:02:00 in Japan time is 01:02:00
    // UTC, and the one-minute correction makes it 01:03:00.
    QCOMPARE(run.db->scalar(QStringLiteral("select group_concat(UTC, '|') from (select UTC from Gpx order by ID)")).toString(),
             QStringLiteral("2018-07-11 01:00:05|2018-07-11 01:03:00"));
    // Loading the track leaves all three photo rows in place.
    QCOMPARE(run.rows("Exif"), 3); // the photos stay

    // Answering No writes the file and loads nothing.
    const QString other = folder.file(QStringLiteral("walk/again.gpx"));
    prompt.clear();
    chooseFolderInNextDialog(phone);
    answerFileDialog(QStringLiteral("PhotoTrackSaveDialog"), other, nullptr);
    prompt.answer(PromptButton::No);
    command->trigger();
    // Waits until the single question about loading has been asked.
    QTRY_COMPARE(prompt.asked().size(), 1);
    QVERIFY(QFile::exists(other));
    // The label still shows the first target, so answering No loaded nothing.
    QCOMPARE(run.labelText("GpxFileNameLabel"), target);
}

void TestTrackToolsWindow::gpxFromPhotosWithoutPositions()
{
    using namespace geofixtures;
    TestProgramFolder folder;
    const QString camera = folder.file(QStringLiteral("camera"));
    // A single photo with a capture time and no position.
    QVERIFY(MakePhotos(camera, {{QStringLiteral("c1.jpg"), QStringLiteral("2018:07:11 10:00:00"), {}, {}, {}, {}}}));
    KartolinRun run(folder);
    ScriptedPrompt prompt;
    ScopedPrompt scope(&prompt);
    chooseFolderInNextDialog(camera);
    const QString target = folder.file(QStringLiteral("camera.gpx"));
    answerFileDialog(QStringLiteral("PhotoTrackSaveDialog"), target, nullptr);
    run.action("ActionGpxFromPhotos")->trigger();
    // No photo has a position, so no track is made and only the message appears.
    QCOMPARE(prompt.texts(), QStringList{QStringLiteral("位置情報のある写真がありません\r\n位置情報のないファイル1件は除きました")});
    QVERIFY(!QFile::exists(target));
    // The Gpx table stays empty.
    QCOMPARE(run.rows("Gpx"), 0);
}

// Creates the application and runs every private slot of the class.
QTEST_MAIN(TestTrackToolsWindow)
#include "test_tracktools_window.moc"
