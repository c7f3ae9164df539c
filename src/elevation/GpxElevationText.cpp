// The GPX file's text with looked-up elevations: pure text work, no database and no files.

#include "elevation/ElevationWrite.h"

#include "base/KartolinFunc.h"
#include "db/Formats.h"

namespace {

const QString CrLf = QStringLiteral("\r\n");

// The value of an attribute in a start tag, in double or single quotes; null when it is not there.
QString attributeValue(QStringView tag, const QString &name)
{
    for (const QChar quote : {QLatin1Char('"'), QLatin1Char('\'')}) {
        const QString marker = name + QLatin1Char('=') + quote;
        qsizetype from = 0;
        while (true) {
            const qsizetype at = tag.indexOf(marker, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            // Only a whole attribute name: "lat=" must not be found inside "xlat=".
            if (at > 0 && !tag.at(at - 1).isSpace()) {
                from = at + 1;
                continue;
            }
            const qsizetype begin = at + marker.size();
            const qsizetype end = tag.indexOf(quote, begin);
            if (end < 0)
                return {};
            return tag.mid(begin, end - begin).toString();
        }
    }
    return {};
}

QString elevationOfTag(QStringView tag, const ElevationOf &elevationOf)
{
    const QString lat = attributeValue(tag, QStringLiteral("lat"));
    const QString lon = attributeValue(tag, QStringLiteral("lon"));
    if (lat.isEmpty() || lon.isEmpty())
        return {};
    return elevationOf(lat, lon);
}

// Sets the elevation of every track point in a line; counts the points and the replacements.
QString rewriteLine(const QString &line, const ElevationOf &elevationOf, GpxRewrite &counts)
{
    static const QString TrkptOpen = QStringLiteral("<trkpt");
    static const QString TrkptClose = QStringLiteral("</trkpt>");
    static const QString EleOpen = QStringLiteral("<ele>");
    static const QString EleClose = QStringLiteral("</ele>");
    if (!line.contains(TrkptOpen, Qt::CaseInsensitive))
        return line;
    QString out;
    out.reserve(line.size() + 32);
    qsizetype pos = 0;
    while (true) {
        qsizetype start = line.indexOf(TrkptOpen, pos, Qt::CaseInsensitive);
        // "<trkpt" must be the whole element name.
        while (start >= 0 && start + TrkptOpen.size() < line.size()) {
            const QChar next = line.at(start + TrkptOpen.size());
            if (next.isSpace() || next == QLatin1Char('>') || next == QLatin1Char('/'))
                break;
            start = line.indexOf(TrkptOpen, start + 1, Qt::CaseInsensitive);
        }
        if (start < 0)
            break;
        const qsizetype tagEnd = line.indexOf(QLatin1Char('>'), start);
        if (tagEnd < 0)
            break;
        ++counts.points;
        const QStringView tag = QStringView(line).mid(start, tagEnd - start + 1);
        const QString elevation = elevationOfTag(tag, elevationOf);
        out += QStringView(line).mid(pos, tagEnd + 1 - pos);
        pos = tagEnd + 1;
        if (elevation.isEmpty())
            continue; // nothing known: the point stays as it is
        ++counts.replaced;
        const bool selfClosing = tag.size() >= 2 && tag.at(tag.size() - 2) == QLatin1Char('/');
        if (selfClosing) {
            out.chop(2);
            out += QLatin1Char('>') + EleOpen + elevation + EleClose + TrkptClose;
            continue;
        }
        const qsizetype close = line.indexOf(TrkptClose, pos, Qt::CaseInsensitive);
        const qsizetype eleOpen = line.indexOf(EleOpen, pos, Qt::CaseInsensitive);
        const qsizetype eleClose = eleOpen >= 0 ? line.indexOf(EleClose, eleOpen, Qt::CaseInsensitive) : -1;
        const bool hasEle = eleOpen >= 0 && eleClose >= 0 && (close < 0 || eleClose < close);
        if (hasEle) {
            out += QStringView(line).mid(pos, eleOpen - pos);
            out += EleOpen + elevation + EleClose;
            pos = eleClose + EleClose.size();
        } else {
            out += EleOpen + elevation + EleClose;
        }
    }
    out += QStringView(line).mid(pos);
    return out;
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
    QString text = gpxText;
    text.replace(CrLf, QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), CrLf);

    static const QString SegOpen = QStringLiteral("<trkseg>");
    static const QString SegClose = QStringLiteral("</trkseg>");
    const QString head = TextBetween(text, QString(), SegOpen);
    QString body = TextBetween(text, SegOpen, SegClose);
    body.remove(CrLf);

    // One track point per line: the text is cut after every "</trkpt>".
    QStringList lines;
    static const QString TrkptClose = QStringLiteral("</trkpt>");
    qsizetype pos = 0;
    while (pos < body.size()) {
        const qsizetype end = body.indexOf(TrkptClose, pos);
        if (end < 0) {
            lines.append(body.mid(pos));
            break;
        }
        lines.append(body.mid(pos, end + TrkptClose.size() - pos));
        pos = end + TrkptClose.size();
    }

    // Points deleted from the head or tail of the table leave the file.
    if (!lastTime.isEmpty()) {
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).contains(lastTime)) {
                lines.resize(i + 1);
                break;
            }
        }
    }
    if (!firstTime.isEmpty()) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains(firstTime)) {
                lines.remove(0, i);
                break;
            }
        }
    }

    QString out;
    out.reserve(text.size() + lines.size() * 16);
    out += head + CrLf + SegOpen + CrLf;
    for (const QString &line : std::as_const(lines))
        out += rewriteLine(line, elevationOf, result) + CrLf;
    out += QStringLiteral("</trkseg></trk></gpx>");
    result.text = out;
    return result;
}
