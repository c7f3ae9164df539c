/*
 * Loads and saves two groups of settings through IniFile, each field under its own section and key
 * from IniKeys. load() starts from a default-built struct and passes each field's default as the
 * fallback, so a missing key keeps the default. Numeric fields with a fixed range are clamped into
 * it. save() writes every field back, and also the last-modified times of the photo folder and the
 * GPX file when these exist.
 */
#include "base/KartolinSettings.h"

#include <QFileInfo>

#include <algorithm>

using namespace IniKeys;

ConfigSettings ConfigSettings::load(const IniFile &ini)
{
    ConfigSettings s;
    s.showInquiryPage = ini.readBool(Display, InquiryTable, s.showInquiryPage);
    s.autoGpxRead = ini.readBool(Auto, AutoGpxFile, s.autoGpxRead);
    s.autoOpenPreviousData = ini.readBool(Auto, AutoOpenPreviousData, s.autoOpenPreviousData);
    // Stored digits outside the dialog's ranges are brought back into them.
    s.exifLatLonDigits = std::clamp(ini.readInteger(Digits, ExifLatLon, s.exifLatLonDigits), 4, 12);
    s.exifEleDigits = std::clamp(ini.readInteger(Digits, ExifEle, s.exifEleDigits), 0, 2);
    s.gpxLatLonDigits = std::clamp(ini.readInteger(Digits, GpxLatLon, s.gpxLatLonDigits), 4, 12);
    s.gpxEleDigits = std::clamp(ini.readInteger(Digits, GpxEle, s.gpxEleDigits), 0, 10);
    s.latLonForm = std::clamp(ini.readInteger(Format, LatLon, s.latLonForm), 0, 1);
    // The colours are stored as Windows colour values and are not clamped.
    s.fontColor1 = ini.readInteger(GridColor, Color1, s.fontColor1);
    s.fontColor2 = ini.readInteger(GridColor, Color2, s.fontColor2);
    s.fontColor3 = ini.readInteger(GridColor, Color3, s.fontColor3);
    s.geocodingService = std::clamp(ini.readInteger(Geocoding, GeocodingService, s.geocodingService), 0, 2);
    return s;
}

void ConfigSettings::save(IniFile &ini) const
{
    ini.writeBool(Display, InquiryTable, showInquiryPage);
    ini.writeBool(Auto, AutoGpxFile, autoGpxRead);
    ini.writeBool(Auto, AutoOpenPreviousData, autoOpenPreviousData);
    ini.writeInteger(Digits, ExifLatLon, exifLatLonDigits);
    ini.writeInteger(Digits, ExifEle, exifEleDigits);
    ini.writeInteger(Digits, GpxLatLon, gpxLatLonDigits);
    ini.writeInteger(Digits, GpxEle, gpxEleDigits);
    ini.writeInteger(Format, LatLon, latLonForm);
    ini.writeInteger(GridColor, Color1, fontColor1);
    ini.writeInteger(GridColor, Color2, fontColor2);
    ini.writeInteger(GridColor, Color3, fontColor3);
    ini.writeInteger(Geocoding, GeocodingService, geocodingService);
}

MainWindowSettings MainWindowSettings::load(const IniFile &ini)
{
    MainWindowSettings s;
    // The geometry is taken only when all four keys exist. Otherwise it stays unset, and save()
    // then writes no geometry keys.
    if (ini.hasKey(Form, Top) && ini.hasKey(Form, Left) && ini.hasKey(Form, Height) && ini.hasKey(Form, Width)) {
        s.geometry = QRect(ini.readInteger(Form, Left, 0), ini.readInteger(Form, Top, 0),
                           ini.readInteger(Form, Width, 0), ini.readInteger(Form, Height, 0));
    }
    s.photoFolder = ini.readString(Files, PhotoFolder);
    s.gpxFile = ini.readString(Files, GpxFile);
    s.completionInterval = std::clamp(ini.readInteger(Merge, CompletionInterval, s.completionInterval), 0, 3600);
    s.timeRange = std::clamp(ini.readInteger(Merge, TimeRange, s.timeRange), 0, 3600);
    s.writeSidecar = ini.readBool(Merge, XmpSidecar, false);
    return s;
}

void MainWindowSettings::save(IniFile &ini) const
{
    if (geometry) {
        ini.writeInteger(Form, Top, geometry->top());
        ini.writeInteger(Form, Left, geometry->left());
        ini.writeInteger(Form, Height, geometry->height());
        ini.writeInteger(Form, Width, geometry->width());
    }
    ini.writeString(Files, PhotoFolder, photoFolder);
    ini.writeString(Files, GpxFile, gpxFile);
    // Written as number text. load() reads it back with readInteger.
    ini.writeString(Merge, TimeRange, QString::number(timeRange));
    ini.writeString(Merge, CompletionInterval, QString::number(completionInterval));
    ini.writeBool(Merge, XmpSidecar, writeSidecar);
    // The time keys are written only for an existing folder or file. Otherwise they stay as they
    // were in the file.
    if (!photoFolder.isEmpty() && QFileInfo(photoFolder).isDir())
        ini.writeDateTime(Files, PhotoFolderTime, QFileInfo(photoFolder).lastModified());
    if (!gpxFile.isEmpty() && QFileInfo(gpxFile).isFile())
        ini.writeDateTime(Files, GpxFileTime, QFileInfo(gpxFile).lastModified());
}

QString InternetProbeUrl(const IniFile &ini)
{
    // Used when the [Network] key is missing.
    return ini.readString(Network, InternetProbeUrlKey, QStringLiteral("http://www.google.co.jp/"));
}
