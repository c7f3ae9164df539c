#pragma once
// The photo import: ExifTool lists the capture time and GPS tags of every photo of a folder as CSV
// (tempExif.csv of this run's work folder), and each CSV record becomes one Exif row. The same route,
// narrowed to one photo, refreshes that photo's row after a single-photo write.

#include "photoimport/ExifTool.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class TKartolinDB;

struct PhotoImportResult
{
    enum class Status {
        Imported, // the rows are in Exif
        NoPhotos, // ExifTool listed nothing; the user was told through Prompt()
        Failed,   // ExifTool could not run, a field did not convert, or the photo row is missing: `error` says what
    };
    Status status = Status::Imported;
    int photos = 0; // rows written (on Failed: the rows written before the failure, which remain)
    QString error;

    bool ok() const { return status == Status::Imported; }
};

// The folder import. Empties Exif and Inquiry (every import discards the previous analysis) and restarts
// their numbering, has ExifTool list the folder (overlay "Exif情報を抽出中！！", centred on the point when
// given), then loads the CSV: rows get ID 1, 2, 3 ... in CSV order, columns matched by name. With one CSV
// line or none the user is told which problem characters the folder name holds; when ExifTool could not run at all
// (not found, command file not writable) the result is Failed with that cause instead. The progress bar of the
// overlay follows the rows. The tables change inside one DbChangeScope; the data change time is set.
// The caller clears the analysis texts and then follows the selected photo with ActionSynchro.
PhotoImportResult ActionExifToDB(TKartolinDB &db, const QString &folder,
                                 std::optional<QPoint> overlayCentre = std::nullopt);

// A writing command and the folder import in one ExifTool run (-execute), so that Perl and ExifTool load once.
// ExifTool runs `write` with -progress behind the overlay `writeMessage` (its progress bar counting the
// files), then lists `folder` as ActionExifToDB does behind the overlay "Exif情報を抽出中！！", and the listing is
// loaded as ActionExifToDB loads its own. `write` tells how the write went: its exit status is the write's
// alone. `reimport` is set only when the write ran; the tables are left alone otherwise.
struct WriteAndImportResult
{
    ExifToolRun write;
    std::optional<PhotoImportResult> reimport;
};
WriteAndImportResult RunWriteAndFolderImport(TKartolinDB &db, const CommandLine &write, const QString &commandFileName,
                                             const QString &writeMessage, const QString &folder);

// The one ExifTool command of RunWriteAndFolderImport: `write` with -progress, then `marker` followed by the
// write's exit status and "}" on a line of its own, then the listing of `folder`. The benchmark runs it as is.
CommandLine WriteAndFolderImportCommand(const CommandLine &write, const QString &folder, const QByteArray &marker);

// Re-reads one photo (the Exif row with that ID) through ExifTool (overlay "GPS情報を再作成中！！") and
// updates its row with the values a folder import would give it; other rows and Inquiry stay as they are.
// When ExifTool lists nothing although the photo folder holds files, the user is told as above.
PhotoImportResult ActionExifToThisDB(TKartolinDB &db, qint64 exifId, const QString &photoFolder);

// The loading step of the folder import on records already read (line 1 the column names), without ExifTool;
// Exif must be empty. Used by the import and by the benchmark.
PhotoImportResult LoadExifRecords(TKartolinDB &db, const QList<QStringList> &records);

// The photos of a folder as the folder import reads them (the same ExifTool listing and field conversions),
// without the database: a null value where the photo lacks the tag.
struct ListedPhoto
{
    QString sourceFile;
    QString fileName;
    QVariant dateTimeOriginal; // "yyyy-MM-dd hh:mm:ss", the camera's wall-clock time
    QVariant gpsDateTime;      // "yyyy-MM-dd hh:mm:ss", UTC
    QVariant latitude;         // signed decimal degrees
    QVariant longitude;
    QVariant altitude;         // metres, negative below sea level
};
struct PhotoListing
{
    QList<ListedPhoto> photos; // in the listing's order
    QString error;             // ExifTool could not run, or a field did not convert
    bool ok() const { return error.isEmpty(); }
};
// Lists the folder behind the overlay showing `message` (none when empty).
PhotoListing ListFolderPhotos(const QString &folder, const QString &message = {});

// The two messages, each followed by ProblemCharsIn of the folder.
QString FolderNotRecognisedMessage(const QString &folder);
QString PhotoNotRecognisedMessage(const QString &folder);
