#include "tracktools/GpxText.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace {

const QString CrLf = QStringLiteral("\r\n");

// The namespace bound to a prefix in a scope (the last declaration wins); none when it is unbound.
std::optional<QString> lookup(const GpxNamespaces &scope, const QString &prefix)
{
    for (auto it = scope.crbegin(); it != scope.crend(); ++it) {
        if (it->first == prefix)
            return it->second;
    }
    return std::nullopt;
}

// A namespace name as an attribute value in double quotes.
QString attributeText(QString value)
{
    value.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    value.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    value.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return value;
}

struct OpenElement
{
    QString localName;
    QString qualifiedName;
    int declarations = 0; // namespace declarations this element added to the scope
    int point = -1;       // index of the point when this is a trkpt
};

} // namespace

QString GpxBytesToText(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QDateTime GpxTimeToUtc(const QString &text)
{
    QDateTime time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.toUTC();
}

GpxTextLayout ScanGpxText(const QString &text)
{
    GpxTextLayout layout;
    layout.text = text;
    const QString &t = layout.text;

    QXmlStreamReader reader(t);
    QList<OpenElement> stack;
    GpxNamespaces scope;
    // The reader's offset after a tag may already include the next "<"; the tag itself ends at the last
    // ">" before it, and begins at the "<" before that (attribute values cannot hold a raw "<").
    const auto tagEnd = [&] { return t.lastIndexOf(QLatin1Char('>'), reader.characterOffset() - 1) + 1; };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            OpenElement open;
            open.localName = reader.name().toString();
            open.qualifiedName = reader.qualifiedName().toString();
            const qsizetype depth = stack.size();
            const bool inPoint = depth == 4 && stack[1].localName == u"trk" && stack[2].localName == u"trkseg"
                                 && stack[3].point >= 0;
            if (inPoint && open.localName == u"time") {
                GpxTextPoint &point = layout.points[stack[3].point];
                const QString timeText =
                    reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                if (point.timeText.isEmpty() && !point.utc.isValid()) {
                    point.timeText = timeText;
                    point.utc = GpxTimeToUtc(timeText);
                }
                continue; // the reader stands on the time's end tag: it never enters the stack
            }

            const GpxNamespaces outer = scope;
            const QXmlStreamNamespaceDeclarations declarations = reader.namespaceDeclarations();
            for (const QXmlStreamNamespaceDeclaration &d : declarations)
                scope.append({d.prefix().toString(), d.namespaceUri().toString()});
            open.declarations = int(declarations.size());

            const qsizetype end = tagEnd();
            const qsizetype begin = t.lastIndexOf(QLatin1Char('<'), end - 1);
            if (depth == 2 && stack[1].localName == u"trk" && open.localName == u"trkseg") {
                GpxTextSegment segment;
                segment.startTagBegin = begin;
                segment.qualifiedName = open.qualifiedName;
                for (const OpenElement &e : std::as_const(stack))
                    segment.openElements.append(e.qualifiedName);
                segment.outerNamespaces = outer;
                segment.namespaces = scope;
                layout.segments.append(segment);
            } else if (depth == 3 && stack[1].localName == u"trk" && stack[2].localName == u"trkseg"
                       && open.localName == u"trkpt") {
                GpxTextPoint point;
                point.begin = begin;
                point.qualifiedName = open.qualifiedName;
                point.segment = int(layout.segments.size()) - 1;
                open.point = int(layout.points.size());
                layout.points.append(point);
            }
            stack.append(open);
        } else if (token == QXmlStreamReader::EndElement) {
            if (stack.isEmpty())
                break; // the reader reports the error
            const OpenElement closed = stack.takeLast();
            scope.resize(scope.size() - closed.declarations);
            if (closed.point >= 0)
                layout.points[closed.point].end = tagEnd();
        }
    }
    if (reader.hasError()) {
        layout.error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        layout.points.clear();
        layout.segments.clear();
    }
    return layout;
}

QString CutGpxPoints(const GpxTextLayout &layout, const std::function<bool(qsizetype)> &keep)
{
    const QString &t = layout.text;
    const qsizetype n = t.size();
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };

    QString out;
    out.reserve(n);
    qsizetype copied = 0; // text before this offset has been dealt with
    for (qsizetype i = 0; i < layout.points.size(); ++i) {
        if (keep(i))
            continue;
        const GpxTextPoint &p = layout.points[i];
        qsizetype from = p.begin;
        qsizetype to = p.end;
        // A point alone on its line takes the whole line with it, whatever the line end.
        qsizetype lineStart = from;
        while (lineStart > copied && isBlank(t[lineStart - 1]))
            --lineStart;
        qsizetype lineEnd = to;
        while (lineEnd < n && isBlank(t[lineEnd]))
            ++lineEnd;
        const bool aloneBefore = lineStart == 0 || t[lineStart - 1] == u'\n' || t[lineStart - 1] == u'\r';
        bool aloneAfter = false;
        if (lineEnd + 1 < n && t[lineEnd] == u'\r' && t[lineEnd + 1] == u'\n') {
            lineEnd += 2;
            aloneAfter = true;
        } else if (lineEnd < n && (t[lineEnd] == u'\n' || t[lineEnd] == u'\r')) {
            lineEnd += 1;
            aloneAfter = true;
        }
        if (aloneBefore && aloneAfter && lineStart >= copied) {
            from = lineStart;
            to = lineEnd;
        }
        out += QStringView(t).mid(copied, from - copied);
        copied = to;
    }
    out += QStringView(t).mid(copied);
    return out;
}

