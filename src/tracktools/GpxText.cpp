/*
 * Scans GPX text byte by byte, without a full XML parser, recording the offsets of each trkseg
 * start tag, each trkpt element and its first time text, together with the namespace bindings in
 * scope there. ScanGpxText strips a UTF-8 BOM, runs Scanner over the stripped bytes and keeps no
 * offsets when the scan fails, so all offsets index layout.text. CutGpxPoints copies that text
 * while leaving out chosen points, and JoinGpxTexts builds one file from the first source's header
 * and trailer and every source's point texts, ordered by each source's first point time.
 */
#include "tracktools/GpxText.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Every line end the join writes is CRLF, whatever the sources use.
constexpr char CrLf[] = "\r\n";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameStop(char c)
{
    // The colon is not a stop, so a name keeps its prefix, as in "gpx:trkpt".
    return isSpace(c) || c == '/' || c == '>' || c == '=' || c == '"' || c == '\'' || c == '<';
}

// The namespace bound to a prefix in a scope (the last declaration wins); none when it is unbound.
std::optional<QByteArray> lookup(const GpxNamespaces &scope, const QByteArray &prefix)
{
    // Searching from the back makes inner and later declarations shadow outer ones.
    for (auto it = scope.crbegin(); it != scope.crend(); ++it) {
        if (it->first == prefix)
            return it->second;
    }
    return std::nullopt;
}

// An attribute value with its character and entity references resolved (namespace names only).
QByteArray unescape(QByteArrayView value)
{
    if (!value.contains('&'))
        return value.toByteArray();
    QByteArray out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        // A reference runs to the next semicolon; with none, the rest is copied as it stands.
        const qsizetype semi = value.indexOf(';', i);
        if (semi < 0) {
            out += value.sliced(i);
            break;
        }
        const QByteArrayView ref = value.sliced(i + 1, semi - i - 1);
        if (ref == "amp")
            out += '&';
        else if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (ref.startsWith('#')) {
            bool ok = false;
            // "&#x41;" parses 41 in base 16 and "&#65;" 65 in base 10, both giving "A"; an unknown
            // name such as "&nbsp;" or an unparseable number adds nothing, and i still jumps to
            // the semicolon.
            const uint code = ref.startsWith("#x") ? ref.sliced(2).toByteArray().toUInt(&ok, 16)
                                                   : ref.sliced(1).toByteArray().toUInt(&ok, 10);
            if (ok) {
                const char32_t c = char32_t(code);
                out += QString::fromUcs4(&c, 1).toUtf8();
            }
        }
        i = semi;
    }
    return out;
}

// A namespace name as an attribute value in double quotes.
QByteArray attributeText(QByteArray value)
{
    // "&" is replaced first so the "&" of the later escapes is not escaped again.
    value.replace('&', "&amp;");
    value.replace('<', "&lt;");
    value.replace('"', "&quot;");
    return value;
}

// One element on the open stack; all positions are offsets into the scanned text.
struct OpenElement
{
    qsizetype nameBegin = 0;
    qsizetype nameLength = 0;
    qsizetype localBegin = 0; // the local name starts here (after the prefix's colon)
    // The end tag shrinks m_scope by exactly this count, restoring the parent's bindings.
    int declarations = 0;     // namespace declarations this element added to the scope
    int point = -1;           // index of the point when this is a trkpt
};

class Scanner
{
public:
    // m_d points into layout.text, so the text must stay unchanged while the scanner runs.
    explicit Scanner(GpxTextLayout &layout)
        : m_layout(layout), m_d(layout.text.constData()), m_n(layout.text.size())
    {
    }

