/*
 * Reads and writes the map window's GeoJson ini section, and builds the GSI service addresses from
 * the Network section. GeoJsonSettings::load keeps the struct defaults for absent keys and clamps
 * each marker value into range. Save erases the section first and then rewrites every key. Colours
 * are stored as "$" and hexadecimal text through ColorCodeText and ParseColorCode.
 * MapServiceUrls::load replaces a default base only when ServiceBase gives non-empty text.
 */
#include "mapexport/MapSettings.h"

#include <algorithm>

using namespace GeoJsonIni;

namespace {
const QString TimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
}

QString ColorCodeText(int winColor)
{
    // The cast to uint makes a negative value print as eight two's-complement digits instead of
    // with a minus sign.
    return QStringLiteral("$") + QStringLiteral("%1").arg(uint(winColor), 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<int> ParseColorCode(const QString &text)
{
    const QString t = text.trimmed();
    // Two to nine characters is "$" and one to eight digits.
    if (!t.startsWith(QLatin1Char('$')) || t.size() < 2 || t.size() > 9)
        return std::nullopt;
    bool ok = false;
    const uint value = t.mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // Keeps only the low 24 bits, so "$12FF0000" gives 0xFF0000.
    return int(value & 0xFFFFFF);
}

GeoJsonSettings GeoJsonSettings::load(const IniFile &ini)
{
    GeoJsonSettings s;
    // All four keys must be stored; with only some of them, geometry stays empty.
    if (ini.hasKey(Section, FormTop) && ini.hasKey(Section, FormLeft) && ini.hasKey(Section, FormWidth)
        && ini.hasKey(Section, FormHeight)) {
        s.geometry = QRect(ini.readInteger(Section, FormLeft, 0), ini.readInteger(Section, FormTop, 0),
                           ini.readInteger(Section, FormWidth, 0), ini.readInteger(Section, FormHeight, 0));
    }
    s.defaultFolder = ini.readString(Section, DefaultFolder);
    MarkerStyle &m = s.style;
    // Values outside the controls' ranges are brought back into them.
    m.exifIconIndex = std::clamp(ini.readInteger(Section, ExifIconIndex, m.exifIconIndex), 0, 7);
    m.exifIconSize = std::clamp(ini.readInteger(Section, ExifIconSize, m.exifIconSize), 2, 60);
    m.gpxIconIndex = std::clamp(ini.readInteger(Section, GpxIconIndex, m.gpxIconIndex), 0, 7);
    m.gpxPIconSize = std::clamp(ini.readInteger(Section, GpxPIconSize, m.gpxPIconSize), 1, 20);
    m.gpxNamePIconIndex = std::clamp(ini.readInteger(Section, GpxNamePIconIndex, m.gpxNamePIconIndex), 0, 7);
    m.gpxNamePIconSize = std::clamp(ini.readInteger(Section, GpxNamePIconSize, m.gpxNamePIconSize), 1, 60);
    m.lineSize = std::clamp(ini.readInteger(Section, LineSize, m.lineSize), 2, 40);
    // A value that does not parse keeps the default colour.
    if (const auto colour = ParseColorCode(ini.readString(Section, LineColor)))
        m.lineColor = *colour;
    // A missing or malformed time gives an invalid QDateTime.
    s.pageTime = QDateTime::fromString(ini.readString(Section, PageTime), TimeFormat);
    return s;
}

void GeoJsonSettings::save(IniFile &ini) const
{
    ini.eraseSection(Section);
    if (geometry) {
        ini.writeInteger(Section, FormTop, geometry->top());
        ini.writeInteger(Section, FormLeft, geometry->left());
        ini.writeInteger(Section, FormWidth, geometry->width());
        ini.writeInteger(Section, FormHeight, geometry->height());
    }
    ini.writeString(Section, DefaultFolder, defaultFolder);
    ini.writeInteger(Section, ExifIconIndex, style.exifIconIndex);
    ini.writeInteger(Section, ExifIconSize, style.exifIconSize);
    ini.writeInteger(Section, GpxIconIndex, style.gpxIconIndex);
    ini.writeInteger(Section, GpxPIconSize, style.gpxPIconSize);
    ini.writeInteger(Section, GpxNamePIconIndex, style.gpxNamePIconIndex);
    ini.writeInteger(Section, GpxNamePIconSize, style.gpxNamePIconSize);
    ini.writeInteger(Section, LineSize, style.lineSize);
    ini.writeString(Section, LineColor, ColorCodeText(style.lineColor));
    // An invalid time is written as the current time, so the next load reads a valid one.
    ini.writeDateTime(Section, PageTime, pageTime.isValid() ? pageTime : QDateTime::currentDateTime());
}

QString ServiceBase(const QString &hostSetting)
{
    QString value = hostSetting.trimmed();
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    if (value.isEmpty())
        return value;
    if (!value.contains(QStringLiteral("://")))
        value.prepend(QStringLiteral("https://"));
    return value;
}

MapServiceUrls MapServiceUrls::load(const IniFile &ini)
{
    MapServiceUrls u;
    auto read = [&ini](const QString &key, QString &target) {
        const QString base = ServiceBase(ini.readString(NetworkIni::Section, key));
        if (!base.isEmpty())
            target = base;
    };
    read(NetworkIni::GsiElevationHost, u.elevationBase);
    read(NetworkIni::GsiTileHost, u.tileBase);
    read(NetworkIni::GsiSymbolHost, u.symbolBase);
    return u;
}

QString MapServiceUrls::tileUrlTemplate() const { return tileBase + QStringLiteral("/xyz/std/{z}/{x}/{y}.png"); }

QString MapServiceUrls::elevationUrl() const
{
    return elevationBase + QStringLiteral("/general/dem/scripts/getelevation.php");
}

QString MapServiceUrls::iconUrl(const QString &iconFile) const
{
    return symbolBase + QStringLiteral("/portal/sys/v4/symbols/") + iconFile;
}
