#include "photoimport/PhotoImport.h"

#include "base/KartolinFunc.h"
#include "base/CheckedWrite.h"
#include "base/Paths.h"
#include "base/ProcessRunner.h"
#include "base/Session.h"
#include "base/UserPrompt.h"
#include "db/KartolinDB.h"
#include "photoimport/ExifCsv.h"
#include "photoimport/ExifTool.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString CommandFileName = QStringLiteral("ExifToCSV.sh");
const QString CsvFileName = QStringLiteral("tempExif.csv");
const QString ImportMessage = QStringLiteral("Exif情報を抽出中！！");

// The values of one CSV record for the Exif columns; columns the CSV lacks stay null.
struct ExifRow
{
    QVariant sourceFile, fileName, dateTimeOriginal, gpsDateTime;
    QVariant latitude, longitude, altitude, latitudeText, longitudeText;
};

class RecordConverter
{
public:
    explicit RecordConverter(const QStringList &header)
    {
        for (int i = 0; i < header.size(); ++i)
            m_columns.insert(header.at(i), i);
    }

    // Converts one record; false (with *error) when a date-time or altitude text does not read.
    bool convert(const QStringList &record, ExifRow &row, QString *error) const
    {
        row = {};
        row.sourceFile = text(record, QStringLiteral("SourceFile"));
        row.fileName = text(record, QStringLiteral("FileName"));
        const QVariant latText = text(record, QStringLiteral("GPSLatitude"));
        const QVariant lonText = text(record, QStringLiteral("GPSLongitude"));
        row.latitudeText = latText;
        row.longitudeText = lonText;
        if (!latText.isNull())
            row.latitude = ExifCoordinateValue(latText.toString(), CoordinateKind::Lat);
        if (!lonText.isNull())
            row.longitude = ExifCoordinateValue(lonText.toString(), CoordinateKind::Lng);
        return field(record, QStringLiteral("DateTimeOriginal"), ExifDateTimeOriginalValue, row.dateTimeOriginal,
                     QStringLiteral("date and time"), error)
               && field(record, QStringLiteral("GPSDateTime"), ExifGpsDateTimeValue, row.gpsDateTime,
                        QStringLiteral("date and time"), error)
               && field(record, QStringLiteral("GPSAltitude"), ExifAltitudeValue, row.altitude,
                        QStringLiteral("floating point value"), error);
    }

private:
    // The record's text of a column, or null when the CSV has no such column.
    QVariant text(const QStringList &record, const QString &column) const
    {
        const auto it = m_columns.constFind(column);
        if (it == m_columns.cend())
            return {};
        return it.value() < record.size() ? record.at(it.value()) : QString(QLatin1String(""));
    }

    bool field(const QStringList &record, const QString &column, ExifFieldValue (*convert)(const QString &),
               QVariant &target, const QString &what, QString *error) const
    {
        const QVariant raw = text(record, column);
        if (raw.isNull())
            return true;
        const ExifFieldValue value = convert(raw.toString());
        if (!value.ok) {
            *error = QStringLiteral("'%1' is not a valid %2 (%3 of %4)")
                         .arg(raw.toString(), what, column, text(record, QStringLiteral("SourceFile")).toString());
            return false;
        }
        target = value.value;
        return true;
    }

    QHash<QString, int> m_columns;
};

// Steps the progress bar about 200 times over the whole run at most: every step lets the overlay paint.
class ProgressSteps
{
public:
    explicit ProgressSteps(int maximum) : m_maximum(maximum), m_stride(std::max(1, maximum / 200))
    {
        SetProcessingProgressMaximum(maximum);
        SetProcessingProgressValue(0);
    }
    ~ProgressSteps() { SetProcessingProgressMaximum(0); }
    void step(int done)
    {
        if (done % m_stride == 0 || done == m_maximum)
            SetProcessingProgressValue(done);
    }

private:
    int m_maximum;
    int m_stride;
};

struct Listing
{
    ExifToolRun run;
    QList<QStringList> records;
};

// Runs the listing command; the CSV of an earlier run is removed first so that it is never read again.
// When ExifTool could not run at all (no command file, no ExifTool), run.error says why and no record is read.
Listing runListing(const QStringList &arguments, const QString &message, std::optional<QPoint> overlayCentre)
{
    const QString csv = RunWorkFile(CsvFileName);
    QFile::remove(csv);
    Listing listing;
    listing.run = RunExifTool(ExifToolCommand(arguments, csv), CommandFileName, message, overlayCentre);
    if (!listing.run.started)
        return listing;
    QFile file(csv);
    if (file.open(QIODevice::ReadOnly))
        listing.records = ReadCsvRecords(file.readAll());
    return listing;
}

bool emptyTable(TKartolinDB &db, const QString &table)
{
    const bool emptied = db.transaction([&] { return db.exec(QStringLiteral("Delete From ") + table); });
    return db.resetSequence(table) && emptied;
}

// The folder import's tables emptied, with their numbering, before the listing is loaded.
bool emptyImportTables(TKartolinDB &db) { return emptyTable(db, QStringLiteral("Exif")) && emptyTable(db, QStringLiteral("Inquiry")); }

