/*
 * Builds the table models of three grids from database datasets: the track points (Gpx), the
 * analysis rows (Inquiry) and the photos joined with their analysis (ExifInq). It also holds the
 * GridModels owner that reloads them when tables change. Each load runs a forward-only query, maps
 * field names to query columns and copies the stored values. It then fills calculated and lookup
 * columns: degree texts, Japan time, cached GSI elevations, and planned positions from
 * InquiryQCalcFields over a GpxJstIndex built from the track. GridModels::refresh orders the work
 * so that the elevation cache and the track index are ready before the models that read them.
 */
#include "geotag/GridModels.h"

#include "base/KartolinFunc.h"
#include "base/KartolinSettings.h"
#include "db/Formats.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

constexpr Qt::Alignment Left = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment Right = Qt::AlignRight | Qt::AlignVCenter;

// Column constructors: a shown or hidden field of the given kind. Numbers are right-aligned.
GridField Field(const QString &name, const QString &label, int width, FieldType type, const QString &format = {},
                FieldKind kind = FieldKind::Stored)
{
    // Integer and Float columns are right-aligned and every other type is left-aligned. Hidden and
    // RightAligned then adjust a copy of the result.
    const bool number = type == FieldType::Integer || type == FieldType::Float;
    return GridField{name, label, width, type, format, true, number ? Right : Left, kind};
}

GridField Hidden(GridField field)
{
    field.visible = false;
    return field;
}

GridField RightAligned(GridField field)
{
    field.alignment = Right;
    return field;
}

// The dataset's rows, read forward only; an inactive query (no rows) while the database is closed.
QSqlQuery OpenDataset(const TKartolinDB &db, Dataset dataset)
{
    // A default QSqlQuery is inactive, so callers see isActive() false and next() yields no rows.
    // This is how every load reports a closed database.
    if (!db.isOpen())
        return QSqlQuery();
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    q.exec(TKartolinDB::datasetSql(dataset));
    return q;
}

// An empty text becomes a null QVariant, so empty and absent values look the same to the grid.
QVariant TextOrNull(const QString &text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// Source column of each stored field in the query's record (-1 for the others).
QList<int> SourceColumns(const QSqlQuery &q, const QList<GridField> &fields)
{
    // Calculated and Lookup fields get -1 even when the query has a column of the same name.
    // Stored fields absent from the record get -1 from indexOf.
    QList<int> columns;
    const QSqlRecord record = q.record();
    for (const GridField &f : fields)
        columns.append(f.kind == FieldKind::Stored ? record.indexOf(f.name) : -1);
    return columns;
}

QVariant StoredValue(const QSqlQuery &q, const QList<int> &source, const QList<GridField> &fields, int column)
{
    // A column with source -1 reads as null, so calculated and lookup cells start empty until a
    // load fills them.
    return source.at(column) < 0 ? QVariant() : ValueAsFieldType(q.value(source.at(column)), fields.at(column).type);
}

std::optional<RgbColor> RowColour(const QVariant &toBe, const RgbColor (&colours)[3])
{
    if (toBe.isNull())
        return std::nullopt;
    // ToBe 1 takes the first colour (interpolated in the constructors' order), 2 the second
    // (nearest) and -1 the third (not updated). A null ToBe, 0 or any other value gives no colour,
    // so the view's default applies.
    switch (toBe.toInt()) {
    case 1:
        return colours[0];
    case 2:
        return colours[1];
    case -1:
        return colours[2];
    default:
        return std::nullopt;
    }
}

// Form 0 selects the degree-text columns and any other value the decimal columns.
bool IsDecimalForm(int form) { return form != 0; }

const QString LatLabel = QStringLiteral("緯度");
const QString LonLabel = QStringLiteral("経度");
const QString EleLabel = QStringLiteral("標高");
const QString ToLatLabel = QStringLiteral("→緯度");
const QString ToLonLabel = QStringLiteral("→経度");
const QString ToEleLabel = QStringLiteral("→標高");
const QString GsiElevationLabel = QStringLiteral("地理院標高(海抜)");
const QString SixPlaces = QStringLiteral("#.######");

// Lat and lon are joined with ';' so that distinct pairs give distinct keys; for example "35.1"
// and "139" give "35.1;139".
QString ElevationKey(const QString &lat, const QString &lon) { return lat + QLatin1Char(';') + lon; }

// The widest values the coordinate and elevation columns show: three integer digits and a sign for
// coordinates, four for elevations, every decimal the format asks for ('8' is as wide as any digit);
// the degrees-minutes-seconds texts of a three-digit longitude, with the hemisphere letter where the
// column shows one.
QList<GridField> WithWidestValues(QList<GridField> fields)
{
    static const QStringList coordinates{QStringLiteral("GPSLatitude"), QStringLiteral("GPSLongitude"),
                                         QStringLiteral("ToBeLat"),     QStringLiteral("ToBeLon"),
                                         QStringLiteral("Lat"),         QStringLiteral("Lon"),
                                         QStringLiteral("GpsLat"),      QStringLiteral("GpsLon")};
    static const QStringList elevations{QStringLiteral("GPSAltitude"), QStringLiteral("ToBeEle"),
                                        QStringLiteral("Ele"), QStringLiteral("GpsEle")};
    static const QStringList markTexts{QStringLiteral("LatS"),     QStringLiteral("LonS"),
                                       QStringLiteral("GpsLatS"),  QStringLiteral("GpsLonS"),
                                       QStringLiteral("ToBeLatS"), QStringLiteral("ToBeLonS")};
    static const QStringList hemisphereTexts{QStringLiteral("GPSLatS2"), QStringLiteral("GPSLonS2")};
    for (GridField &f : fields) {
        // Each field listed here gets a sample value wide enough for its column; fields in none of
        // the lists keep their widest value as it was.
        if (coordinates.contains(f.name))
            f.widest = -188.888888888888;
        else if (elevations.contains(f.name))
            f.widest = -8888.88888888888;
        else if (markTexts.contains(f.name))
            f.widest = DegToDmsMark(178.888888);
        else if (hemisphereTexts.contains(f.name))
            f.widest = ParseCoordinate(QStringLiteral("-178.888888"), CoordinateKind::Lng).markText;
    }
    return fields;
}

// A cached coordinate text in key form, so that "139.0" and "139" meet.
QString NormalisedKey(const QString &text)
{
    // Text that does not read as a number is used unchanged as the key, so such entries can only
    // match the same text.
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? CoordinateKeyText(value) : text;
}

} // namespace

