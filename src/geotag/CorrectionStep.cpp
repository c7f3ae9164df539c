#include "geotag/CorrectionStep.h"

namespace {

// The fields of a reading on a zone-free time line, so that no daylight-saving rule enters the difference.
QDateTime clockReading(const QDateTime &dt) { return QDateTime(dt.date(), dt.time(), Qt::UTC); }

} // namespace

std::optional<CorrectionParts> StepCorrection(const CorrectionParts &parts, int step)
{
    const std::optional<qint64> seconds = CorrectionSeconds(parts.signIndex, parts.daysText, parts.timeText);
    if (!seconds)
        return std::nullopt;
    return CorrectionFromSeconds(*seconds + step);
}

QString CorrectionConversionError(const CorrectionParts &parts)
{
    if (!CorrectionSeconds(0, parts.daysText, QStringLiteral("00:00:00")))
        return QStringLiteral("'%1' は正しい整数値ではありません").arg(parts.daysText);
    return QStringLiteral("'%1' は正しい時刻ではありません").arg(parts.timeText);
}

QDateTime ParseCameraTime(const QString &text)
{
    // Date and time apart, on the zone-free time line: a reading inside a daylight-saving gap is still valid.
    const QString trimmed = text.trimmed();
    if (trimmed.size() != 19 || trimmed.at(10) != QLatin1Char(' '))
        return {};
    const QDate date = QDate::fromString(trimmed.left(10), QStringLiteral("yyyy/MM/dd"));
    const QTime time = QTime::fromString(trimmed.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

qint64 CameraClockCorrectionSeconds(const QDateTime &cameraTime, const QDateTime &now)
{
    const qint64 ms = clockReading(cameraTime).msecsTo(clockReading(now));
    // Whole seconds of the absolute difference, then the sign: -1.5 s gives -1, not -2.
    const qint64 seconds = (ms < 0 ? -ms : ms) / 1000;
    return ms < 0 ? -seconds : seconds;
}
