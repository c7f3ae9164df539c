#pragma once
// The capture-time correction: the three controls of "マージオプション" (sign item, days text, "hh:mm:ss")
// and the signed number of seconds they stand for. Adding the seconds to a photo's capture time gives
// the true time, so a positive correction is used when the camera's clock was behind.

#include "base/Session.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// sign × (days × 86400 + hh × 3600 + mm × 60 + ss); sign is -1 for item 1 ("-"), else +1. The days text is
// read trimmed as a whole number; hh, mm and ss are characters 1-2, 4-5 and 7-8 of the time text.
// Empty when a part cannot be read (empty days text, blank positions in the time text).
std::optional<qint64> CorrectionSeconds(int signIndex, const QString &daysText, const QString &timeText);
std::optional<qint64> CorrectionSeconds(const MergeOptions &merge);

struct CorrectionParts
{
    int signIndex = 0;                         // 0 "+", 1 "-"
    QString daysText = QStringLiteral("0");     // whole days, no leading zeros
    QString timeText = QStringLiteral("00:00:00");

    bool operator==(const CorrectionParts &) const = default;
};

// The controls for a number of seconds: sign item 1 for a negative value, the whole days and the rest as
// "hh:mm:ss" (hours below 24). Zero gives (0, "0", "00:00:00").
CorrectionParts CorrectionFromSeconds(qint64 seconds);