// ---- ElevationCache ---------------------------------------------------------------------------------------

ElevationCache ElevationCache::load(const TKartolinDB &db)
{
    ElevationCache cache;
    // The rows come from the GSI elevation history dataset. With the database closed the query is
    // inactive and the cache stays empty.
    QSqlQuery q = OpenDataset(db, Dataset::GsiGoAboveSeaLevelHistoryQ);
    const QSqlRecord record = q.record();
    // The columns are looked up by name once, outside the loop, rather than for every row.
    const int lat = record.indexOf(QStringLiteral("Lat"));
    const int lon = record.indexOf(QStringLiteral("Lon"));
    const int elevation = record.indexOf(QStringLiteral("Elevation"));
    while (q.next())
        cache.add(q.value(lat).toString(), q.value(lon).toString(), q.value(elevation).toString());
    return cache;
}

void ElevationCache::add(const QString &lat, const QString &lon, const QString &elevation)
{
    const QString key = ElevationKey(NormalisedKey(lat), NormalisedKey(lon));
    // A duplicate key keeps the first elevation read; later rows for the same point are ignored.
    if (!m_elevations.contains(key))
        m_elevations.insert(key, elevation);
}

QVariant ElevationCache::find(const QVariant &lat, const QVariant &lon) const
{
    // A photo or point without either coordinate gets no elevation.
    if (lat.isNull() || lon.isNull())
        return {};
    // The lookup key is built with the same CoordinateKeyText as add, so a stored "139" is found
    // for the double 139.0. A cached empty elevation comes back as null.
    const auto it = m_elevations.constFind(
        ElevationKey(CoordinateKeyText(lat.toDouble()), CoordinateKeyText(lon.toDouble())));
    return it == m_elevations.cend() ? QVariant() : TextOrNull(it.value());
}

// ---- GpxModel -------------------------------------------------------------------------------------------

GpxModel::GpxModel(QObject *parent)
    : GridModel(WithWidestValues({Field(QStringLiteral("ID"), QStringLiteral("ID"), 5, FieldType::Integer),
                 Hidden(Field(QStringLiteral("UTC"), QStringLiteral("UTC(協定世界時)"), 0, FieldType::DateTime)),
                 Field(QStringLiteral("JST"), QStringLiteral("JST(日本標準時)"), 18, FieldType::DateTime),
                 Field(QStringLiteral("Lat"), LatLabel, 11, FieldType::Float, SixPlaces),
                 Field(QStringLiteral("Lon"), LonLabel, 11, FieldType::Float, SixPlaces),
                 Hidden(Field(QStringLiteral("LatS"), LatLabel, 11, FieldType::Text, {}, FieldKind::Calculated)),
                 Hidden(Field(QStringLiteral("LonS"), LonLabel, 11, FieldType::Text, {}, FieldKind::Calculated)),
                 Field(QStringLiteral("Ele"), EleLabel, 8, FieldType::Float, QStringLiteral("#.0")),
                 Hidden(RightAligned(Field(QStringLiteral("GsiGoAboveSeaLevel2"), GsiElevationLabel, 10,
                                           FieldType::Text, {}, FieldKind::Lookup))),
                 Field(QStringLiteral("Name"), QStringLiteral("地名"), 40, FieldType::Text)}),
                parent)
{
    // The column enum values and this field list must stay in the same order, because value()
    // switches on the enum as a field index.
    Q_ASSERT(fields().size() == ColumnCount);
}

