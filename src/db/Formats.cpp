#include "db/Formats.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr qint64 JstOffsetSeconds = 540 * 60;

// The date and time fields of `dt`, shifted by `seconds` and placed in the zone `to`. Computed without the
// local zone, so that no daylight-saving rule of the machine can move or void the result.
QDateTime shiftWallClock(const QDateTime &dt, qint64 seconds, const QTimeZone &to)
{
    if (!dt.isValid())
        return {};
    const QDateTime shifted = QDateTime(dt.date(), dt.time(), Qt::UTC).addSecs(seconds);
    return QDateTime(shifted.date(), shifted.time(), to);
}

// Larger values are no coordinates; they would only overflow the integer parts below.
constexpr double MaxDmsDegrees = 1.0e9;

const QChar DegreeMark(0xFF9F);

// Degrees, minutes and seconds in hundredths, with seconds that round to 60.00 carried upwards.
struct Dms
{
    qint64 degrees = 0;
    qint64 minutes = 0;
    qint64 centiseconds = 0;
};

Dms normalised(qint64 degrees, qint64 minutes, double seconds)
{
    Dms dms{degrees, minutes, std::llround(seconds * 100.0)};
    if (dms.centiseconds >= 6000) {
        dms.centiseconds -= 6000;
        ++dms.minutes;
    }
    if (dms.minutes >= 60) {
        dms.minutes -= 60;
        ++dms.degrees;
    }
    return dms;
}

// Splits |x| the way the grids always did: whole degrees, whole minutes of the rest, seconds of what remains.
bool splitDegrees(double x, Dms &dms)
{
    const double a = std::fabs(x);
    if (!std::isfinite(a) || a >= MaxDmsDegrees)
        return false;
    const double d = std::trunc(a);
    const double m = std::trunc((a - d) * 60.0);
    const double s = (a - (d + m / 60.0)) * 3600.0;
    dms = normalised(qint64(d), qint64(m), s);
    return true;
}

// "%3d<mark>%2.2d<mark>" of degrees and minutes.
QString degreesMinutes(const Dms &dms, QStringView degreeMark, QStringView minuteMark)
{
    return QStringLiteral("%1%2%3%4")
        .arg(dms.degrees, 3)
        .arg(degreeMark)
        .arg(dms.minutes, 2, 10, QLatin1Char('0'))
        .arg(minuteMark);
}

// Seconds with two decimals, the whole seconds padded to two places with `pad` ("09.50" or " 9.50").
QString secondsText(const Dms &dms, QLatin1Char pad)
{
    return QStringLiteral("%1.%2")
        .arg(dms.centiseconds / 100, 2, 10, pad)
        .arg(dms.centiseconds % 100, 2, 10, QLatin1Char('0'));
}

QString kanjiText(const Dms &dms, QLatin1Char secondsPad)
{
    return degreesMinutes(dms, u"度", u"分") + secondsText(dms, secondsPad) + QStringLiteral("秒");
}

QString markText(const Dms &dms)
{
    return degreesMinutes(dms, QStringView(&DegreeMark, 1), u"'") + secondsText(dms, QLatin1Char('0'))
           + QLatin1Char('"');
}

// ---- ParseCoordinate helpers ----

// '.' as decimal separator and no thousands separators: "35,6581" is no decimal number.
QLocale numberLocale()
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    return locale;
}

bool readDecimal(const QString &text, double &value)
{
    bool ok = false;
    value = numberLocale().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value);
}

ParsedCoordinate parseDecimal(double value, CoordinateKind kind)
{
    ParsedCoordinate result;
    const bool inRange = kind == CoordinateKind::Lat ? std::fabs(value) <= 90.0
                                                     : std::fabs(std::trunc(value)) <= 180.0;
    if (!inRange)
        return result;
    const bool negative = value < 0;
    const QString hemisphere = kind == CoordinateKind::Lat ? (negative ? QStringLiteral("S ") : QStringLiteral("N "))
                                                           : (negative ? QStringLiteral("W ") : QStringLiteral("E "));
    result.accepted = true;
    result.value = value;
    result.dmsText = DegToDms(value);
    result.markText = hemisphere + DegToDmsMark(value);
    return result;
}

