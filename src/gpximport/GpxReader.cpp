#include "gpximport/GpxReader.h"

#include "app/KartolinFunc.h"
#include "app/ProcessRunner.h"
#include "app/Session.h"
#include "db/KartolinDB.h"
#include "db/SqliteStatement.h"
#include "tracktools/UpDownAnalysis.h"

#include <QFile>

#include <ctime>

namespace {

constexpr char InsertGpxSql[] = "INSERT INTO Gpx (UTC, JST, Lat, Lon, Ele, Name) \n"
                                "VALUES (?, ?, ?, ?, ?, ?)";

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
