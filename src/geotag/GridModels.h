#pragma once
// The three grids of the main window as models: the photos joined with their analysis (ExifInqQ), the
// track points (GpxQ) and the analysis rows (InquiryQ), with their labels, widths, formats, calculated
// and look-up columns and row colouring. GridModels owns the three, loads every row at once and reloads
// them when the data module reports changed tables.
//
// Typical use by the main window:
//   GridModels models(db);                         // loads, then follows tablesChanged
//   ExifDBGrid->setModel(models.exifInq()); ...    // hide columns with !isColumnVisible(col)
//   models.applySettings(config);                   // digits, decimal/DMS choice, row colours
//   on photo row change: models.exifInq()->setCurrentRow(row);
//                        models.gpx()->setCurrentPhoto(models.exifInq()->trackMarks(row));
//                        select models.gpx()->rowOfJst(gpxJst) or the row of ActionSynchro's point.

#include "db/GridModel.h"
#include "db/KartolinDB.h"
#include "geotag/Analysis.h"

#include <QHash>
#include <QObject>

#include <optional>
#include <utility>

struct ConfigSettings;

// The cached ground elevations (GsiGoAboveSeaLevelHistoryQ) by "Lat;Lon" coordinate key text.
class ElevationCache
{
public:
    static ElevationCache load(const TKartolinDB &db);
    void add(const QString &lat, const QString &lon, const QString &elevation);
    // The Elevation text of the first cached row for the position; null when there is none.
    QVariant find(const QVariant &lat, const QVariant &lon) const;

private:
    QHash<QString, QString> m_elevations;
};

// The three time texts of a photo's analysis that decide which track rows belong to it.
struct PhotoTrackMarks
{
    int toBe = 0; // 1 interpolated, 2 nearest point, anything else: no marks
    QString bjst;
    QString ajst;
    QString gpxJst;
};

// ---- Track points (GpxQ) ------------------------------------------------------------------------------
class GpxModel : public GridModel
{
    Q_OBJECT

public:
    enum Column { ID, UTC, JST, Lat, Lon, LatS, LonS, Ele, GsiGoAboveSeaLevel2, Name, ColumnCount };

    explicit GpxModel(QObject *parent = nullptr);

    // Reads every row of GpxQ (model reset); false when the query failed (the model is then empty).
    bool load(const TKartolinDB &db, const ElevationCache &elevations);
    // Re-reads only the cached-elevation look-up.
    void updateElevations(const ElevationCache &elevations);
    // The first point of each JST in GpxQ order, for the planned positions.
    GpxJstIndex jstIndex() const;

    void setDigits(int latLonPlaces, int elePlaces);
    void setLatLonForm(int form); // 0 degrees-minutes-seconds text, 1 decimal

    // The photo selected in the photo grid: its interpolation neighbours (ToBe 1) or nearest point (ToBe 2)
    // get the marked background and a bold JST; with no photo or another ToBe the current track row gets
    // the marked background instead.
    void setCurrentPhoto(const std::optional<PhotoTrackMarks> &photo);
    void setCurrentRow(int row) override;
    bool isMarked(int row) const;

    // First row (in GpxQ order) with that ID / JST text; -1 when there is none.
    int rowOfId(qint64 id) const;
    int rowOfJst(const QString &jst) const;

protected:
    int rows() const override { return int(m_rows.size()); }
    QVariant value(int row, int column) const override;
    std::optional<RgbColor> background(int row) const override;
    bool isBold(int row, int column) const override;

private:
    struct Row
    {
        qint64 id = 0;
        QVariant utc;
        QVariant jst;
        QVariant lat;
        QVariant lon;
        QVariant ele;
        QVariant name;
        QVariant gsiElevation;
    };
    bool marksPhoto() const;

    QList<Row> m_rows;
    QHash<qint64, int> m_rowOfId;
    QHash<QString, int> m_firstRowOfJst;
    std::optional<PhotoTrackMarks> m_photo;
};

// ---- Analysis rows (InquiryQ) -------------------------------------------------------------------------
class InquiryModel : public GridModel
{
    Q_OBJECT

public:
    enum Column {
        ID, FileName, ExifID, GpxID, ExifDateTime, GpxJst, BJST, AJST, BAInterval, TimeLag, ToBe,
        JToBe, GpsLat, GpsLon, GpsEle, GpsLatS, GpsLonS, ColumnCount
    };

    explicit InquiryModel(QObject *parent = nullptr);

    // Reads every row of InquiryQ and computes the planned positions from the track (model reset).
    bool load(const TKartolinDB &db, const GpxJstIndex &track);
    // Recomputes the planned positions only (the track changed, the analysis did not).
    void updatePlannedPositions(const GpxJstIndex &track);

    void setDigits(int latLonPlaces, int elePlaces);
    void setLatLonForm(int form);
    void setColours(const RgbColor &interpolated, const RgbColor &nearest, const RgbColor &notUpdated);
    void setCurrentRow(int row) override;

