/*
 * Maps track file extensions to GPSBabel input formats, builds the file dialogs' filters from that
 * table, and turns a non-GPX track file into a GPX file that the GPX reader loads. PrepareTrackGpx
 * picks the format by extension, unpacks a KMZ into KML first, runs the converter, then reads the
 * result once with ParseGpx to count timed and untimed points, refusing or trimming it.
 * ReadTrackFile hands the path that results to ReadGpxFile.
 */
#include "gpximport/TrackConvert.h"

#include "base/Paths.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

const QList<TrackFormat> &ConvertedTrackFormats()
{
    // A function-local static, built once on the first call. The kmz row uses the "kml" format
    // because PrepareTrackGpx unpacks the KML before converting.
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
        // For "fit" this gives "*.fit *.FIT", so the two common letter cases are matched.
        return QStringLiteral("*.%1 *.%2").arg(extension, extension.toUpper());
    };
    QStringList all;
    for (const QString &extension : TrackFileExtensions())
        all.append(patterns(extension));
    // GPX appears twice: inside the combined track filter and again as its own filter.
    QStringList filters{QStringLiteral("トラックファイル (%1)").arg(all.join(QLatin1Char(' '))),
                        QStringLiteral("Gpx files (%1)").arg(patterns(QStringLiteral("gpx")))};
    for (const TrackFormat &format : ConvertedTrackFormats())
        filters.append(QStringLiteral("%1 (%2)").arg(format.label, patterns(format.extension)));
    filters.append(QStringLiteral("すべてのファイル (*)"));
    return filters;
}

bool HasTrackFileExtension(const QString &path)
{
    // The suffix is the text after the last dot, so "walk.tar.GPX" gives "gpx" and matches. A name
    // without a dot has an empty suffix, which is not in the list.
    return TrackFileExtensions().contains(QFileInfo(path).suffix().toLower());
}

QString ConverterFormatFor(const QString &path)
{
    // GPX is not in ConvertedTrackFormats, so it gets the empty result, which PrepareTrackGpx
    // takes as "read as it is".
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
    // With null input the converter cannot wait on standard input. With null output, the GPX goes
    // only to the -F file.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(m_program, arguments);
    // Waits with no time limit. This fails when the program cannot be found or run.
    if (!process.waitForStarted(-1))
        return {ConverterNotStartedMessage.arg(m_program)};
    // Standard error is read as it comes (so a chatty converter never blocks on a full pipe) and kept up to
    // a bound.
    constexpr qsizetype MaxMessageBytes = 64 * 1024;
    QByteArray message;
    // With the default 300 seconds this is a deadline of 300000 ms.
    const QDeadlineTimer deadline(qint64(m_timeLimitSeconds) * 1000);
    bool finished = false;
    while (!finished && !deadline.hasExpired()) {
        // Each wait lasts at most 200 ms, so standard error is drained between waits even while
        // the converter keeps running.
        finished = process.waitForFinished(int(std::min<qint64>(deadline.remainingTime(), 200)));
        const QByteArray more = process.readAllStandardError();
        // Once 64 KiB are kept, later output is still read to keep the pipe flowing, but it is
        // dropped.
        if (message.size() < MaxMessageBytes)
            message.append(more.left(MaxMessageBytes - message.size()));
        // A process that has already ended counts as finished, even when the wait returned false.
        if (!finished && process.state() == QProcess::NotRunning)
            finished = true;
    }
    if (!finished) {
        // Waiting after the kill lets the process end before its partial output file is removed.
        process.kill();
        process.waitForFinished(-1);
        QFile::remove(outputGpx);
        return {ConverterTimeOutMessage.arg(m_timeLimitSeconds)};
    }
    const QString text = QString::fromUtf8(message).trimmed();
    // A zero exit that leaves no output file still counts as a failure.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !QFileInfo(outputGpx).isFile()) {
        QFile::remove(outputGpx);
        return {ConverterUnreadableMessage.arg(text.isEmpty() ? QStringLiteral("exit %1").arg(process.exitCode())
                                                              : text)};
    }
    return {};
}

namespace {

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

TrackGpx PrepareTrackGpx(const QString &file, TrackConverter *converter)
{
    const QString format = ConverterFormatFor(file);
    // Not a converted format: the path itself is returned unchecked, with converted false.
    if (format.isEmpty())
        return {file, false, {}};
    const QFileInfo info(file);
    if (!info.isFile())
        return {{}, true, QStringLiteral("ファイルがありません: %1").arg(file)};
    // The message gives the limit in MiB, the byte limit divided by 1048576.
    if (info.size() > MaxConvertedTrackBytes)
        return {{}, true, InputTooLargeMessage.arg(MaxConvertedTrackBytes / (1024 * 1024))};

    // A new name each time: a conversion still named by the session is never overwritten by the next one.
    static QAtomicInteger<int> counter;
    // The atomic counter gives every call its own number, even across threads. For example, the
    // first call for "walk.fit" writes "track1-walk.gpx".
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
    // The unpacked KML is removed whether or not the conversion succeeded.
    if (!unpacked.isEmpty())
        QFile::remove(unpacked);
    if (!converted.ok())
        return {{}, true, converted.error};
    QString error;
    const TimedCount count = countTimedPoints(out, &error);
    // A parse error message comes before the no-timed-points message.
    if (count.timed == 0 || !error.isEmpty()) {
        QFile::remove(out);
        return {{}, true, error.isEmpty() ? NoTimedTrackPointsMessage : error};
    }
    // A negative result from DropUntimedTrackPoints means failure, with its message in error.
    if (count.untimed > 0 && DropUntimedTrackPoints(out, &error) < 0) {
        QFile::remove(out);
        return {{}, true, error};
    }
    return {out, true, {}};
}

GpxLoadResult ReadTrackFile(const QString &file, QString *gpxRead, TrackConverter *converter)
{
    const TrackGpx gpx = PrepareTrackGpx(file, converter);
    // This is set even when preparation fails, and it is then empty.
    if (gpxRead)
        *gpxRead = gpx.gpxFile;
    if (!gpx.ok()) {
        GpxLoadResult failed;
        failed.error = gpx.error;
        return failed;
    }
    return ReadGpxFile(gpx.gpxFile);
}
