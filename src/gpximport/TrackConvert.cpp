#include "gpximport/TrackConvert.h"

#include "base/CheckedWrite.h"
#include "base/Paths.h"

#include <archive.h>
#include <archive_entry.h>

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

const QList<TrackFormat> &ConvertedTrackFormats()
{
    static const QList<TrackFormat> formats = {
        {QStringLiteral("fit"), QStringLiteral("garmin_fit"), QStringLiteral("FIT")},
        {QStringLiteral("tcx"), QStringLiteral("gtrnctr"), QStringLiteral("TCX")},
        {QStringLiteral("kml"), QStringLiteral("kml"), QStringLiteral("KML")},
        {QStringLiteral("kmz"), QStringLiteral("kml"), QStringLiteral("KMZ")},
        {QStringLiteral("nmea"), QStringLiteral("nmea"), QStringLiteral("NMEA")},
        {QStringLiteral("igc"), QStringLiteral("igc"), QStringLiteral("IGC")},
        {QStringLiteral("csv"), QStringLiteral("unicsv"), QStringLiteral("CSV")},
    };
    return formats;
}

QStringList TrackFileExtensions()
{
    QStringList extensions{QStringLiteral("gpx")};
    for (const TrackFormat &f : ConvertedTrackFormats())
        extensions.append(f.extension);
    return extensions;
}

QStringList TrackFileDialogFilters()
{
    const auto patterns = [](const QString &extension) {
        return QStringLiteral("*.%1 *.%2").arg(extension, extension.toUpper());
    };
    QStringList all;
    for (const QString &extension : TrackFileExtensions())
        all.append(patterns(extension));
    QStringList filters{QStringLiteral("トラックファイル (%1)").arg(all.join(QLatin1Char(' '))),
                        QStringLiteral("Gpx files (%1)").arg(patterns(QStringLiteral("gpx")))};
    for (const TrackFormat &format : ConvertedTrackFormats())
        filters.append(QStringLiteral("%1 (%2)").arg(format.label, patterns(format.extension)));
    filters.append(QStringLiteral("すべてのファイル (*)"));
    return filters;
}

bool HasTrackFileExtension(const QString &path)
{
    return TrackFileExtensions().contains(QFileInfo(path).suffix().toLower());
}

QString ConverterFormatFor(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const TrackFormat &f : ConvertedTrackFormats())
        if (f.extension == suffix)
            return f.converterFormat;
    return {};
}

GpsBabelConverter::GpsBabelConverter(QString program, int timeLimitSeconds)
    : m_program(program.isEmpty() ? GpsBabelPath() : std::move(program)), m_timeLimitSeconds(timeLimitSeconds)
{
}

TrackConvertResult GpsBabelConverter::toGpx(const QString &input, const QString &format, const QString &outputGpx)
{
    // -t: tracks only (waypoints and routes of the file are no track); the GPX written is read by the
    // program's own reader.
    const QStringList arguments{QStringLiteral("-t"), QStringLiteral("-i"), format, QStringLiteral("-f"), input,
                                QStringLiteral("-o"), QStringLiteral("gpx,gpxver=1.1"), QStringLiteral("-F"),
                                outputGpx};
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(m_program, arguments);
    if (!process.waitForStarted(-1))
        return {ConverterNotStartedMessage.arg(m_program)};
    // Standard error is read as it comes (so a chatty converter never blocks on a full pipe) and kept up to
    // a bound.
    constexpr qsizetype MaxMessageBytes = 64 * 1024;
    QByteArray message;
    const QDeadlineTimer deadline(qint64(m_timeLimitSeconds) * 1000);
    bool finished = false;
    while (!finished && !deadline.hasExpired()) {
        finished = process.waitForFinished(int(std::min<qint64>(deadline.remainingTime(), 200)));
        const QByteArray more = process.readAllStandardError();
        if (message.size() < MaxMessageBytes)
            message.append(more.left(MaxMessageBytes - message.size()));
        if (!finished && process.state() == QProcess::NotRunning)
            finished = true;
    }
    if (!finished) {
        process.kill();
        process.waitForFinished(-1);
        QFile::remove(outputGpx);
        return {ConverterTimeOutMessage.arg(m_timeLimitSeconds)};
    }
    const QString text = QString::fromUtf8(message).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !QFileInfo(outputGpx).isFile()) {
        QFile::remove(outputGpx);
        return {ConverterUnreadableMessage.arg(text.isEmpty() ? QStringLiteral("exit %1").arg(process.exitCode())
                                                              : text)};
    }
    return {};
}

