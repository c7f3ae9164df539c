#pragma once
// Which photos ExifTool can write in place. ExifTool reads far more file types than it writes (12.57 writes
// JPEG, TIFF, PNG, HEIC/HEIF, MP4/MOV and the RAW formats CR2, CR3, NEF, ARW, ORF, RW2, PEF, DNG, RAF among
// others, but not 3FR, DCR, KDC or SRF); the others take their position in an XMP sidecar only. The set
// is ExifTool's own answer (-listwf), asked once per run and per ExifTool, so that an updated ExifTool
// counts with what it can do.

#include <QSet>
#include <QString>
#include <QStringList>

// The extensions (upper case, without the dot) of ExifTool's -listwf; empty when ExifTool did not answer.
QSet<QString> ExifToolWritableExtensions();

// The words of -listwf's output: every word after the "Writable file extensions:" line, upper case.
QSet<QString> ParseWritableExtensions(const QStringList &lines);

// Whether ExifTool can write the photo itself. When ExifTool did not list its writable types every photo
// counts as writable, and a write of an unwritable one shows as ExifTool's error.
bool WritableInPlace(const QString &photo);
bool WritableInPlace(const QString &photo, const QSet<QString> &writable);

// Whether the file is a QuickTime video (MP4, MOV, M4V, QT, 3GP, 3G2), whose capture time is CreateDate in UTC
// and whose position players read from Keys:GPSCoordinates / UserData:GPSCoordinates.
bool IsQuickTimeVideo(const QString &file);

// The XMP sidecar of a photo as ExifTool names it with %d%f.xmp: the folder, the name without its last
// extension, ".xmp".
QString SidecarPathOf(const QString &photo);
