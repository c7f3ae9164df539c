#pragma once
// Writing GPS positions into photo files. Every write is one ExifTool command saved as a command file in
// this run's work folder (RunWorkFolder; left there as the record of what ran) and run while the
// program waits.
// - Track matching by ExifTool (-geotag): the whole photo folder (ActionKartolin) or the selected photo
//   (ActionKartolinThis), with the arguments of GeotagArguments; afterwards the photos are re-read.
// - An explicit position (WriteKartolin), as the viewer writes the point clicked on its map.
// The window passes its selection, keeps its correction controls in step with the session (the time
// text returns to "00:00:00" after a track-matching write) and clears its map information after a write.

#include "geotag/Analysis.h"
#include "geotag/WriteCheck.h"
#include "photoimport/PhotoImport.h"

#include "photoimport/ExifTool.h"

#include <QDateTime>

#include <QString>
#include <QStringList>

#include <functional>

class TKartolinDB;
struct KartolinSession;

// ---- Track-matching writes ----------------------------------------------------------------------------

enum class WriteOutcome {
    NotReady, // no photos or no track: the warning "写真像フォルダー、Gpxファイルを指定してください" was shown
    Declined, // the user did not confirm
    Written,  // ExifTool ran and the photos were re-read: the rows show what the files now hold
              // (ExifTool's complaints about single files only show in `exitCode`)
    Failed,   // nothing was written: the correction does not read as seconds (`error` is the conversion
              // message), or ExifTool could not run; the time text keeps its value
};

struct WriteBackResult
{
    WriteOutcome outcome = WriteOutcome::NotReady;
    QString commandFile;
    int exitCode = -1;
    QString error;              // for Failed
    PhotoImportResult reimport; // for Written: the re-read of the folder or the photo
    // For Written by the bulk write, once the folder was re-read: each photo of its analysis (InquiryQ order)
    // against what it holds now. OffPlanMessage names the ones not holding their planned position.
    QList<WriteCheck> checks;
};

// What the window shows while a write runs.
struct WriteBackView
{
    // The bulk write's analysis is done: show its summary and hint before the question.
    std::function<void(const InquiryOutcome &)> analysed;
    // true before ExifTool starts (busy cursor, status "処理中"); false when the command ends, also after
    // a failure.
    std::function<void(bool busy)> busy;
};

// "GPSデータ一括書込み": runs the analysis, asks (Yes, Abort), writes the track positions into every
// photo of session.photoFolder, sets session.merge.correctionTime to "00:00:00", re-imports the folder and
// checks every photo against the plan (`checks`).
WriteBackResult ActionKartolin(TKartolinDB &db, KartolinSession &session, const WriteBackView &view = {});

// "GPSデータの個別書込み": the same for the photo `exifId` only, without the analysis, asking (Yes, No),
// and re-reading only that photo.
WriteBackResult ActionKartolinThis(TKartolinDB &db, KartolinSession &session, qint64 exifId,
                                   const WriteBackView &view = {});

// ---- Explicit position --------------------------------------------------------------------------------

enum class PositionWrite {
    Skipped, // latitude 0: nothing to write
    NoPhoto, // no photo row with that ID: the warning "位置情報の書き込みに失敗しました" was shown
    Written, // the file and the photo's Exif row hold the position
    Failed,  // a value is not finite or the time invalid, or ExifTool could not write the file; the row
             // is unchanged
};

struct PositionWriteResult
{
    PositionWrite outcome = PositionWrite::Skipped;
    QString commandFile;
    QString error;
};

// Writes latitude, longitude (signed decimal degrees, south and west negative), altitude (metres,
// negative below sea level) and the GPS date and time into the photo `exifId`. `gpsDateTime` is the
// photo's capture time in Japan Standard Time; the GPS stamps get it in UTC. ExifTool keeps its
// "_original" copy of the unchanged file unless keepBackup is false ("バックアップを残す" off: the file is
// overwritten, as the bulk write does). The photo is not re-read: its Exif row gets GpsDateTime (UTC),
// GPSLatitude, GPSLongitude and GPSAltitude; GPSLatitudeS/GPSLongitudeS keep their text.
PositionWriteResult WriteKartolin(TKartolinDB &db, qint64 exifId, const QDateTime &gpsDateTime, double altitude,
                                  double longitude, double latitude, bool keepBackup = true);
