#pragma once
// What the viewer reads back from the map page and the short scripts it runs there.
//
// The page (built by the map export) keeps its state in read-out texts of its rendered HTML: the map
// centre, the last clicked position with its ground elevation, the pop-up of a clicked photo point and
// the layer switcher. The viewer asks the page for those parts of its HTML, URL-encoded, every 800 ms
// and reads the values out of the text; everything here is a pure function over that text, so it is
// tested without a web view.

#include <QString>

struct MapInfo
{
    QString centerLat;
    QString centerLon;
    QString clickLat;
    QString clickLon;
    QString clickEle;
    QString layers = QStringLiteral("std"); // "std" followed by ", exifLayer", ", gpx_pLayer", ...
};

// Reads the centre, the clicked position and the visible layers out of the page's HTML text. An empty text
// gives empty values and the layers "std"; a read-out the page does not show leaves its values empty.
MapInfo ParseMapInfo(const QString &innerHtml);

// The file name of the photo point whose pop-up is open ("px;>filename：" ... "<br>point："), its HTML
// entities decoded; empty when none.
QString ClickedPhotoFileName(const QString &innerHtml);

// A script result as the web view reports it (JSON text): "null" gives an empty text; otherwise the text is
// URL-decoded and, when it stands between double quotes, they are removed, each doubled quote inside
// becomes one and single quotes are dropped.
QString DecodeScriptResult(const QString &json);

// The script that returns the page's read-out parts (URL-encoded HTML): the map's controls and pop-ups and
// everything outside the map panes. Reading the whole document would copy every track-point element of a
// large track every 800 ms; the read-out texts never stand in the panes. The layer switcher's check
// boxes carry "class=leaflet-control-layers-selector CHECKED" when their layer is shown, and attribute
// values stand unquoted (style=width:300px;), the form the read-out texts are written in.
//
// A page that counts its changes (the global kartolinChange: moves, zooms, clicks and their elevation,
// pop-ups, layers) answers "count|" alone while the count is still `seenChange`, so an unchanged map costs
// next to nothing to read. The answer is "count|html" (count -1 for a page that does not count).
QString PageReadoutScript(int seenChange = -1);

// A reading's answer taken apart: valid when it has the count; html empty when nothing changed.
struct PageReadout
{
    bool valid = false;
    int change = -1;
    QString html;
};
PageReadout ParsePageReadout(const QString &decodedAnswer);

// Scripts that drive the page (the globals `map` and `marker` are the page's). A latitude or longitude
// that is not a plain number never reaches the script: the marker is removed, the centre left alone.
QString SetMarkerScript(const QString &lat, const QString &lon);
QString DeleteMarkerScript();
QString ClosePopupScript();
QString SetMapCenterScript(const QString &lat, const QString &lon);
inline const QString MapZoomScript = QStringLiteral("map.getZoom()");

// The question before writing a clicked map position into a photo. A click elevation that is not a number
// becomes "0" and the question says that the elevation could not be found.
struct ClickWriteQuestion
{
    QString text;
    QString elevation; // the elevation to write: the clicked one, or "0"
};
ClickWriteQuestion ClickWriteQuestionFor(const MapInfo &info);

// The message when the map has not been clicked yet.
inline const QString NoMapClickMessage = QStringLiteral("地図を左クリックして位置をしてしてください");
