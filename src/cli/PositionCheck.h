#pragma once
// Whether a photo holds a position, judged on what the photo import reads back from ExifTool's listing:
// ExifTool prints the coordinates as degrees, minutes and seconds with two decimals of a second (at most
// 0.005" = 1.4e-6 degrees off) and the altitude cut to one decimal of a metre. The tolerances leave room
// for that rounding and nothing more of note: 1e-5 degrees (about a metre) and 0.11 m.

#include <QVariant>

struct StoredPosition
{
    QVariant lat, lon, ele; // null when the photo has no such tag
};

inline constexpr double CoordinateTolerance = 1e-5;
inline constexpr double AltitudeTolerance = 0.11;

// `stored` holds the planned position. A planned altitude of 0 also matches no altitude at all, which is
// what ExifTool writes from a track without elevations.
bool HoldsPosition(const StoredPosition &stored, const StoredPosition &planned);
// Both hold no position, or the same one within the tolerances (a photo left alone).
bool SamePosition(const StoredPosition &a, const StoredPosition &b);