bool GpxModel::load(const TKartolinDB &db, const ElevationCache &elevations)
{
    // All lookup tables are cleared inside the reset so that views never see rows and indexes that
    // disagree.
    beginResetModel();
    m_rows.clear();
    m_rowOfId.clear();
    m_firstRowOfJst.clear();
    setCurrentRow(-1);
    // The row count only sizes the reservation; the query below decides the rows actually loaded.
    if (db.isOpen())
        m_rows.reserve(db.scalar(QStringLiteral("select count(*) from Gpx")).toInt());
    QSqlQuery q = OpenDataset(db, Dataset::GpxQ);
    // When the query fails or the database is closed, the model is left empty and the call returns
    // false.
    const bool ok = q.isActive();
    const QList<int> source = SourceColumns(q, fields());
    // The lambda reads the current query row, so it is only valid between q.next() calls.
    auto stored = [&](int column) { return StoredValue(q, source, fields(), column); };
    while (q.next()) {
        Row row{stored(ID).toLongLong(), stored(UTC), stored(JST), stored(Lat), stored(Lon), stored(Ele),
                stored(Name), elevations.find(stored(Lat), stored(Lon))};
        // A named track gives all its points one name: the rows share that text instead of a copy each.
        if (!m_rows.isEmpty() && row.name == m_rows.back().name)
            row.name = m_rows.back().name;
        const int index = int(m_rows.size());
        // IDs are expected unique; a repeated ID would point to its last row.
        m_rowOfId.insert(row.id, index);
        const QString jst = row.jst.toString();
        // rowOfJst answers with the first row in load order for a JST. This can differ from the
        // row jstIndex picks, which orders by UTC and then ID.
        if (!m_firstRowOfJst.contains(jst))
            m_firstRowOfJst.insert(jst, index);
        m_rows.append(std::move(row));
    }
    endResetModel();
    return ok;
}

void GpxModel::updateElevations(const ElevationCache &elevations)
{
    for (Row &row : m_rows)
        row.gsiElevation = elevations.find(row.lat, row.lon);
    // Only the elevation column changes, so views repaint it without a model reset.
    columnChanged(GsiGoAboveSeaLevel2, {Qt::DisplayRole, RawValueRole, PlainTextRole});
}

GpxJstIndex GpxModel::jstIndex() const
{
    // The first point of a JST in (UTC, ID) order: the same choice the analysis makes.
    GpxJstIndex index;
    QHash<QString, int> chosen;
    for (int r = 0; r < m_rows.size(); ++r) {
        const Row &row = m_rows.at(r);
        const QString jst = row.jst.toString();
        const auto it = chosen.find(jst);
        // The first row seen for a JST is kept until a better one appears.
        if (it == chosen.end()) {
            chosen.insert(jst, r);
            continue;
        }
        const Row &kept = m_rows.at(it.value());
        const QString keptUtc = kept.utc.toString();
        const QString utc = row.utc.toString();
        // UTC values are compared as text, with a lower ID breaking ties. For example, if rows 3
        // (UTC u2, ID 7) and 5 (UTC u1, ID 9) share a JST and u1 < u2, row 5 wins.
        if (utc < keptUtc || (utc == keptUtc && row.id < kept.id))
            it.value() = r;
    }
    for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
        const Row &row = m_rows.at(it.value());
        index.add(it.key(), {row.lat.toDouble(), row.lon.toDouble(), row.ele.toDouble(), row.id});
    }
    return index;
}

void GpxModel::setDigits(int latLonPlaces, int elePlaces)
{
    // Latitude and longitude share one place count, and elevation has its own.
    setFormat(Lat, DecimalFormat(latLonPlaces));
    setFormat(Lon, DecimalFormat(latLonPlaces));
    setFormat(Ele, DecimalFormat(elePlaces));
}

void GpxModel::setLatLonForm(int form)
{
    const bool decimal = IsDecimalForm(form);
    setColumnVisible(Lat, decimal);
    setColumnVisible(Lon, decimal);
    setColumnVisible(LatS, !decimal);
    setColumnVisible(LonS, !decimal);
}

void GpxModel::setCurrentPhoto(const std::optional<PhotoTrackMarks> &photo)
{
    m_photo = photo;
    // Marks may sit on any rows; a view repaints only what it shows.
    allRowsChanged({Qt::BackgroundRole, Qt::FontRole});
}

void GpxModel::setCurrentRow(int row)
{
    const int previous = currentRow();
    GridModel::setCurrentRow(row);
    if (marksPhoto())
        return; // the current row is not drawn differently while a photo's points are marked
    rowsChanged(previous, previous, {Qt::BackgroundRole});
    rowsChanged(currentRow(), currentRow(), {Qt::BackgroundRole});
}

// ToBe 1 and 2 are the only values with points to mark. Any other value, or no photo at all,
// leaves the grid showing only its current row.
bool GpxModel::marksPhoto() const { return m_photo && (m_photo->toBe == 1 || m_photo->toBe == 2); }

