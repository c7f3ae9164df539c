// libFuzzer target: GeoJSON text (as a user may load or edit it) -> KML. Whatever the input, the
// conversion returns either a well-formed document or empty text with a reason, and never crashes.

#include "mapexport/FileToKmlFunc.h"

#include <QString>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const KmlResult r = GeoJsonToKml(text, QStringLiteral("https://h/<&>.png"), QStringLiteral("0.9"),
                                     QStringLiteral("5"), QStringLiteral("ffff0000"));
    if (r.kml.isEmpty() == r.error.isEmpty())
        std::abort(); // exactly one of the two
    if (!r.kml.isEmpty()) {
        QXmlStreamReader xml(r.kml);
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError())
            std::abort();
    }
    return 0;
}
