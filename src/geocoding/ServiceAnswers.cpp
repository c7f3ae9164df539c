// The answers of the reverse geocoders and the municipality list read into names and rows: pure
// functions over the answer bytes.

#include "geocoding/MuniTable.h"
#include "geocoding/ReverseGeocoder.h"

#include "base/KartolinFunc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace {

// ParseMuniJs reads rows only from the lines after the first line that contains this text.
const QString Header = QStringLiteral("GSI.MUNI_ARRAY = {};");

// A member of a JSON object by its name without regard to case.
QJsonValue member(const QJsonObject &object, const QString &name)
{
    // An exact key is tried first. Only when none matches is every key compared without case, and
    // the first match in iteration order wins.
    const auto exact = object.constFind(name);
    if (exact != object.constEnd())
        return exact.value();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    // An undefined value, which the callers treat as a missing member.
    return {};
}

// The five predefined XML entities and numeric character references decoded; none when the text holds
// markup or an entity reference that cannot be resolved (a name must never carry raw markup).
std::optional<QString> xmlText(const QString &raw)
{
    // The check runs on the raw text, so a '<' written as &lt; passes it and appears decoded in
    // the result.
    if (raw.contains(QLatin1Char('<')) || raw.contains(QLatin1Char('>')))
        return std::nullopt;
    // Without '&' there is nothing to decode, and the text is only trimmed.
    if (!raw.contains(QLatin1Char('&')))
        return raw.trimmed();
    QString out;
    out.reserve(raw.size());
    qsizetype i = 0;
    while (i < raw.size()) {
        const QChar c = raw.at(i);
        if (c != QLatin1Char('&')) {
            out += c;
            ++i;
            continue;
        }
        // A reference must close with ';' within ten characters of its '&'. For example, '&amp;'
        // has semi - i = 4. A bare '&' or a longer reference rejects the whole text.
        const qsizetype semi = raw.indexOf(QLatin1Char(';'), i);
        if (semi < 0 || semi - i > 10)
            return std::nullopt;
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
            // '#x' or '#X' is read as hexadecimal, any other '#' as decimal. For example, '&#x41;'
            // and '&#65;' both give 65.
            const uint code = entity.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                                  ? entity.mid(2).toUInt(&ok, 16)
                                  : entity.mid(1).toUInt(&ok, 10);
            // Zero, values above 0x10FFFF and surrogate code points leave replacement empty, so
            // the text is refused below.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t cp = code;
                replacement = QString::fromUcs4(&cp, 1);
            }
        }
        // An unknown entity name or an unreadable number refuses the whole text rather than
        // keeping the reference.
        if (replacement.isEmpty())
            return std::nullopt;
        out += replacement;
        i = semi + 1;
    }
    // Trimming after decoding also drops whitespace that came from a numeric reference at either
    // end.
    return out.trimmed();
}

// The decoded text of the first element of that name (empty when there is none); none when it holds
// markup or an unresolved entity reference.
std::optional<QString> elementText(const QString &xml, const QString &name)
{
    return xmlText(TextBetween(xml, QLatin1Char('<') + name + QLatin1Char('>'),
                               QStringLiteral("</") + name + QLatin1Char('>')));
}

// The answer as well-formed XML text with its root element's name; none when it is not.
std::optional<QString> xmlAnswer(const QByteArray &body, QString *root, QString *problem)
{
    // AnswerText gives none for a body that is not UTF-8, and the refusal uses the same message as
    // the GSI parser.
    const std::optional<QString> text = AnswerText(body);
    if (!text) {
        *problem = QStringLiteral("UTF-8 の文字列ではありません");
        return std::nullopt;
    }
    QXmlStreamReader reader(*text);
    root->clear();
    // The whole document is read, so a well-formedness error anywhere in the body is caught. root
    // keeps the name of the first start element.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && root->isEmpty())
            *root = reader.name().toString();
    }
    // An HTML page (an error page of a proxy or of the server) is no answer, even when well-formed.
    if (reader.hasError() || root->isEmpty() || root->compare(QLatin1String("html"), Qt::CaseInsensitive) == 0) {
        *problem = QStringLiteral("XML の応答ではありません");
        return std::nullopt;
    }
    return text;
}

// A refusal: valid stays false, name stays empty, and only problem is set.
PlaceNameAnswer placeNameRefused(const QString &problem)
{
    PlaceNameAnswer answer;
    answer.problem = problem;
    return answer;
}

// The problem reported when any name element is refused by xmlText.
const QString MarkupInName = QStringLiteral("地名にタグか解決できない実体参照があります");