bool GpxModel::isMarked(int row) const
{
    // Rows out of range and points without a JST are never marked.
    if (!marksPhoto() || row < 0 || row >= m_rows.size())
        return false;
    const QVariant &jst = m_rows.at(row).jst;
    if (jst.isNull())
        return false;
    const QString text = jst.toString();
    // ToBe 1 marks both neighbouring points, BJST and AJST; ToBe 2 marks the single GpxJst point.
    if (m_photo->toBe == 1)
        return text == m_photo->bjst || text == m_photo->ajst;
    return text == m_photo->gpxJst;
}

int GpxModel::rowOfId(qint64 id) const { return m_rowOfId.value(id, -1); }

// An empty JST is rejected before the lookup and gives -1.
int GpxModel::rowOfJst(const QString &jst) const { return jst.isEmpty() ? -1 : m_firstRowOfJst.value(jst, -1); }

QVariant GpxModel::value(int row, int column) const
{
    const Row &r = m_rows.at(row);
    switch (column) {
    case ID: return r.id;
    case UTC: return r.utc;
    case JST: return r.jst;
    case Lat: return r.lat;
    case Lon: return r.lon;
    // The degree-minute-second texts are computed on each read from the stored decimals, so they
    // follow the decimals with no extra storage.
    case LatS: return r.lat.isNull() ? QVariant() : TextOrNull(DegToDmsMark(r.lat.toDouble()));
    case LonS: return r.lon.isNull() ? QVariant() : TextOrNull(DegToDmsMark(r.lon.toDouble()));
    case Ele: return r.ele;
    case GsiGoAboveSeaLevel2: return r.gsiElevation;
    case Name: return r.name;
    default: return {};
    }
}

std::optional<RgbColor> GpxModel::background(int row) const
{
    // The marked points take precedence; the current row is highlighted only while no photo's
    // points are marked.
    if (isMarked(row) || (!marksPhoto() && row == currentRow()))
        return MarkedRowColor;
    return std::nullopt;
}

// Only the JST cell of a marked row is bold.
bool GpxModel::isBold(int row, int column) const { return column == JST && isMarked(row); }

// ---- InquiryModel ---------------------------------------------------------------------------------------

InquiryModel::InquiryModel(QObject *parent)
    : GridModel(WithWidestValues({Field(QStringLiteral("ID"), QStringLiteral("ID"), 5, FieldType::Integer),
                 Field(QStringLiteral("FileName"), QStringLiteral("ファイル名"), 13, FieldType::Text),
                 Field(QStringLiteral("ExifID"), QStringLiteral("ExifID"), 5, FieldType::Integer),
                 Hidden(Field(QStringLiteral("GpxID"), QStringLiteral("GpxID"), 5, FieldType::Integer)),
                 Field(QStringLiteral("ExifDateTime"), QStringLiteral("ExifDateTime"), 18, FieldType::DateTime),
                 Hidden(Field(QStringLiteral("GpxJst"), QStringLiteral("Gpx時刻"), 18, FieldType::DateTime)),
                 Field(QStringLiteral("BJST"), QStringLiteral("直前Gpx"), 8, FieldType::DateTime,
                       QStringLiteral("HH:mm:ss")),
                 Field(QStringLiteral("AJST"), QStringLiteral("直後Gpx"), 8, FieldType::DateTime,
                       QStringLiteral("HH:mm:ss")),
                 Field(QStringLiteral("BAInterval"), QStringLiteral("補間幅"), 6, FieldType::Integer),
                 Field(QStringLiteral("TimeLag"), QStringLiteral("直近差"), 6, FieldType::Integer),
                 Hidden(Field(QStringLiteral("ToBe"), QStringLiteral("ToBe"), 3, FieldType::Integer)),
                 Field(QStringLiteral("JToBe"), QStringLiteral("更新"), 4, FieldType::Text, {}, FieldKind::Calculated),
                 Field(QStringLiteral("GpsLat"), ToLatLabel, 11, FieldType::Float, QStringLiteral("#.#####"),
                       FieldKind::Calculated),
                 Field(QStringLiteral("GpsLon"), ToLonLabel, 11, FieldType::Float, QStringLiteral("#.#####"),
                       FieldKind::Calculated),
                 Hidden(Field(QStringLiteral("GpsEle"), ToEleLabel, 8, FieldType::Float, QStringLiteral("#.##"),
                              FieldKind::Calculated)),
                 Hidden(Field(QStringLiteral("GpsLatS"), ToLatLabel, 11, FieldType::Text, {}, FieldKind::Calculated)),
                 Hidden(Field(QStringLiteral("GpsLonS"), ToLonLabel, 11, FieldType::Text, {}, FieldKind::Calculated))}),
                parent),
      m_colours{InterpolatedColor, NearestColor, NotUpdatedColor}
{
    // The constructor's colour order (interpolated, nearest, not updated) is the order RowColour
    // indexes.
    Q_ASSERT(fields().size() == ColumnCount);
}

