// libFuzzer target: cutting and joining GPX text on arbitrary bytes. The scan must end in a layout or an
// error; a layout's points must lie inside the text in order; cutting every other point must give a text
// that scans again with exactly the kept points; joining the text with itself must give a text that scans
// with every point twice. A crash, a sanitizer report or a broken property is a finding.
#include "tracktools/GpxText.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const GpxTextLayout layout = ScanGpxText(bytes);
    if (!layout.ok()) {
        if (!layout.points.isEmpty() || !layout.segments.isEmpty())
            std::abort();
        return 0;
    }
    qsizetype previousEnd = 0;
    for (const GpxTextPoint &p : layout.points) {
        if (p.begin < previousEnd || p.end <= p.begin || p.end > layout.text.size() || layout.text[p.begin] != '<'
            || layout.text[p.end - 1] != '>' || p.segment < 0 || p.segment >= layout.segments.size())
            std::abort();
        if (p.timeBegin >= 0 && (p.timeBegin < p.begin || p.timeEnd > p.end || p.timeEnd < p.timeBegin))
            std::abort();
        previousEnd = p.end;
        (void)GpxPointUtc(layout, p);
    }

    const QByteArray cut = CutGpxPoints(layout, [](qsizetype i) { return i % 2 == 0; });
    const GpxTextLayout again = ScanGpxText(cut);
    if (!again.ok() || again.points.size() != (layout.points.size() + 1) / 2)
        std::abort();

    if (!layout.segments.isEmpty()) {
        const GpxJoinResult joined = JoinGpxTexts({{QStringLiteral("a"), bytes}, {QStringLiteral("b"), bytes}});
        if (!joined.ok() || joined.pointCount != 2 * layout.points.size())
            std::abort();
        const GpxTextLayout back = ScanGpxText(joined.text);
        if (!back.ok() || back.points.size() != 2 * layout.points.size())
            std::abort();
    }
    return 0;
}
