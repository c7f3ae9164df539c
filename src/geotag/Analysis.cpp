#include "geotag/Analysis.h"

#include "base/KartolinFunc.h"
#include "db/Formats.h"
#include "db/GpxTimeline.h"
#include "db/KartolinDB.h"
#include "geotag/Correction.h"
#include "db/SqliteRowInserter.h"
#include "db/SqliteStatement.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr qint64 MsecsPerDay = 86'400'000;
constexpr qint64 JulianDayOf1970 = 2'440'588;

// Julian day of a date of the proleptic Gregorian calendar, as QDate::toJulianDay gives it for years from 1 on
// (H. Hinnant's days_from_civil, counted from 1970-01-01). The analysis converts one or more per photo.
constexpr qint64 julianDayOf(int year, int month, int day)
{
    const qint64 y = year - (month <= 2 ? 1 : 0);
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + dayOfEra - 719'468 + JulianDayOf1970;
}

struct CivilDate
{
    qint64 year;
    int month;
    int day;
};

// The date of a Julian day (civil_from_days), the inverse of julianDayOf.
constexpr CivilDate civilDateOf(qint64 julianDay)
{
    const qint64 z = julianDay - JulianDayOf1970 + 719'468;
    const qint64 era = (z >= 0 ? z : z - 146'096) / 146'097;
    const qint64 dayOfEra = z - era * 146'097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// True for a valid date of the years 1 to 9999 (QDate has no year 0).
constexpr bool isValidDate(int year, int month, int day)
{
    constexpr int daysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1
           && day <= daysIn[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

static_assert(julianDayOf(1970, 1, 1) == JulianDayOf1970 && julianDayOf(2000, 3, 1) == 2'451'605
              && julianDayOf(1, 1, 1) == 1'721'426);
static_assert(civilDateOf(2'451'605).year == 2000 && civilDateOf(2'451'605).month == 3
              && civilDateOf(2'451'604).day == 29);

QString storedTimeText(qint64 msecs)
{
    const qint64 day = msecs >= 0 ? msecs / MsecsPerDay : -((-msecs + MsecsPerDay - 1) / MsecsPerDay);
    const QDate date = QDate::fromJulianDay(day);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(msecs - day * MsecsPerDay));
    return SqlDateTimeText(QDateTime(date, time, Qt::UTC));
}

QString countLine(const char *label, qint64 number, const char *unit)
{
    return QString::fromUtf8(label) + QString::asprintf("%5lld", static_cast<long long>(number))
           + QString::fromUtf8(unit);
}

// "yyyy-mm-dd hh:mm:ss" of a time in milliseconds (fraction dropped), as SqlDateTimeText writes it; written
// directly for the years of four digits, the analysis makes one per photo. Returns the text's plain key
// (GpxTimeline::plainKey) when it has that form.
std::optional<quint64> storedTimeUtf8(qint64 msecs, std::string &text)
{
    const qint64 day = msecs >= 0 ? msecs / MsecsPerDay : -((-msecs + MsecsPerDay - 1) / MsecsPerDay);
    const CivilDate date = civilDateOf(day);
    const int year = int(date.year);
    if (date.year < 1000 || date.year > 9999) {
        text = storedTimeText(msecs).toStdString();
        return GpxTimeline::plainKey(text);
    }
    const int seconds = int((msecs - day * MsecsPerDay) / 1000);
    const quint64 key = ((((quint64(year) * 100 + quint64(date.month)) * 100 + quint64(date.day)) * 100
                          + quint64(seconds / 3600)) * 100 + quint64(seconds / 60 % 60)) * 100
                        + quint64(seconds % 60);
    GpxTimeline::keyText(key, text);
    return key;
}

// The milliseconds of a plain key, as storedTimeMsecs reads its text; none for an impossible date or time.
std::optional<qint64> keyMsecs(quint64 key)
{
    const int sec = int(key % 100), m = int(key / 100 % 100), h = int(key / 10'000 % 100);
    const int day = int(key / 1'000'000 % 100), month = int(key / 100'000'000 % 100);
    const int year = int(key / 10'000'000'000);
    if (!isValidDate(year, month, day) || h > 23 || m > 59 || sec > 59)
        return std::nullopt;
    return julianDayOf(year, month, day) * MsecsPerDay + (h * 3600 + m * 60 + sec) * qint64(1000);
}

// StoredTimeMsecs of UTF-8 text: read directly when it is "yyyy-mm-dd hh:mm:ss" in plain digits, else through
// the text reader.
std::optional<qint64> storedTimeMsecs(QByteArrayView text)
{
    if (text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':'
        && text[16] == ':') {
        static constexpr int digitAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
        bool digits = true;
        for (int i : digitAt)
            digits = digits && text[i] >= '0' && text[i] <= '9';
        if (digits) {
            auto number = [&](int from, int length) {
                int value = 0;
                for (int i = from; i < from + length; ++i)
                    value = value * 10 + (text[i] - '0');
                return value;
            };
            const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
            const int h = number(11, 2), m = number(14, 2), sec = number(17, 2);
            if (!isValidDate(year, month, day) || h > 23 || m > 59 || sec > 59)
                return std::nullopt;
            return julianDayOf(year, month, day) * MsecsPerDay + (h * 3600 + m * 60 + sec) * qint64(1000);
        }
    }
    return StoredTimeMsecs(QString::fromUtf8(text));
}

std::optional<qint64> storedTimeMsecs(const std::string *text)
{
    return text ? storedTimeMsecs(QByteArrayView(text->data(), qsizetype(text->size()))) : std::nullopt;
}

// Makes the kernel map the pages of a buffer's room at once, as one request, instead of one fault at the first
// touch of each page: on a virtual machine each fault is an exit to the host and costs tens of microseconds.
// Only whole pages inside the room are asked for; a kernel without this request leaves them to the faults.
template <class Buffer>
void prefault(const Buffer &buffer)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(buffer.data());
    const uintptr_t end = begin + buffer.capacity() * sizeof(*buffer.data());
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t last = end / page * page;
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
}

// One photo as the analysis reads it from Exif.
struct Photo
{
    qint64 id = 0;
    qsizetype nameAt = -1; // FileName (UTF-8) in the photo list's text store; -1 for a null FileName
    qsizetype nameSize = 0;
    std::optional<qint64> capture; // corrected capture time, milliseconds
};

// The photos of Exif in the order of "ORDER BY Exif.DateTimeOriginal, Exif.ID", with their FileNames.
struct PhotoList
{
    std::vector<Photo> photos;
    std::string texts;
    QByteArrayView fileName(const Photo &photo) const
    {
        return QByteArrayView(texts.data() + photo.nameAt, photo.nameSize);
    }
};

// Reads Exif in one pass over the table and sorts the rows here, which costs far less than SQLite's walk along
// the DateTimeOriginal index with a look-up of every row. The order is SQLite's: null first, then texts by their
// bytes (a shorter text before a longer one that starts with it), ties by ID. When some DateTimeOriginal is a
// number or a blob, SQLite sorts instead.
bool readPhotos(const TKartolinDB &db, qint64 correctionMsecs, PhotoList &list, QString *error)
{
    struct Row
    {
        qint64 id;
        qsizetype nameAt, nameSize, timeAt, timeSize; // timeAt -1: null DateTimeOriginal
    };
    std::vector<Row> rows;
    std::string &texts = list.texts;
    auto keep = [&](QByteArrayView text) {
        const qsizetype at = qsizetype(texts.size());
        if (!text.isEmpty())
            texts.append(text.data(), size_t(text.size()));
        return at;
    };
    bool sortHere = true;
    {
        // Room for every row at once: each new page of memory costs a fault, and growing by doubling would
        // touch about twice the room the rows need.
        // The texts' room is a guess (a file name and a time of about 40 bytes); pages never touched cost nothing.
        SqliteStatement count(db, "SELECT count(*) FROM Exif");
        if (count.next()) {
            rows.reserve(size_t(count.columnInt64(0)));
            texts.reserve(size_t(count.columnInt64(0)) * 40);
            prefault(rows);
            prefault(texts);
        }
        SqliteStatement q(db, "SELECT ID, FileName, DateTimeOriginal FROM Exif");
        while (sortHere && q.next()) {
            Row row{q.columnInt64(0), -1, 0, -1, 0};
            if (!q.columnIsNull(1)) {
                const QByteArrayView name = q.columnText(1);
                row.nameAt = keep(name);
                row.nameSize = name.size();
            }
            if (q.columnIsText(2)) {
                const QByteArrayView time = q.columnText(2);
                row.timeAt = keep(time);
                row.timeSize = time.size();
            } else if (!q.columnIsNull(2)) {
                sortHere = false;
            }
            rows.push_back(row);
        }
        if (q.failed()) {
            *error = q.errorMessage();
            return false;
        }
    }
    auto timeOf = [&](const Row &row) {
        return std::string_view(texts.data() + row.timeAt, size_t(row.timeSize));
    };
    // Texts of the form "dddd-dd-dd dd:dd:dd" compare as the number their 14 digits make.
    auto digitKey = [&](const Row &row) -> std::optional<quint64> {
        const std::string_view text = timeOf(row);
        if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':'
            || text[16] != ':')
            return std::nullopt;
        quint64 key = 0;
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
            if (text[size_t(i)] < '0' || text[size_t(i)] > '9')
                return std::nullopt;
            key = key * 10 + quint64(text[size_t(i)] - '0');
        }
        return key;
    };
    struct Keyed
    {
        quint64 key; // 0 for a null time, else the digits plus 1
        qint64 id;
        size_t row;
    };
    std::vector<Keyed> keyed;
    if (sortHere) {
        keyed.reserve(rows.size());
        prefault(keyed);
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::optional<quint64> key = rows[i].timeAt < 0 ? std::optional<quint64>(0) : digitKey(rows[i]);
            if (!key) {
                keyed.clear();
                break;
            }
            keyed.push_back({rows[i].timeAt < 0 ? 0 : *key + 1, rows[i].id, i});
        }
    }
    const auto addPhoto = [&](const Row &row) {
        Photo photo{row.id, row.nameAt, row.nameSize, std::nullopt};
        if (row.timeAt >= 0) {
            photo.capture = storedTimeMsecs(QByteArrayView(texts.data() + row.timeAt, row.timeSize));
            if (photo.capture)
                *photo.capture += correctionMsecs;
        }
        list.photos.push_back(photo);
    };
    list.photos.reserve(rows.size());
    prefault(list.photos);
    if (!keyed.empty()) {
        std::sort(keyed.begin(), keyed.end(),
                  [](const Keyed &a, const Keyed &b) { return a.key != b.key ? a.key < b.key : a.id < b.id; });
        for (const Keyed &k : keyed)
            addPhoto(rows[k.row]);
        return true;
    }
    if (sortHere) {
        std::sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
            if ((a.timeAt < 0) != (b.timeAt < 0))
                return a.timeAt < 0;
            if (a.timeAt >= 0) {
                const int order = timeOf(a).compare(timeOf(b));
                if (order != 0)
                    return order < 0;
            }
            return a.id < b.id;
        });
    } else {
        rows.clear();
        texts.clear();
        SqliteStatement q(db, "SELECT ID, FileName, DateTimeOriginal FROM Exif "
                              "ORDER BY Exif.DateTimeOriginal, Exif.ID");
        while (q.next()) {
            Row row{q.columnInt64(0), -1, 0, -1, 0};
            if (!q.columnIsNull(1)) {
                const QByteArrayView name = q.columnText(1);
                row.nameAt = keep(name);
                row.nameSize = name.size();
            }
            if (!q.columnIsNull(2)) {
                const QByteArrayView time = q.columnText(2);
                row.timeAt = keep(time);
                row.timeSize = time.size();
            }
            rows.push_back(row);
        }
        if (q.failed()) {
            *error = q.errorMessage();
            return false;
        }
    }
    list.photos.reserve(rows.size());
    for (const Row &row : rows)
        addPhoto(row);
    return true;
}

