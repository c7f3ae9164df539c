#include "tracktools/GeodesicDistance.h"

#include "db/Formats.h"

#include <GeographicLib/Geodesic.hpp>

#include <charconv>
#include <cmath>

namespace {

double readBack(const char *begin, const char *end)
{
    double value = 0.0;
    std::from_chars(begin, end, value);
    return value;
}

} // namespace

double TrackCoordinate(double degrees)
{
    if (degrees != 0.0 && std::abs(degrees) >= 1e-4 && std::abs(degrees) < 1e15) {
        char buffer[32];
        const std::to_chars_result r =
            std::to_chars(buffer, buffer + sizeof buffer, degrees, std::chars_format::general, 15);
        return readBack(buffer, r.ptr);
    }
    // Tiny and huge magnitudes: the same 15 significant digits, written out without an exponent.
    const QByteArray text = CoordinateKeyText(degrees).toLatin1();
    return readBack(text.constData(), text.constData() + text.size());
}

double GeodesicDistance(const GeodesicPoint &from, const GeodesicPoint &to)
{
    double metres = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(from.lat, from.lon, to.lat, to.lon, metres);
    // GeodSolve prints the distance in fixed notation with 3 decimals (correctly rounded).
    char buffer[64];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, metres, std::chars_format::fixed, 3);
    if (r.ec != std::errc())
        return metres;
    return readBack(buffer, r.ptr);
}
