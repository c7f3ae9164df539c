/*
 * Loads a track file for the track commands and reads their time arguments. LoadTrackForCli stores
 * the file's absolute path in the current session, clears Gpx and its numbering, then reads the
 * file and records in the session the text file name ReadTrackFile reports. TrackTextForCli
 * returns the session's track GPX file, so it is only meaningful after a load.
 */
#include "cli/TrackCliSupport.h"

#include "cli/CliSupport.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "gpximport/GpxReader.h"
#include "gpximport/TrackConvert.h"

#include <QFileInfo>

bool LoadTrackForCli(TKartolinDB &db, const QString &gpxFile)
{
    const QString path = QFileInfo(gpxFile).absoluteFilePath();
    KartolinSession &session = KartolinSession::current();
    session.gpxFileName = path;
    db.exec(QStringLiteral("Delete From Gpx"));
    db.resetSequence(QStringLiteral("Gpx"));
    QString gpxRead;
    const GpxLoadResult loaded = ReadTrackFile(path, &gpxRead);
    session.gpxTextSource = path;
    session.gpxTextFileName = gpxRead;
    if (!loaded.ok()) {
        PrintErrorLine(GpxUnsuitableFileMessage);
        PrintErrorLine(loaded.error);
        return false;
    }
    return true;
}

QString TrackTextForCli(const QString &what)
{
    const KartolinSession &session = KartolinSession::current();
    if (session.trackConverted())
        PrintErrorLine(QStringLiteral("%1 works on the GPX conversion of %2: %3")
                           .arg(what, session.gpxFileName, session.trackGpxFile()));
    return session.trackGpxFile();
}

QDateTime ParseCliTime(const QString &text)
{
    QString t = text.trimmed();
    // Turns "2024-05-01 10:00:00" into "2024-05-01T10:00:00", the form Qt's ISO parsing reads.
    if (t.size() > 10 && t.at(10) == u' ')
        t[10] = u'T';
    QDateTime time = QDateTime::fromString(t, Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : QDateTime();
}
