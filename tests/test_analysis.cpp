// The matching analysis: Inquiry rows for the cases of the matching rules, the summary and hint texts, the
// planned positions, and which track row follows the selected photo.

#include "GeoFixtures.h"
#include "TestSupport.h"

#include "base/Session.h"
#include "db/GpxTimeline.h"
#include "db/KartolinDB.h"
#include "geotag/Analysis.h"
#include "tracktools/TrackLoad.h"
#include "tracktools/UpDownAnalysis.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace geofixtures;

namespace {

// Gives the first Inquiry row with that file name as a map from column names to values. The map is
// empty when no row matches or the query fails.
QVariantMap inquiryRow(const TKartolinDB &db, const QString &fileName)
{
    QSqlQuery q = db.query(QStringLiteral("select * from Inquiry where FileName = ?"), {fileName});
    QVariantMap row;
    if (q.exec() && q.next()) {
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            row.insert(r.fieldName(i), q.value(i));
    }
    return row;
}

// Packs the columns into InquiryRowTimes in the order ToBe, ExifDateTime, BJST, AJST, GpxJst. A
// missing column gives an invalid value or an empty text.
InquiryRowTimes rowTimes(const QVariantMap &row)
{
    return {row.value("ToBe"), row.value("ExifDateTime").toString(), row.value("BJST").toString(),
            row.value("AJST").toString(), row.value("GpxJst").toString()};
}

// `width` is the interpolation width and `tolerance` the matching tolerance, both in seconds. Sign
// index 1 subtracts the correction, as referenceRows shows. Days and time stay as texts for the
// analysis to parse.
MergeOptions merge(int width, int tolerance, int sign = 0, const QString &days = QStringLiteral("0"),
                   const QString &time = QStringLiteral("00:00:00"))
{
    MergeOptions m;
    m.completionInterval = width;
    m.timeRange = tolerance;
    m.correctionSignIndex = sign;
    m.correctionDays = days;
    m.correctionTime = time;
    return m;
}

// The track of most cases: gaps of 60 and 121 seconds, then two points 2 seconds apart.
void insertTrack(const TKartolinDB &db)
{
    // The synchro and afterScroll cases name these points by IDs 1 to 5, in this order.
    InsertTrackRow(db, QStringLiteral("2018-07-11 10:00:00"), 35.0, 139.0, 10.0);
    InsertTrackRow(db, QStringLiteral("2018-07-11 10:01:00"), 35.1, 139.1, 20.0);
    InsertTrackRow(db, QStringLiteral("2018-07-11 10:03:01"), 35.2, 139.2, 30.0);
    InsertTrackRow(db, QStringLiteral("2018-07-11 10:05:00"), 35.3, 139.3, 40.0);
    InsertTrackRow(db, QStringLiteral("2018-07-11 10:05:02"), 35.4, 139.4, 50.0);
}

// Returns the time as text on the test day, wrapped in a QVariant so it can fill both QVariant
// columns and arguments.
QVariant t(const char *time) { return QString::fromLatin1("2018-07-11 ") + QLatin1String(time); }

// A track point `seconds` after 10:00:00 Japan time with its <ele> text (null: no <ele>).
struct ElePoint
{
    int seconds;
    const char *ele;
};
// A photo `seconds` after 10:00:00 Japan time and the altitude ExifTool writes for it (NaN: none).
struct AltitudeCase
{
    int seconds;
    double altitude;
};
// NaN marks a photo that should get no altitude. It is tested with std::isnan because NaN never
// compares equal.
constexpr double NoAltitude = std::numeric_limits<double>::quiet_NaN();

QString eleTrackGpx(const QList<ElePoint> &points)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<gpx version=\"1.1\" creator=\"tests\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                                  "<trk><trkseg>\n");
    for (qsizetype i = 0; i < points.size(); ++i) {
        // 01:00:00 UTC is 10:00:00 Japan time (UTC+9), so a point at 40 s is written as
        // 2018-07-11T01:00:40Z.
        const QDateTime utc = Utc(QStringLiteral("2018-07-11 01:00:00")).addSecs(points[i].seconds);
        // The latitude rises 0.001 per point (index 2 gives 35.002), so every point gets its own
        // position.
        text += QStringLiteral("<trkpt lat=\"%1\" lon=\"139.0\">").arg(35.0 + 0.001 * double(i), 0, 'f', 3);
        // The ele text is written as given, so "0" and "0.000" reach the loader as different
        // texts.
        if (points[i].ele)
            text += QStringLiteral("<ele>%1</ele>").arg(QLatin1String(points[i].ele));
        text += QStringLiteral("<time>%1</time></trkpt>\n").arg(utc.toString(Qt::ISODate));
    }
    return text + QStringLiteral("</trkseg></trk></gpx>\n");
}

} // namespace

class TestAnalysis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matching_data();
    void matching();
    void photoWithoutCaptureTime();
    void summaryAndHint();
    void nothingToAnalyse_data();
    void nothingToAnalyse();
    void unreadableCorrection();
    void sameRowsAsPerPhotoQueries_data();
    void sameRowsAsPerPhotoQueries();
    void failedInsertKeepsEarlierRows();
    void followsEveryTrackChange_data();
    void followsEveryTrackChange();
    void plannedPositions();
    void plannedPositionTakesFirstOfEqualTimes();
    void plannedAltitude_data();
    void plannedAltitude();
    void synchro_data();
    void synchro();
    void afterScroll();
};