bool InquiryModel::load(const TKartolinDB &db, const GpxJstIndex &track)
{
    beginResetModel();
    m_rows.clear();
    m_rowOfId.clear();
    m_rowOfExifId.clear();
    setCurrentRow(-1);
    QSqlQuery q = OpenDataset(db, Dataset::InquiryQ);
    const bool ok = q.isActive();
    const QList<int> source = SourceColumns(q, fields());
    while (q.next()) {
        Row row;
        // Every column up to ToBe is stored; the columns after it are filled from the planned
        // position. This loop therefore depends on ToBe being the last stored column.
        for (int c = 0; c <= ToBe; ++c)
            row.stored[c] = StoredValue(q, source, fields(), c);
        const int index = int(m_rows.size());
        m_rowOfId.insert(row.stored[ID].toLongLong(), index);
        // Rows without an ExifID are not indexed, and a repeated ExifID keeps its first row.
        if (!row.stored[ExifID].isNull() && !m_rowOfExifId.contains(row.stored[ExifID].toLongLong()))
            m_rowOfExifId.insert(row.stored[ExifID].toLongLong(), index);
        m_rows.append(std::move(row));
    }
    // Planned positions are computed for all rows after the read, inside the reset.
    for (Row &row : m_rows)
        setPlanned(row, track);
    endResetModel();
    return ok;
}

void InquiryModel::setPlanned(Row &row, const GpxJstIndex &track)
{
    // The analysis's ToBe and its four time texts pick the planned position from the track index.
    row.planned = InquiryQCalcFields({row.stored[ToBe], row.stored[ExifDateTime].toString(),
                                      row.stored[BJST].toString(), row.stored[AJST].toString(),
                                      row.stored[GpxJst].toString()},
                                     track);
}

void InquiryModel::updatePlannedPositions(const GpxJstIndex &track)
{
    for (Row &row : m_rows)
        setPlanned(row, track);
    // JToBe through GpsLonS are the calculated columns at the end of the row, so one rectangle
    // covers every cell that changed.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, JToBe), index(rows() - 1, GpsLonS),
                           {Qt::DisplayRole, RawValueRole, PlainTextRole});
}

void InquiryModel::setDigits(int latLonPlaces, int elePlaces)
{
    setFormat(GpsLat, DecimalFormat(latLonPlaces));
    setFormat(GpsLon, DecimalFormat(latLonPlaces));
    setFormat(GpsEle, DecimalFormat(elePlaces));
}

void InquiryModel::setLatLonForm(int form)
{
    const bool decimal = IsDecimalForm(form);
    setColumnVisible(GpsLat, decimal);
    setColumnVisible(GpsLon, decimal);
    setColumnVisible(GpsLatS, !decimal);
    setColumnVisible(GpsLonS, !decimal);
}

void InquiryModel::setColours(const RgbColor &interpolated, const RgbColor &nearest, const RgbColor &notUpdated)
{
    // Changing colours affects only the text colour of the rows, so only ForegroundRole is
    // reported.
    m_colours[0] = interpolated;
    m_colours[1] = nearest;
    m_colours[2] = notUpdated;
    allRowsChanged({Qt::ForegroundRole});
}

void InquiryModel::setCurrentRow(int row)
{
    const int previous = currentRow();
    GridModel::setCurrentRow(row);
    // Both the old and the new current row repaint their background. A row of -1 is passed on
    // unchanged to rowsChanged.
    rowsChanged(previous, previous, {Qt::BackgroundRole});
    rowsChanged(currentRow(), currentRow(), {Qt::BackgroundRole});
}

int InquiryModel::rowOfId(qint64 id) const { return m_rowOfId.value(id, -1); }

int InquiryModel::rowOfExifId(qint64 exifId) const { return m_rowOfExifId.value(exifId, -1); }

QVariant InquiryModel::value(int row, int column) const
{
    const Row &r = m_rows.at(row);
    // Stored columns are served from the query copy, and every later column from the planned
    // position.
    if (column <= ToBe)
        return r.stored[column];
    switch (column) {
    case JToBe: return TextOrNull(r.planned.jToBe);
    case GpsLat: return r.planned.gpsLat;
    case GpsLon: return r.planned.gpsLon;
    case GpsEle: return r.planned.gpsEle;
    case GpsLatS: return TextOrNull(r.planned.gpsLatS);
    case GpsLonS: return TextOrNull(r.planned.gpsLonS);
    default: return {};
    }
}

// The text colour follows the row's ToBe as described for RowColour.
std::optional<RgbColor> InquiryModel::foreground(int row) const { return RowColour(m_rows.at(row).stored[ToBe], m_colours); }

std::optional<RgbColor> InquiryModel::background(int row) const
{
    return row == currentRow() ? std::optional<RgbColor>(MarkedRowColor) : std::nullopt;
}

// ---- ExifInqModel ---------------------------------------------------------------------------------------

