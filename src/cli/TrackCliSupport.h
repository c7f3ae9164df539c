#pragma once
// What the track commands of kartolin-cli share: loading a track file (GPX, or another format through its GPX
// conversion) into the Gpx table without the
// up/down analysis (none of them needs it) and reading a time argument.

#include <QDateTime>
#include <QString>

class TKartolinDB;

// Empties Gpx (numbering from 1, so the IDs are the points' numbers in the file) and reads the file;
// prints the program's message and returns false when it cannot be loaded.
bool LoadTrackForCli(TKartolinDB &db, const QString &gpxFile);

// The GPX file holding the loaded track's text (the file given, or its GPX conversion for another format);
// for a conversion, says on standard error that `what` works on it.
QString TrackTextForCli(const QString &what);

// ISO 8601 ("2024-05-01T10:00:00Z", "2024-05-01T19:00:00+09:00", "2024-05-01 10:00:00"); a time without
// a zone is the computer's local time, as the track grid's JST column shows it. Invalid when unreadable.
QDateTime ParseCliTime(const QString &text);