void TestAnalysis::matching_data()
{
    QTest::addColumn<QVariant>("taken");
    QTest::addColumn<MergeOptions>("options");
    QTest::addColumn<QVariant>("exifDateTime");
    QTest::addColumn<QVariant>("bjst");
    QTest::addColumn<QVariant>("ajst");
    QTest::addColumn<QVariant>("baInterval");
    QTest::addColumn<QVariant>("gpxJst");
    QTest::addColumn<QVariant>("timeLag");
    QTest::addColumn<int>("toBe");
    // A null QVariant stands for a column the analysis must leave NULL, such as a missing
    // neighbour.
    const QVariant none;
    // The gap from 10:00:00 to 10:01:00 is 60 s, which is not wider than width 60, so the photo is
    // interpolated (class 1). The lag is 30 s to the earlier point.
    QTest::newRow("interpolated, width equal to the gap")
        << t("10:00:30") << merge(60, 30) << t("10:00:30") << t("10:00:00") << t("10:01:00") << QVariant(60)
        << t("10:00:00") << QVariant(30) << 1;
    // The 121 s gap is wider than 60, so the nearest point is used. 10:01:00 is 20 s away, within
    // tolerance 30, so the class is 2.
    QTest::newRow("gap wider than the width: nearest point")
        << t("10:01:20") << merge(60, 30) << t("10:01:20") << t("10:01:00") << t("10:03:01") << QVariant(121)
        << t("10:01:00") << QVariant(20) << 2;
    // The nearest point is 60 s away, beyond 30, so the class is -1, yet GpxJst and TimeLag are
    // still filled.
    QTest::newRow("nearest point beyond the tolerance")
        << t("10:02:00") << merge(60, 30) << t("10:02:00") << t("10:01:00") << t("10:03:01") << QVariant(121)
        << t("10:01:00") << QVariant(60) << -1;
    // With no earlier point there is no interval. A lag of exactly 30 still passes, so the
    // tolerance is inclusive.
    QTest::newRow("before the first point, lag equal to the tolerance")
        << t("09:59:30") << merge(60, 30) << t("09:59:30") << none << t("10:00:00") << none << t("10:00:00")
        << QVariant(30) << 2;
    QTest::newRow("before the first point, beyond the tolerance")
        << t("09:59:29") << merge(60, 30) << t("09:59:29") << none << t("10:00:00") << none << t("10:00:00")
        << QVariant(31) << -1;
    QTest::newRow("after the last point")
        << t("10:05:32") << merge(60, 30) << t("10:05:32") << t("10:05:02") << none << none << t("10:05:02")
        << QVariant(30) << 2;
    QTest::newRow("exact match, width set")
        << t("10:01:00") << merge(60, 30) << t("10:01:00") << t("10:01:00") << t("10:01:00") << QVariant(0)
        << t("10:01:00") << QVariant(0) << 1;
    // Interval 0 meets width 0, but interpolation needs a width above 0, so the same exact match
    // becomes class 2 here.
    QTest::newRow("exact match, width 0")
        << t("10:01:00") << merge(0, 30) << t("10:01:00") << t("10:01:00") << t("10:01:00") << QVariant(0)
        << t("10:01:00") << QVariant(0) << 2;
    // Both neighbours are 1 s away; only a strictly nearer next point wins, so GpxJst is 10:05:00.
    QTest::newRow("width 0 between points two seconds apart; tie takes the previous point")
        << t("10:05:01") << merge(0, 30) << t("10:05:01") << t("10:05:00") << t("10:05:02") << QVariant(2)
        << t("10:05:00") << QVariant(1) << 2;
    QTest::newRow("next point nearer")
        << t("10:02:40") << merge(60, 30) << t("10:02:40") << t("10:01:00") << t("10:03:01") << QVariant(121)
        << t("10:03:01") << QVariant(21) << 2;
    // ExifDateTime holds the corrected time (10:00:00 + 30 s), and the matching is done on that
    // time.
    QTest::newRow("correction +30 s")
        << t("10:00:00") << merge(60, 30, 0, "0", "00:00:30") << t("10:00:30") << t("10:00:00") << t("10:01:00")
        << QVariant(60) << t("10:00:00") << QVariant(30) << 1;
    // Sign index 1 subtracts: 2018-07-12 11:01:20 minus 1 day 01:00:20 is 2018-07-11 10:01:00, an
    // exact match at interval 0 with width 60, so the class is 1.
    QTest::newRow("correction -1 day 01:00:20")
        << QVariant("2018-07-12 11:01:20") << merge(60, 30, 1, "1", "01:00:20") << t("10:01:00") << t("10:01:00")
        << t("10:01:00") << QVariant(0) << t("10:01:00") << QVariant(0) << 1;
}

void TestAnalysis::matching()
{
    QFETCH(QVariant, taken);
    QFETCH(MergeOptions, options);
    QFETCH(QVariant, exifDateTime);
    QFETCH(QVariant, bjst);
    QFETCH(QVariant, ajst);
    QFETCH(QVariant, baInterval);
    QFETCH(QVariant, gpxJst);
    QFETCH(QVariant, timeLag);
    QFETCH(int, toBe);
    TestProgramFolder program;
    auto db = program.startDatabase();
    insertTrack(*db);
    // The apostrophe in the name checks that file names are bound, not pasted into SQL.
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("it's.jpg"), taken));

    const InquiryOutcome outcome = ActionInquiry(*db, options);
    QVERIFY2(outcome.ran, qPrintable(outcome.error));
    const QVariantMap row = inquiryRow(*db, QStringLiteral("it's.jpg"));
    QCOMPARE(row.value("ExifID").toInt(), 1);
    // The analysis leaves GpxID unset in every case here.
    QVERIFY(row.value("GpxID").isNull());
    const QList<std::pair<const char *, QVariant>> expected = {
        {"ExifDateTime", exifDateTime}, {"BJST", bjst},     {"AJST", ajst},
        {"BAInterval", baInterval},     {"GpxJst", gpxJst}, {"TimeLag", timeLag}};
    for (const auto &[column, value] : expected) {
        const QVariant actual = row.value(QLatin1String(column));
        // Nullness is checked apart because a null and an empty value give the same toString().
        QVERIFY2(actual.isNull() == value.isNull(), column);
        QCOMPARE(actual.toString(), value.toString());
    }
    QCOMPARE(row.value("ToBe").toInt(), toBe);
}

void TestAnalysis::photoWithoutCaptureTime()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    insertTrack(*db);
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("a.jpg"), t("10:00:30")));
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("notime.jpg"), QVariant()));
    const InquiryOutcome outcome = ActionInquiry(*db, merge(60, 30));
    QVERIFY(outcome.ran);
    const QVariantMap row = inquiryRow(*db, QStringLiteral("notime.jpg"));
    // A photo without a capture time gets class -1 and no times at all.
    QCOMPARE(row.value("ToBe").toInt(), -1);
    for (const char *column : {"ExifDateTime", "BJST", "AJST", "BAInterval", "GpxJst", "TimeLag"})
        QVERIFY2(row.value(QLatin1String(column)).isNull(), column);
    // Only a.jpg is placed: interpolated with a lag of 30 s, which is the largest lag. The photo
    // without a time counts among the not-updated photos.
    QCOMPARE(outcome.counts.photos, 2);
    QCOMPARE(outcome.counts.interpolated, 1);
    QCOMPARE(outcome.counts.notUpdated(), 1);
    QCOMPARE(outcome.counts.maxLag, 30);
}

