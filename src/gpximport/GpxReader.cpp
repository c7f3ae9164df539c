#include "gpximport/GpxReader.h"

#include "app/KartolinFunc.h"
#include "app/ProcessRunner.h"
#include "app/Session.h"
#include "db/KartolinDB.h"
#include "db/SqliteStatement.h"
#include "tracktools/UpDownAnalysis.h"

#include <QFile>
#include <QXmlStreamReader>

#include <QVarLengthArray>

#include <charconv>
#include <ctime>

namespace {

constexpr char InsertGpxSql[] = "INSERT INTO Gpx (UTC, JST, Lat, Lon, Ele, Name) \n"
                                "VALUES (?, ?, ?, ?, ?, ?)";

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

bool isName(QStringView localName) { return localName.compare(u"name", Qt::CaseInsensitive) == 0; }

class GpxParser
{
public:
    GpxParser(QIODevice &device, const std::function<void(int)> &progress)
        : m_device(device), m_reader(&device), m_progress(progress)
    {
    }

    GpxParseResult parse()
    {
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

        GpxParseResult result;
        if (m_reader.hasError()) {
            result.error = m_reader.error() == QXmlStreamReader::CustomError
                               ? m_reader.errorString()
                               : QStringLiteral("not a GPX document (line %1: %2)")
                                     .arg(m_reader.lineNumber())
                                     .arg(m_reader.errorString());
        } else {
            result.points = std::move(m_points);
        }
        return result;
    }

private:
    void readTrack()
    {
        const qsizetype firstPoint = m_points.size();
        std::optional<QString> trackName;
        while (m_reader.readNextStartElement()) {
            if (!trackName && isName(m_reader.name()))
                trackName = cleanName(m_reader.readElementText(QXmlStreamReader::IncludeChildElements));
            else if (m_reader.name() == u"trkseg")
                readSegment();
            else
                m_reader.skipCurrentElement();
        }
        // The track name may follow the segments; points without their own name take it.
        if (trackName && !trackName->isEmpty()) {
            for (qsizetype i = firstPoint; i < m_points.size(); ++i) {
                if (m_points[i].name.isEmpty())
                    m_points[i].name = *trackName;
            }
        }
        if (m_progress && m_device.size() > 0)
            m_progress(int(m_device.pos() * 100 / m_device.size()));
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
            } else if (!timeSeen && element == u"time") {
                timeSeen = true;
                const QString text = m_reader.readElementText().trimmed();
                point.utc = parseTime(text);
                if (!point.utc.isValid())
                    return fail(number, QStringLiteral("time \"%1\" is not a date-time").arg(text));
            } else if (!nameSeen && isName(element)) {
                nameSeen = true;
                point.name = cleanName(m_reader.readElementText(QXmlStreamReader::IncludeChildElements));
            } else {
                m_reader.skipCurrentElement();
            }
        }
        if (!m_reader.hasError())
            m_points.append(std::move(point));
    }

    bool readCoordinate(int number, QStringView text, QStringView attribute, double limit, double &value)
    {
        const QStringView trimmed = text.trimmed();
        if (!isPlainNumber(trimmed)) {
            fail(number, QStringLiteral("%1 \"%2\" is not a number").arg(attribute, text));
            return false;
        }
        value = plainNumberValue(trimmed);
        if (value < -limit || value > limit) {
            fail(number, QStringLiteral("%1 %2 is out of range").arg(attribute, trimmed));
            return false;
        }
        return true;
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
    QList<GpxPoint> m_points;
    int m_pointNumber = 0;
};

// The stored text of a time without <time>, in both time columns.
constexpr char ZeroDateTimeText[] = "1899-12-30 00:00:00";

// "yyyy-mm-dd hh:mm:ss" of broken-down time, the form SqlDateTimeText writes; false for years that do not
// have four digits (those take the slow path).
bool formatDateTime(const std::tm &t, char (&out)[19])
{
    const int year = t.tm_year + 1900;
    if (year < 1000 || year > 9999)
        return false;
    const auto put = [&out](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[at + i] = char('0' + value % 10);
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, t.tm_mon + 1, 2);
    out[7] = '-';
    put(8, t.tm_mday, 2);
    out[10] = ' ';
    put(11, t.tm_hour, 2);
    out[13] = ':';
    put(14, t.tm_min, 2);
    out[16] = ':';
    put(17, t.tm_sec, 2);
    return true;
}

