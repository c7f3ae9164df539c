// Where windows go: a stored place that no screen shows is brought back so its title bar can be
// reached, one that is reachable stays as it is; dialogs are centred over their window and kept inside
// the screen. ExifTool's progress lines, which the bulk write counts, are read here too.

#include "base/WindowPlacement.h"
#include "photoimport/ExifTool.h"

#include <QtTest>

namespace {
// The only screen for most rows, and the screen for every centredInside row.
const QRect Screen(0, 0, 1600, 1000);
// It starts at the first screen's right edge, so together they span x 0 to 2880.
const QRect Right(1600, 0, 1280, 1024); // a second screen to the right
} // namespace

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected rows show the rule: a window keeps its place while enough of its top edge is on
    // a screen. Otherwise it is moved the shortest way onto a screen.
    void keepReachable_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("restored");
        const QList<QRect> one{Screen};
        const QList<QRect> two{Screen, Right};
        QTest::newRow("inside stays") << QRect(100, 80, 900, 600) << one << QRect(100, 80, 900, 600);
        // 400 of the 900 pixels stay on screen, which is enough to keep the place.
        QTest::newRow("hanging off the right, title reachable stays")
            << QRect(1200, 80, 900, 600) << one << QRect(1200, 80, 900, 600);
        // Only the top edge matters, so a window whose lower part hangs below the screen is not
        // moved.
        QTest::newRow("bottom part off screen stays") << QRect(100, 700, 900, 600) << one << QRect(100, 700, 900, 600);
        QTest::newRow("title above the screen") << QRect(100, -20, 900, 600) << one << QRect(100, 0, 900, 600);
        QTest::newRow("far off to the top left") << QRect(-5000, -3000, 900, 600) << one << QRect(0, 0, 900, 600);
        // y 1200 is pulled up to 1000 - 600 = 400, so the whole window fits.
        QTest::newRow("below the screen") << QRect(300, 1200, 900, 600) << one << QRect(300, 400, 900, 600);
        // With 50 pixels left it is moved left to 1600 - 900 = 700, so its right edge meets the
        // screen's right edge.
        QTest::newRow("only 50 pixels of title left") << QRect(1550, 80, 900, 600) << one << QRect(700, 80, 900, 600);
        // A window larger than the screen is placed with its top left at the screen's top left,
        // even though it still overruns.
        QTest::newRow("larger than the screen: top left on it")
            << QRect(-300, -300, 2000, 1200) << one << QRect(0, 0, 2000, 1200);
        QTest::newRow("on the second screen stays") << QRect(1700, 100, 900, 600) << two << QRect(1700, 100, 900, 600);
        // Without the second screen, x 1700 becomes 1600 - 900 = 700.
        QTest::newRow("second screen gone") << QRect(1700, 100, 900, 600) << one << QRect(700, 100, 900, 600);
        // Spanning x 2700 to 3600, it overlaps only the right screen, by 180 pixels. It is moved
        // to 2880 - 900 = 1980, and its top from -200 to 0.
        QTest::newRow("moved onto the screen it overlaps most")
            << QRect(2700, -200, 900, 600) << two << QRect(1980, 0, 900, 600);
        // With no screens to measure against, the stored place is returned as is.
        QTest::newRow("no screens: unchanged") << QRect(-5000, 0, 900, 600) << QList<QRect>{} << QRect(-5000, 0, 900, 600);
    }
    void keepReachable()
    {
        QFETCH(QRect, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, restored);
        QCOMPARE(KeepReachable(stored, screens), restored);
        // Whenever a screen exists, the restored place must also pass TitleReachable, so the two
        // functions must agree.
        if (!screens.isEmpty())
            QVERIFY(TitleReachable(KeepReachable(stored, screens), screens));
    }

    // The dialog is centred over its parent window, then clamped into Screen.
    void centredInside_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("parent");
        QTest::addColumn<QPoint>("topLeft");
        // The parent's centre is (600, 450), and subtracting half of 400x300 gives (400, 300).
        QTest::newRow("centred over its window") << QSize(400, 300) << QRect(100, 100, 1000, 700) << QPoint(400, 300);
        // The centre would put the top at 1000. It is clamped to 1000 - 300 = 700 so the bottom
        // edge stays on screen.
        QTest::newRow("window at the bottom edge") << QSize(400, 300) << QRect(100, 800, 1000, 700) << QPoint(400, 700);
        // The centre would give x -600, which is clamped to 0.
        QTest::newRow("window off the left") << QSize(400, 300) << QRect(-900, 100, 1000, 700) << QPoint(0, 300);
        // A dialog larger than the screen in both directions is pinned to the screen's top left.
        QTest::newRow("larger than the screen") << QSize(2000, 1100) << QRect(100, 100, 1000, 700) << QPoint(0, 0);
    }
    void centredInside()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, parent);
        QFETCH(QPoint, topLeft);
        QCOMPARE(CentredInside(size, parent, Screen), topLeft);
    }

    void exifToolProgressLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("done"); // -1: not a progress line
        QTest::addColumn<int>("total");
        // A progress line is "======== name [done/total]". The count is read from the last bracket
        // of the line.
        QTest::newRow("first file") << QStringLiteral("======== ./p4.jpg [1/5]") << 1 << 5;
        // The name's own brackets and blanks are skipped, so only the final "[12/600]" counts.
        QTest::newRow("name with blanks and brackets") << QStringLiteral("======== /写真 [a]/x [2].jpg [12/600]") << 12 << 600;
        // Anything without the leading "========" marker is not progress.
        QTest::newRow("summary") << QStringLiteral("    5 image files updated") << -1 << 0;
        QTest::newRow("file line without count") << QStringLiteral("======== ./p4.jpg") << -1 << 0;
        // A count is rejected when done exceeds total, when total is 0, and when a number does not
        // fit an int (99999999999 is above 2147483647).
        QTest::newRow("more done than total") << QStringLiteral("======== x [6/5]") << -1 << 0;
        QTest::newRow("no total") << QStringLiteral("======== x [0/0]") << -1 << 0;
        QTest::newRow("too large") << QStringLiteral("======== x [1/99999999999]") << -1 << 0;
    }
    void exifToolProgressLines()
    {
        QFETCH(QString, line);
        QFETCH(int, done);
        QFETCH(int, total);
        const std::optional<ExifToolProgress> progress = ExifToolProgressLine(line);
        // A line counts as progress exactly when the row gives a done of 0 or more. -1 marks the
        // rejected lines.
        QCOMPARE(progress.has_value(), done >= 0);
        if (progress) {
            QCOMPARE(progress->done, done);
            QCOMPARE(progress->total, total);
        }
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "test_windowplacement.moc"
