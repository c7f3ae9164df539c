// Where the windows appear: the main window comes back where it was (also after it was maximised),
// a stored place that no screen shows is brought back onto the screen, and every dialog opens over
// the main window inside the screen.

#include "test_mainwindow_support.h"
#include "test_screen_support.h"

#include "base/KartolinSettings.h"
#include "base/UserPrompt.h"
#include "base/WindowPlacement.h"
#include "widgets/DialogPlacement.h"
#include "widgets/MessageBoxPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QTimer>

using namespace IniKeys;

namespace {

// Every check of a place against the screen uses this one rectangle, so the data rows below and
// the containment checks measure against the same area.
QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Writes the four Form keys straight into the settings file, so the next run reads this rectangle
// as the place stored by a previous run.
void storePlacement(const QRect &r)
{
    IniFile ini;
    ini.writeInteger(Form, Left, r.left());
    ini.writeInteger(Form, Top, r.top());
    ini.writeInteger(Form, Width, r.width());
    ini.writeInteger(Form, Height, r.height());
}

// Each key defaults to -1, so a key that was never written gives a rectangle that cannot equal any
// place these tests store.
QRect storedPlacement()
{
    IniFile ini;
    return QRect(ini.readInteger(Form, Left, -1), ini.readInteger(Form, Top, -1), ini.readInteger(Form, Width, -1),
                 ini.readInteger(Form, Height, -1));
}

// Runs `open`, which shows a modal dialog, and returns the dialog's frame as it came up (the dialog is
// then closed).
QRect modalDialogFrame(const std::function<void()> &open)
{
    QRect frame;
    bool seen = false;
    std::function<void()> look;
    // While no modal widget is active and visible yet, the lambda re-arms itself every 10 ms;
    // open() runs the dialog's own event loop, and that loop is what lets these timers fire before
    // open() returns.
    look = [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(10, look);
            return;
        }
        frame = dialog->frameGeometry();
        seen = true;
        // Closing the dialog ends its event loop, which is what lets open() return.
        dialog->close();
    };
    // The zero-delay timer is queued before open() blocks, so it first fires from inside the
    // dialog's loop.
    QTimer::singleShot(0, look);
    open();
    // If open() returned without a dialog being seen, frame stays an empty QRect, which the
    // caller's isEmpty check rejects.
    if (!seen)
        qWarning("no modal dialog came up");
    return frame;
}

} // namespace

class TestPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeComesBackAsStored()
    {
        TestProgramFolder folder;
        const QRect normal(60, 50, 900, 560);
        {
            KartolinRun run(folder);
            run.window->setGeometry(normal);
            // QTRY_COMPARE waits until the new geometry has been applied, because setGeometry may
            // take effect only later.
            QTRY_COMPARE(run.window->geometry(), normal);
            // Closed while maximised: the place it returns to is stored, not the whole screen.
            run.window->showMaximized();
            QTRY_VERIFY(run.window->isMaximized());
            run.close();
        }
        // The stored place is the normal geometry set before maximising, not the maximised one.
        QCOMPARE(storedPlacement(), normal);
        // Each restart reads the place and writes it again on close, so any drift in one round
        // would add up over three rounds and show in the comparison.
        for (int restart = 0; restart < 3; ++restart) {
            KartolinRun run(folder);
            QCOMPARE(run.window->geometry(), normal);
            run.close();
            QCOMPARE(storedPlacement(), normal);
        }
    }

    void storedPlaceOffTheScreenIsBroughtBack_data()
    {
        QTest::addColumn<QRect>("stored");
        const QRect area = screenArea();
        QTest::newRow("far to the top left") << QRect(-5000, -3000, 900, 500);
        // Only the title bar's strip, 25 pixels, lies above the top edge of the available area,
        // while the rest of the window is on screen.
        QTest::newRow("title bar above the screen") << QRect(40, area.top() - 25, 900, 500);
        // The window's top is 200 pixels below the bottom of the area, so the whole window is out
        // of view.
        QTest::newRow("below the screen") << QRect(40, area.bottom() + 200, 900, 500);
        QTest::newRow("right of the screen") << QRect(area.right() + 10, 40, 900, 500);
    }
    void storedPlaceOffTheScreenIsBroughtBack()
    {
        QFETCH(QRect, stored);
        TestProgramFolder folder;
        { KartolinRun(folder).close(); } // the user work folder and its settings file exist
        // This is written after the first run has closed, so the second run reads this place.
        storePlacement(stored);
        KartolinRun run(folder);
        const QRect shown = run.window->frameGeometry();
        // The check uses the frame geometry, which includes the title bar, rather than geometry().
        QVERIFY2(TitleReachable(shown, {screenArea()}),
                 qPrintable(QStringLiteral("shown at %1,%2").arg(shown.x()).arg(shown.y())));
        // Only the position is corrected: the stored size must come through unchanged.
        QCOMPARE(run.window->size(), stored.size());
    }

    void dialogsOpenOverTheWindowInsideTheScreen_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("atTheEdge"); // main window in the bottom right corner, partly off screen
        // The four dialogs crossed with the two window positions give eight rows.
        for (const bool edge : {false, true}) {
            const char *where = edge ? "window at the edge" : "window in the middle";
            for (const char *dialog : {"settings", "camera clock", "message box", "file dialog"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(dialog), QLatin1String(where))))
                    << QString::fromLatin1(dialog) << edge;
        }
    }
    void dialogsOpenOverTheWindowInsideTheScreen()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, atTheEdge);
        TestProgramFolder folder;
        KartolinRun run(folder);
        const QRect area = screenArea();
        const QSize size(900, 560);
        QRect place(QPoint(0, 0), size);
        // At the edge the window's top left sits 200 by 100 inside the area's bottom right; on a
        // 1600x1000 area that is 1399,899, so most of the 900x560 window is off screen, and only
        // containment is checked for the dialog.
        if (atTheEdge)
            place.moveTopLeft(area.bottomRight() - QPoint(200, 100));
        else
            place.moveCenter(area.center());
        run.window->setGeometry(place);
        QTRY_COMPARE(run.window->geometry(), place);

        QRect frame;
        if (dialog == QLatin1String("settings")) {
            run.action("ActionConfigSet")->trigger();
            // trigger() returns before the settings dialog is inspected, so the test waits for it
            // to be exposed rather than going through modalDialogFrame.
            QVERIFY(QTest::qWaitForWindowExposed(run.config()));
            frame = run.config()->frameGeometry();
            run.config()->close();
        } else if (dialog == QLatin1String("camera clock")) {
            frame = modalDialogFrame([&] { run.action("ActionCameraClockCorrection")->trigger(); });
        } else if (dialog == QLatin1String("message box")) {
            MessageBoxPrompt boxes;
            // The main window becomes the prompt's parent, the window the box is expected to open
            // over.
            boxes.setParent(run.window.get());
            frame = modalDialogFrame([&] { boxes.ask(PromptKind::Information, QStringLiteral("確認"), {PromptButton::OK}); });
        } else {
            frame = modalDialogFrame([&] { run.action("ActionSelectGpxFile")->trigger(); });
        }
        // An empty frame means no modal dialog came up.
        QVERIFY(!frame.isEmpty());
        QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("dialog at %1,%2 %3x%4")
                                                      .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        if (!atTheEdge) {
            // Over the middle of its window (a pixel of rounding either way).
            const QPoint offset = frame.center() - run.window->frameGeometry().center();
            // A Manhattan length of at most 2 allows one pixel on each axis or two pixels on one
            // axis.
            QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
        }
    }
};

KARTOLIN_LARGE_SCREEN_TEST_MAIN(TestPlacement)
#include "test_placement.moc"