    void run()
    {
        bool rootSeen = false;
        qsizetype pos = 0;
        while (pos < m_n) {
            // Character data between tags is stepped over; only outside the document element is it
            // checked.
            const void *found = std::memchr(m_d + pos, '<', size_t(m_n - pos));
            const qsizetype lt = found ? static_cast<const char *>(found) - m_d : m_n;
            // With no element open, before the root or after it, only blanks may appear.
            if (m_stack.isEmpty()) {
                for (qsizetype i = pos; i < lt; ++i) {
                    if (!isSpace(m_d[i]))
                        return fail(i, "text outside the document element");
                }
            }
            if (lt >= m_n)
                break;
            pos = lt;
            const QByteArrayView rest(m_d + pos, m_n - pos);
            if (rest.startsWith("<?")) {
                if (!skipPast(pos, "?>", pos + 2))
                    return fail(lt, "unterminated processing instruction");
            } else if (rest.startsWith("<!--")) {
                if (!skipPast(pos, "-->", pos + 4))
                    return fail(lt, "unterminated comment");
            } else if (rest.startsWith("<![CDATA[")) {
                if (m_stack.isEmpty())
                    return fail(lt, "CDATA outside the document element");
                if (!skipPast(pos, "]]>", pos + 9))
                    return fail(lt, "unterminated CDATA section");
            } else if (rest.startsWith("<!")) {
                // A "<!" other than a comment or CDATA is taken as a DOCTYPE, allowed only before
                // the root element.
                if (rootSeen || !skipDeclaration(pos))
                    return fail(lt, "misplaced or unterminated declaration");
            } else if (rest.startsWith("</")) {
                // endTag and startTag record their own error, so this only stops the scan.
                if (!endTag(pos))
                    return;
            } else {
                if (rootSeen && m_stack.isEmpty())
                    return fail(lt, "a second document element");
                rootSeen = true;
                if (!startTag(pos))
                    return;
            }
        }
        if (!rootSeen)
            return fail(m_n, "no document element");
        if (!m_stack.isEmpty())
            return fail(m_n, "an element is not closed");
    }

private:
    QByteArrayView name(const OpenElement &e) const { return QByteArrayView(m_d + e.nameBegin, e.nameLength); }
    QByteArrayView localName(const OpenElement &e) const
    {
        return QByteArrayView(m_d + e.localBegin, e.nameBegin + e.nameLength - e.localBegin);
    }
    bool localIs(qsizetype depth, const char *what) const { return localName(m_stack[depth]) == what; }

    void fail(qsizetype at, const char *why)
    {
        const qsizetype line = 1 + QByteArrayView(m_d, std::min(at, m_n)).count('\n');
        m_layout.error = QStringLiteral("line %1: %2").arg(line).arg(QLatin1String(why));
    }

    // Moves pos past the next `marker` found from `from`; false when there is none.
    bool skipPast(qsizetype &pos, const char *marker, qsizetype from)
    {
        const qsizetype at = QByteArrayView(m_d, m_n).indexOf(marker, from);
        if (at < 0)
            return false;
        pos = at + qsizetype(std::strlen(marker));
        return true;
    }