GpxJoinResult JoinGpxTexts(const QList<GpxJoinSource> &sources)
{
    GpxJoinResult result;
    if (sources.isEmpty()) {
        result.error = QStringLiteral("no files");
        return result;
    }

    struct Entry
    {
        QString key;
        QStringList points;
        int order = 0;
    };
    QList<Entry> entries;
    QString header;
    QString trailer;
    GpxNamespaces headerScope;

    for (qsizetype f = 0; f < sources.size(); ++f) {
        const GpxJoinSource &source = sources[f];
        const GpxTextLayout layout = ScanGpxText(source.text);
        if (!layout.ok()) {
            result.error = source.fileName + QStringLiteral(": ") + layout.error;
            return result;
        }
        if (f == 0) {
            if (layout.segments.isEmpty()) {
                result.error = source.fileName + QStringLiteral(": no track segment");
                return result;
            }
            const GpxTextSegment &first = layout.segments.first();
            header = layout.text.left(first.startTagBegin) + CrLf + QLatin1Char('<') + first.qualifiedName
                     + QLatin1Char('>') + CrLf;
            trailer = QStringLiteral("</") + first.qualifiedName + QLatin1Char('>');
            for (auto it = first.openElements.crbegin(); it != first.openElements.crend(); ++it)
                trailer += QStringLiteral("</") + *it + QLatin1Char('>');
            trailer += CrLf;
            headerScope = first.outerNamespaces;
        }
        if (layout.points.isEmpty())
            continue;

        // Declarations each segment's points need beside the header's.
        QStringList extraDeclarations(layout.segments.size());
        QList<QStringList> extraPrefixes(layout.segments.size());
        for (qsizetype s = 0; s < layout.segments.size(); ++s) {
            QStringList seen;
            const GpxNamespaces &inside = layout.segments[s].namespaces;
            for (auto it = inside.crbegin(); it != inside.crend(); ++it) {
                if (it->first.isEmpty() || seen.contains(it->first))
                    continue;
                seen.append(it->first);
                if (lookup(headerScope, it->first) != it->second) {
                    extraPrefixes[s].append(it->first);
                    extraDeclarations[s] += QStringLiteral(" xmlns:%1=\"%2\"").arg(it->first, attributeText(it->second));
                }
            }
        }

        Entry entry;
        entry.order = int(f);
        entry.points.reserve(layout.points.size());
        bool keyFound = false;
        for (const GpxTextPoint &p : layout.points) {
            QString pointText = layout.text.mid(p.begin, p.end - p.begin);
            if (!extraDeclarations[p.segment].isEmpty()) {
                // The point's own start tag may already declare some of them.
                const qsizetype tagEnd = pointText.indexOf(QLatin1Char('>'));
                const QStringView startTag = QStringView(pointText).left(tagEnd);
                QString declarations;
                for (const QString &prefix : std::as_const(extraPrefixes[p.segment])) {
                    const QString attribute = QStringLiteral("xmlns:") + prefix;
                    qsizetype at = startTag.indexOf(attribute);
                    bool declared = false;
                    while (at >= 0 && !declared) {
                        qsizetype k = at + attribute.size();
                        while (k < startTag.size() && startTag[k].isSpace())
                            ++k;
                        declared = k < startTag.size() && startTag[k] == u'=';
                        at = startTag.indexOf(attribute, at + 1);
                    }
                    if (!declared) {
                        const auto bound = lookup(layout.segments[p.segment].namespaces, prefix);
                        declarations += QStringLiteral(" xmlns:%1=\"%2\"").arg(prefix, attributeText(bound.value_or(QString())));
                    }
                }
                pointText.insert(1 + p.qualifiedName.size(), declarations);
            }
            if (!keyFound && (!p.timeText.isEmpty() || p.utc.isValid())) {
                keyFound = true;
                entry.key = p.utc.isValid() ? p.utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")) : p.timeText;
            }
            entry.points.append(std::move(pointText));
        }
        result.pointCount += int(layout.points.size());
        entries.append(std::move(entry));
    }

    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.key.compare(b.key, Qt::CaseInsensitive) < 0;
    });

    qsizetype size = header.size() + trailer.size();
    for (const Entry &e : std::as_const(entries))
        for (const QString &p : e.points)
            size += p.size() + 2;
    QString text;
    text.reserve(size);
    text += header;
    for (const Entry &e : std::as_const(entries)) {
        for (const QString &p : e.points) {
            text += p;
            text += CrLf;
        }
    }
    text += trailer;
    result.text = std::move(text);
    return result;
}
