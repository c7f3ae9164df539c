/*
 * Parses the analyze command line into PlanInputs and produces the matching plan.
 * ReadPlanArguments reads --photos, --gpx and the three merge options. LoadPhotosAndTrack imports
 * the folder, then loads the track through the session. CollectPlan reads the InquiryQ rows,
 * computes each row's planned position and pairs it with the photo's DateTimeOriginal from Exif,
 * and PrintPlan writes them as CSV. The import and the track load both read paths from
 * KartolinSession::current(), so each path is set there before the action that uses it.
 */
#include "cli/GeotagPlan.h"

#include "cli/CliSupport.h"

#include "db/KartolinDB.h"
#include "geotag/Analysis.h"
#include "tracktools/TrackLoad.h"
#include "photoimport/PhotoImport.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// 0..3600 seconds, the range of the program's two width fields.
bool readSeconds(const QString &text, int &seconds)
{
    // "3600" passes and "3601" fails, as do "60s" and "1.5"; seconds is written only on success.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0 || value > 3600)
        return false;
    seconds = value;
    return true;
}

// "[+|-]D:HH:MM:SS" into the sign item, the days text and the time text.
bool readCorrection(const QString &text, MergeOptions &merge)
{
    // Days take one to nine digits, and minutes and seconds 00..59 come from the pattern; hours
    // need two digits and are checked against 23 below. "-1:05:30:00" gives sign index 1, days "1"
    // and time "05:30:00", while an hour of "24" is rejected.
    static const QRegularExpression form(QStringLiteral(R"(^([+-]?)(\d{1,9}):([0-9]{2}):([0-5][0-9]):([0-5][0-9])$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch() || m.captured(3).toInt() > 23)
        return false;
    merge.correctionSignIndex = m.captured(1) == QLatin1String("-") ? 1 : 0;
    // Going through a number drops leading zeros: "007" becomes "7"; nine digits always fit in
    // long long.
    merge.correctionDays = QString::number(m.captured(2).toLongLong());
    merge.correctionTime = m.captured(3) + QLatin1Char(':') + m.captured(4) + QLatin1Char(':') + m.captured(5);
    return true;
}

// The Exif table's DateTimeOriginal as stored, before any correction, looked up by ExifID in
// CollectPlan.
struct ExifBefore
{
    QVariant takenAt;
};

} // namespace

bool IsMergeOption(const QString &name)
{
    return name == QLatin1String("--correction") || name == QLatin1String("--width")
           || name == QLatin1String("--tolerance");
}

// Returns false for an unknown name as well as for a bad value; the merge fields change only when
// a value passes.
bool ReadMergeOption(const QString &name, const QString &value, MergeOptions &merge)
{
    if (name == QLatin1String("--correction"))
        return readCorrection(value, merge);
    if (name == QLatin1String("--width"))
        return readSeconds(value, merge.completionInterval);
    if (name == QLatin1String("--tolerance"))
        return readSeconds(value, merge.timeRange);
    return false;
}

// The flag callback lets a caller accept its own value-less switches; when it returns true, the
// word is skipped. Every other known option takes the next word as its value, and later repeats
// overwrite earlier ones. Each failure prints its reason but not the usage, which the caller adds.
bool ReadPlanArguments(const QStringList &args, PlanInputs &inputs, const std::function<bool(const QString &)> &flag)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &name = args.at(i);
        if (flag(name))
            continue;
        if (name != QLatin1String("--photos") && name != QLatin1String("--gpx") && !IsMergeOption(name)) {
            PrintErrorLine(QStringLiteral("unknown argument: %1").arg(name));
            return false;
        }
        QString value;
        if (!TakeOptionValue(args, i, value))
            return false;
        if (name == QLatin1String("--photos"))
            inputs.photos = value;
        else if (name == QLatin1String("--gpx"))
            inputs.gpx = value;
        else if (!ReadMergeOption(name, value, inputs.merge)) {
            PrintErrorLine(QStringLiteral("invalid value for %1: %2").arg(name, value));
            return false;
        }
    }
    // An explicitly empty value such as --photos "" counts as missing.
    if (inputs.photos.isEmpty() || inputs.gpx.isEmpty()) {
        PrintErrorLine(QStringLiteral("--photos and --gpx are required"));
        return false;
    }
    return true;
}

