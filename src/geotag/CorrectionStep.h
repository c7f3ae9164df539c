#pragma once
// Entering the capture-time correction: the one-second spin button beside the time text and the
// correction derived from what the camera's clock shows. Both work on the three controls' values
// (CorrectionParts), so the main window and the camera clock dialog share them.

#include "geotag/Correction.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The correction moved by `step` seconds (+1 for the up arrow, -1 for the down arrow) and written back in
// the controls' form. It steps through zero: (+, 0, 00:00:00) down gives (-, 0, 00:00:01), and the time
// carries into the days: (+, 0, 23:59:59) up gives (+, 1, 00:00:00). Empty when the controls do not read
// as seconds (an empty days text, blank positions in the time text).
std::optional<CorrectionParts> StepCorrection(const CorrectionParts &parts, int step);

// The message that stops a command when the controls do not read as seconds: the first unreadable
// value in quotes, as the conversion of text to a number or a time reports it.
QString CorrectionConversionError(const CorrectionParts &parts);

// A camera time typed as "yyyy/MM/dd HH:mm:ss" (two-digit fields, as the edit mask gives them), as a
// clock reading (Qt::UTC, no zone applied); an invalid date-time when a position is blank or a field is
// out of range.
QDateTime ParseCameraTime(const QString &text);

// The correction that turns the camera clock's reading into the true time `now`: the whole seconds
// between the two readings (the fraction dropped), negative when the camera is ahead. Both are taken as
// clock readings (date and time fields), whatever their Qt::TimeSpec.
qint64 CameraClockCorrectionSeconds(const QDateTime &cameraTime, const QDateTime &now);
