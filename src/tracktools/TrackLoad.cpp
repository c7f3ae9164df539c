#include "tracktools/TrackLoad.h"

#include "base/ProcessRunner.h"
#include "base/Session.h"
#include "db/KartolinDB.h"
#include "gpximport/TrackConvert.h"
#include "tracktools/UpDownAnalysis.h"

GpxLoadResult LoadTrackIntoGpx(std::optional<QPoint> overlayCentre)
{
    GpxLoadResult result;
    TKartolinDB *db = TKartolinDB::instance();
    if (!db || !db->isOpen()) {
        result.error = QStringLiteral("the database is not open");
        return result;
    }
    if (overlayCentre)
        ShowProcessingAt(*overlayCentre, GpxBuildingMessage);
    else
        ShowProcessing(GpxBuildingMessage);
    {
        DbChangeScope change(*db, DbTable::Gpx | DbTable::Inquiry);
        const bool hadTrack = db->scalar(QStringLiteral("Select count(*) From Gpx")).toInt() > 0;
        db->exec(QStringLiteral("Delete From Gpx"));
        db->resetSequence(QStringLiteral("Gpx"));
        if (hadTrack) {
            db->exec(QStringLiteral("Delete From Inquiry"));
            db->resetSequence(QStringLiteral("Inquiry"));
        }
        // A track file in another format is read through its GPX conversion, which the session remembers
        // for the commands that hand the track's text on.
        KartolinSession &session = KartolinSession::current();
        QString gpxRead;
        result = ReadTrackFile(session.gpxFileName, &gpxRead);
        session.gpxTextSource = session.gpxFileName;
        session.gpxTextFileName = gpxRead;
    }
    CloseProcessing();
    if (!result.ok()) {
        // The work tables must not go on describing the track that was just removed.
        ClearUpDownTables();
    }
    return result;
}

GpxLoadResult ActionGpxToDB3(std::optional<QPoint> overlayCentre)
{
    GpxLoadResult result = LoadTrackIntoGpx(overlayCentre);
    if (!result.ok())
        return result;
    if (const std::optional<QString> failure = ActionGPXUpDownAnalysis())
        result.upDownError = *failure;
    KartolinSession::current().markDataChanged();
    return result;
}