// A track point's JST next to a photo's time: its text (null for none) and its time, when it reads as one.
struct Neighbour
{
    const std::string *text = nullptr;
    std::optional<qint64> msecs;
};

// The neighbour searches on the Gpx(JST) index for photos taken one after another. A cursor steps through
// the JSTs in index order while the photos come in ascending time; a photo far ahead of it (or behind it)
// makes it seek afresh. The answers are those of "JST <= t order by JST desc limit 1" and "JST >= t order
// by JST limit 1", texts compared as SQLite compares them (bytes, then length).
class NeighbourSearch
{
public:
    explicit NeighbourSearch(const TKartolinDB &db)
        : m_from(db, "Select JST From Gpx Where JST >= ? Order By JST"),
          m_below(db, "Select JST From Gpx Where JST < ? Order By JST DESC Limit 1")
    {
    }
    bool failed() const { return m_from.failed() || m_below.failed(); }
    QString errorMessage() const { return m_from.failed() ? m_from.errorMessage() : m_below.errorMessage(); }

    // The previous (at or before) and the next (at or after) JST of a time; null when there is none. The
    // texts stay valid until the next call.
    void find(const std::string &time, const std::string *&previous, const std::string *&next)
    {
        constexpr int StepsBeforeSeek = 24;
        bool placed = m_active && !(time < m_key);
        for (int steps = 0; placed && m_hasRow && m_row < time; ++steps) {
            if (steps == StepsBeforeSeek) {
                placed = false;
                break;
            }
            advance();
        }
        if (!placed)
            seek(time);
        m_key = time;
        next = m_hasRow ? &m_row : nullptr;
        previous = m_hasRow && m_row == time ? &m_row : (m_hasBefore ? &m_before : nullptr);
    }

