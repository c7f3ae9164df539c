#include "gpximport/GpxParser.h"

#include <QVarLengthArray>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>
#include <utility>

namespace {

// A plain decimal number as SQL reads a numeric literal: optional sign, digits with at most one point
// (at least one digit), optional exponent. Anything else (empty text, "NaN", "1,5", "0x10", SQL text)
// is refused, so that no file content can reach the statement other than as a number.
bool isPlainNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

// The value of a text that isPlainNumber accepted. std::from_chars rounds correctly like
// QStringView::toDouble, so both give the same double, but it costs a small part of what Qt's
// locale-aware reading costs per call, which counts with three numbers per point. Values beyond the
// range of double keep Qt's reading (infinity or 0).
double plainNumberValue(QStringView text)
{
    QVarLengthArray<char, 64> ascii;
    for (const QChar c : text)
        ascii.append(char(c.unicode())); // plain numbers are ASCII
    const char *begin = ascii.data();
    const char *end = begin + ascii.size();
    if (begin != end && *begin == '+') // from_chars reads no plus sign
        ++begin;
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(begin, end, value);
    return r.ec == std::errc() && r.ptr == end ? value : text.toDouble();
}

bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F; }

// A track or point name: trimmed of blanks and control characters; "track" in any letter case, which
// loggers write when the user gave none, counts as no name.
QString cleanName(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    const QString name = text.mid(begin, end - begin);
    return name.compare(u"track", Qt::CaseInsensitive) == 0 ? QString() : name;
}

// ExifTool reads an <ele> text as an altitude when it begins with digits after an optional sign; the text "0"
// alone does not mark the track as one with altitudes.
GpxPoint::EleRead exifToolEleRead(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    if (i >= text.size() || text[i].unicode() < u'0' || text[i].unicode() > u'9')
        return GpxPoint::EleRead::None;
    return text == u"0" ? GpxPoint::EleRead::PlainZero : GpxPoint::EleRead::Altitude;
}

// The largest elevation taken, in metres.
constexpr double MaxElevation = 1.0e6;

bool isName(QStringView localName) { return localName.compare(u"name", Qt::CaseInsensitive) == 0; }

class GpxParser
{
public:
    GpxParser(QIODevice &device, const std::function<void(int)> &progress)
        : m_device(device), m_reader(&device), m_progress(progress)
    {
        tzset(); // the zone may have changed since the last parse
    }

    // Reads the whole document; the points go to the sink as they are settled. Returns the error, empty
    // when the whole document was read.
    QString parse(const GpxPointSink &sink)
    {
        m_sink = &sink;
        if (m_reader.readNextStartElement()) {
            while (m_reader.readNextStartElement()) {
                if (m_reader.name() == u"trk")
                    readTrack();
                else
                    m_reader.skipCurrentElement();
            }
        }
        // Whatever follows the document element must still be well-formed.
        while (!m_reader.atEnd() && !m_reader.hasError())
            m_reader.readNext();

        if (m_reader.hasError()) {
            return m_reader.error() == QXmlStreamReader::CustomError
                       ? m_reader.errorString()
                       : QStringLiteral("not a GPX document (line %1: %2)")
                             .arg(m_reader.lineNumber())
                             .arg(m_reader.errorString());
        }
        deliver(m_points.size());
        return m_reader.hasError() ? m_reader.errorString() : QString();
    }

private:
    // Points without their own name take their track's first <name>, which may also follow the segments:
    // until it is seen (or the track ends) the track's points are held back.
    void readTrack()
    {
        m_firstUnnamed = m_points.size();
        m_trackName.reset();
        while (m_reader.readNextStartElement()) {
            if (!m_trackName && isName(m_reader.name())) {
                m_trackName = cleanName(readTextWithChildren());
                nameHeldPoints();
            } else if (m_reader.name() == u"trkseg") {
                readSegment();
            } else {
                m_reader.skipCurrentElement();
            }
        }
        if (!m_trackName)
            m_trackName = QString();
        nameHeldPoints();
        if (m_points.size() >= GpxBatchSize)
            deliver(m_points.size());
        if (m_progress && m_device.size() > 0)
            m_progress(int(m_device.pos() * 100 / m_device.size()));
    }

    void nameHeldPoints()
    {
        if (!m_trackName->isEmpty()) {
            for (qsizetype i = m_firstUnnamed; i < m_points.size(); ++i) {
                if (m_points[i].name.isEmpty())
                    m_points[i].name = *m_trackName;
            }
        }
        m_firstUnnamed = m_points.size();
    }

    // Passes the first `count` points on; the sink may stop the reading.
    void deliver(qsizetype count)
    {
        if (count == 0 || m_reader.hasError())
            return;
        QList<GpxPoint> batch;
        if (count == m_points.size()) {
            batch = std::exchange(m_points, {});
        } else {
            batch = m_points.first(count);
            m_points.remove(0, count);
        }
        m_firstUnnamed -= count;
        if (!(*m_sink)(std::move(batch)))
            m_reader.raiseError(QStringLiteral("reading stopped"));
    }