    // <!DOCTYPE ...> with an optional internal subset in brackets and quoted literals.
    bool skipDeclaration(qsizetype &pos)
    {
        // Inside quotes, brackets and ">" are ignored; ">" ends the declaration only outside the
        // internal subset.
        int brackets = 0;
        char quote = 0;
        for (qsizetype q = pos + 2; q < m_n; ++q) {
            const char c = m_d[q];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                pos = q + 1;
                return true;
            }
        }
        return false;
    }

    // The closing name must equal the innermost open name byte for byte, prefix included.
    bool endTag(qsizetype &pos)
    {
        const qsizetype begin = pos;
        qsizetype q = pos + 2;
        const qsizetype nameBegin = q;
        while (q < m_n && !isNameStop(m_d[q]))
            ++q;
        const QByteArrayView closing(m_d + nameBegin, q - nameBegin);
        while (q < m_n && isSpace(m_d[q]))
            ++q;
        if (q >= m_n || m_d[q] != '>') {
            fail(begin, "malformed end tag");
            return false;
        }
        if (m_stack.isEmpty() || name(m_stack.last()) != closing) {
            fail(begin, "end tag does not match its start tag");
            return false;
        }
        pos = q + 1;
        const OpenElement closed = m_stack.takeLast();
        m_scope.resize(m_scope.size() - closed.declarations);
        if (closed.point >= 0)
            m_layout.points[closed.point].end = pos;
        return true;
    }

    bool startTag(qsizetype &pos)
    {
        const qsizetype begin = pos;
        OpenElement open;
        qsizetype q = pos + 1;
        open.nameBegin = q;
        while (q < m_n && !isNameStop(m_d[q]))
            ++q;
        open.nameLength = q - open.nameBegin;
        if (open.nameLength == 0) {
            fail(begin, "malformed start tag");
            return false;
        }
        // The last colon splits prefix from local name; with none the whole name is local.
        const qsizetype colon = name(open).lastIndexOf(':');
        open.localBegin = colon >= 0 ? open.nameBegin + colon + 1 : open.nameBegin;

        // Attributes.
        GpxNamespaces declarations;
        bool selfClosing = false;
        while (true) {
            const qsizetype beforeSpace = q;
            while (q < m_n && isSpace(m_d[q]))
                ++q;
            if (q >= m_n) {
                fail(begin, "unterminated start tag");
                return false;
            }
            if (m_d[q] == '>') {
                ++q;
                break;
            }
            if (m_d[q] == '/') {
                if (q + 1 >= m_n || m_d[q + 1] != '>') {
                    fail(begin, "malformed start tag");
                    return false;
                }
                q += 2;
                selfClosing = true;
                break;
            }
            const qsizetype attributeBegin = q;
            // "a='1'b='2'" fails here, because b follows the quote directly.
            const bool separated = attributeBegin > beforeSpace; // attributes are set apart by blanks
            while (q < m_n && !isNameStop(m_d[q]))
                ++q;
            const QByteArrayView attribute(m_d + attributeBegin, q - attributeBegin);
            while (q < m_n && isSpace(m_d[q]))
                ++q;
            if (attribute.isEmpty() || !separated || q >= m_n || m_d[q] != '=') {
                fail(begin, "malformed attribute");
                return false;
            }
            ++q;
            while (q < m_n && isSpace(m_d[q]))
                ++q;
            if (q >= m_n || (m_d[q] != '"' && m_d[q] != '\'')) {
                fail(begin, "attribute value without quotes");
                return false;
            }
            const char quote = m_d[q];
            const qsizetype valueBegin = q + 1;
            // The value ends at the next matching quote; references inside it stay as written
            // except for namespace values.
            const void *close = std::memchr(m_d + valueBegin, quote, size_t(m_n - valueBegin));
            if (!close) {
                fail(begin, "unterminated attribute value");
                return false;
            }
            const qsizetype valueEnd = static_cast<const char *>(close) - m_d;
            const QByteArrayView value(m_d + valueBegin, valueEnd - valueBegin);
            if (value.contains('<')) {
                fail(begin, "\"<\" in an attribute value");
                return false;
            }
            // The default namespace is stored under the empty prefix.
            if (attribute == "xmlns")
                declarations.append({QByteArray(), unescape(value)});
            else if (attribute.startsWith("xmlns:"))
                declarations.append({attribute.sliced(6).toByteArray(), unescape(value)});
            q = valueEnd + 1;
        }

        const qsizetype depth = m_stack.size();
        const QByteArrayView local = localName(open);
        // The bindings before this element's own declarations, used later for the segment header.
        const GpxNamespaces outer = m_scope;
        m_scope += declarations;
        open.declarations = int(declarations.size());

        // The stack holds the root and a trk at depth 1, so only a trkseg directly in such a trk
        // is a segment; the root's name is not checked.
        if (depth == 2 && localIs(1, "trk") && local == "trkseg") {
            GpxTextSegment segment;
            segment.startTagBegin = begin;
            segment.qualifiedName = name(open).toByteArray();
            for (const OpenElement &e : std::as_const(m_stack))
                segment.openElements.append(name(e).toByteArray());
            segment.outerNamespaces = outer;
            segment.namespaces = m_scope;
            m_layout.segments.append(segment);
        } else if (depth == 3 && localIs(1, "trk") && localIs(2, "trkseg") && local == "trkpt") {
            GpxTextPoint point;
            point.begin = begin;
            point.nameLength = open.nameLength;
            // A trkpt is only reached inside a trkseg, so the last segment appended is its own.
            point.segment = int(m_layout.segments.size()) - 1;
            // For a self-closing trkpt the end stays just after its start tag; otherwise endTag
            // overwrites it.
            point.end = q;
            open.point = int(m_layout.points.size());
            m_layout.points.append(point);
        } else if (depth == 4 && m_stack[3].point >= 0 && local == "time" && !selfClosing) {
            GpxTextPoint &point = m_layout.points[m_stack[3].point];
            if (point.timeBegin < 0) {
                const void *next = std::memchr(m_d + q, '<', size_t(m_n - q));
                point.timeBegin = q;
                point.timeEnd = next ? static_cast<const char *>(next) - m_d : m_n;
            }
        }

        pos = q;
        // A self-closing element is never pushed, so its declarations go out of scope at once.
        if (selfClosing) {
            m_scope.resize(m_scope.size() - open.declarations);
            return true;
        }
        m_stack.append(open);
        return true;
    }

    GpxTextLayout &m_layout;
    const char *m_d;
    qsizetype m_n;
    QList<OpenElement> m_stack;
    GpxNamespaces m_scope;
};

} // namespace