ExifInqModel::ExifInqModel(QObject *parent)
    : GridModel(
          WithWidestValues({Field(QStringLiteral("ID"), QStringLiteral("ID"), 5, FieldType::Integer),
           Hidden(Field(QStringLiteral("SourceFile"), QStringLiteral("SourceFile"), 0, FieldType::Text)),
           Field(QStringLiteral("FileName"), QStringLiteral("ファイル名"), 13, FieldType::Text),
           Field(QStringLiteral("DateTimeOriginal"), QStringLiteral("DateTimeOriginal"), 18, FieldType::DateTime),
           Hidden(Field(QStringLiteral("GpsDateTime"), QStringLiteral("GpsDateTime"), 0, FieldType::DateTime)),
           Field(QStringLiteral("GpsJDateTime"), QStringLiteral("Gps日本時刻"), 18, FieldType::DateTime, {},
                 FieldKind::Calculated),
           Field(QStringLiteral("GPSLatitude"), LatLabel, 11, FieldType::Float, SixPlaces),
           Field(QStringLiteral("GPSLongitude"), LonLabel, 11, FieldType::Float, SixPlaces),
           Hidden(Field(QStringLiteral("GPSLatitudeS"), QStringLiteral("GPSLatitudeS"), 0, FieldType::Text)),
           Hidden(Field(QStringLiteral("GPSLongitudeS"), QStringLiteral("GPSLongitudeS"), 0, FieldType::Text)),
           Hidden(Field(QStringLiteral("GPSLatS2"), LatLabel, 11, FieldType::Text, {}, FieldKind::Calculated)),
           Hidden(Field(QStringLiteral("GPSLonS2"), LonLabel, 11, FieldType::Text, {}, FieldKind::Calculated)),
           Field(QStringLiteral("GPSAltitude"), EleLabel, 8, FieldType::Float, QStringLiteral("#.##")),
           Hidden(RightAligned(Field(QStringLiteral("GsiGoAboveSeaLevel2"), GsiElevationLabel, 10, FieldType::Text,
                                     {}, FieldKind::Lookup))),
           Hidden(Field(QStringLiteral("ExifDateTime"), QStringLiteral("ExifDateTime"), 0, FieldType::DateTime)),
           Hidden(Field(QStringLiteral("BJST"), QStringLiteral("BJST"), 0, FieldType::DateTime)),
           Hidden(Field(QStringLiteral("AJST"), QStringLiteral("AJST"), 0, FieldType::DateTime)),
           Hidden(Field(QStringLiteral("GpxJst"), QStringLiteral("GpxJst"), 0, FieldType::DateTime)),
           Hidden(Field(QStringLiteral("ToBe"), QStringLiteral("ToBe"), 0, FieldType::Integer)),
           Hidden(Field(QStringLiteral("JToBe"), QStringLiteral("更新"), 4, FieldType::Text, {}, FieldKind::Lookup)),
           Field(QStringLiteral("ToBeLat"), ToLatLabel, 11, FieldType::Float, SixPlaces, FieldKind::Lookup),
           Field(QStringLiteral("ToBeLon"), ToLonLabel, 11, FieldType::Float, SixPlaces, FieldKind::Lookup),
           Hidden(Field(QStringLiteral("ToBeLatS"), ToLatLabel, 11, FieldType::Text, {}, FieldKind::Lookup)),
           Hidden(Field(QStringLiteral("ToBeLonS"), ToLonLabel, 11, FieldType::Text, {}, FieldKind::Lookup)),
           Field(QStringLiteral("ToBeEle"), ToEleLabel, 8, FieldType::Float, QStringLiteral("#.##"),
                 FieldKind::Lookup)}),
          parent),
      m_colours{InterpolatedColor, NearestColor, NotUpdatedColor}
{
    Q_ASSERT(fields().size() == ColumnCount);
}

namespace {

// The photo's GPS time in Japan time; empty when it has none.
QVariant JapanTime(const QVariant &gpsDateTime)
{
    // A GPS time that does not parse gives an empty cell rather than a guessed time.
    const QDateTime utc = TKartolinDB::ParseDateTime(gpsDateTime);
    return utc.isValid() ? QVariant(TKartolinDB::DateTimeText(UtcToJst(utc))) : QVariant();
}

QVariant MarkText(const QVariant &text, CoordinateKind kind)
{
    // A coordinate text that ParseCoordinate rejects shows as an empty cell.
    const ParsedCoordinate parsed = ParseCoordinate(text.toString(), kind);
    return parsed.accepted ? TextOrNull(parsed.markText) : QVariant();
}

} // namespace

bool ExifInqModel::load(const TKartolinDB &db, const GpxJstIndex &track, const ElevationCache &elevations)
{
    beginResetModel();
    m_rows.clear();
    m_rowOfId.clear();
    setCurrentRow(-1);
    QSqlQuery q = OpenDataset(db, Dataset::ExifInqQ);
    const bool ok = q.isActive();
    const QList<int> source = SourceColumns(q, fields());
    while (q.next()) {
        Row row;
        // Every column is read first; calculated and lookup columns come back null from
        // StoredValue and are overwritten below.
        for (int c = 0; c < ColumnCount; ++c)
            row.cells[c] = StoredValue(q, source, fields(), c);
        QVariant *cells = row.cells;
        // GpsDateTime is taken as UTC and shown converted to Japan time.
        cells[GpsJDateTime] = JapanTime(cells[GpsDateTime]);
        // Both texts are read only when the latitude text exists: a photo without one shows neither.
        if (!cells[GPSLatitudeS].toString().isEmpty()) {
            cells[GPSLatS2] = MarkText(cells[GPSLatitudeS], CoordinateKind::Lat);
            cells[GPSLonS2] = MarkText(cells[GPSLongitudeS], CoordinateKind::Lng);
        }
        // The cached elevation is looked up from the photo's own coordinates, not from its planned
        // position.
        cells[GsiGoAboveSeaLevel2] = elevations.find(cells[GPSLatitude], cells[GPSLongitude]);
        setPlanned(row, track);
        const qint64 id = cells[ID].toLongLong();
        // When the query yields the same ID more than once, rowOfId keeps the first row.
        if (!m_rowOfId.contains(id))
            m_rowOfId.insert(id, int(m_rows.size()));
        m_rows.append(std::move(row));
    }
    endResetModel();
    return ok;
}

