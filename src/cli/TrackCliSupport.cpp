#include "cli/TrackCliSupport.h"

#include "cli/CliSupport.h"

#include "base/Session.h"
#include "db/KartolinDB.h"
#include "gpximport/GpxReader.h"

#include <QFileInfo>

bool LoadTrackForCli(TKartolinDB &db, const QString &gpxFile)
{
    const QString path = QFileInfo(gpxFile).absoluteFilePath();
    KartolinSession::current().gpxFileName = path;
    db.exec(QStringLiteral("Delete From Gpx"));
    db.resetSequence(QStringLiteral("Gpx"));
    const GpxLoadResult loaded = ReadGpxFile(path);
    if (!loaded.ok()) {
        PrintErrorLine(GpxUnsuitableFileMessage);
        PrintErrorLine(loaded.error);
        return false;
    }
    return true;
}

QDateTime ParseCliTime(const QString &text)
{
    QString t = text.trimmed();
    if (t.size() > 10 && t.at(10) == u' ')
        t[10] = u'T';
    QDateTime time = QDateTime::fromString(t, Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : QDateTime();
}
