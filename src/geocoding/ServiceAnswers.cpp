// The answers of the reverse geocoders and the municipality list read into names and rows: pure
// functions over the answer bytes.

#include "geocoding/MuniTable.h"
#include "geocoding/ReverseGeocoder.h"

#include "base/KartolinFunc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString Header = QStringLiteral("GSI.MUNI_ARRAY = {};");

// A member of a JSON object by its name without regard to case.
QJsonValue member(const QJsonObject &object, const QString &name)
{
    const auto exact = object.constFind(name);
    if (exact != object.constEnd())
        return exact.value();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

// The five predefined XML entities and numeric character references.
QString xmlText(const QString &raw)
{
    if (!raw.contains(QLatin1Char('&')))
        return raw.trimmed();
    QString out;
    out.reserve(raw.size());
    qsizetype i = 0;
    while (i < raw.size()) {
        const QChar c = raw.at(i);
        const qsizetype semi = c == QLatin1Char('&') ? raw.indexOf(QLatin1Char(';'), i) : -1;
        if (semi < 0 || semi - i > 10) {
            out += c;
            ++i;
            continue;
        }
        const QString entity = raw.mid(i + 1, semi - i - 1);
        QString replacement;
        if (entity == QLatin1String("amp"))
            replacement = QStringLiteral("&");
        else if (entity == QLatin1String("lt"))
            replacement = QStringLiteral("<");
        else if (entity == QLatin1String("gt"))
            replacement = QStringLiteral(">");
        else if (entity == QLatin1String("quot"))
            replacement = QStringLiteral("\"");
        else if (entity == QLatin1String("apos"))
            replacement = QStringLiteral("'");
        else if (entity.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code = entity.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                                  ? entity.mid(2).toUInt(&ok, 16)
                                  : entity.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t cp = code;
                replacement = QString::fromUcs4(&cp, 1);
            }
        }
        if (replacement.isEmpty()) {
            out += c;
            ++i;
            continue;
        }
        out += replacement;
        i = semi + 1;
    }
    return out.trimmed();
}

QString elementText(const QString &xml, const QString &name)
{
    return xmlText(TextBetween(xml, QLatin1Char('<') + name + QLatin1Char('>'),
                               QStringLiteral("</") + name + QLatin1Char('>')));
}

// The line split strictly at commas; a field that begins with a double quote is unquoted.
QStringList splitFields(const QString &line)
{
    QStringList fields = line.split(QLatin1Char(','));
    for (QString &f : fields) {
        if (f.size() >= 2 && f.startsWith(QLatin1Char('"')) && f.endsWith(QLatin1Char('"'))) {
            f = f.mid(1, f.size() - 2);
            f.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        }
    }
    return fields;
}

} // namespace

GsiAddressAnswer ParseGsiAddressAnswer(const QByteArray &body)
{
    GsiAddressAnswer answer;
    const QByteArray trimmed = body.trimmed();
    if (trimmed == "{}" || trimmed == "[]") {
        answer.noMunicipality = true;
        return answer;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed, &error);
    if (error.error != QJsonParseError::NoError)
        return answer; // not an answer: no code, no name
    if (!document.isObject()) {
        answer.noMunicipality = true;
        return answer;
    }
    const QJsonValue results = member(document.object(), QStringLiteral("results"));
    if (!results.isObject()) {
        answer.noMunicipality = true;
        return answer;
    }
    const QJsonObject r = results.toObject();
    const QJsonValue code = member(r, QStringLiteral("muniCd"));
    answer.muniCd = code.isDouble() ? QString::number(code.toInteger()) : code.toString().trimmed();
    answer.district = member(r, QStringLiteral("lv01Nm")).toString().trimmed();
    if (answer.district == QStringLiteral("－") || answer.district == QStringLiteral("-"))
        answer.district.clear();
    return answer;
}

QString ParseNaroAnswer(const QByteArray &body)
{
    const QString xml = QString::fromUtf8(body);
    QString section = elementText(xml, QStringLiteral("section"));
    if (section == QStringLiteral("（大字なし）"))
        section.clear();
    return elementText(xml, QStringLiteral("pname")) + elementText(xml, QStringLiteral("mname")) + section
           + elementText(xml, QStringLiteral("homenumber"));
}

QString ParseYahooAnswer(const QByteArray &body)
{
    return elementText(QString::fromUtf8(body), QStringLiteral("Address"));
}

MuniRow MuniRowFromFields(const QStringList &fields)
{
    MuniRow row;
    row.muniCd = (QStringLiteral("00") + fields.value(2).trimmed()).right(5);
    row.prefectureCd = row.muniCd.left(2);
    row.cityCd = row.muniCd.right(3);
    row.prefecture = fields.value(1);
    QString city = fields.value(3);
    const qsizetype blank = city.indexOf(QChar(0x3000));
    if (blank >= 0)
        city.remove(blank, 1);
    const qsizetype end = city.indexOf(QStringLiteral("';"));
    if (end >= 0)
        city.remove(end, 2);
    row.city = city;
    return row;
}

MuniParse ParseMuniJs(const QByteArray &script)
{
    MuniParse parse;
    QString text = QString::fromUtf8(script);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype i = 0;
    while (i < lines.size() && !lines.at(i).contains(Header))
        ++i;
    for (++i; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const QStringList fields = splitFields(line);
        if (fields.size() < 4) {
            parse.rows.clear();
            parse.error = QStringLiteral("muni.js の %1 行目を読めません: %2").arg(i + 1).arg(line.left(200));
            return parse;
        }
        parse.rows.append(MuniRowFromFields(fields));
    }
    return parse;
}
