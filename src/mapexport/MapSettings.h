#pragma once
// What the map window keeps in the section "GeoJson" of "Kartolin.ini", and the addresses of the GSI
// services the map page uses ([Network]; the defaults are the real hosts, tests point them at 127.0.0.1).

#include "base/Settings.h"

#include <QDateTime>
#include <QRect>
#include <QString>
#include <QUrl>

#include <optional>

namespace GeoJsonIni {
inline const QString Section = QStringLiteral("GeoJson");
inline const QString FormTop = QStringLiteral("FormTop");
inline const QString FormLeft = QStringLiteral("FormLeft");
inline const QString FormWidth = QStringLiteral("FormWidth");
inline const QString FormHeight = QStringLiteral("FormHeight");
inline const QString DefaultFolder = QStringLiteral("Defaultfolder");
inline const QString ExifIconIndex = QStringLiteral("ExifIconIndex");
inline const QString ExifIconSize = QStringLiteral("ExifIconSize");
inline const QString GpxIconIndex = QStringLiteral("GpxIconIndex");
inline const QString GpxPIconSize = QStringLiteral("GpxPIconSize");
inline const QString GpxNamePIconIndex = QStringLiteral("GpxNamePIconIndex");
inline const QString GpxNamePIconSize = QStringLiteral("GpxNamePIconSize");
inline const QString LineSize = QStringLiteral("LineSize");
inline const QString LineColor = QStringLiteral("LineColor");
inline const QString PageTime = QStringLiteral("MapOnGpxExif.htm作成時刻");
} // namespace GeoJsonIni

// Marker and line choices of the map window; the defaults are those of a first start.
struct MarkerStyle
{
    int exifIconIndex = 0;     // 0..7
    int exifIconSize = 15;     // 2..60
    int gpxIconIndex = 2;      // 0..7
    int gpxPIconSize = 5;      // 1..20
    int gpxNamePIconIndex = 6; // 0..7 (the named-point icons 8..15)
    int gpxNamePIconSize = 20; // 1..60
    int lineSize = 5;          // 2..40
    int lineColor = 0xFF0000;  // Windows colour value (red in the lowest byte): blue
};

struct GeoJsonSettings
{
    std::optional<QRect> geometry; // FormLeft, FormTop, FormWidth, FormHeight when all four are stored
    QString defaultFolder;         // SaveGeoJsonFolder
    MarkerStyle style;
    QDateTime pageTime;            // "MapOnGpxExif.htm作成時刻"; invalid when absent

    static GeoJsonSettings load(const IniFile &ini);
    // Erases the section and writes every key anew.
    void save(IniFile &ini) const;
};

// "$" and eight hexadecimal digits of a Windows colour value: 0xFF0000 (blue) -> "$00FF0000".
QString ColorCodeText(int winColor);
// The reverse; none for text that is not "$" and one to eight hexadecimal digits.
std::optional<int> ParseColorCode(const QString &text);

// ---- Service addresses --------------------------------------------------------------------------------
namespace NetworkIni {
inline const QString Section = QStringLiteral("Network");
inline const QString GsiElevationHost = QStringLiteral("GsiElevationHost");
inline const QString GsiTileHost = QStringLiteral("GsiTileHost");
inline const QString GsiSymbolHost = QStringLiteral("GsiSymbolHost");
} // namespace NetworkIni

// A host setting as the base address of a service: a bare host ("maps.gsi.go.jp", "127.0.0.1:8080")
// means https; a value with a scheme ("http://127.0.0.1:8080") is taken as it stands. No trailing '/'.
QString ServiceBase(const QString &hostSetting);

struct MapServiceUrls
{
    QString elevationBase = QStringLiteral("https://cyberjapandata2.gsi.go.jp");
    QString tileBase = QStringLiteral("https://cyberjapandata.gsi.go.jp");
    QString symbolBase = QStringLiteral("https://maps.gsi.go.jp");

    static MapServiceUrls load(const IniFile &ini);
    // "<tile base>/xyz/std/{z}/{x}/{y}.png"
    QString tileUrlTemplate() const;
    // "<elevation base>/general/dem/scripts/getelevation.php"
    QString elevationUrl() const;
    // "<symbol base>/portal/sys/v4/symbols/<file>"
    QString iconUrl(const QString &iconFile) const;
};
