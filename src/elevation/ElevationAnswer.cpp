// The elevation service's answer read into the elevation text: a pure function over the answer bytes.

#include "elevation/Elevation.h"

#include "base/KartolinFunc.h"

namespace {

const QString NoDataAnswer = QStringLiteral("{\"elevation\":\"-----\",\"hsrc\":\"-----\"}");

// A decimal number as the service writes it: optional sign, digits, optional fraction.
bool isDecimalNumber(const QString &text)
{
    bool ok = false;
    text.toDouble(&ok);
    if (!ok)
        return false;
    for (const QChar c : text) {
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+')))
            return false; // no "inf", "nan", exponents or blanks
    }
    return true;
}

} // namespace

QString ParseGsiElevationAnswer(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body).trimmed();
    if (text == NoDataAnswer)
        return {};
    QString value = TextBetween(text, QStringLiteral("{\"elevation\":"), QStringLiteral(",\"hsrc\"")).trimmed();
    // Some answers are said to carry the number as a string ("25.3"); the no-data string is "-----".
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2).trimmed();
    return isDecimalNumber(value) ? value : QString();
}