// Reads the number groups of a degrees-minutes-seconds text, one after another.
class GroupReader
{
public:
    explicit GroupReader(const QString &text) : m_text(text) {}

    // Skips what is not a digit, then takes the run of digits (and full stops when allowed).
    QString next(bool withFullStops)
    {
        while (m_pos < m_text.size() && !isDigit(m_text.at(m_pos)))
            ++m_pos;
        const qsizetype start = m_pos;
        while (m_pos < m_text.size()
               && (isDigit(m_text.at(m_pos)) || (withFullStops && m_text.at(m_pos) == QLatin1Char('.'))))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

private:
    static bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

    QString m_text;
    qsizetype m_pos = 0;
};

ParsedCoordinate parseDms(const QString &text, CoordinateKind kind)
{
    ParsedCoordinate result;
    GroupReader reader(ToHalfWidth(text));
    const QString degreesGroup = reader.next(false);
    const QString minutesGroup = reader.next(false);
    const QString secondsGroup = reader.next(true);
    const QString fourthGroup = reader.next(true);
    if (degreesGroup.isEmpty())
        return result;

    bool ok = false;
    const qint64 degrees = degreesGroup.toLongLong(&ok);
    if (!ok)
        return result;
    const qint64 minutes = minutesGroup.isEmpty() ? 0 : minutesGroup.toLongLong(&ok);
    if (!ok)
        return result;
    // A seconds group such as "29.1.6" is no number; it is rejected like any other unreadable text.
    const double seconds = secondsGroup.isEmpty() ? 0.0 : numberLocale().toDouble(secondsGroup, &ok);
    if (!ok)
        return result;

    const qint64 maxDegrees = kind == CoordinateKind::Lat ? 90 : 180;
    if (degrees > maxDegrees || minutes > 59 || !(seconds < 60.0)
        || !(fourthGroup.isEmpty() || fourthGroup == QLatin1String("0")))
        return result;

    const Dms dms = normalised(degrees, minutes, seconds);
    result.accepted = true;
    result.value = double(degrees) + double(minutes) / 60.0 + seconds / 3600.0;
    result.dmsText = kanjiText(dms, QLatin1Char('0'));
    result.markText = markText(dms);
    return result;
}

// ---- FormatFloat helpers ----

struct DecimalPattern
{
    int minIntegerDigits = 0;  // digits forced before the point
    int maxDecimals = 0;       // places after the point
    int minDecimals = 0;       // places after the point that always show
};

DecimalPattern readPattern(const QString &pattern)
{
    DecimalPattern p;
    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    const QString integerPart = point < 0 ? pattern : pattern.left(point);
    const QString fractionPart = point < 0 ? QString() : pattern.mid(point + 1);

    bool forced = false;
    for (QChar c : integerPart) {
        forced = forced || c == QLatin1Char('0');
        if (forced && (c == QLatin1Char('0') || c == QLatin1Char('#')))
            ++p.minIntegerDigits;
    }
    for (QChar c : fractionPart) {
        if (c == QLatin1Char('0') || c == QLatin1Char('#'))
            ++p.maxDecimals;
        if (c == QLatin1Char('0'))
            p.minDecimals = p.maxDecimals;
    }
    return p;
}

// Adds one unit in the last place of a string of decimal digits; returns false on carry out of the first.
bool incrementDigits(QString &digits)
{
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            return true;
        }
    }
    return false;
}

} // namespace

QDateTime UtcToJst(const QDateTime &utc)
{
    return shiftWallClock(utc, JstOffsetSeconds, QTimeZone(int(JstOffsetSeconds)));
}

QDateTime JstToUtc(const QDateTime &jst)
{
    return shiftWallClock(jst, -JstOffsetSeconds, QTimeZone::utc());
}

QString DegToDms(double degrees)
{
    Dms dms;
    if (!splitDegrees(degrees, dms))
        return {};
    return kanjiText(dms, QLatin1Char(' '));
}

QString DegToDmsMark(double degrees)
{
    Dms dms;
    if (degrees == 0.0 || !splitDegrees(degrees, dms))
        return {};
    return markText(dms);
}

