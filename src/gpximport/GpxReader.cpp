#include "gpximport/GpxReader.h"

#include "base/KartolinFunc.h"
#include "base/ProcessRunner.h"
#include "base/Session.h"
#include "db/GpxAltitudes.h"
#include "db/KartolinDB.h"
#include "db/SqliteRowInserter.h"

#include <QFile>
#include <QScopeGuard>

#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {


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
// The texts are written into the arrays given, whose room is kept from call to call.
void timeTexts(const QDateTime &utc, QByteArray &utcText, QByteArray &localText)
{
    // Whole seconds rounded down, so that a fraction is dropped as SqlDateTimeText drops it, also before 1970.
    const qint64 msecs = utc.toMSecsSinceEpoch();
    const std::time_t seconds = std::time_t(msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000));
    std::tm broken{};
    char text[19];
    utcText.resize(0);
    if (gmtime_r(&seconds, &broken) && formatDateTime(broken, text))
        utcText.append(text, 19);
    else
        utcText.append(SqlDateTimeText(utc).toLatin1());
    localText.resize(0);
    if (localtime_r(&seconds, &broken) && formatDateTime(broken, text))
        localText.append(text, 19);
    else
        localText.append(SqlDateTimeText(utc.toLocalTime()).toLatin1());
}

// Stores points in Gpx, in the order given.
class GpxInserter
{
public:
    explicit GpxInserter(const TKartolinDB &db)
        : m_insert(db, "Gpx", {"UTC", "JST", "Lat", "Lon", "Ele", "Name"})
    {
        tzset(); // the zone may have changed since the last load
    }

    bool insert(const QList<GpxPoint> &points, QString *error)
    {
        for (const GpxPoint &point : points) {
            GpxTimeTexts(point.utc, m_utcText, m_localText);
            m_insert.bindText(0, m_utcText);
            m_insert.bindText(1, m_localText);
            m_insert.bind(2, point.lat);
            m_insert.bind(3, point.lon);
            m_insert.bind(4, point.ele);
            if (point.name != m_lastName) { // most points carry their track's name
                m_lastName = point.name;
                m_nameText = m_lastName.toUtf8();
            }
            m_insert.bindText(5, m_nameText);
            if (!m_insert.endRow()) {
                *error = m_insert.errorMessage();
                return false;
            }
        }
        return true;
    }

    bool finish(QString *error)
    {
        if (m_insert.finish())
            return true;
        *error = m_insert.errorMessage();
        return false;
    }

private:
    SqliteRowInserter m_insert;
    QByteArray m_utcText;
    QByteArray m_localText;
    QString m_lastName;
    QByteArray m_nameText;
};

// The batches of points on their way from the thread that reads the file to the one that stores them.
// The reader waits when it is far ahead, so that no more than a few batches are held at once.
class PointQueue
{
public:
    // Reader side: false once the storing side has given up.
    bool push(QList<GpxPoint> &&batch)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_batches.size() < MaxBatches || m_stopped; });
        if (m_stopped)
            return false;
        m_batches.push_back(std::move(batch));
        m_changed.notify_one();
        return true;
    }

    void setProgress(int percent)
    {
        std::lock_guard lock(m_mutex);
        m_progress = percent;
    }

    void finish(const QString &error)
    {
        std::lock_guard lock(m_mutex);
        m_error = error;
        m_finished = true;
        m_changed.notify_one();
    }

    // Storing side: the next batch, or nothing once the reader has finished and every batch was taken.
    std::optional<QList<GpxPoint>> take(int &progress)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_batches.empty() || m_finished; });
        progress = m_progress;
        if (m_batches.empty())
            return std::nullopt;
        QList<GpxPoint> batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_notFull.notify_one();
        return batch;
    }

    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_notFull.notify_all();
    }

    QString error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    static constexpr size_t MaxBatches = 8;
    mutable std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_changed;
    std::deque<QList<GpxPoint>> m_batches;
    int m_progress = 0;
    QString m_error;
    bool m_finished = false;
    bool m_stopped = false;
};

} // namespace


void GpxTimeTexts(const QDateTime &utc, QByteArray &utcText, QByteArray &localText)
{
    if (utc.isValid()) {
        timeTexts(utc, utcText, localText);
        return;
    }
    utcText.resize(0);
    utcText.append(ZeroDateTimeText);
    localText.resize(0);
    localText.append(ZeroDateTimeText);
}

GpxLoadResult ReadGpxFile(const QString &fileName)
{
    GpxLoadResult result;
    TKartolinDB *db = TKartolinDB::instance();
    if (!db || !db->isOpen()) {
        result.error = QStringLiteral("the database is not open");
        return result;
    }
    db->setGpxAltitudes(nullptr);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString());
        return result;
    }
    SetProcessingProgressMaximum(100);
    SetProcessingProgressValue(0);

    // The file is read on a second thread while this one stores the points read so far; the file object
    // belongs to that thread until it is joined.
    PointQueue queue;
    std::thread reader([&queue, &file] {
        queue.finish(ParseGpx(
            file, [&queue](QList<GpxPoint> &&batch) { return queue.push(std::move(batch)); },
            [&queue](int percent) { queue.setProgress(percent); }));
    });
    const auto joinReader = qScopeGuard([&] {
        queue.stop();
        reader.join();
    });

    qsizetype count = 0;
    QString why;
    // The points ExifTool reads no altitude from, by their place in the file.
    QList<qsizetype> noAltitude;
    auto altitudes = std::make_shared<GpxAltitudes>();
    const bool stored = db->transaction(
        [&] {
            GpxInserter inserter(*db);
            int progress = 0;
            while (std::optional<QList<GpxPoint>> batch = queue.take(progress)) {
                SetProcessingProgressValue(progress);
                if (!inserter.insert(*batch, &why))
                    return false;
                for (qsizetype i = 0; i < batch->size(); ++i) {
                    switch (batch->at(i).eleRead) {
                    case GpxPoint::EleRead::None:
                        noAltitude.append(count + i);
                        break;
                    case GpxPoint::EleRead::Altitude:
                        altitudes->trackHasAltitude = true;
                        break;
                    case GpxPoint::EleRead::PlainZero:
                        break;
                    }
                }
                count += batch->size();
            }
            SetProcessingProgressValue(progress);
            if (!inserter.finish(&why))
                return false;
            // A document refused at its end leaves nothing of it in Gpx.
            why = queue.error();
            return why.isEmpty();
        },
        &why);
    if (!stored) {
        result.error = why;
        return result;
    }
    // The rows of this file were numbered in its order from the first one on.
    const qint64 firstId =
        count > 0 ? db->scalar(QStringLiteral("Select max(ID) From Gpx")).toLongLong() - qint64(count) + 1 : 1;
    for (const qsizetype at : std::as_const(noAltitude))
        altitudes->noAltitude.insert(firstId + at);
    db->setGpxAltitudes(std::move(altitudes));
    result.pointCount = int(count);
    return result;
}
