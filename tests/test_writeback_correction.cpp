// Entering the capture-time correction: the one-second spin step through zero and across days, and the
// correction derived from a camera clock's reading.

#include "geotag/CorrectionStep.h"

#include <QtTest>

namespace {

// Builds a CorrectionParts from sign, days text and time text in that order; in the rows below,
// sign 0 is a forward correction and sign 1 a backward one.
CorrectionParts parts(int sign, const QString &days, const QString &time) { return {sign, days, time}; }

} // namespace

// Both types must be registered as metatypes before QTest::addColumn and QFETCH can carry them as
// test data.
Q_DECLARE_METATYPE(CorrectionParts)
Q_DECLARE_METATYPE(std::optional<CorrectionParts>)

class TestCorrectionEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void spinStep_data()
    {
        QTest::addColumn<CorrectionParts>("from");
        QTest::addColumn<int>("step");
        // An empty optional here means the step is refused because the entry cannot be read.
        QTest::addColumn<std::optional<CorrectionParts>>("to");
        const auto p = [](int s, const char *d, const char *t) {
            return parts(s, QString::fromLatin1(d), QString::fromLatin1(t));
        };
        // Stepping back one second from zero gives −1 s, which is shown as sign 1 with time
        // 00:00:01, not as a negative time.
        QTest::newRow("down through zero") << p(0, "0", "00:00:00") << -1 << std::optional(p(1, "0", "00:00:01"));
        QTest::newRow("up into the next day") << p(0, "0", "23:59:59") << 1 << std::optional(p(0, "1", "00:00:00"));
        QTest::newRow("down while negative") << p(1, "0", "00:00:05") << -1 << std::optional(p(1, "0", "00:00:06"));
        QTest::newRow("up to zero") << p(1, "0", "00:00:01") << 1 << std::optional(p(0, "0", "00:00:00"));
        // Minus one day plus one second is −86399 s, which becomes sign 1, day 0, 23:59:59.
        QTest::newRow("up out of a negative day") << p(1, "1", "00:00:00") << 1
                                                  << std::optional(p(1, "0", "23:59:59"));
        QTest::newRow("minute carry") << p(0, "2", "01:59:59") << 1 << std::optional(p(0, "2", "02:00:00"));
        // The days text is trimmed before it is read, and the result is written back without the
        // blanks.
        QTest::newRow("days text with blanks") << p(0, " 3 ", "00:00:00") << 1 << std::optional(p(0, "3", "00:00:01"));
        QTest::newRow("empty days") << p(0, "", "00:00:00") << 1 << std::optional<CorrectionParts>();
        QTest::newRow("blank time positions") << p(0, "0", "12:  :00") << 1 << std::optional<CorrectionParts>();
    }

    void spinStep()
    {
        QFETCH(CorrectionParts, from);
        QFETCH(int, step);
        QFETCH(std::optional<CorrectionParts>, to);
        QCOMPARE(StepCorrection(from, step), to);
    }

    void conversionErrorNamesTheUnreadableValue()
    {
        // The message quotes the text that could not be read, so an empty days field shows up as
        // ''.
        QCOMPARE(CorrectionConversionError(parts(0, QString(), QStringLiteral("00:00:00"))),
                 QStringLiteral("'' は正しい整数値ではありません"));
        QCOMPARE(CorrectionConversionError(parts(0, QStringLiteral("1"), QStringLiteral("12:  :00"))),
                 QStringLiteral("'12:  :00' は正しい時刻ではありません"));
    }

    void cameraClock_data()
    {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<CorrectionParts>("correction");
        // A fixed "now" keeps every row independent of the wall clock.
        const QDateTime now(QDate(2024, 5, 1), QTime(10, 5, 30));
        QTest::newRow("camera behind") << QStringLiteral("2024/05/01 10:00:00") << now
                                       << parts(0, QStringLiteral("0"), QStringLiteral("00:05:30"));
        // The camera is 1 day and 2 h ahead of now, so the correction is 1 day and 2 h backward,
        // with sign 1.
        QTest::newRow("camera a day and two hours ahead")
            << QStringLiteral("2024/05/02 12:05:30") << now << parts(1, QStringLiteral("1"), QStringLiteral("02:00:00"));
        QTest::newRow("camera right") << QStringLiteral("2024/05/01 10:05:30") << now
                                      << parts(0, QStringLiteral("0"), QStringLiteral("00:00:00"));
        // 330.999 s of difference becomes 330 s, which is 00:05:30.
        QTest::newRow("fraction of now dropped")
            << QStringLiteral("2024/05/01 10:00:00") << now.addMSecs(999)
            << parts(0, QStringLiteral("0"), QStringLiteral("00:05:30"));
        // now − camera is −500 ms, which is cut toward zero to 0 s, so no negative sign survives.
        QTest::newRow("fraction dropped before the sign")
            << QStringLiteral("2024/05/01 10:05:31") << now.addMSecs(500)
            << parts(0, QStringLiteral("0"), QStringLiteral("00:00:00"));
        // 2024-01-02 00:00 − 2023-12-31 23:59:59 = 86401 s = 1 day 00:00:01, across the year
        // change.
        QTest::newRow("camera far behind, over new year")
            << QStringLiteral("2023/12/31 23:59:59") << QDateTime(QDate(2024, 1, 2), QTime(0, 0, 0))
            << parts(0, QStringLiteral("1"), QStringLiteral("00:00:01"));
    }

    void cameraClock()
    {
        QFETCH(QString, camera);
        QFETCH(QDateTime, now);
        QFETCH(CorrectionParts, correction);
        const QDateTime cameraTime = ParseCameraTime(camera);
        QVERIFY(cameraTime.isValid());
        // The camera text is parsed first, then the signed seconds (now − camera) are split into
        // sign, days and time.
        QCOMPARE(CorrectionFromSeconds(CameraClockCorrectionSeconds(cameraTime, now)), correction);
    }

    void unreadableCameraTimes_data()
    {
        QTest::addColumn<QString>("text");
        // Unfilled input-mask positions, as underscores or as spaces, must make the parse fail
        // rather than default to some value.
        QTest::newRow("blank positions") << QStringLiteral("2024/05/__ 10:00:00");
        QTest::newRow("mask blanks as spaces") << QStringLiteral("2024/05/   10:00:00");
        QTest::newRow("month 13") << QStringLiteral("2024/13/01 10:00:00");
        QTest::newRow("hour 24") << QStringLiteral("2024/05/01 24:00:00");
        // 2024 is a leap year, but February still has no 30th, so date validation has to go beyond
        // the range of each field.
        QTest::newRow("30 February") << QStringLiteral("2024/02/30 10:00:00");
        QTest::newRow("empty") << QString();
    }

    void unreadableCameraTimes()
    {
        QFETCH(QString, text);
        QVERIFY(!ParseCameraTime(text).isValid());
    }
};

// Runs the tests without creating a widget application.
QTEST_GUILESS_MAIN(TestCorrectionEntry)
#include "test_writeback_correction.moc"
