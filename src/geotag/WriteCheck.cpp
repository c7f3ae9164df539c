/*
 * Builds a plan for each analysed photo before a track-matching write and judges, after the
 * re-import, what each photo now holds against that plan. PlannedWrites must run before the write,
 * because it records each photo's earlier tags from Exif by ID next to the InquiryQ position.
 * CheckWrites runs after the re-import and reads Exif again, this time keyed by SourceFile.
 * CheckWrite gives each photo its verdict, and OffPlanMessage turns the off-plan verdicts into one
 * text.
 */
#include "geotag/WriteCheck.h"

#include "db/KartolinDB.h"
#include "geotag/Analysis.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace {

// Two nulls match and a single null never does. Otherwise the absolute difference must be within
// the tolerance: 35.000004 against 35.000012 differs by 8e-6, which is within 1e-5, so they match.
bool near(const QVariant &a, const QVariant &b, double tolerance)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return std::abs(a.toDouble() - b.toDouble()) <= tolerance;
}

// The longest list of names the message shows; the rest are counted.
constexpr qsizetype MessageNames = 20;

// Only called for off-plan checks. A Differs check always names at least one tag, because matching
// coordinates with a failed HoldsPosition leave only the altitude to differ.
QString whatIsOff(const WriteCheck &check)
{
    if (check.verdict == WriteVerdict::NotWritten)
        return QStringLiteral("位置が書き込まれていません");
    QStringList parts;
    if (check.differing.contains(QStringLiteral("GPSLatitude")))
        parts.append(QStringLiteral("緯度"));
    if (check.differing.contains(QStringLiteral("GPSLongitude")))
        parts.append(QStringLiteral("経度"));
    if (check.differing.contains(QStringLiteral("GPSAltitude")))
        parts.append(check.plan.planned.ele.isNull() ? QStringLiteral("標高(予定は標高なし)")
                                                     : QStringLiteral("標高"));
    return parts.join(QStringLiteral("・")) + QStringLiteral("が予定と異なります");
}

} // namespace

// Both coordinates must be present on both sides. The altitude goes through near, so a null
// planned altitude is matched only by a stored one that is also null.
bool HoldsPosition(const StoredPosition &stored, const StoredPosition &planned)
{
    if (planned.lat.isNull() || planned.lon.isNull() || stored.lat.isNull() || stored.lon.isNull())
        return false;
    return near(stored.lat, planned.lat, CoordinateTolerance) && near(stored.lon, planned.lon, CoordinateTolerance)
           && near(stored.ele, planned.ele, AltitudeTolerance);
}

// Unlike HoldsPosition, two missing positions count as the same.
bool SamePosition(const StoredPosition &a, const StoredPosition &b)
{
    return near(a.lat, b.lat, CoordinateTolerance) && near(a.lon, b.lon, CoordinateTolerance)
           && near(a.ele, b.ele, AltitudeTolerance);
}

QList<PlannedWrite> PlannedWrites(const TKartolinDB &db)
{
    QHash<qint64, PlannedWrite> photos;
    {
        QSqlQuery q = db.query(
            QStringLiteral("select ID, SourceFile, GPSLatitude, GPSLongitude, GPSAltitude from Exif"));
        q.exec();
        while (q.next()) {
            // operator[] creates the entry, so if an ID appears twice the later row wins.
            PlannedWrite &photo = photos[q.value(0).toLongLong()];
            photo.sourceFile = q.value(1).toString();
            photo.before = {q.value(2), q.value(3), q.value(4)};
        }
    }
    // Built once and passed to every row's calculation.
    const GpxJstIndex points(db);
    QList<PlannedWrite> plan;
    QSqlQuery q = db.query(TKartolinDB::datasetSql(Dataset::InquiryQ));
    q.exec();
    const QSqlRecord record = q.record();
    // Column positions are looked up by name once, so the loop reads by index.
    const int exifId = record.indexOf(QStringLiteral("ExifID"));
    const int fileName = record.indexOf(QStringLiteral("FileName"));
    const int exifDateTime = record.indexOf(QStringLiteral("ExifDateTime"));
    const int bjst = record.indexOf(QStringLiteral("BJST"));
    const int ajst = record.indexOf(QStringLiteral("AJST"));
    const int gpxJst = record.indexOf(QStringLiteral("GpxJst"));
    const int toBe = record.indexOf(QStringLiteral("ToBe"));
    while (q.next()) {
        const InquiryRowTimes row{q.value(toBe), q.value(exifDateTime).toString(), q.value(bjst).toString(),
                                  q.value(ajst).toString(), q.value(gpxJst).toString()};
        const PlannedPosition planned = InquiryQCalcFields(row, points);
        // value() gives a default entry for an ID that is not in Exif, leaving sourceFile empty
        // and before all null.
        PlannedWrite photo = photos.value(q.value(exifId).toLongLong());
        photo.exifId = q.value(exifId).toLongLong();
        photo.fileName = q.value(fileName).toString();
        // A null ToBe becomes -1, which CheckWrite treats like any class other than 1 and 2.
        photo.toBe = q.value(toBe).isNull() ? -1 : q.value(toBe).toInt();
        photo.planned = {planned.gpsLat, planned.gpsLon, planned.gpsEle};
        plan.append(photo);
    }
    return plan;
}

