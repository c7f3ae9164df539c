#pragma once
// What ExifTool's own reading of the loaded track file makes of its elevations, where the Gpx table cannot
// tell: a point without <ele> is stored with Ele 0, as is one whose <ele> is "0", yet ExifTool writes an
// altitude of 0 from the second and none from the first. Recorded by the track load, kept by the data module
// until the next load or until Gpx is emptied.

#include <QSet>
#include <QtGlobal>

struct GpxAltitudes
{
    QSet<qint64> noAltitude;  // Gpx IDs of the points from which ExifTool reads no altitude
    bool trackHasAltitude = false; // some point's <ele> counts as an altitude other than a plain "0"
};
