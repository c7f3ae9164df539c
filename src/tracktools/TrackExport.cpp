#include "tracktools/TrackExport.h"

#include "base/CheckedWrite.h"
#include "base/KartolinFunc.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "db/Formats.h"
#include "db/GridModel.h"
#include "geotag/GridModels.h"
#include "mapexport/MapSettings.h"
#include "photoimport/ExifTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString hex2(int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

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
