// The main window's track commands (trimming with its question and the new-file dialog, the track CSV)
// and the join window (list, buttons, dropped files, the join).

#include "test_mainwindow_support.h"

#include "base/KartolinFunc.h"
#include "base/gui/ShellOpen.h"
#include "base/UserPrompt.h"
#include "gpximport/GpxReader.h"
#include "tracktools/ui/GpxJoinForm.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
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
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Answers QFileDialog's own question whether to replace an existing file with Yes, as long as *pending.
void answerReplaceQuestion(std::shared_ptr<bool> pending)
{
    QTimer::singleShot(0, [pending] {
        if (!*pending)
            return;
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerReplaceQuestion(pending);
            return;
        }
        box->button(QMessageBox::Yes)->click();
    });
}

int pointsIn(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const GpxParseResult r = ParseGpx(f);
    return r.ok() ? int(r.points.size()) : -1;
}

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
};

void TestTrackToolsWindow::trimAfterAsksAndOffersTheNewFile()
{
    TestProgramFolder folder;
    const QString gpx = folder.file(QStringLiteral("trk/day1.gpx"));
    MakeGpx(gpx, 5);
    KartolinRun run(folder);
    QVERIFY(!run.action("ActionExportNowGpx")->isEnabled());
    run.window->OpenGpxFile(gpx);
    for (const char *name : {"ActionDeleteGpxBeforeThis", "ActionDeleteGpxAfterThis", "ActionExportNowGpx",
                             "ActionGpxGridToCSV", "ActionGpxGridToKml"})
        QVERIFY2(run.action(name)->isEnabled(), name);

    auto *grid = run.child<QTableView>("GpxDBGrid");
    grid->setCurrentIndex(grid->model()->index(2, 2));
    ScriptedPrompt prompt;
    ScopedPrompt scope(&prompt);
    QString proposed;
    const QString target = folder.file(QStringLiteral("trk/morning.gpx"));
    answerFileDialog(QStringLiteral("GpxSaveDialog"), target, &proposed);
    run.action("ActionDeleteGpxAfterThis")->trigger();

    QCOMPARE(prompt.texts(), (QStringList{QStringLiteral("3件のGpxデータを削除しました"), target + QStringLiteral("を保存しました")}));
    QCOMPARE(proposed, folder.file(QStringLiteral("trk/New_day1.gpx")));
    QCOMPARE(run.rows("Gpx"), 2);
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(pointsIn(target), 2);
    // The track grid's title tells the points that are left.
    QCOMPARE(run.child<QLabel>("GpxGridTitlePanel")->text(), QStringLiteral("ＧＰＸファイル   2ポイント"));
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
    grid->setCurrentIndex(grid->model()->index(3, 2));
    ScriptedPrompt prompt;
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
    const QString csv = folder.file(QStringLiteral("trk/track list.csv"));
    answerFileDialog(QStringLiteral("CsvSaveDialog"), csv, nullptr);
    run.action("ActionGpxGridToCSV")->trigger();
    QCOMPARE(shell.opened, QStringList{csv});
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[1].startsWith(QStringLiteral("1,\"2018-07-11 10:00:00\",35,139,100,")));
}

void TestTrackToolsWindow::exportsRefuseTheLoadedTrack_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("throughLink"); // the target is a symbolic link to the loaded file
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
    const QByteArray before = original.readAll();
    original.close();
    QString target = gpx;
    if (throughLink) {
        target = folder.file(QStringLiteral("trk/link.gpx"));
        QVERIFY(QFile::link(gpx, target));
    }
    KartolinRun run(folder);
    run.window->OpenGpxFile(gpx);
    ScriptedPrompt prompt;
    ScopedPrompt scope(&prompt);
    ShellRecorder shell;
    answerFileDialog(dialog, target, nullptr);
    auto pending = std::make_shared<bool>(true);
    answerReplaceQuestion(pending);
    run.action(action.toLatin1().constData())->trigger();
    *pending = false;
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
    QTimer::singleShot(0, [&] {
        if (auto *w = qobject_cast<TGpxJoinForm *>(QApplication::activeModalWidget())) {
            title = w->windowTitle();
            w->close();
        }
    });
    run.action("ActionGpxJoin")->trigger();
    QCOMPARE(title, QStringLiteral("複数のGpxファイルの結合"));

    TGpxJoinForm *form = run.window->ensureGpxJoinForm();
    form->show();
    // The add button lists a file once; a drop lists every file, again if it is listed.
    answerFileDialog(QStringLiteral("GpxJoinOpenDialog"), afternoon, nullptr);
    form->ActionAddGpxFile->trigger();
    answerFileDialog(QStringLiteral("GpxJoinOpenDialog"), afternoon, nullptr);
    form->ActionAddGpxFile->trigger();
    QCOMPARE(form->files(), QStringList{afternoon});

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(morning), QUrl::fromLocalFile(afternoon)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &drop);
    QCOMPARE(form->files(), (QStringList{afternoon, morning, afternoon}));

    form->ListBox1->setCurrentRow(2);
    form->ActionDeleteLine->trigger();
    QCOMPARE(form->files(), (QStringList{afternoon, morning}));

    ShellRecorder shell;
    const QString joined = folder.file(QStringLiteral("trk/joined.gpx"));
    answerFileDialog(QStringLiteral("GpxJoinSaveDialog"), joined, nullptr);
    form->ActionGpxJoin->trigger();
    QCOMPARE(pointsIn(joined), 5);
    QCOMPARE(shell.opened, QStringList{joined});

    form->ActionDeleteAll->trigger();
    QCOMPARE(form->ListBox1->count(), 0);
    form->ActionClose->trigger();
    QVERIFY(!form->isVisible());
}

QTEST_MAIN(TestTrackToolsWindow)
#include "test_tracktools_window.moc"
