#include "gpximport/TrackConvert.h"

#include "base/Paths.h"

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

// True when the GPX file holds at least one track point with a time (read with the program's own reader).
bool hasTimedPoint(const QString &gpx, QString *error)
{
    QFile f(gpx);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    bool timed = false;
    const QString parseError = ParseGpx(f, [&timed](QList<GpxPoint> &&batch) {
        for (const GpxPoint &p : batch)
            if (p.utc.isValid()) {
                timed = true;
                return false; // one is enough
            }
        return true;
    });
    if (!timed && !parseError.isEmpty())
        *error = parseError;
    return timed;
}

} // namespace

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
    const QString out = RunWorkFile(QStringLiteral("track%1-%2.gpx").arg(++counter).arg(info.completeBaseName()));
    GpsBabelConverter gpsBabel;
    const TrackConvertResult converted = (converter ? converter : &gpsBabel)->toGpx(info.absoluteFilePath(), format, out);
    if (!converted.ok())
        return {{}, true, converted.error};
    QString error;
    if (!hasTimedPoint(out, &error)) {
        QFile::remove(out);
        return {{}, true, error.isEmpty() ? NoTimedTrackPointsMessage : error};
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
