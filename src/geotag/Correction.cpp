#include "geotag/Correction.h"

namespace {

// A two-digit field of the time text; blanks or anything else than digits make it unreadable.
std::optional<qint64> timeField(const QString &timeText, int start)
{
    const QString field = timeText.mid(start, 2);
    if (field.size() != 2 || !field.at(0).isDigit() || !field.at(1).isDigit())
        return std::nullopt;
    return field.toLongLong();
}

} // namespace

std::optional<qint64> CorrectionSeconds(int signIndex, const QString &daysText, const QString &timeText)
{
    bool ok = false;
    const qint64 days = daysText.trimmed().toLongLong(&ok);
    // Beyond a million years the product would leave 64 bits; no clock is that wrong.
    if (!ok || days > 365'000'000 || days < -365'000'000)
        return std::nullopt;
    const auto hh = timeField(timeText, 0);
    const auto mm = timeField(timeText, 3);
    const auto ss = timeField(timeText, 6);
    if (!hh || !mm || !ss)
        return std::nullopt;
    const qint64 magnitude = days * 86400 + *hh * 3600 + *mm * 60 + *ss;
    return signIndex == 1 ? -magnitude : magnitude;
}

std::optional<qint64> CorrectionSeconds(const MergeOptions &merge)
{
    return CorrectionSeconds(merge.correctionSignIndex, merge.correctionDays, merge.correctionTime);
}

CorrectionParts CorrectionFromSeconds(qint64 seconds)
{
    // The magnitude as unsigned, so that the most negative value has one too.
    const quint64 s = seconds < 0 ? 0 - static_cast<quint64>(seconds) : static_cast<quint64>(seconds);
    const quint64 days = s / 86400;
    const quint64 r = s - days * 86400;
    const quint64 hh = r / 3600;
    const quint64 mm = (r - hh * 3600) / 60;
    const quint64 ss = r - hh * 3600 - mm * 60;
    CorrectionParts parts;
    parts.signIndex = seconds < 0 ? 1 : 0;
    parts.daysText = QString::number(days);
    parts.timeText = QStringLiteral("%1:%2:%3")
                         .arg(hh, 2, 10, QLatin1Char('0'))
                         .arg(mm, 2, 10, QLatin1Char('0'))
                         .arg(ss, 2, 10, QLatin1Char('0'));
    return parts;
}