    // find() with the times of the neighbours.
    void find(const std::string &time, std::optional<quint64>, Neighbour &previous, Neighbour &next)
    {
        find(time, previous.text, next.text);
        previous.msecs = storedTimeMsecs(previous.text);
        next.msecs = storedTimeMsecs(next.text);
    }

private:
    // m_row: the cursor's row (the first JST at or after m_key); m_before: the last JST before m_row.
    void advance()
    {
        m_before.swap(m_row);
        m_hasBefore = true;
        readRow();
    }
    void readRow()
    {
        m_hasRow = m_from.next();
        if (m_hasRow) {
            const QByteArrayView text = m_from.columnText(0);
            m_row.assign(text.data(), size_t(text.size()));
        }
    }
    void seek(const std::string &time)
    {
        m_below.reset();
        m_below.bindText(0, QByteArrayView(time.data(), qsizetype(time.size())));
        m_hasBefore = m_below.next();
        if (m_hasBefore) {
            const QByteArrayView text = m_below.columnText(0);
            m_before.assign(text.data(), size_t(text.size()));
        }
        m_below.reset();
        m_from.reset();
        m_from.bindText(0, QByteArrayView(time.data(), qsizetype(time.size())));
        readRow();
        m_active = true;
    }

    SqliteStatement m_from;
    SqliteStatement m_below;
    bool m_active = false;
    bool m_hasRow = false;
    bool m_hasBefore = false;
    std::string m_key, m_row, m_before;
};

// The same answers from the track's times in memory. The photos come in ascending time, so each search gallops
// on from where the previous one ended.
class TimelineSearch
{
public:
    explicit TimelineSearch(const GpxTimeline &timeline) : m_keys(timeline.keys()) {}
    bool failed() const { return false; }
    QString errorMessage() const { return {}; }

    // `key`: the plain key of `time`, when it has one.
    void find(const std::string &time, std::optional<quint64> key, Neighbour &previous, Neighbour &next)
    {
        size_t at = 0;
        if (key) {
            at = lowerBound(*key);
        } else {
            // A time of another form (a year before 1000 or after 9999) is compared as text, as SQLite does.
            std::string text;
            at = size_t(std::partition_point(m_keys.begin(), m_keys.end(),
                                             [&](quint64 k) {
                                                 GpxTimeline::keyText(k, text);
                                                 return text < time;
                                             })
                        - m_keys.begin());
        }
        next = {};
        if (at < m_keys.size())
            next = neighbour(m_keys[at], m_next);
        previous = {};
        if (next.text && *next.text == time)
            previous = next;
        else if (at > 0)
            previous = neighbour(m_keys[at - 1], m_previous);
    }

private:
    // The first key not below `key`, galloping from the last answer when the key did not go back.
    size_t lowerBound(quint64 key)
    {
        const size_t n = m_keys.size();
        size_t low = 0, high = n;
        if (key >= m_lastKey) {
            low = m_lastAt;
            size_t step = 1;
            while (low + step < n && m_keys[low + step] < key) {
                low += step;
                step *= 2;
            }
            high = std::min(n, low + step + 1);
        }
        m_lastAt = size_t(std::lower_bound(m_keys.begin() + qsizetype(low), m_keys.begin() + qsizetype(high), key)
                          - m_keys.begin());
        m_lastKey = key;
        return m_lastAt;
    }