void TestAnalysis::summaryAndHint()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    // The gaps are 61 s (10:00:00–10:01:01), 509 s and 30 s.
    InsertTrackRow(*db, QStringLiteral("2018-07-11 10:00:00"), 35.0, 139.0, 0.0);
    InsertTrackRow(*db, QStringLiteral("2018-07-11 10:01:01"), 35.1, 139.1, 0.0);
    InsertTrackRow(*db, QStringLiteral("2018-07-11 10:09:30"), 35.2, 139.2, 0.0);
    InsertTrackRow(*db, QStringLiteral("2018-07-11 10:10:00"), 35.3, 139.3, 0.0);
    // gap61.jpg: 61 > 60, so nearest; lag 30 gives class 2. late31.jpg: only an earlier point, 31
    // > 30, so class -1. between.jpg: gap 30 ≤ 60, so class 1.
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("gap61.jpg"), t("10:00:30")));   // nearest, 30 s
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("late31.jpg"), t("10:10:31")));  // 31 s after the last point
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("between.jpg"), t("10:09:45"))); // interpolated

    // Set far in the past so the check after the run proves that the analysis stamped the change
    // time.
    KartolinSession::current().dataChangeTime = QDateTime::fromSecsSinceEpoch(0);
    InquiryOutcome outcome = ActionInquiry(*db, merge(60, 30));
    QVERIFY(outcome.ran);
    QVERIFY(KartolinSession::current().dataChangeTime > QDateTime::currentDateTime().addSecs(-60));
    // The largest interval, 61 s, comes from the photos' own neighbours; the 509 s gap holds no
    // photo and does not count. The largest lag is late31's 31 s.
    QCOMPARE(AnalysisReportText(outcome.report.summary),
             QStringLiteral("写真ファイル数        :    3件\r\n"
                            "Gpxデータ個数         :    4件\r\n"
                            "-------------------------------\r\n"
                            "前後Gpxの最大間隔　　 :   61秒\r\n"
                            "直近Gpxとの最大時間差 :   31秒\r\n"
                            "===============================\r\n"
                            "線形補間で更新        :    1件\r\n"
                            "直近時刻で更新        :    1件\r\n"
                            "更新されないファイル  :    1件\r\n"));
    QCOMPARE(AnalysisReportText(outcome.report.hint),
             QStringLiteral("ヒント！\r\n"
                            "\r\n"
                            "全ファイルを更新するには\r\n"
                            "線形補間時間幅を         61秒\r\n"
                            "  または\r\n"
                            "マッチング許容時間差を   31秒\r\n"
                            "に設定する必要があります。\r\n"));
    // Six black lines, then the interpolated, nearest and not-updated counts in dark blue, green
    // and red.
    QList<RgbColor> colors;
    for (const ReportLine &line : outcome.report.summary)
        colors.append(line.color);
    const RgbColor black{0, 0, 0};
    QVERIFY(colors == (QList<RgbColor>{black, black, black, black, black, black, RgbColor{0, 0, 119},
                                       RgbColor{0, 128, 0}, RgbColor{208, 0, 0}}));
    for (const ReportLine &line : outcome.report.hint)
        QVERIFY(line.color == (RgbColor{208, 0, 0}));

    // The settings the hint proposes place every photo, and then there is no hint.
    outcome = ActionInquiry(*db, merge(61, 31));
    // With width 61, gap61.jpg is interpolated; with tolerance 31, late31.jpg passes. No photo is
    // left, so no hint is made, and the summary keeps its 9 lines.
    QCOMPARE(outcome.counts.notUpdated(), 0);
    QVERIFY(outcome.report.hint.isEmpty());
    QCOMPARE(outcome.report.summary.size(), 9);
}

void TestAnalysis::nothingToAnalyse_data()
{
    QTest::addColumn<bool>("withPhotos");
    QTest::addColumn<bool>("withTrack");
    QTest::newRow("no photos") << false << true;
    QTest::newRow("no track") << true << false;
}

void TestAnalysis::nothingToAnalyse()
{
    QFETCH(bool, withPhotos);
    QFETCH(bool, withTrack);
    TestProgramFolder program;
    auto db = program.startDatabase();
    if (withTrack)
        insertTrack(*db);
    if (withPhotos)
        QVERIFY(InsertPhotoRow(*db, QStringLiteral("a.jpg"), t("10:00:30")));
    // A row from an earlier run: an analysis that does not run must leave it as it was.
    QVERIFY(db->exec(QStringLiteral("insert into Inquiry (FileName, ToBe) values ('earlier', 2)")));
    const InquiryOutcome outcome = ActionInquiry(*db, merge(60, 30));
    // With no photos or no track, the analysis neither runs nor reports an error.
    QVERIFY(!outcome.ran);
    QVERIFY(outcome.error.isEmpty());
    QVERIFY(outcome.report.summary.isEmpty());
    QCOMPARE(inquiryRow(*db, QStringLiteral("earlier")).value("ToBe").toInt(), 2);
}

void TestAnalysis::unreadableCorrection()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    insertTrack(*db);
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("a.jpg"), t("10:00:30")));
    QVERIFY(db->exec(QStringLiteral("insert into Inquiry (FileName, ToBe) values ('earlier', 2)")));
    // A null days text makes the correction unreadable. The analysis reports an error and leaves
    // the earlier Inquiry row alone.
    const InquiryOutcome outcome = ActionInquiry(*db, merge(60, 30, 0, QString(), "00:00:00"));
    QVERIFY(!outcome.ran);
    QVERIFY(!outcome.error.isEmpty());
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from Inquiry")).toInt(), 1);
}