namespace {

struct ArchiveReader
{
    archive *a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
    ArchiveReader(const ArchiveReader &) = delete;
    ArchiveReader() = default;

    bool open(const QString &file)
    {
        archive_read_support_format_zip(a);
        archive_read_support_filter_none(a);
        return archive_read_open_filename(a, QFile::encodeName(file).constData(), 64 * 1024) == ARCHIVE_OK;
    }
    QString error() const
    {
        const char *text = archive_error_string(a);
        return text ? QString::fromUtf8(text) : QStringLiteral("not a ZIP archive");
    }
};

QString entryName(archive_entry *entry)
{
    const char *utf8 = archive_entry_pathname_utf8(entry);
    if (utf8)
        return QString::fromUtf8(utf8);
    const char *name = archive_entry_pathname(entry);
    return name ? QString::fromLocal8Bit(name) : QString();
}

// Which entry (by its number in the archive) holds the KML: "doc.kml" at the top, else the first ".kml".
// -1 when none; -2 with *error when the archive cannot be read or lists too many entries.
int kmlEntryIndex(const QString &kmz, int maxEntries, QString *error)
{
    ArchiveReader reader;
    if (!reader.open(kmz)) {
        *error = KmzUnreadableMessage.arg(reader.error());
        return -2;
    }
    int first = -1;
    archive_entry *entry = nullptr;
    for (int index = 0;; ++index) {
        const int status = archive_read_next_header(reader.a, &entry);
        if (status == ARCHIVE_EOF)
            return first;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            *error = KmzUnreadableMessage.arg(reader.error());
            return -2;
        }
        if (index >= maxEntries) {
            *error = KmzUnreadableMessage.arg(QStringLiteral("more than %1 entries").arg(maxEntries));
            return -2;
        }
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        QString name = entryName(entry);
        while (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        if (name.compare(QLatin1String("doc.kml"), Qt::CaseInsensitive) == 0)
            return index;
        if (first < 0 && name.endsWith(QLatin1String(".kml"), Qt::CaseInsensitive))
            first = index;
    }
}

// The points of a GPX file: how many have a time and how many have none.
struct TimedCount
{
    qint64 timed = 0;
    qint64 untimed = 0;
};

TimedCount countTimedPoints(const QString &gpx, QString *error)
{
    TimedCount count;
    QFile f(gpx);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return count;
    }
    const QString parseError = ParseGpx(f, [&count](QList<GpxPoint> &&batch) {
        for (const GpxPoint &p : batch)
            ++(p.utc.isValid() ? count.timed : count.untimed);
        return true;
    });
    if (!parseError.isEmpty())
        *error = parseError;
    return count;
}

} // namespace

QString UnpackKmz(const QString &kmz, const QString &outputKml, qint64 maxBytes, int maxEntries)
{
    QString error;
    const int wanted = kmlEntryIndex(kmz, maxEntries, &error);
    if (wanted == -2)
        return error;
    if (wanted < 0)
        return KmzWithoutKmlMessage;

    ArchiveReader reader;
    if (!reader.open(kmz))
        return KmzUnreadableMessage.arg(reader.error());
    archive_entry *entry = nullptr;
    for (int index = 0; index < wanted; ++index)
        if (archive_read_next_header(reader.a, &entry) != ARCHIVE_OK)
            return KmzUnreadableMessage.arg(reader.error());
    if (archive_read_next_header(reader.a, &entry) != ARCHIVE_OK)
        return KmzUnreadableMessage.arg(reader.error());

    // The size is counted from the data itself, not from what the header claims.
    CheckedFileWriter out(outputKml, SyncToDisk::No);
    if (!out.open())
        return CannotWriteFileMessage(outputKml, out.errorString());
    qint64 total = 0;
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(reader.a, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0)
            return KmzUnreadableMessage.arg(reader.error());
        total += n;
        if (total > maxBytes)
            return InputTooLargeMessage.arg(maxBytes / (1024 * 1024));
        if (!out.write(buffer, n))
            return CannotWriteFileMessage(outputKml, out.errorString());
    }
    if (!out.commit())
        return CannotWriteFileMessage(outputKml, out.errorString());
    return {};
}

