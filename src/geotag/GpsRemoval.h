#pragma once
// Undoing geotagging work: removing every GPS tag from one photo file, and discarding the matching
// analysis. The window passes its selected photo and, afterwards, clears its map information and
// (after the analysis reset) its summary, result and hint panes.

#include <QString>

class TKartolinDB;
struct KartolinSession;

enum class GpsRemoval {
    NoPhoto,  // no photo row with that ID: the warning "画像フォルダーが選択されていません" was shown
    Declined, // the user did not answer Yes
    Removed,  // the file lost its GPS tags and the photo row its position
    Failed,   // ExifTool could not be run or reported an error; the row is unchanged, `error` says why
};

struct GpsRemovalResult
{
    GpsRemoval outcome = GpsRemoval::NoPhoto;
    QString commandFile; // the command file that ran (RunWorkFile("DeleteGPSFromThisExif.sh"))
    QString error;
};

// "GPSデータの個別削除": asks "この写真からGPS情報を削除してよろしいですか" (Yes, No), has ExifTool delete
// the GPS group from the photo `exifId` (keeping ExifTool's "_original" copy when session.merge.keepBackup),
// then empties GpsDateTime, GPSLatitude, GPSLongitude and GPSAltitude of its Exif row. The text columns
// GPSLatitudeS/GPSLongitudeS and the photo's Inquiry row stay; the folder is not re-imported.
GpsRemovalResult ActionDeleteGPSFromThisExif(TKartolinDB &db, const KartolinSession &session, qint64 exifId);

// "解析削除": empties the Inquiry table. Works also when no photo folder is loaded.
bool ActionDeleteInquiry(TKartolinDB &db, QString *error = nullptr);
