#pragma once
// A track made from photos that already have positions (a phone's photos of the same walk): every photo
// with a GPS position becomes a track point with its latitude, longitude, altitude when it has one, and its
// time, named by its file. The time is the photo's GPSDateTime (UTC) when it has one, otherwise its capture
// time read in the program's time zone (the one the analysis reads capture times in) with its folder's
// camera-clock correction added. The photos are read by the photo import's ExifTool listing.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct PhotoTrackFolder
{
    QString folder;
    qint64 correctionSeconds = 0; // added to the capture times of the folder's photos without GPSDateTime
};

struct PhotoTrackPoint
{
    QDateTime utc;
    double lat = 0.0;
    double lon = 0.0;
    std::optional<double> ele;
    QString name; // the photo's file name
};

struct PhotoTrackPoints
{
    QList<PhotoTrackPoint> points; // in time order; points of equal time in folder order, then file-name order
    int withoutPosition = 0;       // files listed without a GPS position
    int withoutTime = 0;           // photos with a position but neither GPSDateTime nor a capture time
    QString error;                 // a folder could not be listed
    bool ok() const { return error.isEmpty(); }
};

inline const QString PhotoTrackListingMessage = QStringLiteral("写真の位置情報を読込中！！");
inline const QString NoPhotoPositionsMessage = QStringLiteral("位置情報のある写真がありません");
inline const QString PhotoFolderMissingMessage = QStringLiteral("フォルダがありません: %1");

// Lists every folder (behind the overlay with `message`, none when empty) and collects the points.
PhotoTrackPoints CollectPhotoTrackPoints(const QList<PhotoTrackFolder> &folders, const QString &message = {});

// The GPX 1.1 text of one track with one segment holding the points in their order; the track is named
// `trackName`.
QByteArray PhotoTrackGpxText(const QList<PhotoTrackPoint> &points, const QString &trackName);

struct PhotoTrackResult
{
    int points = 0;
    int withoutPosition = 0;
    int withoutTime = 0;
    QString error; // empty when the file was written
    bool ok() const { return error.isEmpty(); }
};

// Collects the points and writes them as a GPX file through the checked write. No photo with a position:
// NoPhotoPositionsMessage, and no file is written.
PhotoTrackResult WriteTrackFromPhotos(const QList<PhotoTrackFolder> &folders, const QString &gpxFile,
                                      const QString &message = {});

// "写真N枚の位置からトラックを作成しました: FILE", and a line for the photos left out, if any.
QString PhotoTrackSummary(const PhotoTrackResult &result, const QString &gpxFile);
// The lines for the photos left out (none when every listed file became a point).
QStringList PhotoTrackSkippedLines(const PhotoTrackResult &result);