    void readSegment()
    {
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == u"trkpt")
                readPoint();
            else
                m_reader.skipCurrentElement();
        }
    }

    void readPoint()
    {
        const int number = ++m_pointNumber;
        GpxPoint point;
        const QXmlStreamAttributes attributes = m_reader.attributes();
        if (!readCoordinate(number, attributes.value(QLatin1String("lat")), u"lat", 90.0, point.lat)
            || !readCoordinate(number, attributes.value(QLatin1String("lon")), u"lon", 180.0, point.lon))
            return;

        bool eleSeen = false;
        bool timeSeen = false;
        bool nameSeen = false;
        while (m_reader.readNextStartElement()) {
            const QStringView element = m_reader.name();
            if (!eleSeen && element == u"ele") {
                eleSeen = true;
                const QString text = m_reader.readElementText().trimmed();
                if (!isPlainNumber(text))
                    return fail(number, QStringLiteral("ele \"%1\" is not a number").arg(text));
                point.ele = plainNumberValue(text);
                point.eleRead = exifToolEleRead(text);
                // Beyond any height a logger records, and far enough inside the range of double that the
                // steps, squares and sums of the up/down analysis stay finite.
                if (!std::isfinite(point.ele) || std::abs(point.ele) > MaxElevation)
                    return fail(number, QStringLiteral("ele %1 is out of range").arg(text));
            } else if (!timeSeen && element == u"time") {
                timeSeen = true;
                const QString text = m_reader.readElementText().trimmed();
                point.utc = parseTime(text);
                if (!point.utc.isValid())
                    return fail(number, QStringLiteral("time \"%1\" is not a date-time").arg(text));
                if (!storableYear(point.utc) || !storableLocalYear(point.utc))
                    return fail(number, QStringLiteral("time \"%1\" is out of range").arg(text));
            } else if (!nameSeen && isName(element)) {
                nameSeen = true;
                point.name = cleanName(readTextWithChildren());
            } else {
                m_reader.skipCurrentElement();
            }
        }
        if (m_reader.hasError())
            return;
        if (m_trackName && point.name.isEmpty())
            point.name = *m_trackName;
        m_points.append(std::move(point));
        if (m_trackName) {
            m_firstUnnamed = m_points.size();
            if (m_points.size() >= GpxBatchSize)
                deliver(m_points.size());
        }
    }

    bool readCoordinate(int number, QStringView text, QStringView attribute, double limit, double &value)
    {
        const QStringView trimmed = text.trimmed();
        if (!isPlainNumber(trimmed)) {
            fail(number, QStringLiteral("%1 \"%2\" is not a number").arg(attribute, text));
            return false;
        }
        value = plainNumberValue(trimmed);
        if (!std::isfinite(value) || value < -limit || value > limit) {
            fail(number, QStringLiteral("%1 %2 is out of range").arg(attribute, trimmed));
            return false;
        }
        return true;
    }

    // The text of an element and of all elements inside it, in document order, as
    // readElementText(IncludeChildElements) gives it, but read in a loop: the nesting of a hostile file can
    // be deeper than any stack. The reader stands on the element's end afterwards.
    QString readTextWithChildren()
    {
        QString text;
        qint64 depth = 1;
        while (depth > 0) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                text += m_reader.text();
                break;
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::Invalid:
                return text; // the reader holds the error
            default:
                break;
            }
        }
        return text;
    }

    // Dates are stored as "yyyy-mm-dd hh:mm:ss": years 1 to 9999.
    static bool storableYear(const QDateTime &time)
    {
        const int year = time.date().year();
        return year >= 1 && year <= 9999;
    }

    // The same for the local time. The C library converts with the zone read once at the start of the
    // parse, where QDateTime::toLocalTime would look at the zone file again for every point.
    static bool storableLocalYear(const QDateTime &utc)
    {
        const qint64 msecs = utc.toMSecsSinceEpoch();
        const std::time_t seconds = std::time_t(msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000));
        std::tm local{};
        if (!localtime_r(&seconds, &local))
            return false;
        const qint64 year = qint64(local.tm_year) + 1900;
        return year >= 1 && year <= 9999;
    }

    // ISO 8601 with "Z" or an offset, converted to UTC. A time without a zone designator is read as UTC,
    // as GPX defines it and as ExifTool's -geotag reads it, so both place photos alike.
    static QDateTime parseTime(const QString &text)
    {
        QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!time.isValid())
            return {};
        if (time.timeSpec() == Qt::LocalTime)
            time.setTimeSpec(Qt::UTC);
        return time.toUTC();
    }

    void fail(int number, const QString &why)
    {
        m_reader.raiseError(QStringLiteral("track point %1: %2").arg(number).arg(why));
    }

    QIODevice &m_device;
    QXmlStreamReader m_reader;
    std::function<void(int)> m_progress;
    const GpxPointSink *m_sink = nullptr;
    QList<GpxPoint> m_points;         // read and not yet delivered
    qsizetype m_firstUnnamed = 0;     // points from here on wait for their track's name
    std::optional<QString> m_trackName; // the current track's name, once known
    int m_pointNumber = 0;
};

} // namespace

QString ParseGpx(QIODevice &device, const GpxPointSink &sink, const std::function<void(int)> &progress)
{
    return GpxParser(device, progress).parse(sink);
}

GpxParseResult ParseGpx(QIODevice &device, const std::function<void(int)> &progress)
{
    GpxParseResult result;
    QList<GpxPoint> points;
    result.error = ParseGpx(
        device,
        [&points](QList<GpxPoint> &&batch) {
            points.append(std::move(batch));
            return true;
        },
        progress);
    if (result.ok())
        result.points = std::move(points);
    return result;
}