// The folder import's records loaded into the emptied Exif table behind the overlay, whose progress bar
// follows them; a listing without a photo is reported.
PhotoImportResult loadFolderListing(TKartolinDB &db, const QString &folder, const QList<QStringList> &records,
                                    std::optional<QPoint> overlayCentre)
{
    if (records.size() < 2) {
        Prompt().inform(PromptKind::Error, FolderNotRecognisedMessage(folder));
        return {PhotoImportResult::Status::NoPhotos, 0, {}};
    }
    if (overlayCentre)
        ShowProcessingAt(*overlayCentre, ImportMessage);
    else
        ShowProcessing(ImportMessage);
    const PhotoImportResult result = LoadExifRecords(db, records);
    CloseProcessing();
    return result;
}

// A random text for a line that ExifTool prints between two commands of one run: no file name or tag value
// can foresee it, so what follows it is known to be the second command's output.
QByteArray runMarker()
{
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    return "{Kartolin listing follows " + QByteArray::number(words[0], 16) + QByteArray::number(words[1], 16)
           + " status ";
}

} // namespace

QString FolderNotRecognisedMessage(const QString &folder)
{
    return QStringLiteral("恐れ入りますが、ExifToolがフォルダを認識できません\r\nフォルダーにファイルが存在しないか\r\n"
                          "または、フォルダ名に問題を起こす日本語文字が含まれているためと思われます\r\n\r\n"
                          "フォルダを確認するか\r\nフォルダの名称を変えて、再試行してください\r\n\r\n含まれている不都合文字：")
           + ProblemCharsIn(folder);
}

QString PhotoNotRecognisedMessage(const QString &folder)
{
    return QStringLiteral("恐れ入りますが、ExifToolがフォルダを認識できません\r\n"
                          "フォルダ名に問題を起こす日本語文字が含まれているためと思われます\r\n\r\n"
                          "フォルダの名称を変えて、再試行してください\r\n\r\n含まれている不都合文字：")
           + ProblemCharsIn(folder);
}

