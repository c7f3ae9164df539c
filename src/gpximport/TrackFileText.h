#pragma once
// The pieces of the track conversion that read outside files without GPSBabel: the KML inside a KMZ file,
// and the clean-up of GPSBabel's GPX output. Qt Core, the checked write and libarchive only, so that the
// fuzzing harness builds them alone.

#include <QByteArray>
#include <QString>

inline const QString InputTooLargeMessage = QStringLiteral("ファイルが大きすぎます（%1 MB まで）");
inline const QString KmzUnreadableMessage = QStringLiteral("KMZファイルを読めません: %1");
inline const QString KmzWithoutKmlMessage = QStringLiteral("KMZファイルにKMLファイルがありません");

// Largest track file handed to the converter (a KML unpacked from a KMZ file included).
inline constexpr qint64 MaxConvertedTrackBytes = qint64(512) * 1024 * 1024;
// Most entries a KMZ file may list (one holds a KML file and a few images).
inline constexpr int MaxKmzEntries = 10000;

// The KML of a KMZ file (a ZIP archive): its "doc.kml" at the top, else its first entry ending in ".kml",
// unpacked into `outputKml`. Only regular files are read, at most `maxEntries` entries, and the KML is
// counted as it is unpacked: more than `maxBytes` is refused. Empty on success, else the message.
QString UnpackKmz(const QString &kmz, const QString &outputKml, qint64 maxBytes = MaxConvertedTrackBytes,
                  int maxEntries = MaxKmzEntries);

// Drops the track points without a time from a GPX file of GPSBabel's writing when it also holds points with
// a time: GPSBabel reads a KML file's timed gx:Track and its point placemarks as two tracks, the second
// untimed, and untimed points would be loaded at the zero date. Returns the number dropped; -1 with *error
// when the file could not be read or written.
int DropUntimedTrackPoints(const QString &gpx, QString *error);

// The text without the untimed track points (see DropUntimedTrackPoints); *dropped counts them.
QByteArray WithoutUntimedTrackPoints(const QByteArray &text, int *dropped);
