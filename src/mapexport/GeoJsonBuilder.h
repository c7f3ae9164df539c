#pragma once
// The four GeoJSON documents of the map: photo positions, track points, track line and named track
// points. Pure functions over the data and the marker style; each returns the document text (lines
// ending with CR LF, every line including the last followed by one) or empty text when the layer has
// nothing to show. Names and file names are written as JSON strings with every character that could
// end a string or a script element escaped, so the texts can be embedded in the map page as they are.

#include "mapexport/MapSettings.h"

#include <QList>
#include <QString>

struct MapPhoto
{
    QString fileName;
    double lat = 0.0;
    double lon = 0.0;
};

struct MapTrackPoint
{
    double lat = 0.0;
    double lon = 0.0;
    QString name; // empty for an unnamed point
    QString jst;  // local time as stored, "yyyy-mm-dd hh:mm:ss"
};

// The icon file of a marker button: index 0..7 of the photo and track-point markers, or of the named-point
// markers (the icons 8..15). Out-of-range indexes give the first icon.
QString MarkerIconFile(int index, bool namedPoint);

// The characters of a JSON string (without the surrounding quotes): '"', '\\', control characters,
// '<', '>', '&', U+2028 and U+2029 escaped as \" \\ \n ... or \uXXXX.
QString JsonStringBody(const QString &text);
// "point" property text: "lat=35.681236, lon=139.767125".
QString PointText(double lat, double lon);

QString BuildExifGeoJson(const QList<MapPhoto> &photos, const MarkerStyle &style, const MapServiceUrls &urls);
QString BuildGpxPointGeoJson(const QList<MapTrackPoint> &track, const MarkerStyle &style, const MapServiceUrls &urls);
// Empty when the track has at most one point.
QString BuildGpxLineGeoJson(const QList<MapTrackPoint> &track, const QString &gpxFileName, const MarkerStyle &style);
// One feature where a name begins: the first point of each run of consecutive points with the same name
// (a point's own name, or the name a named track gives all its points). Empty when no point has a name.
QString BuildGpxNamePointGeoJson(const QList<MapTrackPoint> &track, const QString &gpxFileName,
                                 const MarkerStyle &style, const MapServiceUrls &urls);
