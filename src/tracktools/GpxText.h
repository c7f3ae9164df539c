#pragma once
// Working on a GPX file's own text: finding where each track point is written, cutting points out of
// the text and joining the points of several files into one track segment. Whatever a recorder wrote
// about a point (extensions, comments, its own formatting) is copied byte for byte; only whole point
// elements are removed or moved, so the result is as well-formed as the input, which is checked.
//
// Points are the trkpt elements of every trkseg of every trk of the document, counted in document order
// exactly as the GPX reader counts them (point 1 is the reader's first point, the Gpx table's ID 1).
// Element names are matched by local name in any namespace, so prefixed documents (<gpx:trkpt>) work.
// The text is UTF-8 and is worked on as bytes: large tracks are cut and joined without decoding them.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

// Prefix -> namespace name, as declared in some scope of a document ("" is the default namespace).
using GpxNamespaces = QList<std::pair<QByteArray, QByteArray>>;

struct GpxTextPoint
{
    qsizetype begin = 0;      // offset of the point's "<"
    qsizetype end = 0;        // offset right after its end tag (or after "/>")
    qsizetype nameLength = 0; // length of its qualified name ("trkpt" or "prefix:trkpt") after the "<"
    qsizetype timeBegin = -1; // the text of its first <time> child: [timeBegin, timeEnd), -1 when none
    qsizetype timeEnd = -1;
    int segment = 0;          // index into GpxTextLayout::segments
};

struct GpxTextSegment
{
    qsizetype startTagBegin = 0;   // offset of the segment's "<"
    QByteArray qualifiedName;      // "trkseg" or "prefix:trkseg"
    QList<QByteArray> openElements; // qualified names of its ancestors, document element first
    GpxNamespaces outerNamespaces;  // namespaces in scope around the segment (its own declarations excluded)
    GpxNamespaces namespaces;       // namespaces in scope inside the segment
};

struct GpxTextLayout
{
    QByteArray text;             // the document as read (byte-order mark removed)
    QList<GpxTextPoint> points;  // document order
    QList<GpxTextSegment> segments;
    QString error;               // empty when the text is a well-formed document
    bool ok() const { return error.isEmpty(); }

    QByteArray timeText(const GpxTextPoint &p) const
    {
        return p.timeBegin < 0 ? QByteArray() : text.mid(p.timeBegin, p.timeEnd - p.timeBegin).trimmed();
    }
};

// A file's bytes without a leading UTF-8 byte-order mark.
QByteArray GpxBytesWithoutBom(const QByteArray &bytes);

// Where every track point and segment is written. The document's structure is checked as it is read:
// tags, attributes, comments, processing instructions and CDATA sections must be complete, end tags must
// match their start tags, and there is exactly one document element; otherwise the layout holds an error.
GpxTextLayout ScanGpxText(const QByteArray &text);

// A point's time in UTC (GpxTimeToUtc of its time text); invalid when it has none or it cannot be read.
QDateTime GpxPointUtc(const GpxTextLayout &layout, const GpxTextPoint &point);

// A point's time text read as the reader reads it: ISO 8601, with "Z" or an offset, or without a zone
// (then UTC); fractions of a second kept. Invalid when it is no such time.
QDateTime GpxTimeToUtc(const QString &text);

// The text with the points for which keep(index) is false removed (index counts from 0 in document
// order). A removed point that stands on its own line takes its line with it. Everything else (header,
// other segments, waypoints, routes, what follows the track) stays as it is.
QByteArray CutGpxPoints(const GpxTextLayout &layout, const std::function<bool(qsizetype)> &keep);

// One source file of a join.
struct GpxJoinSource
{
    QString fileName;
    QByteArray text; // the file's bytes
};

struct GpxJoinResult
{
    QByteArray text; // the joined document; empty on error
    QString error;   // which file could not be joined and why
    int pointCount = 0;
    bool ok() const { return error.isEmpty(); }
};

// Joins the files into one document with a single track segment. The header (everything before the first
// listed file's first segment: declaration, root element with its namespaces, metadata, the track's name)
// comes from the first listed file. Every point of every segment of every file is copied as written; each
// file's points stay together, in their own order, and the files' blocks are ordered by the time of their
// first point in UTC ("2024-05-01T10:00:00Z" comes before "2024-05-01T20:00:00+09:00"); a block whose
// first time cannot be read is placed by that time's text, compared with the other blocks' times written
// as "yyyy-mm-ddThh:mm:ss.zzzZ" without regard to case. A point's default namespace is the header's.
// A point whose file declared a namespace prefix that the header does not declare (or binds otherwise)
// gets that declaration on its own start tag, so that its extensions stay well-formed.
// Lines end with CR LF between the points.
GpxJoinResult JoinGpxTexts(const QList<GpxJoinSource> &sources);
