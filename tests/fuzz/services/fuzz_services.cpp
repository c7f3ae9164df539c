// libFuzzer target over the parsers of outside answers, the web services' and ExifTool's CSV listing of the
// photos (whose tags hold whatever the files hold): the first byte picks the parser, the rest is the answer.
// No crash, no leak, no read outside the input, whatever the services or the files send.

#include "elevation/Elevation.h"
#include "elevation/ElevationWrite.h"
#include "geocoding/MuniTable.h"
#include "geocoding/ReverseGeocoder.h"
#include "photoimport/ExifCsv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 8) {
    case 0: {
        // What is taken as an answer is a plausible number or no data, never anything else.
        const GsiElevationAnswer a = ParseGsiElevationAnswer(body);
        if (a.valid && !a.elevation.isEmpty()) {
            bool ok = false;
            const double v = a.elevation.toDouble(&ok);
            if (!ok || !(v >= LowestGroundElevation && v <= HighestGroundElevation))
                std::abort();
        }
        if (a.valid != a.problem.isEmpty())
            std::abort();
        break;
    }
    case 1: {
        const GsiAddressAnswer a = ParseGsiAddressAnswer(body);
        if (a.valid && !IsAcceptablePlaceName(a.district))
            std::abort();
        break;
    }
    case 2:
    case 3: {
        // A name that is taken is fit to be stored: bounded, no control characters.
        const PlaceNameAnswer a = data[0] % 8 == 2 ? ParseNaroAnswer(body) : ParseYahooAnswer(body);
        if (a.valid && !IsAcceptablePlaceName(a.name))
            std::abort();
        break;
    }
    case 4: ParseMuniJs(body); break;
    case 5: CoordinateKeyOfText(QString::fromUtf8(body)); break;
    case 6:
        RewriteGpxElevations(QString::fromUtf8(body), QStringLiteral("2024-05-01T01:00:00Z"),
                             QStringLiteral("2024-05-01T01:00:10Z"),
                             [](QStringView lat, QStringView lon) { return CoordinateKeyOfText(lat) + CoordinateKeyOfText(lon); });
        break;
    case 7:
        // Every field of every record through each conversion the import applies.
        for (const QStringList &record : ReadCsvRecords(body)) {
            for (const QString &field : record) {
                ExifDateTimeOriginalValue(field);
                ExifGpsDateTimeValue(field);
                ExifAltitudeValue(field);
                ExifCoordinateValue(field, CoordinateKind::Lat);
                ExifCoordinateValue(field, CoordinateKind::Lng);
            }
        }
        break;
    }
    return 0;
}
