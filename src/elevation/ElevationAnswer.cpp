// The elevation service's answer read into the elevation text: a pure function over the answer bytes.

#include "elevation/Elevation.h"

#include "base/KartolinFunc.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

const QString NoDataAnswer = QStringLiteral("{\"elevation\":\"-----\",\"hsrc\":\"-----\"}");
const QString NoDataValue = QStringLiteral("-----");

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

GsiElevationAnswer refused(const QString &problem)
{
    GsiElevationAnswer answer;
    answer.problem = problem;
    return answer;
}

} // namespace

GsiElevationAnswer ParseGsiElevationAnswer(const QByteArray &body)
{
    const std::optional<QString> decoded = AnswerText(body);
    if (!decoded)
        return refused(QStringLiteral("UTF-8 の文字列ではありません"));
    const QString text = decoded->trimmed();
    GsiElevationAnswer answer;
    if (text == NoDataAnswer) {
        answer.valid = true;
        return answer;
    }
    // The service answers with one JSON object; an error page or a broken body is not its answer.
    QJsonParseError error;
    if (!QJsonDocument::fromJson(text.toUtf8(), &error).isObject() || error.error != QJsonParseError::NoError)
        return refused(QStringLiteral("標高の応答の形式ではありません"));
    // The number is kept exactly as the service wrote it, so it is taken from the text, not from JSON.
    QString value = TextBetween(text, QStringLiteral("{\"elevation\":"), QStringLiteral(",\"hsrc\"")).trimmed();
    // Some answers are said to carry the number as a string ("25.3"); the no-data string is "-----".
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2).trimmed();
    if (value == NoDataValue) {
        answer.valid = true;
        return answer;
    }
    if (!isDecimalNumber(value))
        return refused(QStringLiteral("標高の応答の形式ではありません"));
    const double metres = value.toDouble();
    if (metres < LowestGroundElevation || metres > HighestGroundElevation)
        return refused(QStringLiteral("標高 %1 m は有り得ない値です").arg(value.left(40)));
    answer.valid = true;
    answer.elevation = value;
    return answer;
}
