#pragma once
// The GPX document reader on its own: Qt Core and Qt XML only, no database, so that it can also be fuzzed
// in isolation.

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>

// One track point as read from the file.
struct GpxPoint
{
    QDateTime utc; // invalid when the point has no <time>
    double lat = 0.0;
    double lon = 0.0;
    double ele = 0.0; // 0 when the point has no <ele>
    // How ExifTool's track reading takes the <ele> text, which decides the altitude it writes: no <ele>, or a
    // text that does not begin with digits (after an optional sign), is no altitude; the text "0" is an
    // altitude of 0 that does not count towards the track having altitudes at all.
    enum class EleRead : quint8 { Altitude, PlainZero, None };
    EleRead eleRead = EleRead::None;
    QString name;     // the point's own name, else its track's name, else empty
};
Q_DECLARE_TYPEINFO(GpxPoint, Q_RELOCATABLE_TYPE);

struct GpxParseResult
{
    QList<GpxPoint> points;
    QString error; // empty when the whole document was read
    bool ok() const { return error.isEmpty(); }
};

// Reads a GPX 1.0 or 1.1 document (element names are matched by local name, in any namespace).
// A document that is not well-formed XML, or a point whose lat/lon/ele is not a plain decimal number,
// whose lat/lon lies outside -90..90 / -180..180, whose ele is not finite or beyond 1,000 km, or whose time
// cannot be read or falls outside the years 1-9999 (in UTC or local time), fails the whole document;
// the error names the point by its number (1 = first trkpt of the document). `progress` is called after
// each trk with the share of the input read so far (0..100).
GpxParseResult ParseGpx(QIODevice &device, const std::function<void(int percent)> &progress = {});

// The same reading with the points handed over in document order as they are read, in batches of about
// GpxBatchSize (a track's points wait until its name is known). The sink returns false to stop the reading.
// Returns the error, empty when the whole document was read; after an error the points already handed over
// belong to a document that is refused.
using GpxPointSink = std::function<bool(QList<GpxPoint> &&batch)>;
inline constexpr qsizetype GpxBatchSize = 4096;
QString ParseGpx(QIODevice &device, const GpxPointSink &sink, const std::function<void(int percent)> &progress = {});
