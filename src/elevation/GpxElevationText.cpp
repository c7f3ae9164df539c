// The GPX file's text with looked-up elevations: pure text work, no database and no files.

#include "elevation/ElevationWrite.h"

#include "base/KartolinFunc.h"
#include "db/Formats.h"
#include "tracktools/GpxText.h"

namespace {

// Offset right after the '>' that ends the tag starting at `from` (quotes respected); -1 when none.
qsizetype tagEnd(const QByteArray &t, qsizetype from, qsizetype limit)
{
    char quote = 0;
    for (qsizetype i = from; i < limit; ++i) {
        const char c = t[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return -1;
}

bool isNameEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/'; }

// The value of an attribute of a start tag ([begin, end) holds "<name attr="v" ...>"); null when absent.
QByteArray attributeValue(const QByteArray &t, qsizetype begin, qsizetype end, const QByteArray &name)
{
    qsizetype i = begin + 1;
    while (i < end && !isNameEnd(t[i]))
        ++i;
    while (i < end) {
        while (i < end && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n'))
            ++i;
        const qsizetype nameBegin = i;
        while (i < end && t[i] != '=' && !isNameEnd(t[i]))
            ++i;
        const QByteArray attribute = t.mid(nameBegin, i - nameBegin);
        while (i < end && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n'))
            ++i;
        if (i >= end || t[i] != '=')
            return {};
        ++i;
        while (i < end && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n'))
            ++i;
        if (i >= end || (t[i] != '"' && t[i] != '\''))
            return {};
        const char quote = t[i++];
        const qsizetype valueEnd = t.indexOf(quote, i);
        if (valueEnd < 0 || valueEnd >= end)
            return {};
        if (attribute == name)
            return t.mid(i, valueEnd - i);
        i = valueEnd + 1;
    }
    return {};
}

// Where the point's own <ele> child is written, found among its direct children only (an <ele> inside
// an extension does not count).
struct EleChild
{
    qsizetype begin = -1;        // its "<"
    qsizetype contentBegin = -1; // after its start tag
    qsizetype contentEnd = -1;   // at its end tag's "<" (== contentBegin for "<ele/>")
    qsizetype end = -1;          // after its end tag
    bool selfClosing = false;
};

EleChild findEleChild(const QByteArray &t, qsizetype from, qsizetype limit, const QByteArray &eleName)
{
    EleChild found;
    int depth = 0;
    qsizetype i = from;
    while (i < limit) {
        const qsizetype lt = t.indexOf('<', i);
        if (lt < 0 || lt >= limit)
            break;
        if (t.mid(lt, 4) == "<!--") {
            const qsizetype e = t.indexOf("-->", lt + 4);
            i = e < 0 ? limit : e + 3;
            continue;
        }
        if (t.mid(lt, 9) == "<![CDATA[") {
            const qsizetype e = t.indexOf("]]>", lt + 9);
            i = e < 0 ? limit : e + 3;
            continue;
        }
        if (t.mid(lt, 2) == "<?") {
            const qsizetype e = t.indexOf("?>", lt + 2);
            i = e < 0 ? limit : e + 2;
            continue;
        }
        const qsizetype gt = tagEnd(t, lt + 1, limit);
        if (gt < 0)
            break;
        if (t[lt + 1] == '/') {
            --depth;
            i = gt;
            continue;
        }
        const bool selfClosing = t[gt - 2] == '/';
        if (depth == 0 && t.mid(lt + 1, eleName.size()) == eleName && isNameEnd(t[lt + 1 + eleName.size()])) {
            found.begin = lt;
            found.contentBegin = gt;
            found.selfClosing = selfClosing;
            if (selfClosing) {
                found.contentEnd = gt;
                found.end = gt;
                return found;
            }
            const qsizetype close = t.indexOf("</" + eleName, gt);
            if (close < 0 || close >= limit)
                return {};
            const qsizetype closeEnd = tagEnd(t, close + 1, limit);
            if (closeEnd < 0)
                return {};
            found.contentEnd = close;
            found.end = closeEnd;
            return found;
        }
        if (!selfClosing)
            ++depth;
        i = gt;
    }
    return {};
}

QByteArray escapedText(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('&', "&amp;");
    bytes.replace('<', "&lt;");
    bytes.replace('>', "&gt;");
    return bytes;
}

// One point's element with its elevation set: the <ele> child's content replaced, or an <ele> added right
// after the start tag (the first child, where GPX has it) when the point has none.
QByteArray rewritePoint(const QByteArray &t, const GpxTextPoint &p, const ElevationOf &elevationOf,
                        GpxRewrite &counts)
{
    const QByteArray element = t.mid(p.begin, p.end - p.begin);
    const qsizetype startEnd = tagEnd(t, p.begin + 1, p.end);
    if (startEnd < 0)
        return element;
    const QByteArray lat = attributeValue(t, p.begin, startEnd, "lat");
    const QByteArray lon = attributeValue(t, p.begin, startEnd, "lon");
    if (lat.isEmpty() || lon.isEmpty())
        return element;
    const QString elevation = elevationOf(QString::fromUtf8(lat), QString::fromUtf8(lon));
    if (elevation.isEmpty())
        return element; // nothing known: the point stays as it is
    ++counts.replaced;

    const QByteArray qualifiedName = t.mid(p.begin + 1, p.nameLength);
    const qsizetype colon = qualifiedName.indexOf(':');
    const QByteArray eleName = (colon < 0 ? QByteArray() : qualifiedName.left(colon + 1)) + "ele";
    const QByteArray eleElement = '<' + eleName + '>' + escapedText(elevation) + "</" + eleName + '>';
    const bool selfClosing = t[startEnd - 2] == '/';
    if (selfClosing)
        return t.mid(p.begin, startEnd - 2 - p.begin) + '>' + eleElement + "</" + qualifiedName + '>';
    const EleChild ele = findEleChild(t, startEnd, p.end, eleName);
    if (ele.begin < 0)
        return t.mid(p.begin, startEnd - p.begin) + eleElement + t.mid(startEnd, p.end - startEnd);
    return t.mid(p.begin, ele.begin - p.begin) + eleElement + t.mid(ele.end, p.end - ele.end);
}

} // namespace

QString CoordinateKeyOfText(QStringView text)
{
    text = text.trimmed();
    // Fast path: [-]digits[.digits] with at most 15 significant digits and a whole part other than 0
    // (small magnitudes take the exponent rule of CoordinateKeyText). Such a text reads as the double
    // whose 15-digit form is the text itself without its needless zeros.
    QStringView body = text;
    const bool negative = body.startsWith(QLatin1Char('-'));
    if (negative || body.startsWith(QLatin1Char('+')))
        body = body.mid(1);
    const qsizetype dot = body.indexOf(QLatin1Char('.'));
    QStringView whole = dot < 0 ? body : body.left(dot);
    QStringView fraction = dot < 0 ? QStringView() : body.mid(dot + 1);
    bool plain = !whole.isEmpty();
    for (const QChar c : whole)
        plain = plain && c.isDigit() && c.unicode() < 128;
    for (const QChar c : fraction)
        plain = plain && c.isDigit() && c.unicode() < 128;
    if (plain) {
        while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
            whole = whole.mid(1);
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        if (whole != QLatin1String("0") && whole.size() + fraction.size() <= 15) {
            QString key;
            key.reserve(text.size());
            if (negative)
                key += QLatin1Char('-');
            key += whole;
            if (!fraction.isEmpty()) {
                key += QLatin1Char('.');
                key += fraction;
            }
            return key;
        }
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? CoordinateKeyText(value) : QString();
}

GpxRewrite RewriteGpxElevations(const QString &gpxText, const QString &firstTime, const QString &lastTime,
                                const ElevationOf &elevationOf)
{
    GpxRewrite result;
    const GpxTextLayout layout = ScanGpxText(GpxBytesWithoutBom(gpxText.toUtf8()));
    if (!layout.ok()) {
        result.error = layout.error;
        return result;
    }

    // Points deleted from the head or tail of the table leave the file: everything after the last point
    // that holds the last time, and then everything before the first one that holds the first time. A
    // time found nowhere trims nothing on its side.
    const QByteArray first = firstTime.toUtf8();
    const QByteArray last = lastTime.toUtf8();
    const auto holds = [&layout](qsizetype i, const QByteArray &time) {
        const GpxTextPoint &p = layout.points[i];
        return QByteArrayView(layout.text.constData() + p.begin, p.end - p.begin).indexOf(time) >= 0;
    };
    qsizetype lastKept = layout.points.size() - 1;
    if (!last.isEmpty()) {
        for (qsizetype i = layout.points.size() - 1; i >= 0; --i) {
            if (holds(i, last)) {
                lastKept = i;
                break;
            }
        }
    }
    qsizetype firstKept = 0;
    if (!first.isEmpty()) {
        for (qsizetype i = 0; i <= lastKept; ++i) {
            if (holds(i, first)) {
                firstKept = i;
                break;
            }
        }
    }
    const GpxTextLayout kept = ScanGpxText(
        CutGpxPoints(layout, [firstKept, lastKept](qsizetype i) { return i >= firstKept && i <= lastKept; }));
    if (!kept.ok()) {
        result.error = kept.error;
        return result;
    }

    // Every kept point of every segment, with the rest of the file as it stands.
    const QByteArray &t = kept.text;
    QByteArray out;
    out.reserve(t.size() + kept.points.size() * 16);
    qsizetype copied = 0;
    for (const GpxTextPoint &p : kept.points) {
        out.append(t.constData() + copied, p.begin - copied);
        out += rewritePoint(t, p, elevationOf, result);
        copied = p.end;
        ++result.points;
    }
    out.append(t.constData() + copied, t.size() - copied);
    result.text = QString::fromUtf8(out);
    return result;
}