    static Neighbour neighbour(quint64 key, std::string &text)
    {
        GpxTimeline::keyText(key, text);
        return {&text, keyMsecs(key)};
    }

    const std::vector<quint64> &m_keys;
    size_t m_lastAt = 0;
    quint64 m_lastKey = 0;
    std::string m_previous, m_next;
};

// Inquiry columns of one photo; the texts point into the search (or exifDateTime) until the next photo.
struct InquiryValues
{
    const std::string *exifDateTime = nullptr, *bjst = nullptr, *ajst = nullptr, *gpxJst = nullptr;
    std::optional<qint64> baInterval, timeLag;
    int toBe = -1;
};

template <class Search>
InquiryValues analysePhoto(const Photo &photo, Search &search, const MergeOptions &merge, std::string &exifDateTime)
{
    InquiryValues v;
    if (!photo.capture)
        return v; // without a capture time a photo is not updated
    const std::optional<quint64> key = storedTimeUtf8(*photo.capture, exifDateTime);
    v.exifDateTime = &exifDateTime;
    Neighbour previous, next;
    search.find(exifDateTime, key, previous, next);
    v.bjst = previous.text;
    v.ajst = next.text;
    const std::optional<qint64> b = previous.msecs;
    const std::optional<qint64> a = next.msecs;
    if (a && b)
        v.baInterval = SecondsBetween(*a, *b);
    constexpr qint64 far = std::numeric_limits<qint64>::max();
    const qint64 before = b ? SecondsBetween(*photo.capture, *b) : far;
    const qint64 after = a ? SecondsBetween(*photo.capture, *a) : far;
    // On a tie the previous point wins.
    const bool takeNext = after < before;
    v.gpxJst = takeNext ? v.ajst : v.bjst;
    const std::optional<qint64> matched = takeNext ? a : b;
    if (!matched)
        return v;
    const qint64 lag = SecondsBetween(*matched, *photo.capture);
    v.timeLag = lag;
    if (v.baInterval && merge.completionInterval >= *v.baInterval && merge.completionInterval > 0)
        v.toBe = 1;
    else
        v.toBe = lag > merge.timeRange ? -1 : 2;
    return v;
}

// Stores one Inquiry row per photo, in the photos' order, and counts the classes.
template <class Search>
bool storeInquiry(const TKartolinDB &db, const PhotoList &photoList, Search &search, const MergeOptions &merge,
                  AnalysisCounts &counts, QString &error)
{
    SqliteRowInserter insert(db, "Inquiry", {"ExifID", "FileName", "ExifDateTime", "BJST", "AJST", "BAInterval",
                                             "GpxJst", "TimeLag", "ToBe"});
    if (search.failed() || insert.failed()) {
        error = search.failed() ? search.errorMessage() : insert.errorMessage();
        return false;
    }
    auto bindText = [&](int column, const std::string *text) {
        if (text)
            insert.bindText(column, QByteArrayView(text->data(), qsizetype(text->size())));
        else
            insert.bindNull(column);
    };
    auto bindNumber = [&](int column, const std::optional<qint64> &number) {
        if (number)
            insert.bind(column, *number);
        else
            insert.bindNull(column);
    };
    std::string exifDateTime;
    for (const Photo &photo : photoList.photos) {
        const InquiryValues v = analysePhoto(photo, search, merge, exifDateTime);
        if (search.failed()) {
            error = search.errorMessage();
            return false;
        }
        insert.bind(0, photo.id);
        if (photo.nameAt < 0)
            insert.bindNull(1);
        else
            insert.bindText(1, photoList.fileName(photo));
        bindText(2, v.exifDateTime);
        bindText(3, v.bjst);
        bindText(4, v.ajst);
        bindNumber(5, v.baInterval);
        bindText(6, v.gpxJst);
        bindNumber(7, v.timeLag);
        insert.bind(8, qint64(v.toBe));
        if (!insert.endRow()) {
            error = insert.errorMessage();
            return false;
        }
        ++counts.photos;
        counts.interpolated += v.toBe == 1;
        counts.nearest += v.toBe == 2;
        counts.maxInterval = std::max(counts.maxInterval, v.baInterval.value_or(0));
        counts.maxLag = std::max(counts.maxLag, v.timeLag.value_or(0));
    }
    if (!insert.finish()) {
        error = insert.errorMessage();
        return false;
    }
    return true;
}

std::optional<qint64> nearestPointAt(const TKartolinDB &db, qint64 msecs)
{
    const QString time = storedTimeText(msecs);
    QSqlQuery later = db.query(QStringLiteral("select ID, JST from Gpx where JST >= ? Order by JST Limit 1"), {time});
    if (!later.exec() || !later.next())
        return std::nullopt;
    const qint64 laterId = later.value(0).toLongLong();
    const std::optional<qint64> laterMs = StoredTimeMsecs(later.value(1).toString());
    QSqlQuery earlier =
        db.query(QStringLiteral("select ID, JST from Gpx where JST <= ? Order by JST DESC Limit 1"), {time});
    if (laterMs && earlier.exec() && earlier.next()) {
        const std::optional<qint64> earlierMs = StoredTimeMsecs(earlier.value(1).toString());
        // Strictly nearer: on a tie the later point wins.
        if (earlierMs && msecs - *earlierMs < *laterMs - msecs)
            return earlier.value(0).toLongLong();
    }
    return laterId;
}

} // namespace

