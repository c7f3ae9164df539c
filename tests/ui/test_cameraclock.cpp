// The camera clock dialog driven like a user: typing the camera's time, leaving the field, the spin
// arrows, OK and Cancel, and an unreadable time.

#include "base/UserPrompt.h"
#include "geotag/ui/CameraClockCorrection.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// The fixed time handed to each dialog through setClock, so every derived correction is measured
// against 2024-05-01 10:05:30 and not the real clock.
const QDateTime Now(QDate(2024, 5, 1), QTime(10, 5, 30));

// In the rows below, sign 0 goes with a camera that is behind or right, and sign 1 with a camera
// that is ahead; days and time stay text, as the dialog's fields hold them.
CorrectionParts parts(int sign, const char *days, const char *time)
{
    return {sign, QString::fromLatin1(days), QString::fromLatin1(time)};
}

// The main window's part: it copies the dialog's correction only when the dialog closes with OK.
struct MainWindowCorrection
{
    // Starts non-zero so a Cancel test can tell an untouched value apart from the zero correction
    // that the dialog resets itself to when it opens.
    CorrectionParts value = parts(0, "3", "04:05:06");

    // exec() blocks in the dialog's own event loop, so the user's steps are queued on a zero timer
    // beforehand; they run once that loop is going and the dialog is active.
    void runDialog(TCameraClockCorrectionForm &dialog, const std::function<void()> &user)
    {
        QTimer::singleShot(0, &dialog, [&] {
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            user();
        });
        // Only an accepted dialog is copied from; a rejected one leaves value exactly as it was
        // before the dialog opened.
        if (dialog.exec() == QDialog::Accepted)
            value = dialog.correction();
    }
};

// The field is replaced, not edited: select all and Delete empty it, and home(false) puts the
// cursor at the start without a selection. The typed string holds digits only; the mask adds the
// separators, so "20240501100000" shows as 2024/05/01 10:00:00.
void typeCameraTime(TCameraClockCorrectionForm &dialog, const QString &digits)
{
    dialog.CamereDateTime->setFocus(Qt::MouseFocusReason);
    dialog.CamereDateTime->selectAll();
    QTest::keyClick(dialog.CamereDateTime, Qt::Key_Delete);
    dialog.CamereDateTime->home(false);
    QTest::keyClicks(dialog.CamereDateTime, digits);
}

// Leaving the field is what derives the correction from the typed time. Checking the focus makes
// sure the Tab really moved it, since otherwise nothing would be derived.
void leaveCameraTime(TCameraClockCorrectionForm &dialog)
{
    QTest::keyClick(dialog.CamereDateTime, Qt::Key_Tab);
    QVERIFY(!dialog.CamereDateTime->hasFocus());
}

} // namespace

class TestCameraClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Stale values are put into the controls before show(), so the checks prove that showing the
    // dialog resets the sign, days and now-label and fills the camera time from the clock.
    void openingResetsTheControls()
    {
        TCameraClockCorrectionForm dialog;
        dialog.setClock([] { return Now; });
        dialog.TimeCorrectionSignComboBox->setCurrentIndex(1);
        dialog.DateCorrectionEdit->setText(QStringLiteral("7"));
        dialog.LabelNowTime->setText(QStringLiteral("old"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QCOMPARE(dialog.windowTitle(), QStringLiteral("CameraClockCorrectionForm"));
        QCOMPARE(dialog.Label1->text(), QStringLiteral("カメラ時計時刻"));
        QCOMPARE(dialog.Label2->text(), QStringLiteral("現在時刻"));
        QCOMPARE(dialog.Label3->text(), QStringLiteral("時間差"));
        QCOMPARE(dialog.Label4->text(), QStringLiteral("日"));
        QCOMPARE(dialog.CamereDateTime->text(), QStringLiteral("2024/05/01 10:05:30"));
        QCOMPARE(dialog.LabelNowTime->text(), QString());
        QCOMPARE(dialog.correction(), parts(0, "0", "00:00:00"));
    }

    // Worked rows: 10:00:00 is 5 min 30 s before Now, which gives sign 0, 0 days and 00:05:30.
    // 2024-05-02 12:05:30 is one day and two hours after Now, which gives sign 1, "1" and
    // 02:00:00.
    void okCopiesTheDerivedCorrection_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<CorrectionParts>("expected");
        QTest::newRow("camera 5 min 30 s behind") << QStringLiteral("20240501100000") << parts(0, "0", "00:05:30");
        QTest::newRow("camera a day and two hours ahead")
            << QStringLiteral("20240502120530") << parts(1, "1", "02:00:00");
        QTest::newRow("camera right") << QStringLiteral("20240501100530") << parts(0, "0", "00:00:00");
    }

    void okCopiesTheDerivedCorrection()
    {
        QFETCH(QString, typed);
        QFETCH(CorrectionParts, expected);
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        TCameraClockCorrectionForm dialog;
        dialog.setClock([] { return Now; });
        MainWindowCorrection main;

        main.runDialog(dialog, [&] {
            typeCameraTime(dialog, typed);
            leaveCameraTime(dialog);
            // Once the field is left, the now-label shows the injected clock's time, and the
            // correction is already derived before OK is clicked.
            QCOMPARE(dialog.LabelNowTime->text(), QStringLiteral("2024/05/01 10:05:30"));
            QCOMPARE(dialog.correction(), expected);
            // Clicking BitBtn1 ends exec() with Accepted, as the result check after runDialog
            // shows.
            QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        });

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(main.value, expected);
        // A readable time derives its correction without raising any message.
        QVERIFY(prompt.asked().isEmpty());
    }

    void cancelLeavesTheMainWindowAlone_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("after a derived correction") << QStringLiteral("20240501100000");
        QTest::newRow("with a half-typed time") << QStringLiteral("202405");
    }

    void cancelLeavesTheMainWindowAlone()
    {
        QFETCH(QString, typed);
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        TCameraClockCorrectionForm dialog;
        dialog.setClock([] { return Now; });
        MainWindowCorrection main;
        const CorrectionParts before = main.value;

        main.runDialog(dialog, [&] {
            typeCameraTime(dialog, typed);
            // Only a full 14-digit time is left by Tab; the half-typed one stays in the field, so
            // no error is raised before the Cancel click.
            if (typed.size() == 14)
                leaveCameraTime(dialog);
            // Clicking BitBtn2 ends exec() with Rejected, so the main window's copy is never made.
            QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
        });

        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(main.value, before);
        QVERIFY(prompt.asked().isEmpty());
    }

    // Worked steps: down from zero gives 1 s with sign 1. One up returns to zero and a second
    // gives sign 0 and 1 s, so the sign flips as the value crosses zero.
    void spinArrowsStepThroughZero()
    {
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        TCameraClockCorrectionForm dialog;
        dialog.setClock([] { return Now; });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QTest::mouseClick(dialog.SpinButton1->downButton(), Qt::LeftButton);
        QCOMPARE(dialog.correction(), parts(1, "0", "00:00:01"));
        QTest::mouseClick(dialog.SpinButton1->upButton(), Qt::LeftButton);
        QTest::mouseClick(dialog.SpinButton1->upButton(), Qt::LeftButton);
        QCOMPARE(dialog.correction(), parts(0, "0", "00:00:01"));

        // One second past 23:59:59 carries into the day field, giving "1" and 00:00:00.
        dialog.TimeCorrectionMaskEdit->setText(QStringLiteral("23:59:59"));
        QTest::mouseClick(dialog.SpinButton1->upButton(), Qt::LeftButton);
        QCOMPARE(dialog.correction(), parts(0, "1", "00:00:00"));

        // With an empty day field the step raises one message naming the empty text. The
        // correction keeps the empty days and the time it had before.
        dialog.DateCorrectionEdit->clear();
        QTest::mouseClick(dialog.SpinButton1->upButton(), Qt::LeftButton);
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("'' は正しい整数値ではありません")});
        QCOMPARE(dialog.correction(), parts(0, "", "00:00:00"));
    }

    // A first, readable time sets 00:05:30. A half-typed time left afterwards must raise exactly
    // one Error naming the masked text, and it must not touch that correction.
    void unreadableCameraTimeKeepsTheCorrection()
    {
        ScriptedPrompt prompt;
        ScopedPrompt scope(&prompt);
        TCameraClockCorrectionForm dialog;
        dialog.setClock([] { return Now; });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        typeCameraTime(dialog, QStringLiteral("20240501100000"));
        leaveCameraTime(dialog);
        QCOMPARE(dialog.correction(), parts(0, "0", "00:05:30"));

        typeCameraTime(dialog, QStringLiteral("202405"));
        leaveCameraTime(dialog);

        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().kind, PromptKind::Error);
        QCOMPARE(prompt.asked().first().text, QStringLiteral("'2024/05/__ __:__:__' は正しい日付と時刻ではありません"));
        QCOMPARE(dialog.correction(), parts(0, "0", "00:05:30"));
    }
};

// QTEST_MAIN creates the QApplication that the dialog's widgets need before any test slot runs.
QTEST_MAIN(TestCameraClock)
#include "test_cameraclock.moc"
