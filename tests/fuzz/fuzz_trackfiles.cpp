// libFuzzer target for the track files read without GPSBabel: a KMZ file's KML unpacked from the input as a
// ZIP archive, and the input as GPSBabel's GPX output without its untimed points. Invariants checked: an
// unpacked KML is never larger than the limit, and the clean-up only ever removes text (the result is no
// longer than the input, and unchanged when nothing was dropped).
#include "gpximport/TrackFileText.h"

#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

const QTemporaryDir &scratch()
{
    static const QTemporaryDir *dir = new QTemporaryDir; // removed by the system's temporary-file clean-up
    return *dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    int dropped = 0;
    const QByteArray kept = WithoutUntimedTrackPoints(bytes, &dropped);
    if (kept.size() > bytes.size() || (dropped == 0 && kept != bytes) || dropped < 0)
        std::abort();

    const QString input = scratch().filePath(QStringLiteral("in.kmz"));
    const QString output = scratch().filePath(QStringLiteral("out.kml"));
    QFile f(input);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
    f.close();
    constexpr qint64 Limit = 64 * 1024;
    QFile::remove(output);
    const QString error = UnpackKmz(input, output, Limit, 100);
    if (error.isEmpty() && (!QFile::exists(output) || QFileInfo(output).size() > Limit))
        std::abort();
    if (!error.isEmpty() && QFile::exists(output))
        std::abort();
    return 0;
}
