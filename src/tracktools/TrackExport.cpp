#include "tracktools/TrackExport.h"

#include "base/CheckedWrite.h"
#include "base/KartolinFunc.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "db/Formats.h"
#include "db/GridModel.h"
#include "db/KartolinDB.h"
#include "db/SqliteStatement.h"
#include "geotag/GridModels.h"
#include "gpximport/GpxReader.h"
#include "mapexport/MapSettings.h"
#include "photoimport/ExifTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUtf8StringView>

#include <charconv>
#include <cstdio>
#include <ctime>

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString hex2(int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

// A file written through the checked write in pieces of about a megabyte.
class BufferedFile
{
public:
    explicit BufferedFile(const QString &fileName) : m_file(fileName) { m_buffer.reserve(Piece + 4096); }

    bool open() { return m_file.open(); }
    QByteArray &buffer() { return m_buffer; }
    // After each line: hands a full piece on.
    bool lineDone() { return m_buffer.size() < Piece || flush(); }
    bool commit(QString *error)
    {
        if (flush() && m_file.commit())
            return true;
        if (error)
            *error = m_file.errorString();
        return false;
    }
    QString errorString() const { return m_file.errorString(); }

private:
    static constexpr qsizetype Piece = 1 << 20;
    bool flush()
    {
        const bool ok = m_file.write(m_buffer);
        m_buffer.resize(0);
        return ok;
    }

    CheckedFileWriter m_file;
    QByteArray m_buffer;
};

bool failed(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// A CSV field from UTF-8 text, quoted as CommaTextField quotes (every character that decides it is ASCII).
void appendCommaField(QByteArray &out, QByteArrayView utf8)
{
    bool quote = false;
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == ',' || c == '"') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out.append(utf8);
        return;
    }
    out += '"';
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// The grid's query over Gpx: its rows in the grid's order.
QByteArray trackGridSql() { return TKartolinDB::datasetSql(Dataset::GpxQ).toUtf8(); }

// Result columns of a statement by name; -1 when it has none of that name.
int columnNamed(const SqliteStatement &q, const QString &name)
{
    const QByteArray wanted = name.toUtf8();
    for (int i = 0; i < q.columnCount(); ++i) {
        if (q.columnName(i) == wanted)
            return i;
    }
    return -1;
}

// A stored value as QtSql hands it to the grid model (integer, double, text or null).
QVariant sqlValue(const SqliteStatement &q, int column)
{
    switch (q.columnType(column)) {
    case SqliteStatement::ColumnType::Null:
        return {};
    case SqliteStatement::ColumnType::Integer:
        return QVariant(q.columnInt64(column));
    case SqliteStatement::ColumnType::Float:
        return QVariant(q.columnDouble(column));
    default:
        return QString::fromUtf8(q.columnText(column));
    }
}

// The degree-mark text of a coordinate column (LatS, LonS), as the track grid shows it.
QVariant dmsMarkValue(const QVariant &degrees)
{
    if (degrees.isNull())
        return {};
    const QString text = DegToDmsMark(degrees.toDouble());
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

QString CannotCreateFileMessage(const QString &fileName)
{
    return fileName + QStringLiteral(" が作成できません！！") + CrLf
           + QStringLiteral("フィルが開いているなどの理由が考えられます。");
}

QString OverwritesLoadedTrackMessage(const QString &target, const QString &loadedGpxFile)
{
    if (!IsSameFile(target, loadedGpxFile))
        return {};
    return QStringLiteral("元のGpxファイルには上書きできません: ") + loadedGpxFile;
}

QByteArray Utf8WithBom(const QString &text) { return Utf8WithBom(text.toUtf8()); }

QByteArray Utf8WithBom(const QByteArray &utf8)
{
    return utf8.startsWith("\xEF\xBB\xBF") ? utf8 : QByteArrayLiteral("\xEF\xBB\xBF") + utf8;
}

// ---- Comma text ---------------------------------------------------------------------------------------

QString CommaTextField(const QString &value)
{
    bool quote = false;
    for (const QChar c : value) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == u',' || c == u'"') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CommaTextLine(const QStringList &values)
{
    QString line;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += CommaTextField(values[i]);
    }
    return line;
}

// ---- Grid CSV -----------------------------------------------------------------------------------------

QString GridCsvText(const GridModel &model, const QString &extraHeader,
                    const std::function<QString(int row)> &extraValue)
{
    QList<int> columns;
    QStringList header;
    for (int c = 0; c < model.columnCount(); ++c) {
        if (!model.isColumnVisible(c))
            continue;
        columns.append(c);
        header.append(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    if (extraValue)
        header.append(extraHeader);

    QString text = CommaTextLine(header) + CrLf;
    const int rows = model.rowCount();
    QStringList values;
    for (int r = 0; r < rows; ++r) {
        values.clear();
        for (int c : std::as_const(columns))
            values.append(PlainText(model.rawValue(r, c)));
        if (extraValue)
            values.append(extraValue(r));
        text += CommaTextLine(values);
        text += CrLf;
    }
    return text;
}

QString PlaceNameFailedQuestion(const QString &error)
{
    return QStringLiteral("地名を取得できませんでした。\r\n") + error
           + QStringLiteral("\r\n\r\n地名なしでCSVへの出力を続けますか？");
}

std::optional<QString> PhotoCsvText(const GridModel &model, const PlaceNameLookup &placeName)
{
    const int latColumn = model.columnOf(QStringLiteral("GPSLatitude"));
    const int lonColumn = model.columnOf(QStringLiteral("GPSLongitude"));
    // After a failed request the service is not asked again: each request could wait the whole time limit.
    bool withoutNames = !placeName;
    bool stopped = false;
    const QString text = GridCsvText(model, QStringLiteral("地名"), [&](int row) -> QString {
        if (withoutNames)
            return {};
        const QString lat = PlainText(model.rawValue(row, latColumn));
        const QString lon = PlainText(model.rawValue(row, lonColumn));
        if (lat.isEmpty() || lon.isEmpty())
            return {};
        const PlaceNameLookupResult result = placeName(lat, lon);
        if (result.ok())
            return result.name;
        withoutNames = true;
        stopped = Prompt().ask(PromptKind::Confirmation, PlaceNameFailedQuestion(result.error),
                               {PromptButton::Yes, PromptButton::Abort})
                  != PromptButton::Yes;
        return {};
    });
    if (stopped)
        return std::nullopt;
    return text;
}

bool WriteCsvFile(const QString &fileName, const QString &csvText, QString *error)
{
    return WriteWholeFile(fileName, csvText.toUtf8(), error);
}

bool WriteTrackCsvFile(const TKartolinDB &db, const GridModel &trackModel, const QString &fileName, QString *error)
{
    const QByteArray sql = trackGridSql();
    SqliteStatement q(db, sql.constData());
    if (!q.isValid())
        return failed(error, q.errorMessage());

    // What each visible column writes: a stored column read straight from the row, or a value worked out
    // from the row as the grid works it out (the degree-mark texts, the cached ground elevation).
    struct Column
    {
        int source = -1; // the statement's column of a stored field
        FieldType type = FieldType::Text;
        QString name;
    };
    QList<Column> columns;
    QStringList header;
    bool needsElevations = false;
    for (int c = 0; c < trackModel.columnCount(); ++c) {
        if (!trackModel.isColumnVisible(c))
            continue;
        const GridField &field = trackModel.field(c);
        Column column;
        column.type = field.type;
        column.name = field.name;
        if (field.kind == FieldKind::Stored)
            column.source = columnNamed(q, field.name);
        needsElevations |= field.name == QLatin1String("GsiGoAboveSeaLevel2");
        columns.append(column);
        header.append(trackModel.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    const int lat = columnNamed(q, QStringLiteral("Lat"));
    const int lon = columnNamed(q, QStringLiteral("Lon"));
    const ElevationCache elevations = needsElevations ? ElevationCache::load(db) : ElevationCache();

    BufferedFile file(fileName);
    if (!file.open())
        return failed(error, file.errorString());
    QByteArray &out = file.buffer();
    out += (CommaTextLine(header) + CrLf).toUtf8();
    // The slow way of one cell: the grid model's value and its plain text.
    const auto modelText = [&](const Column &column) -> QString {
        if (column.name == QLatin1String("LatS") || column.name == QLatin1String("LonS")) {
            const int source = column.name == QLatin1String("LatS") ? lat : lon;
            return PlainText(dmsMarkValue(source < 0 ? QVariant() : ValueAsFieldType(sqlValue(q, source), FieldType::Float)));
        }
        if (column.name == QLatin1String("GsiGoAboveSeaLevel2")) {
            const auto stored = [&](int source) {
                return source < 0 ? QVariant() : ValueAsFieldType(sqlValue(q, source), FieldType::Float);
            };
            return PlainText(elevations.find(stored(lat), stored(lon)));
        }
        return column.source < 0 ? QString() : PlainText(ValueAsFieldType(sqlValue(q, column.source), column.type));
    };
    char number[24];
    while (q.next()) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                out += ',';
            const Column &column = columns.at(i);
            const SqliteStatement::ColumnType stored =
                column.source < 0 ? SqliteStatement::ColumnType::Null : q.columnType(column.source);
            // The usual values of a loaded track take the quick way; any other the grid model's.
            if (column.source >= 0 && column.type == FieldType::Integer
                && stored == SqliteStatement::ColumnType::Integer) {
                const std::to_chars_result r = std::to_chars(number, number + sizeof number, q.columnInt64(column.source));
                out.append(number, r.ptr - number);
            } else if (column.source >= 0 && column.type == FieldType::Float
                       && stored == SqliteStatement::ColumnType::Float) {
                AppendCoordinateKeyText(out, q.columnDouble(column.source));
            } else if (column.source >= 0
                       && (column.type == FieldType::Text || column.type == FieldType::DateTime)
                       && stored == SqliteStatement::ColumnType::Text
                       && QUtf8StringView(q.columnText(column.source)).isValidUtf8()) {
                appendCommaField(out, q.columnText(column.source));
            } else if (column.source >= 0 && stored == SqliteStatement::ColumnType::Null) {
                // empty
            } else {
                appendCommaField(out, modelText(column).toUtf8());
            }
        }
        out += "\r\n";
        if (!file.lineDone())
            return failed(error, file.errorString());
    }
    if (q.failed())
        return failed(error, q.errorMessage());
    return file.commit(error);
}

// ---- KML ----------------------------------------------------------------------------------------------

TrackLineStyle ReadTrackLineStyle(const IniFile &ini)
{
    // The map window's own reading of its section, so that the export draws the line the window shows.
    const MarkerStyle chosen = GeoJsonSettings::load(ini).style;
    TrackLineStyle style;
    style.color = ColorFromWinInt(chosen.lineColor);
    style.width = chosen.lineSize;
    return style;
}

QString KmlColorText(const RgbColor &color)
{
    return hex2(128) + hex2(color.blue) + hex2(color.green) + hex2(color.red);
}

QString TrackKmlText(const QList<KmlPoint> &points, const TrackLineStyle &style)
{
    QString text;
    text.reserve(400 + points.size() * 48);
    const auto line = [&text](QStringView s) {
        text += s;
        text += CrLf;
    };
    line(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(u"<kml xmlns=\"http://www.opengis.net/kml/2.2\">");
    line(u"<Document>");
    line(u"<Style id=\"lineStyle1\">");
    line(u"  <LineStyle>");
    line(QString(QStringLiteral("  <color>") + KmlColorText(style.color) + QStringLiteral("</color>")));
    line(QString(QStringLiteral("  <width>") + QString::number(style.width) + QStringLiteral("</width>")));
    line(u"  </LineStyle>");
    line(u"  </Style>");
    line(u"<Placemark>");
    line(u"<styleUrl>#lineStyle1</styleUrl>");
    line(u"<LineString>");
    line(u"<coordinates>");
    for (const KmlPoint &p : points) {
        text += CoordinateKeyText(p.lon);
        text += QLatin1Char(',');
        text += CoordinateKeyText(p.lat);
        text += QLatin1Char(',');
        text += CoordinateKeyText(p.ele.value_or(0.0));
        text += CrLf;
    }
    line(u"</coordinates>");
    line(u"</LineString>");
    line(u"</Placemark>");
    line(u"</Document>");
    line(u"</kml>");
    return text;
}

QList<KmlPoint> KmlPointsOfGrid(const GridModel &trackModel)
{
    const int lat = trackModel.columnOf(QStringLiteral("Lat"));
    const int lon = trackModel.columnOf(QStringLiteral("Lon"));
    const int ele = trackModel.columnOf(QStringLiteral("Ele"));
    QList<KmlPoint> points;
    const int rows = trackModel.rowCount();
    points.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        KmlPoint p;
        p.lat = trackModel.rawValue(r, lat).toDouble();
        p.lon = trackModel.rawValue(r, lon).toDouble();
        const QVariant e = trackModel.rawValue(r, ele);
        if (!e.isNull())
            p.ele = e.toDouble();
        points.append(p);
    }
    return points;
}

bool WriteTrackKmlFile(const TKartolinDB &db, const QString &fileName, const TrackLineStyle &style, QString *error)
{
    // The document's head and tail are those of TrackKmlText; only the coordinate lines are streamed.
    const QString whole = TrackKmlText({}, style);
    const qsizetype split = whole.indexOf(QStringLiteral("</coordinates>"));
    const QByteArray head = whole.left(split).toUtf8();
    const QByteArray tail = whole.mid(split).toUtf8();

    const QByteArray sql = trackGridSql();
    SqliteStatement q(db, sql.constData());
    const int lat = columnNamed(q, QStringLiteral("Lat"));
    const int lon = columnNamed(q, QStringLiteral("Lon"));
    const int ele = columnNamed(q, QStringLiteral("Ele"));
    if (!q.isValid() || lat < 0 || lon < 0 || ele < 0)
        return failed(error, q.errorMessage());
    BufferedFile file(fileName);
    if (!file.open())
        return failed(error, file.errorString());
    QByteArray &out = file.buffer();
    out += head;
    // A value as the grid's number column holds it: a double, 0 for what is empty or not a number.
    const auto degrees = [&q](int column) {
        if (q.columnType(column) == SqliteStatement::ColumnType::Float)
            return q.columnDouble(column);
        return ValueAsFieldType(sqlValue(q, column), FieldType::Float).toDouble();
    };
    while (q.next()) {
        AppendCoordinateKeyText(out, degrees(lon));
        out += ',';
        AppendCoordinateKeyText(out, degrees(lat));
        out += ',';
        AppendCoordinateKeyText(out, degrees(ele));
        out += "\r\n";
        if (!file.lineDone())
            return failed(error, file.errorString());
    }
    if (q.failed())
        return failed(error, q.errorMessage());
    out += tail;
    return file.commit(error);
}

// ---- Exports straight from a GPX file ---------------------------------------------------------------

namespace {

// Reads the GPX file and hands each point to `line` with its number in the file (the ID it would get) and
// its time texts, while the points keep the grid's order. False when the file cannot be read, is refused,
// is out of that order, or `line` failed.
bool streamGpxPoints(const QString &gpxFile,
                     const std::function<bool(qint64 id, const GpxPoint &point, const QByteArray &local)> &line)
{
    QFile file(gpxFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    tzset(); // the zone may have changed since the last load
    QByteArray utc;
    QByteArray local;
    QByteArray previousUtc;
    qint64 id = 0;
    bool inOrder = true;
    const QString error = ParseGpx(file, [&](QList<GpxPoint> &&batch) {
        for (const GpxPoint &point : std::as_const(batch)) {
            GpxTimeTexts(point.utc, utc, local);
            // The grid orders by the UTC text; equal texts keep the file's order.
            if (id > 0 && utc < previousUtc) {
                inOrder = false;
                return false;
            }
            std::swap(previousUtc, utc);
            if (!line(++id, point, local))
                return false;
        }
        return true;
    });
    return inOrder && error.isEmpty();
}

// The fields of the track grid's columns as a new window shows them, in order.
const QStringList DefaultTrackColumns = {QStringLiteral("ID"),  QStringLiteral("JST"), QStringLiteral("Lat"),
                                         QStringLiteral("Lon"), QStringLiteral("Ele"), QStringLiteral("Name")};

} // namespace

bool WriteTrackCsvFromGpx(const QString &gpxFile, const QString &fileName)
{
    const GpxModel columns;
    QStringList fields;
    QStringList header;
    for (int c = 0; c < columns.columnCount(); ++c) {
        if (columns.isColumnVisible(c)) {
            fields.append(columns.fieldName(c));
            header.append(columns.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        }
    }
    if (fields != DefaultTrackColumns)
        return false;
    BufferedFile file(fileName);
    if (!file.open())
        return false;
    QByteArray &out = file.buffer();
    out += (CommaTextLine(header) + CrLf).toUtf8();
    QString lastName;
    QByteArray nameText;
    char number[24];
    const bool read = streamGpxPoints(gpxFile, [&](qint64 id, const GpxPoint &point, const QByteArray &local) {
        const std::to_chars_result r = std::to_chars(number, number + sizeof number, id);
        out.append(number, r.ptr - number);
        out += ',';
        appendCommaField(out, local);
        out += ',';
        AppendCoordinateKeyText(out, point.lat);
        out += ',';
        AppendCoordinateKeyText(out, point.lon);
        out += ',';
        AppendCoordinateKeyText(out, point.ele);
        out += ',';
        if (point.name != lastName) { // most points carry their track's name
            lastName = point.name;
            nameText = lastName.toUtf8();
        }
        appendCommaField(out, nameText);
        out += "\r\n";
        return file.lineDone();
    });
    return read && file.commit(nullptr);
}

bool WriteTrackKmlFromGpx(const QString &gpxFile, const QString &fileName, const TrackLineStyle &style)
{
    const QString whole = TrackKmlText({}, style);
    const qsizetype split = whole.indexOf(QStringLiteral("</coordinates>"));
    BufferedFile file(fileName);
    if (!file.open())
        return false;
    QByteArray &out = file.buffer();
    out += whole.left(split).toUtf8();
    const bool read = streamGpxPoints(gpxFile, [&](qint64, const GpxPoint &point, const QByteArray &) {
        AppendCoordinateKeyText(out, point.lon);
        out += ',';
        AppendCoordinateKeyText(out, point.lat);
        out += ',';
        AppendCoordinateKeyText(out, point.ele);
        out += "\r\n";
        return file.lineDone();
    });
    if (!read)
        return false;
    out += whole.mid(split).toUtf8();
    return file.commit(nullptr);
}

// ---- ExifTool's CSV of the folder ---------------------------------------------------------------------

QString ExifAllCsvMessage(const QString &csvFile)
{
    return QStringLiteral("Exif情報を ") + csvFile + QStringLiteral(" に書き出し中！！");
}

ExifAllCsvResult WriteExifAllCsv(const QString &photoFolder, const QString &csvFile)
{
    ExifAllCsvResult result;
    const QFileInfo target(csvFile);
    // ExifTool's output goes to a file of this run beside the target, so that the rename is atomic.
    QTemporaryFile partial(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                           + QStringLiteral(".XXXXXX"));
    if (!partial.open()) {
        result.error = partial.errorString();
        return result;
    }
    partial.close();
    const QString partialPath = partial.fileName();

    const CommandLine command = ExifToolCommand(
        {QStringLiteral("-csv"), ExifToolPathArgument(QDir::cleanPath(photoFolder))}, partialPath);
    const ExifToolRun run = RunExifTool(command, ExifAllCsvCommandFile, ExifAllCsvMessage(csvFile));
    // ExifTool reports files it could not read with a non-zero status but still lists the others;
    // only a run that listed no file is a failure.
    if (!run.started) {
        result.error = run.error;
        return result;
    }
    // ExifTool prints the header line "SourceFile" even when it found no file; a data line must follow.
    bool listed = false;
    {
        QFile out(partialPath);
        if (out.open(QIODevice::ReadOnly)) {
            out.readLine();
            listed = !out.readLine().trimmed().isEmpty();
        }
    }
    if (!listed) {
        result.error = run.error.isEmpty() ? QStringLiteral("ExifToolが何も出力しませんでした") : run.error;
        return result;
    }
    QFile::setPermissions(partialPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (std::rename(QFile::encodeName(partialPath).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        result.error = QStringLiteral("cannot replace %1").arg(csvFile);
        return result;
    }
    partial.setAutoRemove(false); // it is the target now
    return result;
}
