#pragma once
// Reading ExifTool's CSV listing: the records, and the conversion of each listed tag into the value the
// Exif table stores.

#include "db/Formats.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The records of a CSV text. A byte-order mark decides the encoding, otherwise UTF-8. Fields are separated
// by commas; a field in double quotes may hold commas and line breaks, and a doubled double quote in it
// stands for one; blanks belong to the field. Lines end with LF or CR LF; empty lines are skipped.
QList<QStringList> ReadCsvRecords(const QByteArray &data);

// A converted field: `ok` false when the text does not read (the import then stops); otherwise `value`
// is a null QVariant for empty text, else the value to store.
struct ExifFieldValue
{
    bool ok = true;
    QVariant value;
};

// "2018:07:11 10:43:35" -> "2018-07-11 10:43:35" (the stored date-time text). The first two ':' become
// '/', and the text is read as "yyyy/mm/dd hh:nn:ss"; fractions of a second and a zone suffix that some
// files carry are dropped, the wall-clock time kept. Empty text gives null.
ExifFieldValue ExifDateTimeOriginalValue(const QString &text);
// The GPS time "2018:07:11 01:43:35Z" (UTC) -> "2018-07-11 01:43:35": as above after the first "Z" is removed.
ExifFieldValue ExifGpsDateTimeValue(const QString &text);
// "12.5 m Above Sea Level" -> 12.5, "12.5 m Below Sea Level" -> -12.5, "12.5 m" -> 12.5; empty gives null.
ExifFieldValue ExifAltitudeValue(const QString &text);
// Decimal degrees of a latitude or longitude text through ParseCoordinate; null when it rejects the text.
// ExifTool prints degrees, minutes and seconds with the hemisphere letter last ("35 deg 39' 29.16\" S"):
// a southern latitude or western longitude in that form is returned negative.
QVariant ExifCoordinateValue(const QString &text, CoordinateKind kind);

// The characters among "―ソЫⅨ噂浬欺圭構蚕十申曾箪貼能表暴予禄兔喀媾彌拿杤歃濬畚秉綵臀藹觸軆鐔饅鷭偆砡" that occur
// in the path, each once, in that order. In the Shift_JIS code page their second byte is the backslash,
// which older tools read as a path separator; they are named to the user when a folder yields nothing.
QString ProblemCharsIn(const QString &folderPath);
