#pragma once
// Which GPX file goes with a photo folder when it is opened with the automatic search on: the
// track files directly in the folder (GPX and the converted formats except CSV, any letter case) decide. None: no track. Exactly one: that
// file. From 2 to 99: the user chooses one in a file dialog. 100 or more: no track (the folder is
// not a place where one of them is meant).

#include <QString>
#include <QStringList>

enum class GpxPickKind { None, One, Choose, TooMany };

struct GpxPick
{
    GpxPickKind kind = GpxPickKind::None;
    QString file;      // the file when kind is One
    int candidates = 0; // number of GPX files found
};

// Track files directly in the folder (not in sub-folders), full paths sorted by name.
QStringList GpxFilesInFolder(const QString &folder);

GpxPick PickGpxFile(const QStringList &gpxFiles);
inline GpxPick PickGpxFileInFolder(const QString &folder) { return PickGpxFile(GpxFilesInFolder(folder)); }

// True for a path whose extension, lower-cased, is ".gpx".
bool HasGpxExtension(const QString &path);