// Inquiry rows worked out the plain way, one photo at a time: the photos in Exif's order, the neighbours by
// the two look-up queries, then the matching rules. Every column as SQLite's quote() shows it.
QStringList referenceRows(const TKartolinDB &db, const MergeOptions &options, qint64 firstId)
{
    // The correction in seconds: for example days "1" and time "01:00:20" give 86400 + 3620 =
    // 90020, which is negative when the sign index is 1.
    const qint64 correction = (options.correctionSignIndex == 1 ? -1 : 1)
                              * (options.correctionDays.toLongLong() * 86400
                                 + QTime(0, 0).secsTo(QTime::fromString(options.correctionTime, "HH:mm:ss")));
    // Every value goes through SQLite's quote() so it is formatted exactly as storedRows reads the
    // stored rows: text quoted, NULL as NULL.
    auto quoted = [&](const QVariant &value) {
        return db.scalar(QStringLiteral("select quote(?)"), {value}).toString();
    };
    auto neighbour = [&](const char *sql, const QString &time) {
        const QVariant v = db.scalar(QString::fromLatin1(sql), {time});
        // A missing neighbour becomes a null text, which binds and quotes as NULL.
        return v.isValid() ? v : QVariant(QMetaType(QMetaType::QString));
    };
    QStringList rows;
    // Photos are listed in this order, which gives the order of the Inquiry IDs the analysis must
    // assign.
    QSqlQuery photos = db.query(QStringLiteral("select ID, FileName, DateTimeOriginal from Exif "
                                               "order by DateTimeOriginal, ID"));
    photos.exec();
    qint64 id = firstId;
    while (photos.next()) {
        QVariant exifTime, bjst, ajst, interval, gpxJst, lag;
        int toBe = -1;
        // An unreadable capture time leaves every column null and the class at -1.
        if (const std::optional<qint64> taken = StoredTimeMsecs(photos.value(2).toString())) {
            const qint64 ms = *taken + correction * 1000;
            // Floor division keeps the time of day within 0..86399999 ms even for a negative
            // count; -1 ms gives day -1 at 23:59:59.999. The day goes to QDate::fromJulianDay.
            const qint64 day = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
            const QDateTime at(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms - day * 86400000)),
                               Qt::UTC);
            exifTime = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // An exact match is both the previous and the next neighbour. Times are ordered by
            // SQLite's own comparison of the stored JST values.
            bjst = neighbour("select JST from Gpx where JST <= ? order by JST desc limit 1", exifTime.toString());
            ajst = neighbour("select JST from Gpx where JST >= ? order by JST limit 1", exifTime.toString());
            const std::optional<qint64> b = bjst.isNull() ? std::nullopt : StoredTimeMsecs(bjst.toString());
            const std::optional<qint64> a = ajst.isNull() ? std::nullopt : StoredTimeMsecs(ajst.toString());
            if (a && b)
                interval = SecondsBetween(*a, *b);
            // A missing side counts as infinitely far, so the other side wins.
            constexpr qint64 far = std::numeric_limits<qint64>::max();
            const qint64 before = b ? SecondsBetween(*taken + correction * 1000, *b) : far;
            const qint64 after = a ? SecondsBetween(*taken + correction * 1000, *a) : far;
            // Strictly less, so on a tie the previous point is chosen.
            const bool next = after < before;
            gpxJst = next ? ajst : bjst;
            if (const std::optional<qint64> m = next ? a : b) {
                lag = SecondsBetween(*m, *taken + correction * 1000);
                // The photo is interpolated only when both neighbours exist, the width is above 0
                // and the width covers the gap. Otherwise the nearest point is used, within a
                // tolerance that includes its edge value. With no neighbour at all the class stays
                // -1.
                if (!interval.isNull() && options.completionInterval >= interval.toLongLong()
                    && options.completionInterval > 0)
                    toBe = 1;
                else
                    toBe = lag.toLongLong() > options.timeRange ? -1 : 2;
            }
        }
        // The column order is the same as in storedRows: ID, FileName, ExifID, GpxID (always
        // NULL), ExifDateTime, GpxJst, BJST, AJST, BAInterval, TimeLag, ToBe.
        rows << QStringList{QString::number(id++), quoted(photos.value(1)), photos.value(0).toString(),
                            QStringLiteral("NULL"), quoted(exifTime), quoted(gpxJst), quoted(bjst), quoted(ajst),
                            quoted(interval), quoted(lag), QString::number(toBe)}
                    .join(QLatin1Char('|'));
    }
    return rows;
}

QStringList storedRows(const TKartolinDB &db)
{
    QStringList rows;
    // The same 11 columns through quote(), in ID order, so each row can be compared as one text
    // with referenceRows.
    QSqlQuery q = db.query(QStringLiteral(
        "select quote(ID), quote(FileName), quote(ExifID), quote(GpxID), quote(ExifDateTime), quote(GpxJst), "
        "quote(BJST), quote(AJST), quote(BAInterval), quote(TimeLag), quote(ToBe) from Inquiry order by ID"));
    q.exec();
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < 11; ++i)
            fields << q.value(i).toString();
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

void TestAnalysis::sameRowsAsPerPhotoQueries_data()
{
    QTest::addColumn<int>("photos");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("oddValues"); // null, fractional, unreadable and numeric times; names null and empty
    QTest::newRow("one photo, one point") << 1 << 1 << false;
    QTest::newRow("a statement's worth of photos") << 100 << 40 << false;
    QTest::newRow("photos beyond a statement's worth, dense track") << 257 << 2000 << false;
    QTest::newRow("odd values") << 230 << 300 << true;
}