void ExifInqModel::setPlanned(Row &row, const GpxJstIndex &track)
{
    QVariant *cells = row.cells;
    const PlannedPosition planned = InquiryQCalcFields({cells[ToBe], cells[ExifDateTime].toString(),
                                                        cells[BJST].toString(), cells[AJST].toString(),
                                                        cells[GpxJst].toString()},
                                                       track);
    // These six cells are the lookup columns, overwritten on every call, so updatePlannedPositions
    // can recompute them in place.
    cells[JToBe] = TextOrNull(planned.jToBe);
    cells[ToBeLat] = planned.gpsLat;
    cells[ToBeLon] = planned.gpsLon;
    cells[ToBeLatS] = TextOrNull(planned.gpsLatS);
    cells[ToBeLonS] = TextOrNull(planned.gpsLonS);
    cells[ToBeEle] = planned.gpsEle;
}

void ExifInqModel::updatePlannedPositions(const GpxJstIndex &track)
{
    for (Row &row : m_rows)
        setPlanned(row, track);
    // The dataChanged range from JToBe to ToBeEle spans all cells written by setPlanned, including
    // the hidden columns between them.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, JToBe), index(rows() - 1, ToBeEle), {Qt::DisplayRole, RawValueRole, PlainTextRole});
}

void ExifInqModel::updateElevations(const ElevationCache &elevations)
{
    for (Row &row : m_rows)
        row.cells[GsiGoAboveSeaLevel2] = elevations.find(row.cells[GPSLatitude], row.cells[GPSLongitude]);
    columnChanged(GsiGoAboveSeaLevel2, {Qt::DisplayRole, RawValueRole, PlainTextRole});
}

void ExifInqModel::setDigits(int latLonPlaces, int elePlaces)
{
    // The stored position and the planned position use the same digits so they line up in the
    // grid.
    for (int column : {GPSLatitude, GPSLongitude, ToBeLat, ToBeLon})
        setFormat(column, DecimalFormat(latLonPlaces));
    for (int column : {GPSAltitude, ToBeEle})
        setFormat(column, DecimalFormat(elePlaces));
}

void ExifInqModel::setLatLonForm(int form)
{
    const bool decimal = IsDecimalForm(form);
    for (int column : {GPSLatitude, GPSLongitude, ToBeLat, ToBeLon})
        setColumnVisible(column, decimal);
    for (int column : {GPSLatS2, GPSLonS2, ToBeLatS, ToBeLonS})
        setColumnVisible(column, !decimal);
}

void ExifInqModel::setColours(const RgbColor &interpolated, const RgbColor &nearest, const RgbColor &notUpdated)
{
    m_colours[0] = interpolated;
    m_colours[1] = nearest;
    m_colours[2] = notUpdated;
    allRowsChanged({Qt::ForegroundRole});
}

void ExifInqModel::setCurrentRow(int row)
{
    const int previous = currentRow();
    GridModel::setCurrentRow(row);
    // FontRole changes too because the current row's DateTimeOriginal cell is drawn bold.
    rowsChanged(previous, previous, {Qt::BackgroundRole, Qt::FontRole});
    rowsChanged(currentRow(), currentRow(), {Qt::BackgroundRole, Qt::FontRole});
}

std::optional<PhotoTrackMarks> ExifInqModel::trackMarks(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return std::nullopt;
    const QVariant *cells = m_rows.at(row).cells;
    // A null ToBe becomes 0, which GpxModel::marksPhoto treats as nothing to mark.
    return PhotoTrackMarks{cells[ToBe].isNull() ? 0 : cells[ToBe].toInt(), cells[BJST].toString(),
                           cells[AJST].toString(), cells[GpxJst].toString()};
}

int ExifInqModel::rowOfId(qint64 id) const { return m_rowOfId.value(id, -1); }

QVariant ExifInqModel::value(int row, int column) const { return m_rows.at(row).cells[column]; }

std::optional<RgbColor> ExifInqModel::foreground(int row) const { return RowColour(m_rows.at(row).cells[ToBe], m_colours); }

std::optional<RgbColor> ExifInqModel::background(int row) const
{
    return row == currentRow() ? std::optional<RgbColor>(MarkedRowColor) : std::nullopt;
}

// Only the DateTimeOriginal cell of the current row is bold.
bool ExifInqModel::isBold(int row, int column) const { return column == DateTimeOriginal && row == currentRow(); }

