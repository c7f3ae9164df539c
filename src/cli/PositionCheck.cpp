/*
 * Compares a position read back from a photo with a planned or earlier one, field by field. The
 * helper near treats two nulls as equal and one null as a mismatch. HoldsPosition also lets a
 * planned altitude of 0 match a missing one.
 */
#include "cli/PositionCheck.h"

#include <cmath>

namespace {

// Example: latitudes 35.000004 and 35.0 differ by 4e-6, which is within 1e-5, so they count as
// near.
bool near(const QVariant &a, const QVariant &b, double tolerance)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return std::abs(a.toDouble() - b.toDouble()) <= tolerance;
}

} // namespace

bool HoldsPosition(const StoredPosition &stored, const StoredPosition &planned)
{
    if (planned.lat.isNull() || planned.lon.isNull() || stored.lat.isNull() || stored.lon.isNull())
        return false;
    if (!near(stored.lat, planned.lat, CoordinateTolerance) || !near(stored.lon, planned.lon, CoordinateTolerance))
        return false;
    if (stored.ele.isNull())
        return planned.ele.isNull() || planned.ele.toDouble() == 0.0;
    return !planned.ele.isNull() && near(stored.ele, planned.ele, AltitudeTolerance);
}

bool SamePosition(const StoredPosition &a, const StoredPosition &b)
{
    return near(a.lat, b.lat, CoordinateTolerance) && near(a.lon, b.lon, CoordinateTolerance)
           && near(a.ele, b.ele, AltitudeTolerance);
}
