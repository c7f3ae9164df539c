#pragma once
// GeoJSON text -> KML 2.2 document. The GeoJSON text comes from the map window's text boxes, which the
// user may edit, so it is treated as outside input: anything that does not parse as the expected
// features gives empty text and a reason, never a partial document.

#include <QString>

struct KmlResult
{
    QString kml;   // lines joined with CR LF, a CR LF after the last; empty on failure
    QString error; // why the text could not be converted; empty on success
};

// iconHref: the marker icon address; scale: "0.9"; width: "5"; color: the line colour as KML writes it
// (aabbggrr, see KmlColor). Every text is XML-escaped where it is written.
KmlResult GeoJsonToKml(const QString &geoJson, const QString &iconHref, const QString &scale,
                       const QString &width, const QString &color);

// The icon scale of the photo marker size: size / 17 with one decimal, rounded (15 -> "0.9", 60 -> "3.5").
QString KmlScaleText(int markerSize);
// A Windows colour value (red in the lowest byte) as KML's opaque aabbggrr text: blue -> "ffff0000".
QString KmlColor(int winColor);
// "%3.10f,%2.10f,0" of longitude and latitude.
QString KmlCoordinate(double lon, double lat);