// The line split strictly at commas; a field that begins with a double quote is unquoted.
QStringList splitFields(const QString &line)
{
    // A quoted field loses its outer quotes and has doubled quotes made single. For example,
    // '"a""b"' becomes 'a"b', and '""' becomes empty.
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

bool IsAcceptablePlaceName(const QString &name, QString *problem)
{
    QString why;
    // Length counts UTF-16 units, so a character outside the BMP counts as two. Length is tested
    // first, so an overlong name reports only its length. An empty name is acceptable.
    if (name.size() > MaxPlaceNameLength)
        why = QStringLiteral("地名が長すぎます (%1 文字)").arg(name.size());
    else if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        why = QStringLiteral("地名に制御文字があります");
    // problem is written whenever it is given, and emptied on success, so callers can pass their
    // answer's problem field directly.
    if (problem)
        *problem = why;
    return why.isEmpty();
}

GsiAddressAnswer ParseGsiAddressAnswer(const QByteArray &body)
{
    GsiAddressAnswer answer;
    const std::optional<QString> text = AnswerText(body);
    if (!text) {
        answer.problem = QStringLiteral("UTF-8 の文字列ではありません");
        return answer;
    }
    const QString trimmed = text->trimmed();
    // These two are tested before parsing because a top-level array would be refused as a
    // non-object below. Both mean no municipality.
    if (trimmed == QLatin1String("{}") || trimmed == QLatin1String("[]")) {
        answer.valid = answer.noMunicipality = true;
        return answer;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    // Any top-level value other than an object, such as a nonempty array, is not an answer.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        answer.problem = QStringLiteral("住所の応答の形式ではありません");
        return answer;
    }
    const QJsonValue results = member(document.object(), QStringLiteral("results"));
    // No "results" (or an empty one) is the service's way of saying there is nothing at the point.
    if (results.isUndefined() || results.isNull() || (results.isArray() && results.toArray().isEmpty())
        || (results.isObject() && results.toObject().isEmpty())) {
        answer.valid = answer.noMunicipality = true;
        return answer;
    }
    // An array of results or a scalar is not the expected shape.
    if (!results.isObject()) {
        answer.problem = QStringLiteral("住所の応答の形式ではありません");
        return answer;
    }
    const QJsonObject r = results.toObject();
    const QJsonValue code = member(r, QStringLiteral("muniCd"));
    // A numeric code loses any leading zero: 1100 becomes '1100', while the string '01100' keeps
    // it. The code is not padded here.
    answer.muniCd = code.isDouble() ? QString::number(code.toInteger()) : code.toString().trimmed();
    // An empty code passes this test: a missing or null muniCd leaves the answer valid with no
    // code. A bool, array or object also reads as empty text, so the type test that follows is
    // what refuses it.
    const bool digits = answer.muniCd.size() <= 6
                        && std::all_of(answer.muniCd.cbegin(), answer.muniCd.cend(),
                                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    if (!digits || !(code.isUndefined() || code.isNull() || code.isString() || code.isDouble())) {
        // Every refusal clears muniCd, so a refused answer never carries a code.
        answer.muniCd.clear();
        answer.problem = QStringLiteral("市区町村コードが数字ではありません");
        return answer;
    }
    const QJsonValue district = member(r, QStringLiteral("lv01Nm"));
    // lv01Nm may be missing, null or a string. Any other type refuses the whole answer.
    if (!(district.isUndefined() || district.isNull() || district.isString())) {
        answer.muniCd.clear();
        answer.problem = QStringLiteral("住所の応答の形式ではありません");
        return answer;
    }
    answer.district = district.toString().trimmed();
    // Both the full-width and the ASCII dash mean no town name.
    if (answer.district == QStringLiteral("－") || answer.district == QStringLiteral("-"))
        answer.district.clear();
    // A district that is too long or holds control characters refuses the answer. Its problem is
    // filled by the check itself.
    if (!IsAcceptablePlaceName(answer.district, &answer.problem)) {
        answer.muniCd.clear();
        answer.district.clear();
        return answer;
    }
    answer.valid = true;
    return answer;
}

PlaceNameAnswer ParseNaroAnswer(const QByteArray &body)
{
    QString root, problem;
    const std::optional<QString> xml = xmlAnswer(body, &root, &problem);
    if (!xml)
        return placeNameRefused(problem);
    const std::optional<QString> pname = elementText(*xml, QStringLiteral("pname"));
    const std::optional<QString> mname = elementText(*xml, QStringLiteral("mname"));
    std::optional<QString> section = elementText(*xml, QStringLiteral("section"));
    const std::optional<QString> homenumber = elementText(*xml, QStringLiteral("homenumber"));
    // An element holding markup refuses the whole name, while a missing element joins as empty
    // text.
    if (!pname || !mname || !section || !homenumber)
        return placeNameRefused(MarkupInName);
    // xmlText has already trimmed the text, so surrounding whitespace does not hide the
    // placeholder.
    if (*section == QStringLiteral("（大字なし）"))
        section->clear();
    PlaceNameAnswer answer;
    // The parts are joined without separators. For example, '東京都' + '千代田区' + '' + '' gives
    // '東京都千代田区'. The limit applies to the joined text.
    answer.name = *pname + *mname + *section + *homenumber;
    if (!IsAcceptablePlaceName(answer.name, &answer.problem))
        return placeNameRefused(answer.problem);
    answer.valid = true;
    return answer;
}

PlaceNameAnswer ParseYahooAnswer(const QByteArray &body)
{
    QString root, problem;
    const std::optional<QString> xml = xmlAnswer(body, &root, &problem);
    if (!xml)
        return placeNameRefused(problem);
    // The service's error document, even when it came with status 200, or any other document.
    if (root.compare(QLatin1String("YDF"), Qt::CaseInsensitive) != 0)
        return placeNameRefused(QStringLiteral("住所の応答ではありません (%1)").arg(root.left(40)));
    // Only the first Address element is used.
    const std::optional<QString> address = elementText(*xml, QStringLiteral("Address"));
    if (!address)
        return placeNameRefused(MarkupInName);
    PlaceNameAnswer answer;
    answer.name = *address;
    if (!IsAcceptablePlaceName(answer.name, &answer.problem))
        return placeNameRefused(answer.problem);
    answer.valid = true;
    return answer;
}

MuniRow MuniRowFromFields(const QStringList &fields)
{
    MuniRow row;
    // The code is padded with '00', then cut to its last five characters. For example, '1101'
    // becomes '01101', while '13101' stays as it is. The prefecture code is the first two
    // characters, the city code the last three.
    row.muniCd = (QStringLiteral("00") + fields.value(2).trimmed()).right(5);
    row.prefectureCd = row.muniCd.left(2);
    row.cityCd = row.muniCd.right(3);
    row.prefecture = fields.value(1);
    QString city = fields.value(3);
    // Only the first U+3000 in the city text is removed; any later one stays.
    const qsizetype blank = city.indexOf(QChar(0x3000));
    if (blank >= 0)
        city.remove(blank, 1);
    // The first "';" is removed wherever it occurs, once.
    const qsizetype end = city.indexOf(QStringLiteral("';"));
    if (end >= 0)
        city.remove(end, 2);
    row.city = city;
    return row;
}

MuniParse ParseMuniJs(const QByteArray &script)
{
    MuniParse parse;
    const std::optional<QString> text = AnswerText(script);
    if (!text) {
        parse.error = QStringLiteral("muni.js が UTF-8 の文字列ではありません");
        return parse;
    }
    const QStringList lines = text->split(QLatin1Char('\n'));
    qsizetype i = 0;
    // Lines up to and including the header are never read as rows.
    while (i < lines.size() && !lines.at(i).contains(Header))
        ++i;
    // Without its header line the file is not the municipality list (an error page, say): the table
    // must not be emptied for it.
    if (i >= lines.size()) {
        parse.error = QStringLiteral("muni.js に \"%1\" の行がありません").arg(Header);
        return parse;
    }
    for (++i; i < lines.size(); ++i) {
        QString line = lines.at(i);
        // Lines are split at '\n', so a CRLF file leaves a '\r' that is chopped here.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const QStringList fields = splitFields(line);
        // A short line discards every row read so far, so a partly read file yields no rows. The
        // reported line number is 1-based.
        if (fields.size() < 4) {
            parse.rows.clear();
            parse.error = QStringLiteral("muni.js の %1 行目を読めません: %2").arg(i + 1).arg(line.left(200));
            return parse;
        }
        const MuniRow row = MuniRowFromFields(fields);
        QString problem;
        // Prefecture and city are checked joined, so their sum must stay within
        // MaxPlaceNameLength.
        if (!IsAcceptablePlaceName(row.prefecture + row.city, &problem)) {
            parse.rows.clear();
            parse.error = QStringLiteral("muni.js の %1 行目を読めません: %2").arg(i + 1).arg(problem);
            return parse;
        }
        parse.rows.append(row);
    }
    // A header followed only by blank lines is also an error, so the caller gets no empty table.
    if (parse.rows.isEmpty())
        parse.error = QStringLiteral("muni.js に市区町村の行がありません");
    return parse;
}