// Photos at random times over a track with equal times, gaps, points out of order and a few points far
// outside, analysed with several settings (and twice, so that the IDs continue): every Inquiry row must be
// the one the per-photo queries give.
void TestAnalysis::sameRowsAsPerPhotoQueries()
{
    QFETCH(int, photos);
    QFETCH(int, points);
    QFETCH(bool, oddValues);
    TestProgramFolder program;
    auto db = program.startDatabase();
    // Seeded from the row's counts, so each data row always builds the same track and photos.
    QRandomGenerator random(quint32(photos * 7919 + points));
    // The track starts at 23:50, so it runs past midnight into the next day.
    const QDateTime start(QDate(2018, 7, 11), QTime(23, 50), Qt::UTC);
    auto text = [](const QDateTime &at) { return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
    qint64 offset = 0;
    QVERIFY(db->transaction([&] {
        for (int i = 0; i < points; ++i) {
            const int kind = int(random.bounded(100));
            // About 10% of points share the previous time, about 4% follow a gap of 120..1019 s,
            // and the rest come 1..9 s later.
            offset += kind < 10 ? 0 : kind < 14 ? 120 + random.bounded(900) : 1 + random.bounded(9);
            // Points with kind 97..99 are written up to 59 s before the running time, which puts
            // them out of order.
            QVariant jst = text(start.addSecs(kind >= 97 ? offset - random.bounded(60) : offset));
            // Kinds 94..96 never overlap the out-of-order kinds. They store a NULL time, a time
            // with fractional seconds, and a number.
            if (oddValues && kind == 96)
                jst = QVariant();
            else if (oddValues && kind == 95)
                jst = jst.toString() + QStringLiteral(".500");
            else if (oddValues && kind == 94)
                jst = qint64(20180711);
            // The UTC column is always the running time minus 9 h, whatever JST holds.
            if (!db->exec(QStringLiteral("insert into Gpx (UTC, JST, Lat, Lon, Ele, Name) values (?, ?, ?, ?, ?, '')"),
                          {text(start.addSecs(offset - 9 * 3600)), jst, 35.0 + i * 1e-4, 139.0, 10.0}))
                return false;
        }
        for (int i = 0; i < photos; ++i) {
            QVariant name = QStringLiteral("IMG_%1.JPG").arg(i);
            // Capture times span from 600 s before the track starts to 600 s after its last
            // running time, so some photos fall outside the track.
            QVariant taken = text(start.addSecs(qint64(random.bounded(double(offset + 1200))) - 600));
            if (oddValues && i % 13 == 3)
                taken = QVariant();
            else if (oddValues && i % 13 == 4)
                taken = taken.toString() + QStringLiteral(".250");
            else if (oddValues && i % 13 == 5)
                taken = QStringLiteral("not a time");
            else if (oddValues && i % 13 == 6)
                taken = qint64(2018);
            else if (i % 11 == 7)
                taken = text(start.addSecs(offset / 2)); // several photos at the same time
            // A null name and an empty name quote differently (NULL against ''), so both are
            // checked.
            if (oddValues && i % 17 == 2)
                name = QVariant(QMetaType(QMetaType::QString));
            else if (oddValues && i % 17 == 3)
                name = QString(QLatin1String(""));
            // The name is set by an update after the insert, which lets a null name be stored.
            // last_insert_rowid() is the photo just inserted.
            if (!InsertPhotoRow(*db, QString(), taken)
                || !db->exec(QStringLiteral("update Exif set FileName = ? where ID = last_insert_rowid()"), {name}))
                return false;
        }
        return true;
    }));
    qint64 firstId = 1;
    for (const MergeOptions &options :
         {merge(60, 30), merge(0, 5, 1, "0", "00:00:07"), merge(3600, 3600, 0, "1", "01:00:20"),
          merge(60, 30, 0, "2930000", "00:00:00")}) { // the last: capture times in the year 10000 and later
        const InquiryOutcome outcome = ActionInquiry(*db, options);
        QVERIFY2(outcome.ran, qPrintable(outcome.error));
        const QStringList expected = referenceRows(*db, options, firstId);
        const QStringList actual = storedRows(*db);
        // Each run replaces the rows: Inquiry again holds exactly one row per photo, while the IDs
        // go on from the previous run.
        QCOMPARE(actual.size(), photos);
        for (qsizetype i = 0; i < actual.size(); ++i)
            QCOMPARE(actual.at(i), expected.at(i));
        firstId += photos;
    }
}

void TestAnalysis::followsEveryTrackChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a point added") << "insert";
    QTest::newRow("a point's time changed") << "update";
    QTest::newRow("points deleted by their time") << "delete where";
    QTest::newRow("the track emptied and loaded again") << "reload";
    QTest::newRow("a change read, then rolled back") << "rollback";
    QTest::newRow("the database opened again") << "restart";
    QTest::newRow("a photo's time changed only") << "photo";
    // The up/down analysis, which reads the whole track after every load, hands its times over.
    QTest::newRow("up/down analysis after a time changed") << "updown";
    QTest::newRow("up/down analysis of a track with a number for a time") << "updown odd";
    QTest::newRow("up/down analysis rolled back with a change") << "updown rollback";
}

// The analysis keeps the track's times between runs: after each kind of change of the track (or of other
// rows) the next analysis must still give the rows the per-photo queries give.
void TestAnalysis::followsEveryTrackChange()
{
    QFETCH(QString, change);
    TestProgramFolder program;
    auto db = program.startDatabase();
    auto at = [](int secondsAfterTen) {
        // Times count from 10:00:00 on the test day.
        return QStringLiteral("2018-07-11 ") + QTime(10, 0).addSecs(secondsAfterTen).toString(QStringLiteral("HH:mm:ss"));
    };
    auto fill = [&](int pointsApart) {
        return db->transaction([&] {
            bool ok = true;
            for (int i = 0; i < 40; ++i)
                ok = ok && InsertTrackRow(*db, at(i * pointsApart), 35.0 + i * 0.01, 139.0, 10.0 + i);
            for (int i = 0; i < 30; ++i)
                ok = ok && InsertPhotoRow(*db, QStringLiteral("p%1.jpg").arg(i), at(i * 77 - 100));
            return ok;
        });
    };
    QVERIFY(fill(60));
    const MergeOptions options = merge(60, 30);
    qint64 firstId = 1;
    auto analyseAndCompare = [&] {
        const InquiryOutcome outcome = ActionInquiry(*db, options);
        QVERIFY2(outcome.ran, qPrintable(outcome.error));
        // The point count of the run must follow the changed table.
        QCOMPARE(outcome.counts.trackPoints, db->scalar(QStringLiteral("select count(*) from Gpx")).toInt());
        QCOMPARE(storedRows(*db), referenceRows(*db, options, firstId));
        // The next run's IDs continue after the photos this run stored.
        firstId += outcome.counts.photos;
    };
    analyseAndCompare();

    if (change == "insert") {
        QVERIFY(InsertTrackRow(*db, t("10:30:31").toString(), 36.0, 140.0, 1.0));
    } else if (change == "update") {
        // This moves one point's time, so the kept times fall out of step with the table unless
        // they are refreshed.
        QVERIFY(db->exec(QStringLiteral("update Gpx set JST = ? where ID = 12"), {t("10:10:59")}));
    } else if (change == "delete where") {
        QVERIFY(db->exec(QStringLiteral("delete from Gpx where JST > ?"), {t("10:20:00")}));
    } else if (change == "reload") {
        QVERIFY(db->exec(QStringLiteral("Delete From Gpx")));
        QVERIFY(db->exec(QStringLiteral("Delete From Exif")));
        QVERIFY(fill(45));
        // The new photos have new Exif IDs, and the Inquiry IDs go on after the highest one
        // stored.
        firstId = db->scalar(QStringLiteral("select max(ID) from Inquiry")).toLongLong() + 1;
    } else if (change == "rollback") {
        QVERIFY(!db->transaction([&] {
            db->exec(QStringLiteral("update Gpx set JST = ? where ID between 5 and 25"), {t("09:00:00")});
            // Reads the timeline while the change is uncommitted; `&& false` always rolls the
            // transaction back.
            return db->gpxTimeline() && false;
        }));
        // After the rollback the kept times must equal a fresh read, not the rolled-back state.
        QCOMPARE(db->gpxTimeline()->keys(), GpxTimeline::read(*db)->keys());
    } else if (change == "restart") {
        QVERIFY(db->startUp(program.file(QStringLiteral("DataBase/Kartolin.Sqlite")), nullptr));
        QVERIFY(fill(30));
        // After the restart the reference expects Inquiry IDs to start again from 1.
        firstId = 1;
    } else if (change == "photo") {
        // Only a photo changes; the kept track times must stay valid.
        QVERIFY(db->exec(QStringLiteral("update Exif set DateTimeOriginal = ? where ID = 3"), {t("10:44:44")}));
    } else if (change == "updown" || change == "updown odd") {
        QVERIFY(db->exec(QStringLiteral("update Gpx set JST = ? where ID = 12"),
                         {change == "updown" ? t("10:10:59") : QVariant(20180711)}));
        const std::optional<QString> failure = ActionGPXUpDownAnalysis();
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    } else if (change == "updown rollback") {
        QVERIFY(!db->transaction([&] {
            db->exec(QStringLiteral("update Gpx set JST = ? where ID between 5 and 25"), {t("09:00:00")});
            // The up/down analysis runs inside a transaction that is then always rolled back, so
            // its times must not stay kept.
            return !ActionGPXUpDownAnalysis() && false;
        }));
    }
    const std::shared_ptr<const GpxTimeline> kept = db->gpxTimeline();
    const std::shared_ptr<const GpxTimeline> read = GpxTimeline::read(*db);
    QVERIFY(kept && read);
    // The kept timeline must equal a fresh read in row count, in searchability and in keys.
    QCOMPARE(kept->rowCount(), read->rowCount());
    QCOMPARE(kept->searchable(), read->searchable());
    QCOMPARE(kept->keys(), read->keys());
    analyseAndCompare();
    analyseAndCompare(); // and once more from the kept times
}