WriteCheck CheckWrite(const PlannedWrite &plan, const StoredPosition &now)
{
    // Starts as NotWritten, so the early return below needs no assignment.
    WriteCheck check{plan, now, WriteVerdict::NotWritten, {}};
    if (plan.toBe != 1 && plan.toBe != 2) {
        check.verdict = SamePosition(now, plan.before) ? WriteVerdict::Unchanged : WriteVerdict::Changed;
        return check;
    }
    if (HoldsPosition(now, plan.planned)) {
        check.verdict = WriteVerdict::AsPlanned;
        return check;
    }
    // Example: planned 35.1/139.2 with no altitude, now 35.1/139.2 with altitude 12.0.
    // HoldsPosition fails on the altitude, but both coordinates match, so the result is Differs
    // with GPSAltitude alone.
    const bool latAsPlanned = !now.lat.isNull() && near(now.lat, plan.planned.lat, CoordinateTolerance);
    const bool lonAsPlanned = !now.lon.isNull() && near(now.lon, plan.planned.lon, CoordinateTolerance);
    // No position, or the old one where another was planned: the write did not reach the photo.
    if (now.lat.isNull() || now.lon.isNull() || ((!latAsPlanned || !lonAsPlanned) && SamePosition(now, plan.before)))
        return check;
    check.verdict = WriteVerdict::Differs;
    if (!latAsPlanned)
        check.differing.append(QStringLiteral("GPSLatitude"));
    if (!lonAsPlanned)
        check.differing.append(QStringLiteral("GPSLongitude"));
    if (!near(now.ele, plan.planned.ele, AltitudeTolerance))
        check.differing.append(QStringLiteral("GPSAltitude"));
    return check;
}

QList<WriteCheck> CheckWrites(const TKartolinDB &db, const QList<PlannedWrite> &plan)
{
    // If a SourceFile appears twice, the later row overwrites the earlier one.
    QHash<QString, StoredPosition> stored;
    QSqlQuery q = db.query(QStringLiteral("select SourceFile, GPSLatitude, GPSLongitude, GPSAltitude from Exif"));
    q.exec();
    while (q.next())
        stored.insert(q.value(0).toString(), {q.value(1), q.value(2), q.value(3)});
    QList<WriteCheck> checks;
    checks.reserve(plan.size());
    for (const PlannedWrite &photo : plan)
        checks.append(CheckWrite(photo, stored.value(photo.sourceFile)));
    return checks;
}

QString OffPlanMessage(const QList<WriteCheck> &checks)
{
    QStringList lines;
    qsizetype off = 0;
    for (const WriteCheck &check : checks) {
        if (!check.offPlan())
            continue;
        // Counts every off-plan photo but names only the first MessageNames. With 23 off, 20 lines
        // are listed, then "ほか3件", and the heading says 23.
        if (++off <= MessageNames)
            lines.append(check.plan.fileName + QStringLiteral("：") + whatIsOff(check));
    }
    if (off == 0)
        return {};
    if (off > MessageNames)
        lines.append(QStringLiteral("ほか%1件").arg(off - MessageNames));
    return QStringLiteral("解析結果どおりに書き込まれなかった写真があります（%1件）").arg(off) + QStringLiteral("\r\n")
           + lines.join(QStringLiteral("\r\n"));
}
