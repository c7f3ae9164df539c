// kartolin-cli analyze --photos DIR --gpx FILE [--correction [+|-]D:HH:MM:SS] [--width SECONDS]
//                      [--tolerance SECONDS]
// Imports the photo folder, loads the track and runs the matching analysis exactly as the program does,
// then prints one CSV row per Inquiry row (InquiryQ order) on standard output and the nine summary lines
// on standard error.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "app/Session.h"
#include "db/KartolinDB.h"
#include "geotag/Analysis.h"
#include "gpximport/GpxReader.h"
#include "photoimport/PhotoImport.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const QString Usage = QStringLiteral(
    "usage: kartolin-cli analyze --photos DIR --gpx FILE [--correction [+|-]D:HH:MM:SS] [--width SECONDS] "
    "[--tolerance SECONDS]");

struct AnalyzeOptions
{
    QString photos;
    QString gpx;
    MergeOptions merge;
};

// 0..3600 seconds, the range of the program's two width fields.
bool readSeconds(const QString &text, int &seconds)
{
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
    static const QRegularExpression form(QStringLiteral(R"(^([+-]?)(\d{1,9}):([0-9]{2}):([0-5][0-9]):([0-5][0-9])$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch() || m.captured(3).toInt() > 23)
        return false;
    merge.correctionSignIndex = m.captured(1) == QLatin1String("-") ? 1 : 0;
    merge.correctionDays = QString::number(m.captured(2).toLongLong());
    merge.correctionTime = m.captured(3) + QLatin1Char(':') + m.captured(4) + QLatin1Char(':') + m.captured(5);
    return true;
}

std::optional<AnalyzeOptions> parseArguments(const QStringList &args)
{
    AnalyzeOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &name = args.at(i);
        QString value;
        if (name != QLatin1String("--photos") && name != QLatin1String("--gpx") && name != QLatin1String("--correction")
            && name != QLatin1String("--width") && name != QLatin1String("--tolerance")) {
            PrintErrorLine(QStringLiteral("unknown argument: %1").arg(name));
            return std::nullopt;
        }
        if (!TakeOptionValue(args, i, value))
            return std::nullopt;
        bool valid = true;
        if (name == QLatin1String("--photos"))
            options.photos = value;
        else if (name == QLatin1String("--gpx"))
            options.gpx = value;
        else if (name == QLatin1String("--correction"))
            valid = readCorrection(value, options.merge);
        else if (name == QLatin1String("--width"))
            valid = readSeconds(value, options.merge.completionInterval);
        else
            valid = readSeconds(value, options.merge.timeRange);
        if (!valid) {
            PrintErrorLine(QStringLiteral("invalid value for %1: %2").arg(name, value));
            return std::nullopt;
        }
    }
    if (options.photos.isEmpty() || options.gpx.isEmpty()) {
        PrintErrorLine(QStringLiteral("--photos and --gpx are required"));
        return std::nullopt;
    }
    return options;
}

void printInquiryRows(const TKartolinDB &db)
{
    QHash<qint64, QVariant> takenAt;
    {
        QSqlQuery q = db.query(QStringLiteral("select ID, DateTimeOriginal from Exif"));
        q.exec();
        while (q.next())
            takenAt.insert(q.value(0).toLongLong(), q.value(1));
    }
    const GpxJstIndex points = GpxJstIndex::load(db);
    QString out = QStringLiteral("FileName,DateTimeOriginal,ExifDateTime,BJST,AJST,BAInterval,GpxJst,TimeLag,ToBe,"
                                 "GpsLat,GpsLon,GpsEle\n");
    QSqlQuery q = db.query(TKartolinDB::datasetSql(Dataset::InquiryQ));
    q.exec();
    const QSqlRecord record = q.record();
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
        const InquiryRowTimes row{q.value(toBe), q.value(exifDateTime).toString(), q.value(bjst).toString(),
                                  q.value(ajst).toString(), q.value(gpxJst).toString()};
        const PlannedPosition planned = InquiryQCalcFields(row, points);
        out += CsvLine({CsvValue(q.value(fileName)), CsvValue(takenAt.value(q.value(exifId).toLongLong())),
                        CsvValue(q.value(exifDateTime)), CsvValue(q.value(bjst)), CsvValue(q.value(ajst)),
                        CsvValue(q.value(baInterval)), CsvValue(q.value(gpxJst)), CsvValue(q.value(timeLag)),
                        CsvValue(q.value(toBe)), CsvValue(planned.gpsLat), CsvValue(planned.gpsLon),
                        CsvValue(planned.gpsEle)});
    }
    PrintOut(out);
}

} // namespace

int RunAnalyzeCommand(const QStringList &args)
{
    const std::optional<AnalyzeOptions> options = parseArguments(args);
    if (!options) {
        PrintErrorLine(Usage);
        return 2;
    }
    StderrPrompt prompt;
    ScopedPrompt scoped(&prompt);
    QuietChildPrograms quiet;
    TKartolinDB db;
    if (!StartCliDatabase(db))
        return 1;

    KartolinSession &session = KartolinSession::current();
    session.photoFolder = QFileInfo(options->photos).absoluteFilePath();
    session.merge = options->merge;
    const PhotoImportResult imported = ActionExifToDB(db, session.photoFolder);
    if (!imported.ok()) {
        if (!imported.error.isEmpty())
            PrintErrorLine(imported.error);
        return 1;
    }

    session.gpxFileName = QFileInfo(options->gpx).absoluteFilePath();
    const GpxLoadResult loaded = ActionGpxToDB3();
    if (!loaded.ok()) {
        PrintErrorLine(GpxUnsuitableFileMessage);
        PrintErrorLine(loaded.error);
        return 1;
    }

    const InquiryOutcome outcome = ActionInquiry(db, session.merge);
    if (!outcome.error.isEmpty()) {
        PrintErrorLine(outcome.error);
        return 1;
    }
    printInquiryRows(db);
    for (const ReportLine &line : outcome.report.summary)
        PrintErrorLine(line.text);
    return 0;
}