// A row SQLite refuses in the middle of the analysis: the error is reported and Inquiry keeps what it held.
void TestAnalysis::failedInsertKeepsEarlierRows()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    insertTrack(*db);
    // 150 photos match before the refused one, so the failure comes after many rows were already
    // inserted.
    for (int i = 0; i < 150; ++i)
        QVERIFY(InsertPhotoRow(*db, QStringLiteral("p%1.jpg").arg(i), t("10:00:30")));
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("refused.jpg"), t("10:05:00")));
    QVERIFY(db->exec(QStringLiteral("insert into Inquiry (FileName, ToBe) values ('earlier', 2)")));
    // The trigger aborts only the insert of refused.jpg, and its message must reach the outcome's
    // error.
    QVERIFY(db->exec(QStringLiteral("create trigger refuse before insert on Inquiry when new.FileName = 'refused.jpg' "
                                    "begin select raise(abort, 'refused by the test'); end")));
    // Inquiry's indexes, which the analysis builds again after storing its rows.
    const auto indexes = [&] {
        QStringList sql;
        QSqlQuery q = db->query(QStringLiteral("select sql from sqlite_master where type = 'index' and "
                                               "tbl_name = 'Inquiry' and sql is not null order by name"));
        q.exec();
        while (q.next())
            sql.append(q.value(0).toString());
        return sql;
    };
    const QStringList before = indexes();
    // Inquiry starts with two indexes; both must come back after a failed run and after a
    // successful one.
    QCOMPARE(before.size(), 2);
    const InquiryOutcome outcome = ActionInquiry(*db, merge(60, 30));
    QVERIFY(!outcome.ran);
    QVERIFY2(outcome.error.contains(QStringLiteral("refused by the test")), qPrintable(outcome.error));
    QVERIFY(outcome.report.summary.isEmpty());
    // After the failure, Inquiry holds only the earlier row.
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from Inquiry")).toInt(), 1);
    QCOMPARE(inquiryRow(*db, QStringLiteral("earlier")).value("ToBe").toInt(), 2);
    QCOMPARE(indexes(), before);

    QVERIFY(db->exec(QStringLiteral("drop trigger refuse")));
    QVERIFY(ActionInquiry(*db, merge(60, 30)).ran);
    QCOMPARE(indexes(), before);
    QCOMPARE(db->scalar(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    // Forcing the rebuilt Inquiry_ExifID index still finds all 151 photo rows, so the index covers
    // every stored row.
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from Inquiry indexed by Inquiry_ExifID where ExifID > 0")).toInt(), 151);
}

void TestAnalysis::plannedPositions()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    insertTrack(*db);
    // interp: between 10:00:00 and 10:01:00. exact: on 10:01:00. nearest: the 121 s gap, 21 s from
    // 10:03:01. far: 900 s after the last point, class -1.
    for (const auto &[name, time] : {std::pair{"interp.jpg", "10:00:45"}, std::pair{"exact.jpg", "10:01:00"},
                                     std::pair{"nearest.jpg", "10:02:40"}, std::pair{"far.jpg", "10:20:00"}})
        QVERIFY(InsertPhotoRow(*db, QString::fromLatin1(name), t(time)));
    QVERIFY(ActionInquiry(*db, merge(60, 30)).ran);
    const GpxJstIndex points = GpxJstIndex::load(*db);

    PlannedPosition p = InquiryQCalcFields(rowTimes(inquiryRow(*db, QStringLiteral("interp.jpg"))), points);
    QCOMPARE(p.jToBe, QStringLiteral("補間"));
    // 45 of the 60 s: lat 35.075, lon 139.075, ele 10 + 0.75 × 10 = 17.5.
    QCOMPARE(p.gpsLat.toDouble(), 35.0 + 45 * (35.1 - 35.0) / 60);
    QCOMPARE(p.gpsLon.toDouble(), 139.0 + 45 * (139.1 - 139.0) / 60);
    QCOMPARE(p.gpsEle.toDouble(), 17.5);
    // 35.075° is 35°04'30.00"; the degrees are padded to three places with a leading space.
    QCOMPARE(p.gpsLatS, QStringLiteral(" 35ﾟ04'30.00\""));
    QCOMPARE(p.gpsLonS, QStringLiteral("139ﾟ04'30.00\""));

    p = InquiryQCalcFields(rowTimes(inquiryRow(*db, QStringLiteral("exact.jpg"))), points);
    // An exact match with a width set is class 1, and its position is that of the matched point.
    QCOMPARE(p.jToBe, QStringLiteral("補間"));
    QCOMPARE(p.gpsLat.toDouble(), 35.1);
    QCOMPARE(p.gpsEle.toDouble(), 20.0);

    p = InquiryQCalcFields(rowTimes(inquiryRow(*db, QStringLiteral("nearest.jpg"))), points);
    QCOMPARE(p.jToBe, QStringLiteral("直近"));
    QCOMPARE(p.gpsLat.toDouble(), 35.2);
    QCOMPARE(p.gpsLon.toDouble(), 139.2);

    p = InquiryQCalcFields(rowTimes(inquiryRow(*db, QStringLiteral("far.jpg"))), points);
    // An unplaced photo gets no label, no position and no texts.
    QCOMPARE(p.jToBe, QString());
    QVERIFY(p.gpsLat.isNull() && p.gpsLon.isNull() && p.gpsEle.isNull());
    QVERIFY(p.gpsLatS.isEmpty());

    // A neighbour that is no longer in the track leaves the position empty.
    InquiryRowTimes gone = rowTimes(inquiryRow(*db, QStringLiteral("interp.jpg")));
    // 10:00:59 is not a track time, so the position cannot be found, but the label still follows
    // the class.
    gone.ajst = QStringLiteral("2018-07-11 10:00:59");
    p = InquiryQCalcFields(gone, points);
    QVERIFY(p.gpsLat.isNull());
    QCOMPARE(p.jToBe, QStringLiteral("補間"));
    // An empty index gives no position.
    QVERIFY(InquiryQCalcFields(rowTimes(inquiryRow(*db, QStringLiteral("nearest.jpg"))), GpxJstIndex()).gpsLat.isNull());
}

