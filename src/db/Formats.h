#pragma once
// Display and text formats of coordinates, times and numbers shared by the grids, the photo import and
// the web-service clients. All functions are pure: no settings, no locale, no time zone.

#include <QDateTime>
#include <QString>

// ---- Japan time -------------------------------------------------------------------------------------
// Japan Standard Time is UTC + 9 hours, fixed, without daylight saving. Both functions read only the date
// and time fields of the argument (its Qt::TimeSpec is not used) and shift them by 540 minutes. The result
// carries its own zone, so that its fields exist and stay as computed whatever the machine's zone is:
// UtcToJst gives a time at offset +09:00, JstToUtc a UTC time. An invalid date-time gives an invalid one.
QDateTime UtcToJst(const QDateTime &utc);
QDateTime JstToUtc(const QDateTime &jst);

// ---- Degrees, minutes, seconds ----------------------------------------------------------------------
// " 35度39分29.16秒" for 35.6581: degrees right-aligned in three places, minutes with two digits, seconds
// with two decimals in five places (so 9.5 seconds shows as " 9.50"). The sign is dropped. Seconds that
// round to 60.00 carry into the minutes (35.65 gives " 35度39分00.00秒", not "38分60.00秒").
// A value that is not finite or beyond any coordinate range gives empty text.
QString DegToDms(double degrees);

// " 35ﾟ39'29.16\"" for 35.6581 (the degree mark is U+FF9F); empty text for exactly 0. Seconds always with
// two digits before the point. Sign dropped and seconds carried as in DegToDms.
QString DegToDmsMark(double degrees);

// Maps the full-width forms of ASCII (U+FF01..U+FF5E: digits, Latin letters, punctuation) to ASCII and the
// ideographic space U+3000 to a blank. Nothing else changes: full-width katakana, the yen sign and the
// ideographic full stop keep their form. This is what coordinate text needs (digits, '.', letters, marks)
// and, unlike a locale mapping, gives the same result on every machine.
QString ToHalfWidth(const QString &text);

// ---- Coordinate parser ------------------------------------------------------------------------------
enum class CoordinateKind { Lat, Lng };

struct ParsedCoordinate
{
    bool accepted = false;
    double value = 0.0;  // decimal degrees; from the degrees-minutes-seconds form never negative
    QString dmsText;     // " 35度39分29.16秒"
    QString markText;    // "N  35ﾟ39'29.16\"" from the decimal form, " 35ﾟ39'29.16\"" from the other
};

// Reads a latitude or longitude in one of two forms.
// Decimal: the whole text is a decimal number. A latitude is accepted when |value| <= 90, a longitude when
//   the whole part of |value| is <= 180 (so 180.9 passes, 181 does not). dmsText is DegToDms(value),
//   markText the hemisphere ("N ", "S ", "E ", "W ") followed by DegToDmsMark(value).
// Degrees-minutes-seconds otherwise (ExifTool's "35 deg 39' 29.16\" N", "３５度３９分２９．１６秒", ...):
//   after ToHalfWidth, degrees are the first run of digits, minutes the next run of digits, seconds the next
//   run of digits and full stops, and a fourth such run may follow; non-digits between them are skipped,
//   hemisphere letters are not read. Missing minutes or seconds count as 0; a text without any digit is
//   rejected. Accepted when degrees <= 90 (Lat) or <= 180 (Lng), minutes <= 59, seconds < 60, the fourth
//   run is empty or "0", and the seconds read as one number (two full stops do not).
ParsedCoordinate ParseCoordinate(const QString &text, CoordinateKind kind);

// ---- Decimal display formats ------------------------------------------------------------------------
// Formats a value by a pattern of '#', '0' and at most one '.', the way the grids' display formats work:
// - the digits after the point are rounded to as many places as the pattern has after its point, half away
//   from zero, taking the value at the 15 significant digits a double holds (so 2.675 shows as 2.68);
// - a '0' forces a digit: before the point from the first '0' on (no leading zero for "#.##": 0.5 -> ".5"),
//   after it up to the last '0' ("#.#0" always shows two places); '#' digits show only when needed;
// - no decimals left, no point; nothing left at all (0 with "#" or "#.##"), empty text;
// - a negative value gets a leading '-', unless it rounds to zero.
// Other characters in the pattern are ignored. Not finite values give "NAN", "INF" or "-INF".
QString FormatFloat(const QString &pattern, double value);

// The pattern for a setting of `places` decimal places: "#." followed by places - 1 '#' and a final '0'
// (exactly `places` decimals, no leading zero), or "#" for 0 places (0 then shows as empty text).
QString DecimalFormat(int places);

// ---- Coordinate key text ----------------------------------------------------------------------------
// The one text form of a coordinate used as web-service request value and as cache key: general decimal
// form with at most 15 significant digits, no trailing zeros, '.' as separator, no exponent
// (35.6581 -> "35.6581", 139.0 -> "139", 35.68123456789012 -> "35.6812345678901"). Not finite: empty text.
QString CoordinateKeyText(double degrees);
// The same text as UTF-8 appended to `out`, for writers of many values (a track of a million points): the
// shortest text that reads back as the value is that form whenever it has at most 15 significant digits,
// and the rest take CoordinateKeyText itself.
void AppendCoordinateKeyText(QByteArray &out, double degrees);
