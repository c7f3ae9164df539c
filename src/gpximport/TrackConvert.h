#pragma once
// Track files in formats other than GPX (FIT, TCX, KML and zipped KML, NMEA 0183, IGC, GPSBabel's universal
// CSV): the format is picked from the file's extension, GPSBabel turns the file into GPX in this run's own
// work folder, and that GPX is read by the normal GPX reader, so that everything after the load works on it
// unchanged. The user's file is only read.

#include "gpximport/GpxReader.h"
#include "gpximport/TrackFileText.h"

#include <QList>
#include <QString>
#include <QStringList>

// A track format read through the converter.
struct TrackFormat
{
    QString extension;  // lower case, without the dot
    QString converterFormat; // GPSBabel's input format
    QString label;      // the file dialog's name of the format
};

// The formats besides GPX, in the order the file dialog lists them.
const QList<TrackFormat> &ConvertedTrackFormats();
// Every extension of a track file the program reads, "gpx" first, lower case without the dot.
QStringList TrackFileExtensions();
// The track file dialogs' filters: every track file the program reads, then GPX and each other format,
// then every file.
QStringList TrackFileDialogFilters();
// True for a path whose extension (any letter case) is one of TrackFileExtensions().
bool HasTrackFileExtension(const QString &path);
// GPSBabel's input format for the path's extension; empty for GPX and for an extension not listed.
QString ConverterFormatFor(const QString &path);

// What the window and kartolin-cli say.
inline const QString NoTimedTrackPointsMessage = QStringLiteral("時刻付きのトラックポイントがありません");
inline const QString ConverterUnreadableMessage = QStringLiteral("GPSBabelがこのファイルを読めませんでした: %1");
inline const QString ConverterNotStartedMessage =
    QStringLiteral("GPSBabelを起動できませんでした（%1）。gpsbabel をインストールしてください");
inline const QString ConverterTimeOutMessage = QStringLiteral("GPSBabelが%1秒以内に終わりませんでした");

struct TrackConvertResult
{
    QString error; // empty when the GPX file was written
    bool ok() const { return error.isEmpty(); }
};

// The converter behind the conversion: writes `outputGpx` from `input` read in `format`.
class TrackConverter
{
public:
    virtual ~TrackConverter() = default;
    virtual TrackConvertResult toGpx(const QString &input, const QString &format, const QString &outputGpx) = 0;
};

// GPSBabel, started with an argument list (no shell) and stopped when it runs longer than the time limit.
// Its own message (standard error) goes into the error when it fails.
class GpsBabelConverter : public TrackConverter
{
public:
    explicit GpsBabelConverter(QString program = {}, int timeLimitSeconds = 300);
    TrackConvertResult toGpx(const QString &input, const QString &format, const QString &outputGpx) override;

private:
    QString m_program;
    int m_timeLimitSeconds;
};

struct TrackGpx
{
    QString gpxFile;        // the GPX file to read: the file itself, or its conversion
    bool converted = false;
    QString error;          // empty when gpxFile can be read
    bool ok() const { return error.isEmpty(); }
};

// A GPX file (or a file of an extension not listed) is read as it is. Any other track file is converted
// into a new file of this run's work folder with the converter given (GPSBabel when none; a KMZ file's KML is
// unpacked first); a conversion that holds no track point with a time is refused with
// NoTimedTrackPointsMessage, and one that holds timed and untimed points keeps the timed ones.
TrackGpx PrepareTrackGpx(const QString &file, TrackConverter *converter = nullptr);

// PrepareTrackGpx, then ReadGpxFile of its result (Gpx must have been emptied by the caller). The GPX
// file read is put into *gpxRead when given.
GpxLoadResult ReadTrackFile(const QString &file, QString *gpxRead = nullptr, TrackConverter *converter = nullptr);