std::optional<std::pair<QString, QString>> CurrentPhotoPosition(const ExifInqModel &model, int row)
{
    if (row < 0 || row >= model.rowCount())
        return std::nullopt;
    // The photo's stored GPS position is used first.
    QString lat = PlainText(model.rawValue(row, ExifInqModel::GPSLatitude));
    QString lon = PlainText(model.rawValue(row, ExifInqModel::GPSLongitude));
    // The planned position is used only when both stored texts are empty. If just one of them is
    // empty, the check below returns nothing.
    if (lat.isEmpty() && lon.isEmpty()) {
        lat = PlainText(model.rawValue(row, ExifInqModel::ToBeLat));
        lon = PlainText(model.rawValue(row, ExifInqModel::ToBeLon));
    }
    if (lat.isEmpty() || lon.isEmpty())
        return std::nullopt;
    return std::pair{lat, lon};
}

// ---- GridModels -------------------------------------------------------------------------------------------

GridModels::GridModels(TKartolinDB &db, QObject *parent) : QObject(parent), m_db(db)
{
    // The first refresh fills the models before the tablesChanged connection exists.
    refresh();
    // Each change of tables reloads only the models that depend on the changed tables.
    connect(&m_db, &TKartolinDB::tablesChanged, this, [this](DbTables tables) { refresh(tables); });
}

void GridModels::refresh(DbTables tables)
{
    const bool photos = tables.testFlag(DbTable::Exif);
    const bool track = tables.testFlag(DbTable::Gpx);
    const bool analysis = tables.testFlag(DbTable::Inquiry);
    const bool cache = tables.testFlag(DbTable::RevGeoMetriHistory);
    // Changes to any other table leave every model untouched.
    if (!photos && !track && !analysis && !cache)
        return;

    // The cache is reloaded first because the Gpx and ExifInq loads below read it.
    if (cache)
        m_elevations = ElevationCache::load(m_db);
    // A new track rebuilds the JST index that the planned positions of both analysis grids read.
    if (track) {
        m_gpx.load(m_db, m_elevations);
        m_track = m_gpx.jstIndex();
    } else if (cache) {
        m_gpx.updateElevations(m_elevations);
    }
    // The altitude rules must be set on m_track before the Inquiry and ExifInq models compute
    // planned positions from it.
    if (track || analysis) {
        // The planned altitudes follow ExifTool's reading of the track file and the analysis's widths.
        const TKartolinDB::InquiryWidths widths = m_db.inquiryWidths();
        m_track.setAltitudeRules(m_db.gpxAltitudes(), widths.completionInterval, widths.timeRange);
    }
    // A changed analysis needs a full reload; a changed track alone only moves the planned
    // positions.
    if (analysis)
        m_inquiry.load(m_db, m_track);
    else if (track)
        m_inquiry.updatePlannedPositions(m_track);
    // A full ExifInq load already applies the new track and cache, so the partial updates are only
    // for the other cases.
    if (photos || analysis) {
        m_exifInq.load(m_db, m_track, m_elevations);
    } else {
        if (track)
            m_exifInq.updatePlannedPositions(m_track);
        if (cache)
            m_exifInq.updateElevations(m_elevations);
    }
    // refreshed is emitted after every model is consistent and carries the tables that changed.
    Q_EMIT refreshed(tables);
}

void GridModels::applySettings(const ConfigSettings &settings)
{
    // The photo digits apply to both analysis grids, because the Inquiry grid also shows photo
    // positions; the track digits apply to the Gpx grid alone.
    setPhotoDigits(settings.exifLatLonDigits, settings.exifEleDigits);
    setTrackDigits(settings.gpxLatLonDigits, settings.gpxEleDigits);
    setLatLonForm(settings.latLonForm);
    setColours(ColorFromWinInt(settings.fontColor1), ColorFromWinInt(settings.fontColor2),
               ColorFromWinInt(settings.fontColor3));
}

void GridModels::setPhotoDigits(int latLonPlaces, int elePlaces)
{
    m_exifInq.setDigits(latLonPlaces, elePlaces);
    m_inquiry.setDigits(latLonPlaces, elePlaces);
}

void GridModels::setTrackDigits(int latLonPlaces, int elePlaces) { m_gpx.setDigits(latLonPlaces, elePlaces); }

void GridModels::setLatLonForm(int form)
{
    m_exifInq.setLatLonForm(form);
    m_gpx.setLatLonForm(form);
    m_inquiry.setLatLonForm(form);
}

void GridModels::setColours(const RgbColor &interpolated, const RgbColor &nearest, const RgbColor &notUpdated)
{
    // Only the two grids with a ToBe column are coloured; the Gpx grid has no such column.
    m_exifInq.setColours(interpolated, nearest, notUpdated);
    m_inquiry.setColours(interpolated, nearest, notUpdated);
}

void GridModels::setStyle(const GridStyle *style)
{
    m_exifInq.setStyle(style);
    m_gpx.setStyle(style);
    m_inquiry.setStyle(style);
}