    // First row with that Inquiry ID / ExifID; -1 when there is none.
    int rowOfId(qint64 id) const;
    int rowOfExifId(qint64 exifId) const;

protected:
    int rows() const override { return int(m_rows.size()); }
    QVariant value(int row, int column) const override;
    std::optional<RgbColor> foreground(int row) const override;
    std::optional<RgbColor> background(int row) const override;

private:
    struct Row
    {
        QVariant stored[ToBe + 1];
        PlannedPosition planned;
    };
    static void setPlanned(Row &row, const GpxJstIndex &track);
    QList<Row> m_rows;
    QHash<qint64, int> m_rowOfId;
    QHash<qint64, int> m_rowOfExifId;
    RgbColor m_colours[3];
};

// ---- Photos with their analysis (ExifInqQ) ------------------------------------------------------------
class ExifInqModel : public GridModel
{
    Q_OBJECT

public:
    enum Column {
        ID, SourceFile, FileName, DateTimeOriginal, GpsDateTime, GpsJDateTime, GPSLatitude, GPSLongitude,
        GPSLatitudeS, GPSLongitudeS, GPSLatS2, GPSLonS2, GPSAltitude, GsiGoAboveSeaLevel2,
        ExifDateTime, BJST, AJST, GpxJst, ToBe, JToBe, ToBeLat, ToBeLon, ToBeLatS, ToBeLonS, ToBeEle,
        ColumnCount
    };

    explicit ExifInqModel(QObject *parent = nullptr);

    // Reads every row of ExifInqQ; the ToBe* look-ups are the planned position of the photo's analysis row
    // (the Inquiry row with ExifID = ID, whose columns the join brings), computed from the track.
    bool load(const TKartolinDB &db, const GpxJstIndex &track, const ElevationCache &elevations);
    void updatePlannedPositions(const GpxJstIndex &track);
    void updateElevations(const ElevationCache &elevations);

    void setDigits(int latLonPlaces, int elePlaces);
    void setLatLonForm(int form);
    void setColours(const RgbColor &interpolated, const RgbColor &nearest, const RgbColor &notUpdated);
    // The current row gets the marked background and a bold DateTimeOriginal.
    void setCurrentRow(int row) override;

    // The analysis times of a photo row, for GpxModel::setCurrentPhoto; none outside the table.
    std::optional<PhotoTrackMarks> trackMarks(int row) const;

    // First row with that Exif ID; -1 when there is none.
    int rowOfId(qint64 id) const;

protected:
    int rows() const override { return int(m_rows.size()); }
    QVariant value(int row, int column) const override;
    std::optional<RgbColor> foreground(int row) const override;
    std::optional<RgbColor> background(int row) const override;
    bool isBold(int row, int column) const override;

private:
    struct Row
    {
        QVariant cells[ColumnCount]; // stored, calculated and look-up values alike
    };
    static void setPlanned(Row &row, const GpxJstIndex &track);
    QList<Row> m_rows;
    QHash<qint64, int> m_rowOfId;
    RgbColor m_colours[3];
};

// The selected photo's position as texts (latitude, longitude): its own GPSLatitude and GPSLongitude, or,
// when both are empty, its planned ToBeLat and ToBeLon; none when either is still empty or the row is
// outside the table. Numbers in the general text form (CoordinateKeyText).
std::optional<std::pair<QString, QString>> CurrentPhotoPosition(const ExifInqModel &model, int row);

// ---- The three together ---------------------------------------------------------------------------------
class GridModels : public QObject
{
    Q_OBJECT

public:
    // Loads the three models from the data module and reloads what a change touches on tablesChanged.
    // The data module must outlive this object; while it is closed the models are empty.
    explicit GridModels(TKartolinDB &db, QObject *parent = nullptr);

    ExifInqModel *exifInq() { return &m_exifInq; }
    GpxModel *gpx() { return &m_gpx; }
    InquiryModel *inquiry() { return &m_inquiry; }

    // Reloads the models over the given tables (all of them by default).
    void refresh(DbTables tables = DbTables(DbTable::Exif) | DbTable::Gpx | DbTable::Inquiry
                                   | DbTable::RevGeoMetriHistory);

    // The settings dialog's display values: the four digit settings, the decimal/DMS choice and the three
    // row colours, applied to all three models at once.
    void applySettings(const ConfigSettings &settings);
    void setPhotoDigits(int latLonPlaces, int elePlaces); // ExifInqQ and InquiryQ
    void setTrackDigits(int latLonPlaces, int elePlaces); // GpxQ
    void setLatLonForm(int form);
    void setColours(const RgbColor &interpolated, const RgbColor &nearest, const RgbColor &notUpdated);
    // The style of all three models' style roles (see GridModel::setStyle).
    void setStyle(const GridStyle *style);

Q_SIGNALS:
    // After the models reloaded for a change of these tables (the views may restore their rows now).
    void refreshed(DbTables tables);

private:
    TKartolinDB &m_db;
    ElevationCache m_elevations;
    GpxJstIndex m_track;
    GpxModel m_gpx;
    InquiryModel m_inquiry;
    ExifInqModel m_exifInq;
};