QByteArray GpxBytesWithoutBom(const QByteArray &bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
}

QDateTime GpxPointUtc(const GpxTextLayout &layout, const GpxTextPoint &point)
{
    // A point without a time element gives an invalid QDateTime.
    return point.timeBegin < 0 ? QDateTime() : GpxTimeToUtc(QString::fromUtf8(layout.timeText(point)));
}

QDateTime GpxTimeToUtc(const QString &text)
{
    QDateTime time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    // A time written without "Z" or an offset is read as UTC, not local time.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.toUTC();
}

GpxTextLayout ScanGpxText(const QByteArray &text)
{
    GpxTextLayout layout;
    layout.text = GpxBytesWithoutBom(text);
    Scanner(layout).run();
    // On failure the layout carries only the text and the error.
    if (!layout.ok()) {
        layout.points.clear();
        layout.segments.clear();
    }
    return layout;
}

// Points are visited in document order with non-overlapping ranges, so one forward pass copies the
// text between removed points.
QByteArray CutGpxPoints(const GpxTextLayout &layout, const std::function<bool(qsizetype)> &keep)
{
    const QByteArray &t = layout.text;
    const qsizetype n = t.size();
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };

    QByteArray out;
    out.reserve(n);
    // copied never moves backwards, so no byte is written twice.
    qsizetype copied = 0; // text before this offset has been dealt with
    for (qsizetype i = 0; i < layout.points.size(); ++i) {
        if (keep(i))
            continue;
        const GpxTextPoint &p = layout.points[i];
        qsizetype from = p.begin;
        qsizetype to = p.end;
        // A point alone on its line takes the whole line with it, whatever the line end.
        qsizetype lineStart = from;
        // Backing over blanks stops at copied, so a line never reaches into text already written.
        while (lineStart > copied && isBlank(t[lineStart - 1]))
            --lineStart;
        qsizetype lineEnd = to;
        while (lineEnd < n && isBlank(t[lineEnd]))
            ++lineEnd;
        const bool aloneBefore = lineStart == 0 || t[lineStart - 1] == '\n' || t[lineStart - 1] == '\r';
        bool aloneAfter = false;
        // CRLF, a lone LF and a lone CR each count as one line end.
        if (lineEnd + 1 < n && t[lineEnd] == '\r' && t[lineEnd + 1] == '\n') {
            lineEnd += 2;
            aloneAfter = true;
        } else if (lineEnd < n && (t[lineEnd] == '\n' || t[lineEnd] == '\r')) {
            lineEnd += 1;
            aloneAfter = true;
        }
        // "  <trkpt .../>\r\n" on its own line vanishes whole; with other content on the line only
        // the element goes and its blanks stay.
        if (aloneBefore && aloneAfter && lineStart >= copied) {
            from = lineStart;
            to = lineEnd;
        }
        out.append(t.constData() + copied, from - copied);
        copied = to;
    }
    out.append(t.constData() + copied, n - copied);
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
        QList<QByteArray> points;
    };
    QList<Entry> entries;
    QByteArray header;
    QByteArray trailer;
    GpxNamespaces headerScope;
    qsizetype size = 0;

    // The first source that does not scan ends the join, its file name leading the error.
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
            // The header is the first file's text up to its first trkseg, then a bare trkseg start
            // tag with none of the original attributes, so namespaces declared on that trkseg are
            // re-added on the points below.
            header = layout.text.left(first.startTagBegin) + CrLf + '<' + first.qualifiedName + '>' + CrLf;
            // The trailer closes the trkseg and then the open ancestors innermost first, as in
            // "</trkseg></trk></gpx>".
            trailer = "</" + first.qualifiedName + '>';
            for (auto it = first.openElements.crbegin(); it != first.openElements.crend(); ++it)
                trailer += "</" + *it + '>';
            trailer += CrLf;
            // The bindings in force where the header ends, against which each point's needs are
            // compared.
            headerScope = first.outerNamespaces;
        }
        // A file without points adds nothing; from the first file its header and trailer are still
        // kept.
        if (layout.points.isEmpty())
            continue;

        // The prefixes each segment's points need declared beside the header's.
        QList<QList<std::pair<QByteArray, QByteArray>>> extra(layout.segments.size());
        // Per segment, the innermost binding of each prefix is the one in effect; the default
        // namespace is not carried, and a prefix is added only where the header binds it
        // differently or not at all.
        for (qsizetype s = 0; s < layout.segments.size(); ++s) {
            QList<QByteArray> seen;
            const GpxNamespaces &inside = layout.segments[s].namespaces;
            for (auto it = inside.crbegin(); it != inside.crend(); ++it) {
                if (it->first.isEmpty() || seen.contains(it->first))
                    continue;
                seen.append(it->first);
                if (lookup(headerScope, it->first) != it->second)
                    extra[s].append(*it);
            }
        }

        Entry entry;
        entry.points.reserve(layout.points.size());
        bool keyFound = false;
        for (const GpxTextPoint &p : layout.points) {
            QByteArray pointText = layout.text.mid(p.begin, p.end - p.begin);
            if (!extra[p.segment].isEmpty()) {
                // The point's own start tag may declare some of them already.
                const QByteArrayView startTag = QByteArrayView(pointText).first(std::max<qsizetype>(0, pointText.indexOf('>')));
                QByteArray declarations;
                for (const auto &[prefix, uri] : std::as_const(extra[p.segment])) {
                    const QByteArray attribute = "xmlns:" + prefix;
                    bool declared = false;
                    // A match must be followed by optional blanks and "=", so "xmlns:ab" does not
                    // count as declaring "a".
                    for (qsizetype at = startTag.indexOf(attribute); at >= 0 && !declared;
                         at = startTag.indexOf(attribute, at + 1)) {
                        qsizetype k = at + attribute.size();
                        while (k < startTag.size() && isSpace(startTag[k]))
                            ++k;
                        declared = k < startTag.size() && startTag[k] == '=';
                    }
                    if (!declared)
                        declarations += " xmlns:" + prefix + "=\"" + attributeText(uri) + '"';
                }
                // 1 + nameLength is just after "<" and the element name, where the attributes
                // start.
                pointText.insert(1 + p.nameLength, declarations);
            }
            // The file's key is the first point that has a time: its UTC form with milliseconds,
            // or the raw text when that does not parse; a file with no timed point keeps an empty
            // key and sorts first.
            if (!keyFound && p.timeBegin >= 0) {
                keyFound = true;
                const QDateTime utc = GpxPointUtc(layout, p);
                entry.key = utc.isValid() ? utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                                          : QString::fromUtf8(layout.timeText(p));
            }
            // The 2 counts the CRLF appended after each point.
            size += pointText.size() + 2;
            entry.points.append(std::move(pointText));
        }
        result.pointCount += int(layout.points.size());
        entries.append(std::move(entry));
    }

    // Files with equal keys stay in their input order; the comparison ignores case, so "Z" and "z"
    // compare alike.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.key.compare(b.key, Qt::CaseInsensitive) < 0;
    });

    QByteArray text;
    text.reserve(header.size() + size + trailer.size());
    text += header;
    for (const Entry &e : std::as_const(entries)) {
        for (const QByteArray &p : e.points) {
            text += p;
            text += CrLf;
        }
    }
    text += trailer;
    result.text = std::move(text);
    return result;
}