int DropUntimedTrackPoints(const QString &gpx, QString *error)
{
    QFile in(gpx);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return -1;
    }
    const QByteArray text = in.readAll();
    in.close();
    // GPSBabel writes each point as "<trkpt lat=.. lon=..>" ... "</trkpt>" or "<trkpt lat=.. lon=../>", its
    // texts escaped, so a "<time>" inside a point is its time element.
    QByteArray kept;
    kept.reserve(text.size());
    int dropped = 0;
    qsizetype copied = 0;
    qsizetype at = 0;
    while ((at = text.indexOf("<trkpt", at)) >= 0) {
        const qsizetype tagEnd = text.indexOf('>', at);
        if (tagEnd < 0)
            break;
        qsizetype end = tagEnd + 1;
        if (text.at(tagEnd - 1) != '/') {
            const qsizetype close = text.indexOf("</trkpt>", tagEnd);
            if (close < 0)
                break;
            end = close + 8;
        }
        const qsizetype time = text.indexOf("<time>", tagEnd);
        if (time < 0 || time > end) {
            // The point goes together with the blanks that indent it.
            qsizetype from = at;
            while (from > copied && (text.at(from - 1) == ' ' || text.at(from - 1) == '\t'))
                --from;
            kept.append(text.constData() + copied, from - copied);
            copied = end;
            if (copied < text.size() && text.at(copied) == '\n')
                ++copied;
            ++dropped;
        }
        at = end;
    }
    if (dropped == 0)
        return 0;
    kept.append(text.constData() + copied, text.size() - copied);
    QString writeError;
    if (!WriteWholeFile(gpx, kept, &writeError, SyncToDisk::No)) {
        *error = CannotWriteFileMessage(gpx, writeError);
        return -1;
    }
    return dropped;
}

TrackGpx PrepareTrackGpx(const QString &file, TrackConverter *converter)
{
    const QString format = ConverterFormatFor(file);
    if (format.isEmpty())
        return {file, false, {}};
    const QFileInfo info(file);
    if (!info.isFile())
        return {{}, true, QStringLiteral("ファイルがありません: %1").arg(file)};
    if (info.size() > MaxConvertedTrackBytes)
        return {{}, true, InputTooLargeMessage.arg(MaxConvertedTrackBytes / (1024 * 1024))};

    // A new name each time: a conversion still named by the session is never overwritten by the next one.
    static QAtomicInteger<int> counter;
    const int number = ++counter;
    const QString out = RunWorkFile(QStringLiteral("track%1-%2.gpx").arg(number).arg(info.completeBaseName()));
    QString input = info.absoluteFilePath();
    QString unpacked;
    if (info.suffix().compare(QLatin1String("kmz"), Qt::CaseInsensitive) == 0) {
        unpacked = RunWorkFile(QStringLiteral("track%1-%2.kml").arg(number).arg(info.completeBaseName()));
        const QString error = UnpackKmz(input, unpacked);
        if (!error.isEmpty()) {
            QFile::remove(unpacked);
            return {{}, true, error};
        }
        input = unpacked;
    }
    GpsBabelConverter gpsBabel;
    const TrackConvertResult converted = (converter ? converter : &gpsBabel)->toGpx(input, format, out);
    if (!unpacked.isEmpty())
        QFile::remove(unpacked);
    if (!converted.ok())
        return {{}, true, converted.error};
    QString error;
    const TimedCount count = countTimedPoints(out, &error);
    if (count.timed == 0 || !error.isEmpty()) {
        QFile::remove(out);
        return {{}, true, error.isEmpty() ? NoTimedTrackPointsMessage : error};
    }
    if (count.untimed > 0 && DropUntimedTrackPoints(out, &error) < 0) {
        QFile::remove(out);
        return {{}, true, error};
    }
    return {out, true, {}};
}

GpxLoadResult ReadTrackFile(const QString &file, QString *gpxRead, TrackConverter *converter)
{
    const TrackGpx gpx = PrepareTrackGpx(file, converter);
    if (gpxRead)
        *gpxRead = gpx.gpxFile;
    if (!gpx.ok()) {
        GpxLoadResult failed;
        failed.error = gpx.error;
        return failed;
    }
    return ReadGpxFile(gpx.gpxFile);
}
