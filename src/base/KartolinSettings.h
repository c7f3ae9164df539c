#pragma once
// The sections, keys and defaults of "Kartolin.ini" that the main window and the settings dialog keep.
// Loading takes every default for a missing file or key; saving writes the keys back.

#include "base/Settings.h"

#include <QRect>
#include <QString>

#include <optional>

namespace IniKeys {
inline const QString Form = QStringLiteral("Form");
inline const QString Top = QStringLiteral("Top");
inline const QString Left = QStringLiteral("Left");
inline const QString Height = QStringLiteral("Height");
inline const QString Width = QStringLiteral("Width");

inline const QString Files = QStringLiteral("フォルダ、ファイル");
inline const QString PhotoFolder = QStringLiteral("写真フォルダ");
inline const QString GpxFile = QStringLiteral("GPXファイル");
inline const QString PhotoFolderTime = QStringLiteral("写真フォルダ最終更新時刻");
inline const QString GpxFileTime = QStringLiteral("Gpxファイル最終更新時刻");

inline const QString Merge = QStringLiteral("マージオプション");
inline const QString CompletionInterval = QStringLiteral("線形補間間隔");
inline const QString TimeRange = QStringLiteral("マッチング許容時間幅");
inline const QString XmpSidecar = QStringLiteral("XMPサイドカーに書き込む");

inline const QString Display = QStringLiteral("表示オプション");
inline const QString InquiryTable = QStringLiteral("解析テーブル");
inline const QString Auto = QStringLiteral("自動設定");
inline const QString AutoGpxFile = QStringLiteral("GpxFile");
inline const QString AutoOpenPreviousData = QStringLiteral("AutoOpenPreviousData");
inline const QString Digits = QStringLiteral("表示桁数");
inline const QString ExifLatLon = QStringLiteral("Exif緯度経度");
inline const QString ExifEle = QStringLiteral("Exif標高");
inline const QString GpxLatLon = QStringLiteral("Gpx緯度経度");
inline const QString GpxEle = QStringLiteral("Gpx標高");
inline const QString Format = QStringLiteral("表示書式");
inline const QString LatLon = QStringLiteral("緯度経度");
inline const QString GridColor = QStringLiteral("グリッドカラー");
inline const QString Color1 = QStringLiteral("線形補間更新");
inline const QString Color2 = QStringLiteral("直近データ更新");
inline const QString Color3 = QStringLiteral("更新されない");
inline const QString Geocoding = QStringLiteral("逆ジオコーデングサービス");
inline const QString GeocodingService = QStringLiteral("選択サービス");

// Addresses of outside services; the defaults are the real ones, tests point them at 127.0.0.1.
inline const QString Network = QStringLiteral("Network");
inline const QString InternetProbeUrlKey = QStringLiteral("InternetProbeUrl");
} // namespace IniKeys

// The settings dialog's values (read when the dialog is created, written when it closes).
struct ConfigSettings
{
    bool showInquiryPage = true;
    int exifLatLonDigits = 6;
    int exifEleDigits = 1;
    int gpxLatLonDigits = 6;
    int gpxEleDigits = 1;
    int latLonForm = 1; // 0 degrees-minutes-seconds text, 1 decimal
    int fontColor1 = 7798784; // colours: red in the lowest byte, then green, then blue
    int fontColor2 = 32768;
    int fontColor3 = 208;
    int geocodingService = 0; // 0 GSI, 1 NARO, 2 Yahoo
    bool autoGpxRead = true;
    bool autoOpenPreviousData = true;

    static ConfigSettings load(const IniFile &ini);
    void save(IniFile &ini) const;
};

// What the main window keeps between runs.
struct MainWindowSettings
{
    // Left, Top, Width, Height when all four are stored: the main window's area inside its frame.
    std::optional<QRect> geometry;
    QString photoFolder;
    QString gpxFile;
    int completionInterval = 60;
    int timeRange = 30;
    // Kept between runs: whoever develops RAW files with sidecars wants it every time.
    bool writeSidecar = false;

    static MainWindowSettings load(const IniFile &ini);
    // Writes everything; the last-write times only for a folder or file that exists.
    void save(IniFile &ini) const;
};

QString InternetProbeUrl(const IniFile &ini);
