#pragma once
// The one photo of `remove` and `set`: its Exif row, filled through the program's single-photo re-read, and
// what it holds afterwards.

#include "geotag/WriteCheck.h"

#include <QString>

#include <optional>

class TKartolinDB;

// Gives the photo file an Exif row (its path as given, made absolute) and reads its tags into it, with the
// session's photo folder set to the file's folder. None (with the reason on standard error) when the file
// does not exist or ExifTool cannot read it.
std::optional<qint64> LoadSinglePhoto(TKartolinDB &db, const QString &file);

// Re-reads the photo and returns the position it now holds; none (reason on standard error) when the
// re-read fails.
std::optional<StoredPosition> RereadPosition(TKartolinDB &db, qint64 exifId);

// The CSV line "FileName,Result,GPSLatitude,GPSLongitude,GPSAltitude" and one row, on standard output.
void PrintSinglePhotoResult(const QString &fileName, const QString &result, const StoredPosition &now);