// The UTC and local-time texts of a point's time. The C library's conversion applies the zone's
// daylight-saving rules like QDateTime::toLocalTime, at a fraction of its cost per point.
void timeTexts(const QDateTime &utc, QByteArray &utcText, QByteArray &localText)
{
    // Whole seconds rounded down, so that a fraction is dropped as SqlDateTimeText drops it, also before 1970.
    const qint64 msecs = utc.toMSecsSinceEpoch();
    const std::time_t seconds = std::time_t(msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000));
    std::tm broken{};
    char text[19];
    utcText = gmtime_r(&seconds, &broken) && formatDateTime(broken, text) ? QByteArray(text, 19)
                                                                          : SqlDateTimeText(utc).toLatin1();
    localText = localtime_r(&seconds, &broken) && formatDateTime(broken, text)
                    ? QByteArray(text, 19)
                    : SqlDateTimeText(utc.toLocalTime()).toLatin1();
}

bool insertPoints(const TKartolinDB &db, const QList<GpxPoint> &points, QString *error)
{
    SqliteStatement insert(db, InsertGpxSql);
    tzset(); // the zone may have changed since the last load
    QByteArray utcText;
    QByteArray localText;
    QString lastName;
    QByteArray nameText;
    for (const GpxPoint &point : points) {
        if (point.utc.isValid()) {
            timeTexts(point.utc, utcText, localText);
        } else {
            utcText = ZeroDateTimeText;
            localText = ZeroDateTimeText;
        }
        if (point.name != lastName) { // most points carry their track's name
            lastName = point.name;
            nameText = lastName.toUtf8();
        }
        insert.bindText(0, utcText);
        insert.bindText(1, localText);
        insert.bind(2, point.lat);
        insert.bind(3, point.lon);
        insert.bind(4, point.ele);
        insert.bindText(5, nameText);
        if (!insert.execute()) {
            *error = insert.errorMessage();
            return false;
        }
    }
    return true;
}

} // namespace

GpxParseResult ParseGpx(QIODevice &device, const std::function<void(int)> &progress)
{
    return GpxParser(device, progress).parse();
}

GpxLoadResult ReadGpxFile(const QString &fileName)
{
    GpxLoadResult result;
    TKartolinDB *db = TKartolinDB::instance();
    if (!db || !db->isOpen()) {
        result.error = QStringLiteral("the database is not open");
        return result;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString());
        return result;
    }
    SetProcessingProgressMaximum(100);
    SetProcessingProgressValue(0);
    GpxParseResult parsed = ParseGpx(file, [](int percent) { SetProcessingProgressValue(percent); });
    if (!parsed.ok()) {
        result.error = parsed.error;
        return result;
    }
    QString why;
    if (!db->transaction([&] { return insertPoints(*db, parsed.points, &why); }, &why)) {
        result.error = why;
        return result;
    }
    result.pointCount = int(parsed.points.size());
    return result;
}

GpxLoadResult ActionGpxToDB3(std::optional<QPoint> overlayCentre)
{
    GpxLoadResult result;
    TKartolinDB *db = TKartolinDB::instance();
    if (!db || !db->isOpen()) {
        result.error = QStringLiteral("the database is not open");
        return result;
    }
    if (overlayCentre)
        ShowProcessingAt(*overlayCentre, GpxBuildingMessage);
    else
        ShowProcessing(GpxBuildingMessage);
    {
        DbChangeScope change(*db, DbTable::Gpx | DbTable::Inquiry);
        const bool hadTrack = db->scalar(QStringLiteral("Select count(*) From Gpx")).toInt() > 0;
        db->exec(QStringLiteral("Delete From Gpx"));
        db->resetSequence(QStringLiteral("Gpx"));
        if (hadTrack) {
            db->exec(QStringLiteral("Delete From Inquiry"));
            db->resetSequence(QStringLiteral("Inquiry"));
        }
        result = ReadGpxFile(KartolinSession::current().gpxFileName);
    }
    CloseProcessing();

    if (!result.ok()) {
        // The work tables must not go on describing the track that was just removed.
        ClearUpDownTables();
        return result;
    }
    if (const std::optional<QString> failure = ActionGPXUpDownAnalysis())
        result.upDownError = *failure;
    KartolinSession::current().markDataChanged();
    return result;
}
