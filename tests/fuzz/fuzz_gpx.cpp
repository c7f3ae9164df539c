// libFuzzer target: the GPX reader on arbitrary bytes. Every input must end in a parse result (points or
// an error); a crash, a sanitizer report or a point with a value the analysis cannot use is a finding.
#include "gpximport/GpxParser.h"

#include <QBuffer>
#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const GpxParseResult result = ParseGpx(buffer, [](int percent) {
        if (percent < 0 || percent > 100)
            std::abort();
    });
    if (!result.ok() && !result.points.isEmpty())
        std::abort();
    for (const GpxPoint &p : result.points) {
        if (!std::isfinite(p.lat) || !std::isfinite(p.lon) || !std::isfinite(p.ele) || std::abs(p.lat) > 90
            || std::abs(p.lon) > 180)
            std::abort();
        if (p.utc.isValid() && (p.utc.date().year() < 1 || p.utc.date().year() > 9999))
            std::abort();
    }
    return 0;
}