PhotoImportResult LoadExifRecords(TKartolinDB &db, const QList<QStringList> &records)
{
    PhotoImportResult result;
    if (records.size() < 2) {
        result.status = PhotoImportResult::Status::NoPhotos;
        return result;
    }
    const RecordConverter converter(records.first());
    const int rows = int(records.size() - 1);
    ProgressSteps progress(rows);

    QSqlQuery insert(db.database());
    insert.prepare(QStringLiteral(
        "INSERT INTO Exif (SourceFile, FileName, DateTimeOriginal, GpsDateTime, GPSLatitude, GPSLongitude, "
        "GPSAltitude, GPSLatitudeS, GPSLongitudeS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QString failure;
    // The rows written before a field that does not convert remain: the work commits what it wrote.
    const bool committed = db.transaction([&] {
        ExifRow row;
        for (int i = 1; i <= rows; ++i) {
            if (!converter.convert(records.at(i), row, &failure))
                return true;
            int column = 0;
            for (const QVariant *v : {&row.sourceFile, &row.fileName, &row.dateTimeOriginal, &row.gpsDateTime,
                                      &row.latitude, &row.longitude, &row.altitude, &row.latitudeText,
                                      &row.longitudeText})
                insert.bindValue(column++, *v);
            if (!insert.exec()) {
                failure = insert.lastError().text();
                return false;
            }
            ++result.photos;
            progress.step(i);
        }
        return true;
    }, &failure);
    if (!committed)
        result.photos = 0;
    if (!committed || !failure.isEmpty()) {
        result.status = PhotoImportResult::Status::Failed;
        result.error = failure;
    }
    return result;
}

PhotoListing ListFolderPhotos(const QString &folder, const QString &message)
{
    PhotoListing result;
    const Listing listing = runListing(ExifCsvFolderArguments(folder), message, std::nullopt);
    if (!listing.run.started) {
        result.error = listing.run.error;
        return result;
    }
    if (listing.records.size() < 2)
        return result;
    const RecordConverter converter(listing.records.first());
    ExifRow row;
    for (qsizetype i = 1; i < listing.records.size(); ++i) {
        if (!converter.convert(listing.records.at(i), row, &result.error))
            return result;
        result.photos.append({row.sourceFile.toString(), row.fileName.toString(), row.dateTimeOriginal,
                              row.gpsDateTime, row.latitude, row.longitude, row.altitude});
    }
    return result;
}

PhotoImportResult ActionExifToDB(TKartolinDB &db, const QString &folder, std::optional<QPoint> overlayCentre)
{
    DbChangeScope change(db, DbTable::Exif | DbTable::Inquiry);
    KartolinSession::current().markDataChanged();
    if (!emptyImportTables(db))
        return {PhotoImportResult::Status::Failed, 0, db.database().lastError().text()};

    const Listing listing = runListing(ExifCsvFolderArguments(folder), ImportMessage, overlayCentre);
    // ExifTool that cannot run says nothing about the folder: the real cause is reported instead.
    if (!listing.run.started)
        return {PhotoImportResult::Status::Failed, 0, listing.run.error};
    return loadFolderListing(db, folder, listing.records, overlayCentre);
}

CommandLine WriteAndFolderImportCommand(const CommandLine &write, const QString &folder, const QByteArray &marker)
{
    // After the write ExifTool prints the marker with the write's exit status, then the listing's CSV.
    CommandLine command = write;
    command.arguments.prepend(ExifToolProgressOption);
    command.arguments << QStringLiteral("-echo3") << QString::fromLatin1(marker) + QStringLiteral("${status}}")
                      << QStringLiteral("-execute") << ExifCsvFolderArguments(folder);
    return command;
}

WriteAndImportResult RunWriteAndFolderImport(TKartolinDB &db, const CommandLine &write, const QString &commandFileName,
                                             const QString &writeMessage, const QString &folder)
{
    const QByteArray marker = runMarker();
    const CommandLine command = WriteAndFolderImportCommand(write, folder, marker);

    ExifToolProgressDisplay progress;
    std::optional<int> writeStatus;
    QByteArray csv;
    const auto onOutput = [&](const QByteArray &bytes) {
        if (writeStatus) {
            csv += bytes;
            return;
        }
        QByteArray line = bytes;
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(marker) && line.endsWith('}')) {
            bool ok = false;
            const int status = line.mid(marker.size(), line.size() - marker.size() - 1).toInt(&ok);
            if (ok) {
                writeStatus = status;
                // The write is done: the overlay now shows the import, as when the two ran one after the other.
                CloseProcessing();
                ShowProcessing(ImportMessage);
                return;
            }
        }
        progress.line(QString::fromUtf8(line));
    };
    WriteAndImportResult result;
    result.write = RunExifToolBytes(command, commandFileName, writeMessage, onOutput);
    if (!result.write.started)
        return result;
    if (!writeStatus) {
        // ExifTool stopped before the listing: the folder is read by a run of its own.
        result.reimport = ActionExifToDB(db, folder);
        return result;
    }
    result.write.exitCode = *writeStatus;
    result.write.error = *writeStatus == 0 ? QString() : ExifToolStatusError(*writeStatus);

    // The listing is kept in the work folder as the import's own run leaves it.
    const QString csvFile = RunWorkFile(CsvFileName);
    QFile::remove(csvFile);
    WriteWholeFile(csvFile, csv, nullptr, SyncToDisk::No);

    DbChangeScope change(db, DbTable::Exif | DbTable::Inquiry);
    KartolinSession::current().markDataChanged();
    if (!emptyImportTables(db)) {
        result.reimport = PhotoImportResult{PhotoImportResult::Status::Failed, 0, db.database().lastError().text()};
        return result;
    }
    result.reimport = loadFolderListing(db, folder, ReadCsvRecords(csv), std::nullopt);
    return result;
}

PhotoImportResult ActionExifToThisDB(TKartolinDB &db, qint64 exifId, const QString &photoFolder)
{
    const QVariant sourceFile = db.scalar(QStringLiteral("select SourceFile from Exif where ID = ?"), {exifId});
    if (sourceFile.isNull())
        return {PhotoImportResult::Status::Failed, 0, QStringLiteral("no photo row with ID %1").arg(exifId)};

    const Listing listing =
        runListing(ExifCsvFileArguments(sourceFile.toString()), QStringLiteral("GPS情報を再作成中！！"), std::nullopt);
    if (!listing.run.started)
        return {PhotoImportResult::Status::Failed, 0, listing.run.error};
    const QList<QStringList> &records = listing.records;
    if (records.size() < 2) {
        if (ListFolderFiles(photoFolder).isEmpty())
            return {PhotoImportResult::Status::Failed, 0,
                    QStringLiteral("the photo cannot be read: %1").arg(sourceFile.toString())};
        Prompt().inform(PromptKind::Error, PhotoNotRecognisedMessage(photoFolder));
        return {PhotoImportResult::Status::NoPhotos, 0, {}};
    }

    DbChangeScope change(db, DbTable::Exif);
    KartolinSession::current().markDataChanged();
    const RecordConverter converter(records.first());
    PhotoImportResult result;
    QString failure;
    const bool committed = db.transaction([&] {
        ExifRow row;
        for (qsizetype i = 1; i < records.size(); ++i) {
            if (!converter.convert(records.at(i), row, &failure))
                return false;
            // The listing of one file names it whatever path it was given; the stored path stays.
            if (!db.exec(QStringLiteral("UPDATE Exif SET FileName = ?, DateTimeOriginal = ?, GpsDateTime = ?, "
                                        "GPSLatitude = ?, GPSLongitude = ?, GPSAltitude = ?, GPSLatitudeS = ?, "
                                        "GPSLongitudeS = ? WHERE ID = ?"),
                         {row.fileName, row.dateTimeOriginal, row.gpsDateTime, row.latitude, row.longitude,
                          row.altitude, row.latitudeText, row.longitudeText, exifId},
                         &failure))
                return false;
            ++result.photos;
        }
        return true;
    }, &failure);
    if (!committed) {
        result.status = PhotoImportResult::Status::Failed;
        result.error = failure;
        result.photos = 0;
    }
    return result;
}