void TestAnalysis::plannedPositionTakesFirstOfEqualTimes()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    InsertTrackRow(*db, QStringLiteral("2018-07-11 10:00:00"), 35.0, 139.0, 1.0);
    // Two points at the same time; the photo 10 s later takes the first one inserted, and so does
    // the row that follows it.
    InsertTrackRow(*db, QStringLiteral("2018-07-11 10:00:00"), 36.0, 140.0, 2.0);
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("a.jpg"), t("10:00:10")));
    QVERIFY(ActionInquiry(*db, merge(60, 30)).ran);
    const PlannedPosition p = InquiryQCalcFields(rowTimes(inquiryRow(*db, QStringLiteral("a.jpg"))),
                                                 GpxJstIndex::load(*db));
    QCOMPARE(p.gpsLat.toDouble(), 35.0);
    QCOMPARE(ExifInqQAfterScroll(*db, 1, merge(60, 30)), std::optional<qint64>(1));
}

// The altitudes are those ExifTool 12.57 wrote with -geotag and the same two widths for these tracks.
void TestAnalysis::plannedAltitude_data()
{
    QTest::addColumn<QList<ElePoint>>("points");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<QList<AltitudeCase>>("photos");
    // 37.5 at 45 s is 30 + (5/20) × 30 between the points at 40 s and 60 s; the point at 50 s
    // without ele is passed over.
    const QList<ElePoint> gapInMiddle = {{40, "30"}, {50, nullptr}, {60, "60"}};
    QTest::newRow("a point without ele between two: interpolated from those")
        << gapInMiddle << 60 << 30 << QList<AltitudeCase>{{45, 37.5}, {50, 45.0}, {40, 30.0}, {60, 60.0}};
    QTest::newRow("an ele of 0 between two is an altitude")
        << QList<ElePoint>{{40, "30"}, {50, "0"}, {60, "60"}} << 60 << 30
        << QList<AltitudeCase>{{45, 15.0}, {50, 0.0}, {55, 30.0}};
    QTest::newRow("every ele 0: none interpolated, 0 from one point")
        << QList<ElePoint>{{40, "0"}, {50, "0"}, {60, "0"}} << 60 << 30
        << QList<AltitudeCase>{{45, NoAltitude}, {50, NoAltitude}, {60, NoAltitude}, {20, 0.0}, {80, 0.0}};
    QTest::newRow("every ele 0.000: altitudes of 0")
        << QList<ElePoint>{{40, "0.000"}, {50, "0.000"}, {60, "0.000"}} << 60 << 30
        << QList<AltitudeCase>{{45, 0.0}, {20, 0.0}};
    QTest::newRow("no ele at all")
        << QList<ElePoint>{{40, nullptr}, {50, nullptr}, {60, nullptr}} << 60 << 30
        << QList<AltitudeCase>{{45, NoAltitude}, {50, NoAltitude}, {20, NoAltitude}, {80, NoAltitude}};
    const QList<ElePoint> twoGaps = {{10, "10"}, {30, nullptr}, {40, "40"}, {50, nullptr}, {70, "70"}};
    QTest::newRow("looking further out: exactly the width away counts")
        << twoGaps << 20 << 30 << QList<AltitudeCase>{{35, 35.0}, {45, 45.0}, {30, 30.0}, {50, 50.0}};
    QTest::newRow("looking further out: beyond the width, no altitude")
        << twoGaps << 19 << 30 << QList<AltitudeCase>{{35, NoAltitude}, {45, NoAltitude}, {30, NoAltitude}, {50, 40.0}};
    const QList<ElePoint> lone = {{0, "5"}, {100, nullptr}, {130, "130"}};
    // Width 0 means nearest-point matching only. At 95 s the value at 130 s is 35 s from the photo
    // but 30 s from the matched point at 100 s, and it still counts.
    QTest::newRow("nearest point without ele: borrowed exactly the tolerance away")
        << lone << 0 << 30 << QList<AltitudeCase>{{100, 130.0}, {95, 130.0}};
    QTest::newRow("nearest point without ele: nothing within the tolerance")
        << lone << 0 << 29 << QList<AltitudeCase>{{100, NoAltitude}, {95, NoAltitude}};
    // The point at 70 s is 30 s away and the one at 101 s only 1 s away, yet 70 is expected.
    QTest::newRow("nearest point without ele: the earlier wins though farther")
        << QList<ElePoint>{{70, "70"}, {100, nullptr}, {101, "101"}} << 0 << 30 << QList<AltitudeCase>{{100, 70.0}};
    const QList<ElePoint> openEnds = {{100, nullptr}, {110, "110"}, {200, "200"}, {210, nullptr}};
    QTest::newRow("first and last point without ele")
        << openEnds << 60 << 30
        << QList<AltitudeCase>{{80, 110.0}, {100, NoAltitude}, {105, NoAltitude}, {110, 110.0}, {200, NoAltitude},
                               {205, NoAltitude}, {210, NoAltitude}, {230, 200.0}};
    QTest::newRow("first and last point without ele, points on them tagged alone")
        << openEnds << 5 << 30 << QList<AltitudeCase>{{100, 110.0}, {210, 200.0}, {110, 110.0}};
    QTest::newRow("the only point") << QList<ElePoint>{{100, "7"}} << 60 << 30
                                    << QList<AltitudeCase>{{100, 7.0}, {90, 7.0}};
    QTest::newRow("below sea level") << QList<ElePoint>{{0, "-10"}, {10, "-20"}} << 60 << 30
                                     << QList<AltitudeCase>{{5, -15.0}};
}