QString ToHalfWidth(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(char16_t(u - 0xFEE0));
        else if (u == 0x3000)
            c = QLatin1Char(' ');
    }
    return result;
}

ParsedCoordinate ParseCoordinate(const QString &text, CoordinateKind kind)
{
    double value = 0.0;
    if (readDecimal(text, value))
        return parseDecimal(value, kind);
    return parseDms(text, kind);
}

QString FormatFloat(const QString &pattern, double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    const DecimalPattern p = readPattern(pattern);

    // 15 significant digits d0.d1...d14 and the decimal exponent of d0.
    const QString scientific = QString::number(std::fabs(value), 'e', 14);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    const QString significand = scientific.left(e).remove(QLatin1Char('.'));
    const int digitsBeforePoint = scientific.mid(e + 1).toInt() + 1;

    QString integerDigits;
    QString fractionDigits;
    if (digitsBeforePoint > 0) {
        integerDigits = significand.left(digitsBeforePoint)
                            .leftJustified(digitsBeforePoint, QLatin1Char('0'));
        fractionDigits = significand.mid(digitsBeforePoint);
    } else {
        fractionDigits = QString(-digitsBeforePoint, QLatin1Char('0')) + significand;
    }

    // Round half away from zero at the last place the pattern shows.
    const bool roundUp = fractionDigits.size() > p.maxDecimals
                         && fractionDigits.at(p.maxDecimals) >= QLatin1Char('5');
    QString digits = integerDigits + fractionDigits.left(p.maxDecimals).leftJustified(p.maxDecimals, QLatin1Char('0'));
    qsizetype integerCount = integerDigits.size();
    if (roundUp && !incrementDigits(digits)) {
        digits.prepend(QLatin1Char('1'));
        ++integerCount;
    }
    const bool isZero = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == QLatin1Char('0'); });

    QString integerText = digits.left(integerCount);
    while (!integerText.isEmpty() && integerText.front() == QLatin1Char('0'))
        integerText.remove(0, 1);
    integerText = integerText.rightJustified(p.minIntegerDigits, QLatin1Char('0'));

    QString fractionText = digits.mid(integerCount);
    while (fractionText.size() > p.minDecimals && fractionText.back() == QLatin1Char('0'))
        fractionText.chop(1);

    QString text = integerText;
    if (!fractionText.isEmpty())
        text += QLatin1Char('.') + fractionText;
    if (value < 0 && !isZero)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString DecimalFormat(int places)
{
    if (places <= 0)
        return QStringLiteral("#");
    return QStringLiteral("#.") + QString(places - 1, QLatin1Char('#')) + QLatin1Char('0');
}

QString CoordinateKeyText(double degrees)
{
    if (!std::isfinite(degrees))
        return {};
    if (degrees == 0.0)
        return QStringLiteral("0"); // also for -0.0, which would otherwise print as "-0"
    QString text = QString::number(degrees, 'g', 15);
    if (!text.contains(QLatin1Char('e')))
        return text;
    // Magnitudes below 1e-4 or from 1e15 on: the same 15 significant digits, written out without an exponent.
    const int exponent = int(std::floor(std::log10(std::fabs(degrees))));
    text = QString::number(degrees, 'f', std::max(0, 14 - exponent));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

void AppendCoordinateKeyText(QByteArray &out, double degrees)
{
    if (!std::isfinite(degrees))
        return;
    if (degrees == 0.0) {
        out += '0';
        return;
    }
    // The shortest decimal that reads back as the value is also its rounding to 15 significant digits when
    // it has no more digits than that: the 15-digit decimals lie much further apart than two doubles.
    char text[400]; // the longest fixed form of a double has about 330 characters
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed);
    int first = -1;
    int last = -1;
    int digits = 0; // from the first significant digit on, the point left out
    for (const char *c = text; c < r.ptr; ++c) {
        if (*c < '0' || *c > '9')
            continue;
        if (first < 0 && *c == '0')
            continue;
        if (first < 0)
            first = digits;
        if (*c != '0')
            last = digits;
        ++digits;
    }
    if (last - first + 1 <= 15)
        out.append(text, r.ptr - text);
    else
        out.append(CoordinateKeyText(degrees).toLatin1());
}
