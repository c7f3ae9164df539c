/*
 * Decodes ExifTool's CSV bytes into records and converts single tag texts (date-times, altitude,
 * coordinates) into the values the Exif table stores. ReadCsvRecords picks the encoding from a
 * byte-order mark or falls back to UTF-8, then splits the text with a quote-aware character loop.
 * Both date-time readers turn the first two ':' into '/' and hand the text to readLocalDateTime,
 * which checks it with one pattern and with QDate/QTime. Coordinates are read by ParseCoordinate
 * and take their sign from a trailing hemisphere letter.
 */
#include "photoimport/ExifCsv.h"

#include "base/KartolinFunc.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>

namespace {

QString decode(const QByteArray &data)
{
    // encodingForData reports an encoding only when the data starts with a byte-order mark.
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(data);
    QStringDecoder decoder(bom.value_or(QStringConverter::Utf8));
    QString text = decoder.decode(data);
    // A mark left in the text as U+FEFF would be the first character of the first header name, and
    // that column would then not be found by its name.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// The text with its first occurrence of `what` replaced (nothing when it does not occur).
QString replaceFirst(QString text, const QString &what, const QString &with)
{
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.replace(at, what.size(), with);
    return text;
}

// "yyyy/mm/dd hh:nn:ss" (one-digit parts, a missing time or missing seconds allowed) -> stored text.
ExifFieldValue readLocalDateTime(const QString &text)
{
    // Groups 1–3 are the date, 4–5 the optional hour and minute, 6 the optional seconds. A
    // fraction and a zone suffix are matched but not captured, so they are dropped.
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*(\d{4})/(\d{1,2})/(\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.\d*)?)?)?\s*(?:Z|[+-]\d{1,2}:?\d{2})?\s*$)"));
    // Blank text is a valid empty value, not a failure.
    if (text.trimmed().isEmpty())
        return {true, QVariant()};
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {false, QVariant()};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // A missing time or missing seconds captures empty text, which toInt reads as 0: "2018/7/1"
    // becomes 00:00:00.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // Out-of-range parts such as month 13 or hour 25 fail here even though the pattern matched.
    if (!date.isValid() || !time.isValid())
        return {false, QVariant()};
    return {true, SqlDateTimeText(QDateTime(date, time, Qt::UTC))};
}

// The hemisphere letter that ends ExifTool's degrees-minutes-seconds text, upper case; 0 when none.
QChar hemisphereLetter(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QChar() : t.back().toUpper();
}

} // namespace

QList<QStringList> ReadCsvRecords(const QByteArray &data)
{
    const QString text = decode(data);
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;      // inside a quoted part of the field
    bool lineHasText = false; // the current record has at least one character or separator

    // A record is stored only when its line had a character, quote or comma. An empty line, or the
    // final newline of the file, therefore adds no record.
    auto endRecord = [&] {
        if (lineHasText) {
            record.append(field);
            records.append(record);
        }
        record.clear();
        field.clear();
        lineHasText = false;
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, a doubled quote adds one quote to the field and skips the second.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field.append(c);
                    ++i;
                } else {
                    // A single quote only closes the quoted part; later characters join the same
                    // field, so "ab"c gives abc.
                    quoted = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            lineHasText = true;
        } else if (c == QLatin1Char(',')) {
            record.append(field);
            field.clear();
            lineHasText = true;
        } else if (c == QLatin1Char('\n')) {
            endRecord();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            continue; // the LF ends the record
        } else {
            field.append(c);
            lineHasText = true;
        }
    }
    // Stores the last record when the text does not end with a line break.
    endRecord();
    return records;
}

ExifFieldValue ExifDateTimeOriginalValue(const QString &text)
{
    // Only the date's colons change: "2018:07:11 10:43:35" becomes "2018/07/11 10:43:35".
    const QString slashed = replaceFirst(replaceFirst(text, QStringLiteral(":"), QStringLiteral("/")),
                                         QStringLiteral(":"), QStringLiteral("/"));
    return readLocalDateTime(slashed);
}

ExifFieldValue ExifGpsDateTimeValue(const QString &text)
{
    const QString slashed = replaceFirst(replaceFirst(text, QStringLiteral(":"), QStringLiteral("/")),
                                         QStringLiteral(":"), QStringLiteral("/"));
    return readLocalDateTime(replaceFirst(slashed, QStringLiteral("Z"), QString()));
}

ExifFieldValue ExifAltitudeValue(const QString &text)
{
    QString t = replaceFirst(text, QStringLiteral(" m Above Sea Level"), QString());
    if (t.contains(QLatin1String("Below Sea Level")))
        t = QLatin1Char('-') + replaceFirst(t, QStringLiteral(" m Below Sea Level"), QString());
    t = replaceFirst(t, QStringLiteral(" m"), QString()).trimmed();
    if (t.isEmpty())
        return {true, QVariant()};
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok)
        return {false, QVariant()};
    return {true, value};
}

QVariant ExifCoordinateValue(const QString &text, CoordinateKind kind)
{
    const ParsedCoordinate parsed = ParseCoordinate(text, kind);
    if (!parsed.accepted)
        return {};
    bool isDecimal = false;
    // Only the success flag is used. Decimal text such as "-35.5" already carries its sign, so the
    // hemisphere letter is applied only to other forms.
    text.trimmed().toDouble(&isDecimal);
    const QChar negative = kind == CoordinateKind::Lat ? QLatin1Char('S') : QLatin1Char('W');
    if (!isDecimal && hemisphereLetter(text) == negative)
        return -parsed.value;
    return parsed.value;
}

QString ProblemCharsIn(const QString &folderPath)
{
    static const QString problemChars =
        QStringLiteral("―ソЫⅨ噂浬欺圭構蚕十申曾箪貼能表暴予禄兔喀媾彌拿杤歃濬畚秉綵臀藹觸軆鐔饅鷭偆砡");
    QString found;
    // Characters are reported in the list's order, not the path's, and each at most once.
    for (const QChar c : problemChars) {
        if (folderPath.contains(c))
            found.append(c);
    }
    return found;
}