void TestAnalysis::plannedAltitude()
{
    QFETCH(QList<ElePoint>, points);
    QFETCH(int, width);
    QFETCH(int, tolerance);
    QFETCH(QList<AltitudeCase>, photos);
    TestProgramFolder program;
    auto db = program.startDatabase();
    QTemporaryDir work;
    const QString gpx = work.filePath(QStringLiteral("track.gpx"));
    {
        QFile f(gpx);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(eleTrackGpx(points).toUtf8());
    }
    // ActionGpxToDB3 reads the file named in the session, so the name is set first.
    KartolinSession::current().gpxFileName = gpx;
    QVERIFY(ActionGpxToDB3().ok());
    const QDateTime start(QDate(2018, 7, 11), QTime(10, 0));
    for (const AltitudeCase &photo : photos) {
        // Each photo is named by its seconds, so its Inquiry row can be found again below.
        QVERIFY(InsertPhotoRow(*db, QString::number(photo.seconds),
                               TKartolinDB::DateTimeText(start.addSecs(photo.seconds))));
    }
    QVERIFY(ActionInquiry(*db, merge(width, tolerance)).ran);
    // The data module's index and the one the grids build from their rows give the same altitudes.
    GpxJstIndex fromRows;
    {
        // The same order the loaded index uses: time, then UTC, then ID.
        QSqlQuery q = db->query(QStringLiteral("select JST, Lat, Lon, Ele, ID from Gpx order by JST, UTC, ID"));
        QVERIFY(q.exec());
        while (q.next())
            fromRows.add(q.value(0).toString(), {q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble(),
                                                 q.value(4).toLongLong()});
        // Gives the built index the altitude rules of the data module with the same width and
        // tolerance as the analysis.
        fromRows.setAltitudeRules(db->gpxAltitudes(), width, tolerance);
    }
    // Both indexes must agree with ExifTool for every case.
    for (const GpxJstIndex &index : {GpxJstIndex::load(*db), fromRows}) {
        for (const AltitudeCase &photo : photos) {
            const QVariantMap row = inquiryRow(*db, QString::number(photo.seconds));
            const PlannedPosition p = InquiryQCalcFields(rowTimes(row), index);
            const QByteArray what = "photo at " + QByteArray::number(photo.seconds) + " s, class "
                                    + row.value("ToBe").toByteArray() + ", planned "
                                    + p.gpsEle.toByteArray() + (p.gpsEle.isNull() ? "(none)" : "");
            // Every photo in these cases has a position; only the altitude may be missing.
            QVERIFY2(!p.gpsLat.isNull(), what.constData());
            if (std::isnan(photo.altitude))
                QVERIFY2(p.gpsEle.isNull(), what.constData());
            else
                QVERIFY2(!p.gpsEle.isNull() && std::abs(p.gpsEle.toDouble() - photo.altitude) < 1e-9, what.constData());
        }
    }
}

void TestAnalysis::synchro_data()
{
    QTest::addColumn<QDateTime>("taken");
    QTest::addColumn<qint64>("correction");
    QTest::addColumn<std::optional<qint64>>("pointId");
    auto at = [](const char *time) { return QDateTime::fromString(t(time).toString(), "yyyy-MM-dd HH:mm:ss"); };
    // Unlike the analysis, synchro takes the later point on a tie: 10:05:01 lies between points 4
    // and 5.
    QTest::newRow("tie takes the later point") << at("10:05:01") << qint64(0) << std::optional<qint64>(5);
    QTest::newRow("earlier point strictly nearer") << at("10:00:29") << qint64(0) << std::optional<qint64>(1);
    QTest::newRow("later point nearer") << at("10:00:31") << qint64(0) << std::optional<qint64>(2);
    QTest::newRow("exact point") << at("10:03:01") << qint64(0) << std::optional<qint64>(3);
    // A time before the track gives the first point; a time after it gives none.
    QTest::newRow("before the track") << at("08:00:00") << qint64(0) << std::optional<qint64>(1);
    QTest::newRow("after the track: stays") << at("11:00:00") << qint64(0) << std::optional<qint64>();
    // 09:00:00 + 3661 s is 10:01:01, nearest to 10:01:00, which is point 2.
    QTest::newRow("with correction") << at("09:00:00") << qint64(3600 + 61) << std::optional<qint64>(2);
    // An invalid capture time gives no point.
    QTest::newRow("no capture time") << QDateTime() << qint64(0) << std::optional<qint64>();
}

void TestAnalysis::synchro()
{
    QFETCH(QDateTime, taken);
    QFETCH(qint64, correction);
    QFETCH(std::optional<qint64>, pointId);
    TestProgramFolder program;
    auto db = program.startDatabase();
    insertTrack(*db);
    QCOMPARE(ActionSynchro(*db, taken, correction), pointId);
}

void TestAnalysis::afterScroll()
{
    TestProgramFolder program;
    auto db = program.startDatabase();
    insertTrack(*db);
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("tie.jpg"), t("10:05:01")));
    QVERIFY(InsertPhotoRow(*db, QStringLiteral("later.jpg"), t("10:05:01")));
    // Before any analysis the photo follows ActionSynchro: on a tie the later point.
    QCOMPARE(ExifInqQAfterScroll(*db, 1, merge(0, 30)), std::optional<qint64>(5));
    // After it, the matched point: on a tie the analysis took the previous one.
    QVERIFY(ActionInquiry(*db, merge(0, 30)).ran);
    QCOMPARE(ExifInqQAfterScroll(*db, 1, merge(0, 30)), std::optional<qint64>(4));
    // With the correction of the session's options.
    QVERIFY(db->exec(QStringLiteral("delete from Inquiry where ExifID = 2")));
    // Photo 2 no longer has an Inquiry row, so it follows the corrected time: 10:05:01 minus 5
    // minutes is 10:00:01, nearest to point 1.
    QCOMPARE(ExifInqQAfterScroll(*db, 2, merge(0, 30, 1, "0", "00:05:00")), std::optional<qint64>(1));
    // No photo row here has ID 99, so no point comes back.
    QCOMPARE(ActionSynchro(*db, 99, merge(0, 30)), std::optional<qint64>());
}

QTEST_GUILESS_MAIN(TestAnalysis)
#include "test_analysis.moc"