bool ImportPhotoFolderForCli(TKartolinDB &db, const QString &folder, PhotoImportResult *imported)
{
    KartolinSession &session = KartolinSession::current();
    session.photoFolder = QFileInfo(folder).absoluteFilePath();
    PhotoImportResult result = ActionExifToDB(db, session.photoFolder);
    const bool ok = result.ok();
    // A failed import may carry no message; then nothing is printed here, but false still stops
    // the caller.
    if (!ok && !result.error.isEmpty())
        PrintErrorLine(result.error);
    if (imported)
        *imported = std::move(result);
    return ok;
}

bool LoadPhotosAndTrack(TKartolinDB &db, const QString &photos, const QString &gpx)
{
    KartolinSession &session = KartolinSession::current();
    PhotoImportResult imported;
    if (!ImportPhotoFolderForCli(db, photos, &imported))
        return false;
    // Only a warning: the track still loads, and the function can still succeed.
    if (!imported.sidecarPositions.isEmpty())
        PrintErrorLine(SidecarPositionsMessage(imported.sidecarPositions));

    // ActionGpxToDB3 takes no path argument and reads it from the session, so this assignment must
    // come first.
    session.gpxFileName = QFileInfo(gpx).absoluteFilePath();
    const GpxLoadResult loaded = ActionGpxToDB3();
    if (!loaded.ok()) {
        PrintErrorLine(GpxUnsuitableFileMessage);
        PrintErrorLine(loaded.error);
        return false;
    }
    return true;
}

QList<PlanRow> CollectPlan(const TKartolinDB &db)
{
    // Capture times are read once into a hash, so each plan row costs one lookup; a photo missing
    // from Exif gets an empty ExifBefore and an empty DateTimeOriginal field.
    QHash<qint64, ExifBefore> exif;
    {
        QSqlQuery q = db.query(QStringLiteral("select ID, DateTimeOriginal from Exif"));
        q.exec();
        while (q.next())
            exif.insert(q.value(0).toLongLong(), {q.value(1)});
    }
    // Loaded once and shared by every InquiryQCalcFields call in the loop.
    const GpxJstIndex points = GpxJstIndex::load(db);
    QList<PlanRow> plan;
    QSqlQuery q = db.query(TKartolinDB::datasetSql(Dataset::InquiryQ));
    q.exec();
    const QSqlRecord record = q.record();
    // Columns are found by name once, so the loop does not depend on their order in the dataset's
    // SQL.
    const int fileName = record.indexOf(QStringLiteral("FileName"));
    const int exifId = record.indexOf(QStringLiteral("ExifID"));
    const int exifDateTime = record.indexOf(QStringLiteral("ExifDateTime"));
    const int bjst = record.indexOf(QStringLiteral("BJST"));
    const int ajst = record.indexOf(QStringLiteral("AJST"));
    const int baInterval = record.indexOf(QStringLiteral("BAInterval"));
    const int gpxJst = record.indexOf(QStringLiteral("GpxJst"));
    const int timeLag = record.indexOf(QStringLiteral("TimeLag"));
    const int toBe = record.indexOf(QStringLiteral("ToBe"));
    while (q.next()) {
        // Latitude, longitude and elevation are not in the query result; they are computed from
        // ToBe and the four time texts against the loaded track points.
        const InquiryRowTimes row{q.value(toBe), q.value(exifDateTime).toString(), q.value(bjst).toString(),
                                  q.value(ajst).toString(), q.value(gpxJst).toString()};
        const PlannedPosition planned = InquiryQCalcFields(row, points);
        const ExifBefore before = exif.value(q.value(exifId).toLongLong());
        PlanRow out;
        // Twelve fields, whose order must match PrintPlan's header, with DateTimeOriginal second.
        out.csvFields = {CsvValue(q.value(fileName)), CsvValue(before.takenAt),
                         CsvValue(q.value(exifDateTime)), CsvValue(q.value(bjst)), CsvValue(q.value(ajst)),
                         CsvValue(q.value(baInterval)), CsvValue(q.value(gpxJst)), CsvValue(q.value(timeLag)),
                         CsvValue(q.value(toBe)), CsvValue(planned.gpsLat), CsvValue(planned.gpsLon),
                         CsvValue(planned.gpsEle)};
        plan.append(out);
    }
    return plan;
}

void PrintPlan(const QList<PlanRow> &plan)
{
    // The header is written even when the plan has no rows.
    QString out = QStringLiteral("FileName,DateTimeOriginal,ExifDateTime,BJST,AJST,BAInterval,GpxJst,TimeLag,ToBe,"
                                 "GpsLat,GpsLon,GpsEle\n");
    for (const PlanRow &row : plan)
        out += CsvLine(row.csvFields);
    // The whole table is built as one string and written in one call, unlike the streaming
    // CsvStdout.
    PrintOut(out);
}
