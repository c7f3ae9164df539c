#pragma once
// Geodesic distances on the WGS84 ellipsoid, computed in process with GeographicLib (the library the
// GeodSolve tool is built on) and given exactly as `GeodSolve -i -p 3` reports them: the coordinates as
// written to its input (15 significant digits), the distance rounded to the millimetre.

#include <cstddef>

// One track point's coordinates as the distance computation reads them (see TrackCoordinate).
struct GeodesicPoint
{
    double lat = 0.0;
    double lon = 0.0;
};

// The coordinate as it reads back from its text with 15 significant digits, the form the track's
// coordinates take in GeodSolve's input.
double TrackCoordinate(double degrees);

// The distance in metres between two points given by TrackCoordinate values, rounded to 3 decimals as
// GeodSolve prints it and read back as a double.
double GeodesicDistance(const GeodesicPoint &from, const GeodesicPoint &to);
