#pragma once
// What a track-matching write did to each photo, judged against the plan of the analysis it followed.
// Positions are compared as the photo import reads them back from ExifTool's listing: ExifTool prints the
// coordinates as degrees, minutes and seconds with two decimals of a second (at most 0.005" = 1.4e-6 degrees
// off) and the altitude cut to one decimal of a metre. The tolerances leave room for that rounding and
// nothing more of note: 1e-5 degrees (about a metre) and 0.11 m.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class TKartolinDB;

struct StoredPosition
{
    QVariant lat, lon, ele; // null when the photo has no such tag (or, planned, when none will be written)
};

inline constexpr double CoordinateTolerance = 1e-5;
inline constexpr double AltitudeTolerance = 0.11;

// `stored` holds the planned position: the same coordinates, and the planned altitude, or no altitude where
// none is planned.
bool HoldsPosition(const StoredPosition &stored, const StoredPosition &planned);
// Both hold no position, or the same one within the tolerances (a photo left alone).
bool SamePosition(const StoredPosition &a, const StoredPosition &b);

// One photo of the analysis (InquiryQ order) as the write will treat it.
struct PlannedWrite
{
    qint64 exifId = 0;
    QString fileName;
    QString sourceFile;
    int toBe = -1;
    StoredPosition planned; // InquiryQCalcFields' position (null without one)
    StoredPosition before;  // what the photo held before the write
};

enum class WriteVerdict {
    AsPlanned,  // class 1 or 2: holds the planned position
    Differs,    // class 1 or 2: a position was written, but not all of it is the planned one
    NotWritten, // class 1 or 2: no position, or still the one it held before
    Unchanged,  // any other class: holds what it held before
    Changed,    // any other class: holds something else now
};

struct WriteCheck
{
    PlannedWrite plan;
    StoredPosition now;
    WriteVerdict verdict = WriteVerdict::NotWritten;
    QStringList differing; // for Differs: "GPSLatitude", "GPSLongitude", "GPSAltitude" that are not as planned
    bool offPlan() const
    {
        return verdict == WriteVerdict::Differs || verdict == WriteVerdict::NotWritten;
    }
};

// The plan of the analysis now in Inquiry, with what each photo holds before the write.
QList<PlannedWrite> PlannedWrites(const TKartolinDB &db);
WriteCheck CheckWrite(const PlannedWrite &plan, const StoredPosition &now);
// Each planned photo against what Exif holds for its file now (after the re-import).
QList<WriteCheck> CheckWrites(const TKartolinDB &db, const QList<PlannedWrite> &plan);
// The one message that names the photos of class 1 and 2 not holding their planned position and what is
// off; empty when there is none.
QString OffPlanMessage(const QList<WriteCheck> &checks);
