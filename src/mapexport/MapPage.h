#pragma once
// The HTML map page: the template and its four layer snippets from the program's "Html" folder, filled
// with the four GeoJSON layers, the centre, the initial layers and the overlay list. Pure over its inputs.
// Each layer's GeoJSON text goes into a JSON data block of the page (read there into the globals exifdata,
// gpx_pdata, gpx_ldata and gpx_namePdata) and the layer's snippet makes the layer from it.

#include "mapexport/MapSettings.h"

#include <QString>

#include <optional>

inline const QString MapPageTemplateFile = QStringLiteral("MapOnGpx_ml_mp_namep_ExifHtml2.txt");
inline const QString MapPageTitle = QStringLiteral("Gpxによる写真の撮影位置設定");

struct MapTemplates
{
    QString page;      // "MapOnGpx_ml_mp_namep_ExifHtml2.txt"
    QString exifLayer; // "Var_ExifLayer.txt"
    QString gpxPLayer; // "Var_GpxPLayer.txt"
    QString gpxLLayer; // "Var_GpxLLayer.txt"
    QString gpxNPLayer; // "Var_GpxNPLayer.txt"

    // Reads the five files (UTF-8, a byte-order mark dropped) of the folder; none, with the reason, when
    // one cannot be read.
    static std::optional<MapTemplates> load(const QString &htmlFolder, QString *error);
};

// The four GeoJSON texts; an empty (or blank) text is a layer that is left out.
struct MapLayers
{
    QString exif;  // photo positions
    QString gpxP;  // track points
    QString gpxL;  // track line
    QString gpxNP; // named track points
};

struct MapPage
{
    QString text;          // the page, CR LF line ends; empty when no layer is present
    QString flags;         // "1" or "0" per layer, in the order photo, track points, line, named points
    QString initialLayers; // "std, exifLayer, gpx_pLayer"
    QString overlays;      // "'撮影ポイント':exifLayer, 'Gpxポイント':gpx_pLayer"
    bool blank() const { return flags == QLatin1String("0000"); }
};

struct MapCentre
{
    double lat = 36.28748;
    double lon = 137.64332;
};

// leafletFolderUrl: the address of the folder that holds leaflet.js and leaflet.css ("file:///.../Html/leaflet").
MapPage BuildMapPage(const MapTemplates &templates, const MapLayers &layers, const MapCentre &centre,
                     const MapServiceUrls &urls, const QString &leafletFolderUrl);

// The "file:" address of the program's Html/leaflet folder.
QString LeafletFolderUrl();

// The page with the map library it loads from a local folder (a "file:" address ending in
// "/leaflet.css" or "/leaflet.js") written into it: its style sheet, with the images it names as data
// addresses, and its script. A page saved this way works wherever it is moved or sent. A reference whose
// file cannot be read stays as it is.
QString SelfContainedMapPage(const QString &page);

// A GeoJSON text made safe to stand in a script element: every '<' becomes \u003C (the same character
// inside a JSON string; nothing else of valid JSON holds one), U+2028/U+2029 become escapes.
QString ScriptSafeData(const QString &text);
// The characters of a JavaScript string literal in single or double quotes.
QString JsStringBody(const QString &text);
// CR LF line ends throughout.
QString CrLfLines(const QString &text);
