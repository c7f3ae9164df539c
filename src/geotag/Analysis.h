#pragma once
// The matching analysis ("解析"): for every photo of Exif, the track points of Gpx that surround its
// corrected capture time, the point it will be matched to and how (ToBe): 1 interpolated between the
// previous and the next point, 2 the nearest point, -1 not updated. One Inquiry row per photo, a summary
// of counts and, when photos stay unplaced, a hint which settings would place them all. The planned
// positions are not stored: InquiryQCalcFields computes them for a row when it is shown.
//
// Times: the corrected capture time is DateTimeOriginal plus the correction seconds, compared with the
// track's JST (both wall-clock texts "yyyy-mm-dd hh:mm:ss" in the program's time zone). The "seconds
// between" two times is their absolute difference in milliseconds divided by 1000, fraction dropped.

#include "base/RgbColor.h"
#include "base/Session.h"
#include "db/GpxAltitudes.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class TKartolinDB;

// ---- Summary and hint -----------------------------------------------------------------------------
struct ReportLine
{
    QString text;
    RgbColor color;
    bool operator==(const ReportLine &) const = default;
};

struct AnalysisReport
{
    QList<ReportLine> summary; // the nine lines of AnalysisRichEdit
    QList<ReportLine> hint;    // HintRichEdit: empty, or seven lines when some photo is not updated
};

struct AnalysisCounts
{
    int photos = 0;       // Inquiry rows
    int trackPoints = 0;  // Gpx rows
    int interpolated = 0; // ToBe 1
    int nearest = 0;      // ToBe 2
    qint64 maxInterval = 0; // largest BAInterval (an empty one counts 0)
    qint64 maxLag = 0;      // largest TimeLag
    int notUpdated() const { return photos - interpolated - nearest; }
};

// The summary lines and the hint for the counts, texts exactly as shown.
AnalysisReport MakeAnalysisReport(const AnalysisCounts &counts);
// The report as one text, each line followed by "\r\n" (summary first, then the hint).
QString AnalysisReportText(const QList<ReportLine> &lines);

// ---- The analysis ---------------------------------------------------------------------------------
struct InquiryOutcome
{
    bool ran = false; // false: no photo or no track point (Inquiry, summary and hint unchanged), or error
    QString error;    // the correction does not read as seconds, or a statement failed (Inquiry rolled back)
    AnalysisCounts counts;
    AnalysisReport report;
};

// ActionInquiry with the session's matching parameters (KartolinSession::current().merge).
InquiryOutcome ActionInquiry(TKartolinDB &db);
// Rebuilds Inquiry in one transaction (inside a DbChangeScope) and, when it ran, sets the data change time.
// The caller shows the report and clears the map information.
InquiryOutcome ActionInquiry(TKartolinDB &db, const MergeOptions &merge);

// ---- Planned position of one Inquiry row ------------------------------------------------------------
// The track points by JST text, as the planned positions need them: the first point (in GpxQ order: UTC,
// then ID) of each JST. Bound to a data module, it looks each JST up in Gpx once, on its first use (an
// indexed query), and keeps the answer, so that showing a few rows of a large track costs only those
// rows. Copies share the cache. After Gpx changed, make a new one.
// The planned altitude also needs what ExifTool reads of the track's elevations (GpxAltitudes) and the
// widths the analysis ran with: the bound index takes both from the data module; an index built with add()
// takes them from setAltitudeRules (without it: Ele 0 is no elevation, widths 60 and 30).
class GpxJstIndex
{
public:
    struct Point
    {
        double lat = 0.0;
        double lon = 0.0;
        double ele = 0.0;
        qint64 id = 0; // Gpx ID
    };
    // A point with its JST, next to another one in time.
    struct Step
    {
        QString jst;
        qint64 msecs = 0;
        Point point;
    };
    GpxJstIndex(); // without a table: holds only the points added
    explicit GpxJstIndex(const TKartolinDB &db);
    static GpxJstIndex load(const TKartolinDB &db) { return GpxJstIndex(db); }
    void add(const QString &jst, const Point &point);
    std::optional<Point> find(const QString &jst) const;
    void setAltitudeRules(std::shared_ptr<const GpxAltitudes> altitudes, int completionInterval, int timeRange);

    // The point of the nearest JST before (direction -1) or after (+1) `jst`; none at the end of the track.
    std::optional<Step> adjacent(const QString &jst, int direction) const;
    // Whether ExifTool reads an altitude from the point, and whether from any point of the track (other than
    // a plain "0"): without that it interpolates no altitude.
    bool hasAltitude(const Point &point) const;
    bool trackHasAltitude() const;
    bool everyPointHasAltitude() const; // and the track counts as one with altitudes
    int completionInterval() const;
    int timeRange() const;

private:
    struct Lookup;
    std::shared_ptr<Lookup> m_lookup;
};

// The stored columns the calculation reads (texts as stored; null date-times as empty text).
struct InquiryRowTimes
{
    QVariant toBe;
    QString exifDateTime;
    QString bjst;
    QString ajst;
    QString gpxJst;
};

struct PlannedPosition
{
    QVariant gpsLat; // double, or null when there is no planned position
    QVariant gpsLon;
    QVariant gpsEle; // double, or null when ExifTool writes no altitude (also with a position)
    QString gpsLatS; // DegToDmsMark of GpsLat; empty for 0 or none
    QString gpsLonS;
    QString jToBe;   // "補間", "直近" or empty
};

// ToBe 1: interpolated between the previous and the next point (the previous point itself when they are 0
// seconds apart); ToBe 2: the point whose JST is GpxJst; otherwise none. A point that cannot be found
// leaves the position empty. The altitude is the one ExifTool's track matching writes (PlannedAltitude).
PlannedPosition InquiryQCalcFields(const InquiryRowTimes &row, const GpxJstIndex &points);
// The altitude ExifTool writes for the row's photo; none when it writes none.
std::optional<double> PlannedAltitude(const InquiryRowTimes &row, const GpxJstIndex &points);
QString JToBeText(const QVariant &toBe);

// ---- Following the photo grid -----------------------------------------------------------------------
// The ID of the track point nearest in time to the capture time plus the correction: the later point
// unless the earlier one is strictly nearer; none when no point lies at or after that time (the track grid
// then stays where it is) or the time is missing.
std::optional<qint64> ActionSynchro(const TKartolinDB &db, const QDateTime &dateTimeOriginal, qint64 correctionSeconds);
// The same for the Exif row with that ID, with the correction of `merge` (none when it does not read).
std::optional<qint64> ActionSynchro(const TKartolinDB &db, qint64 exifId, const MergeOptions &merge);

// The track row to select when the photo with that Exif ID becomes current: the first point (in GpxQ
// order) whose JST equals the photo's GpxJst, or, when the photo has no GpxJst, ActionSynchro's point.
std::optional<qint64> ExifInqQAfterScroll(const TKartolinDB &db, qint64 exifId, const MergeOptions &merge);

// ---- Times ----------------------------------------------------------------------------------------------
// A stored date-time text ("yyyy-mm-dd hh:mm:ss", optionally with ".zzz") as milliseconds on a linear
// scale (no zone); none for empty or unreadable text.
std::optional<qint64> StoredTimeMsecs(const QString &text);
// Whole seconds between two times in milliseconds, fraction dropped.
inline qint64 SecondsBetween(qint64 aMsecs, qint64 bMsecs)
{
    return (aMsecs > bMsecs ? aMsecs - bMsecs : bMsecs - aMsecs) / 1000;
}