std::optional<qint64> StoredTimeMsecs(const QString &text)
{
    // "yyyy-mm-dd hh:mm:ss" with an optional fraction, read by position: the analysis reads many of them.
    if (text.size() < 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-')
        || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return std::nullopt;
    auto number = [&](int from, int length, bool *ok) { return QStringView(text).mid(from, length).toInt(ok); };
    bool ok[6];
    const QDate date(number(0, 4, &ok[0]), number(5, 2, &ok[1]), number(8, 2, &ok[2]));
    const QTime time(number(11, 2, &ok[3]), number(14, 2, &ok[4]), number(17, 2, &ok[5]));
    for (bool part : ok) {
        if (!part)
            return std::nullopt;
    }
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    qint64 msecs = date.toJulianDay() * MsecsPerDay + time.msecsSinceStartOfDay();
    if (text.size() > 20 && text.at(19) == QLatin1Char('.')) {
        const QString fraction = (text.mid(20, 3) + QStringLiteral("00")).left(3);
        bool fractionOk = false;
        const int millis = fraction.toInt(&fractionOk);
        if (fractionOk)
            msecs += millis;
    }
    return msecs;
}

AnalysisReport MakeAnalysisReport(const AnalysisCounts &c)
{
    const RgbColor black = BlackColor;
    AnalysisReport report;
    report.summary = {
        {countLine("写真ファイル数        :", c.photos, "件"), black},
        {countLine("Gpxデータ個数         :", c.trackPoints, "件"), black},
        {QStringLiteral("-------------------------------"), black},
        {countLine("前後Gpxの最大間隔\u3000\u3000 :", c.maxInterval, "秒"), black},
        {countLine("直近Gpxとの最大時間差 :", c.maxLag, "秒"), black},
        {QStringLiteral("==============================="), black},
        {countLine("線形補間で更新        :", c.interpolated, "件"), InterpolatedColor},
        {countLine("直近時刻で更新        :", c.nearest, "件"), NearestColor},
        {countLine("更新されないファイル  :", c.notUpdated(), "件"), NotUpdatedColor},
    };
    if (c.notUpdated() > 0) {
        report.hint = {
            {QStringLiteral("ヒント！"), NotUpdatedColor},
            {QString(), NotUpdatedColor},
            {QStringLiteral("全ファイルを更新するには"), NotUpdatedColor},
            {countLine("線形補間時間幅を      ", c.maxInterval, "秒"), NotUpdatedColor},
            {QStringLiteral("  または"), NotUpdatedColor},
            {countLine("マッチング許容時間差を", c.maxLag, "秒"), NotUpdatedColor},
            {QStringLiteral("に設定する必要があります。"), NotUpdatedColor},
        };
    }
    return report;
}

QString AnalysisReportText(const QList<ReportLine> &lines)
{
    QString text;
    for (const ReportLine &line : lines)
        text += line.text + QStringLiteral("\r\n");
    return text;
}

InquiryOutcome ActionInquiry(TKartolinDB &db) { return ActionInquiry(db, KartolinSession::current().merge); }

InquiryOutcome ActionInquiry(TKartolinDB &db, const MergeOptions &merge)
{
    InquiryOutcome outcome;
    const std::optional<qint64> correction = CorrectionSeconds(merge);
    if (!correction) {
        outcome.error = QStringLiteral("the capture-time correction '%1%2 %3' is not a valid number of seconds")
                            .arg(merge.correctionSignIndex == 1 ? QStringLiteral("-") : QStringLiteral("+"),
                                 merge.correctionDays, merge.correctionTime);
        return outcome;
    }
    AnalysisCounts &counts = outcome.counts;
    // The track's times in memory when they are plain texts (kept from the previous analysis while nothing
    // changed); otherwise the neighbours are looked up along the JST index.
    const std::shared_ptr<const GpxTimeline> timeline = db.gpxTimeline();
    counts.trackPoints = timeline ? int(timeline->rowCount())
                                  : db.scalar(QStringLiteral("select count(*) from Gpx")).toInt();
    PhotoList photoList;
    if (!readPhotos(db, *correction * 1000, photoList, &outcome.error))
        return outcome;
    const std::vector<Photo> &photos = photoList.photos;
    if (photos.empty() || counts.trackPoints == 0)
        return outcome;

    DbChangeScope change(db, DbTable::Inquiry);
    const TKartolinDB::ChangeStamp before = db.changeStamp();
    const bool done = db.transaction([&] {
        // Inquiry's indexes are built again after the rows are in: sorting every key once costs far less than
        // keeping each index in order row by row (the photos' IDs come in no order of time).
        QStringList indexes;
        {
            SqliteStatement q(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Inquiry' "
                                  "AND sql IS NOT NULL");
            QStringList drops;
            while (q.next()) {
                drops.append(QStringLiteral("DROP INDEX \"%1\"").arg(QString::fromUtf8(q.columnText(0))));
                indexes.append(QString::fromUtf8(q.columnText(1)));
            }
            if (q.failed()) {
                outcome.error = q.errorMessage();
                return false;
            }
            drops.append(QStringLiteral("Delete From Inquiry"));
            if (!db.execScript(drops, &outcome.error))
                return false;
        }
        bool stored = false;
        if (timeline && timeline->searchable()) {
            TimelineSearch search(*timeline);
            stored = storeInquiry(db, photoList, search, merge, counts, outcome.error);
        } else {
            NeighbourSearch search(db);
            stored = storeInquiry(db, photoList, search, merge, counts, outcome.error);
        }
        // A failure rolls the whole transaction back, the indexes with it.
        return stored && db.execScript(indexes, &outcome.error);
    }, &outcome.error);
    // Only Inquiry changed: the track's times stay valid for the next analysis.
    db.keepGpxTimeline(before);
    if (!done) {
        outcome.counts = {};
        return outcome;
    }
    outcome.ran = true;
    db.setInquiryWidths({merge.completionInterval, merge.timeRange});
    outcome.report = MakeAnalysisReport(counts);
    KartolinSession::current().markDataChanged();
    return outcome;
}

// ---- Planned position ---------------------------------------------------------------------------------

struct GpxJstIndex::Lookup
{
    std::optional<QSqlQuery> query;
    std::optional<QSqlQuery> before, after; // the point of the nearest JST before / after one
    QHash<QString, std::optional<Point>> known;
    QHash<QString, std::optional<Step>> knownBefore, knownAfter;
    std::optional<QMap<QString, Point>> ordered; // the added points in JST order, made on first need
    std::optional<bool> trackHasAltitude;
    std::optional<bool> everyPointHasAltitude;
    std::shared_ptr<const GpxAltitudes> altitudes;
    int completionInterval = 60;
    int timeRange = 30;
    const TKartolinDB *db = nullptr;
};

GpxJstIndex::GpxJstIndex() : m_lookup(std::make_shared<Lookup>()) {}

GpxJstIndex::GpxJstIndex(const TKartolinDB &db) : GpxJstIndex()
{
    m_lookup->db = &db;
    m_lookup->query.emplace(db.database());
    m_lookup->query->setForwardOnly(true);
    m_lookup->query->prepare(
        QStringLiteral("select Lat, Lon, Ele, ID from Gpx where JST = ? order by UTC, ID limit 1"));
    m_lookup->altitudes = db.gpxAltitudes();
    m_lookup->completionInterval = db.inquiryWidths().completionInterval;
    m_lookup->timeRange = db.inquiryWidths().timeRange;
}

void GpxJstIndex::add(const QString &jst, const Point &point)
{
    if (!m_lookup->known.value(jst))
        m_lookup->known.insert(jst, point);
    m_lookup->ordered.reset();
    m_lookup->trackHasAltitude.reset();
    m_lookup->everyPointHasAltitude.reset();
}

void GpxJstIndex::setAltitudeRules(std::shared_ptr<const GpxAltitudes> altitudes, int completionInterval,
                                   int timeRange)
{
    m_lookup->altitudes = std::move(altitudes);
    m_lookup->completionInterval = completionInterval;
    m_lookup->timeRange = timeRange;
    m_lookup->trackHasAltitude.reset();
    m_lookup->everyPointHasAltitude.reset();
}

std::optional<GpxJstIndex::Point> GpxJstIndex::find(const QString &jst) const
{
    const auto it = m_lookup->known.constFind(jst);
    if (it != m_lookup->known.cend())
        return it.value();
    std::optional<Point> point;
    if (QSqlQuery *q = m_lookup->query ? &*m_lookup->query : nullptr) {
        q->bindValue(0, jst);
        if (q->exec() && q->next())
            point = Point{q->value(0).toDouble(), q->value(1).toDouble(), q->value(2).toDouble(),
                          q->value(3).toLongLong()};
        q->finish();
        m_lookup->known.insert(jst, point);
    }
    return point;
}

std::optional<GpxJstIndex::Step> GpxJstIndex::adjacent(const QString &jst, int direction) const
{
    Lookup &l = *m_lookup;
    QHash<QString, std::optional<Step>> &known = direction < 0 ? l.knownBefore : l.knownAfter;
    const auto it = known.constFind(jst);
    if (it != known.cend())
        return it.value();
    std::optional<Step> step;
    auto make = [&](const QString &text, const Point &point) {
        if (const std::optional<qint64> msecs = StoredTimeMsecs(text))
            step = Step{text, *msecs, point};
    };
    if (l.db) {
        std::optional<QSqlQuery> &q = direction < 0 ? l.before : l.after;
        if (!q) {
            q.emplace(l.db->database());
            q->setForwardOnly(true);
            // The first point (UTC, then ID) of the nearest JST.
            q->prepare(direction < 0
                           ? QStringLiteral("select JST, Lat, Lon, Ele, ID from Gpx where JST < ? "
                                            "order by JST desc, UTC, ID limit 1")
                           : QStringLiteral("select JST, Lat, Lon, Ele, ID from Gpx where JST > ? "
                                            "order by JST, UTC, ID limit 1"));
        }
        q->bindValue(0, jst);
        if (q->exec() && q->next())
            make(q->value(0).toString(), Point{q->value(1).toDouble(), q->value(2).toDouble(),
                                               q->value(3).toDouble(), q->value(4).toLongLong()});
        q->finish();
    } else {
        if (!l.ordered) {
            l.ordered.emplace();
            for (auto p = l.known.cbegin(); p != l.known.cend(); ++p) {
                if (p.value())
                    l.ordered->insert(p.key(), *p.value());
            }
        }
        // JST texts of one form order as their times, as SQLite compares them.
        const QMap<QString, Point> &ordered = *l.ordered;
        if (direction < 0) {
            auto p = ordered.lowerBound(jst);
            if (p != ordered.cbegin()) {
                --p;
                make(p.key(), p.value());
            }
        } else {
            const auto p = ordered.upperBound(jst);
            if (p != ordered.cend())
                make(p.key(), p.value());
        }
    }
    known.insert(jst, step);
    return step;
}

bool GpxJstIndex::hasAltitude(const Point &point) const
{
    if (const GpxAltitudes *altitudes = m_lookup->altitudes.get())
        return !altitudes->noAltitude.contains(point.id);
    return point.ele != 0.0;
}

bool GpxJstIndex::trackHasAltitude() const
{
    Lookup &l = *m_lookup;
    if (l.altitudes)
        return l.altitudes->trackHasAltitude;
    if (!l.trackHasAltitude) {
        if (l.db) {
            l.trackHasAltitude =
                l.db->scalar(QStringLiteral("select exists (select 1 from Gpx where Ele <> 0)")).toBool();
        } else {
            l.trackHasAltitude = std::any_of(l.known.cbegin(), l.known.cend(), [](const std::optional<Point> &p) {
                return p && p->ele != 0.0;
            });
        }
    }
    return *l.trackHasAltitude;
}

bool GpxJstIndex::everyPointHasAltitude() const
{
    Lookup &l = *m_lookup;
    if (!l.everyPointHasAltitude) {
        bool every = trackHasAltitude();
        if (every && l.altitudes) {
            every = l.altitudes->noAltitude.isEmpty();
        } else if (every && l.db) {
            every = !l.db->scalar(QStringLiteral("select exists (select 1 from Gpx where Ele = 0)")).toBool();
        } else if (every) {
            every = std::none_of(l.known.cbegin(), l.known.cend(), [](const std::optional<Point> &p) {
                return p && p->ele == 0.0;
            });
        }
        l.everyPointHasAltitude = every;
    }
    return *l.everyPointHasAltitude;
}

int GpxJstIndex::completionInterval() const { return m_lookup->completionInterval; }
int GpxJstIndex::timeRange() const { return m_lookup->timeRange; }

QString JToBeText(const QVariant &toBe)
{
    if (toBe.isNull())
        return {};
    switch (toBe.toInt()) {
    case 1:
        return QStringLiteral("補間");
    case 2:
        return QStringLiteral("直近");
    default:
        return {};
    }
}

// ---- Planned altitude ------------------------------------------------------------------------------------
// The altitude is the one ExifTool's track matching (-geotag, 12.57) writes, with the widths the analysis ran
// with (W: GeoMaxIntSecs, the interpolation width; T: GeoMaxExtSecs, the tolerance), measured on small tracks:
// - ExifTool reads an altitude from a point whose <ele> text begins with digits; a point without one (Ele 0 in
//   Gpx) has none. The text "0" is an altitude of 0, but a track whose only altitudes are such zeros counts as
//   one without altitudes: ExifTool then interpolates no altitude at all, while a photo tagged from one point
//   still gets that point's 0.
// - ExifTool interpolates between the last point at or before the photo's time and the next point after it
//   (for a photo on the track's last point: between that point and the one before) when they are at most W
//   apart; otherwise it tags the photo from the nearer of the two, on a tie from the later one. For a photo
//   exactly on a point this can differ from the analysis's class: the analysis calls it interpolated, ExifTool
//   interpolates only when the next point lies within W, else tags it from the point itself.
// - Interpolating, when one of the two points has no altitude, ExifTool looks further out for a point that has
//   one: backwards from the earlier point and forwards from the later one, each no more than W from the point
//   it starts from (exactly W still counts). It interpolates between the two it finds (factor from their times);
//   when it finds none on one side, it writes no altitude at all, even when the photo lies on a point that has
//   one.
// - Tagged from one point without an altitude, ExifTool borrows the altitude of the nearest point with one on
//   each side within T of that point (exactly T counts), and takes the earlier whenever there is one, even when
//   the later one is nearer. With no altitude on the track, it borrows none.
// - A negative result is written as its magnitude below sea level: the plan keeps the sign.
// - Without an altitude, ExifTool removes any GPSAltitude and GPSAltitudeRef the photo held.
namespace {

using Step = GpxJstIndex::Step;

// The first point within `limit` seconds of `from` that has an altitude, going in `direction`.
std::optional<Step> scanForAltitude(const GpxJstIndex &points, const Step &from, int direction, qint64 limit)
{
    Step at = from;
    while (const std::optional<Step> next = points.adjacent(at.jst, direction)) {
        if ((next->msecs > from.msecs ? next->msecs - from.msecs : from.msecs - next->msecs) > limit * 1000)
            break;
        if (points.hasAltitude(next->point))
            return next;
        at = *next;
    }
    return std::nullopt;
}

// Linear between two points, computed as the planned latitude and longitude are; on a point, its own value.
double between(const Step &earlier, const Step &later, qint64 msecs)
{
    if (msecs == earlier.msecs || later.msecs == earlier.msecs)
        return earlier.point.ele;
    if (msecs == later.msecs)
        return later.point.ele;
    const double elapsed = double(SecondsBetween(msecs, earlier.msecs));
    const double d = double(SecondsBetween(later.msecs, earlier.msecs));
    return earlier.point.ele + elapsed * (later.point.ele - earlier.point.ele) / d;
}

std::optional<double> interpolatedAltitude(const GpxJstIndex &points, Step earlier, Step later, qint64 msecs)
{
    if (!points.trackHasAltitude())
        return std::nullopt;
    const qint64 width = points.completionInterval();
    if (!points.hasAltitude(earlier.point)) {
        const std::optional<Step> found = scanForAltitude(points, earlier, -1, width);
        if (!found)
            return std::nullopt;
        earlier = *found;
    }
    if (!points.hasAltitude(later.point)) {
        const std::optional<Step> found = scanForAltitude(points, later, 1, width);
        if (!found)
            return std::nullopt;
        later = *found;
    }
    return between(earlier, later, msecs);
}

std::optional<double> pointAltitude(const GpxJstIndex &points, const Step &point)
{
    if (points.hasAltitude(point.point))
        return point.point.ele;
    if (!points.trackHasAltitude())
        return std::nullopt;
    const qint64 tolerance = points.timeRange();
    if (const std::optional<Step> earlier = scanForAltitude(points, point, -1, tolerance))
        return earlier->point.ele;
    if (const std::optional<Step> later = scanForAltitude(points, point, 1, tolerance))
        return later->point.ele;
    return std::nullopt;
}

std::optional<Step> stepAt(const GpxJstIndex &points, const QString &jst)
{
    const std::optional<GpxJstIndex::Point> point = points.find(jst);
    const std::optional<qint64> msecs = StoredTimeMsecs(jst);
    if (!point || !msecs)
        return std::nullopt;
    return Step{jst, *msecs, *point};
}

} // namespace

std::optional<double> PlannedAltitude(const InquiryRowTimes &row, const GpxJstIndex &points)
{
    const int toBe = row.toBe.isNull() ? 0 : row.toBe.toInt();
    if (toBe == 2) {
        const std::optional<Step> nearest = stepAt(points, row.gpxJst);
        return nearest ? pointAltitude(points, *nearest) : std::nullopt;
    }
    if (toBe != 1)
        return std::nullopt;
    const std::optional<Step> previous = stepAt(points, row.bjst);
    const std::optional<Step> next = stepAt(points, row.ajst);
    const std::optional<qint64> t = StoredTimeMsecs(row.exifDateTime);
    if (!previous || !next || !t)
        return std::nullopt;
    // Every point with an altitude: whichever two points ExifTool pairs, the photo's altitude is the line
    // between the previous and the next point (on a point, that point's).
    if (points.everyPointHasAltitude())
        return between(*previous, *next, *t);
    if (previous->msecs != next->msecs)
        return interpolatedAltitude(points, *previous, *next, *t);
    // On a point: ExifTool pairs it with the next point, or, on the last point, with the one before.
    const qint64 width = points.completionInterval();
    if (const std::optional<Step> after = points.adjacent(previous->jst, 1)) {
        if (SecondsBetween(after->msecs, previous->msecs) <= width)
            return interpolatedAltitude(points, *previous, *after, *t);
        return pointAltitude(points, *previous);
    }
    if (const std::optional<Step> before = points.adjacent(previous->jst, -1)) {
        if (SecondsBetween(previous->msecs, before->msecs) <= width)
            return interpolatedAltitude(points, *before, *previous, *t);
        return pointAltitude(points, *previous);
    }
    return interpolatedAltitude(points, *previous, *previous, *t); // the track's only point
}

PlannedPosition InquiryQCalcFields(const InquiryRowTimes &row, const GpxJstIndex &points)
{
    PlannedPosition planned;
    planned.jToBe = JToBeText(row.toBe);
    const int toBe = row.toBe.isNull() ? 0 : row.toBe.toInt();
    std::optional<GpxJstIndex::Point> position;
    if (toBe == 1) {
        const std::optional<GpxJstIndex::Point> previous = points.find(row.bjst);
        const std::optional<qint64> b = StoredTimeMsecs(row.bjst);
        const std::optional<qint64> a = StoredTimeMsecs(row.ajst);
        const std::optional<qint64> t = StoredTimeMsecs(row.exifDateTime);
        if (previous && a && b && t) {
            const qint64 d = SecondsBetween(*a, *b);
            if (d == 0) {
                position = *previous;
            } else if (const std::optional<GpxJstIndex::Point> next = points.find(row.ajst)) {
                const double elapsed = double(SecondsBetween(*t, *b));
                auto between = [&](double vb, double va) { return vb + elapsed * (va - vb) / double(d); };
                position = GpxJstIndex::Point{between(previous->lat, next->lat), between(previous->lon, next->lon),
                                              0.0, 0};
            }
        }
    } else if (toBe == 2) {
        if (const std::optional<GpxJstIndex::Point> nearest = points.find(row.gpxJst))
            position = *nearest;
    }
    if (position) {
        planned.gpsLat = position->lat;
        planned.gpsLon = position->lon;
        if (const std::optional<double> altitude = PlannedAltitude(row, points))
            planned.gpsEle = *altitude;
        planned.gpsLatS = DegToDmsMark(position->lat);
        planned.gpsLonS = DegToDmsMark(position->lon);
    }
    return planned;
}

// ---- Following the photo grid -------------------------------------------------------------------------

std::optional<qint64> ActionSynchro(const TKartolinDB &db, const QDateTime &dateTimeOriginal, qint64 correctionSeconds)
{
    if (!dateTimeOriginal.isValid())
        return std::nullopt;
    const qint64 msecs = dateTimeOriginal.date().toJulianDay() * MsecsPerDay
                         + dateTimeOriginal.time().msecsSinceStartOfDay() + correctionSeconds * 1000;
    return nearestPointAt(db, msecs);
}

std::optional<qint64> ActionSynchro(const TKartolinDB &db, qint64 exifId, const MergeOptions &merge)
{
    const std::optional<qint64> correction = CorrectionSeconds(merge);
    const std::optional<qint64> taken = StoredTimeMsecs(
        db.scalar(QStringLiteral("select DateTimeOriginal from Exif where ID = ?"), {exifId}).toString());
    if (!correction || !taken)
        return std::nullopt;
    return nearestPointAt(db, *taken + *correction * 1000);
}

std::optional<qint64> ExifInqQAfterScroll(const TKartolinDB &db, qint64 exifId, const MergeOptions &merge)
{
    const QVariant gpxJst = db.scalar(QStringLiteral("select GpxJst from Inquiry where ExifID = ?"), {exifId});
    if (gpxJst.isNull() || gpxJst.toString().isEmpty())
        return ActionSynchro(db, exifId, merge);
    const QVariant id =
        db.scalar(QStringLiteral("select ID from Gpx where JST = ? order by UTC, ID limit 1"), {gpxJst});
    if (!id.isValid() || id.isNull())
        return std::nullopt;
    return id.toLongLong();
}
