/*
 * Adapts the main window to the viewer's ViewerHost interface. Reads take the photo or track point
 * from the current row of ExifDBGrid or GpxDBGrid through the window's grid models, and selections
 * move those grids through TMainForm::selectRow. Each method first checks that m_models exists and
 * that the row is in range, and answers with nullopt, false or nothing when either check fails.
 * ensureMapPage rebuilds the map page file only when it is missing or stale and reuses it
 * otherwise, and placeName passes the lookup to the core with a callback that rebuilds the
 * municipality table.
 */
#include "mainwindow/MainViewerHost.h"

#include "base/Paths.h"
#include "base/Settings.h"
#include "base/Session.h"
#include "mainwindow/ConfigForm.h"
#include "mainwindow/MainForm.h"
#include "geotag/GridModels.h"
#include "geotag/ui/CameraClockCorrection.h"
#include "db/Formats.h"
#include "geocoding/ReverseGeocoder.h"
#include "geocoding/ui/MuniTableCommand.h"
#include "mapexport/MapExport.h"

#include <QAction>
#include <QFileInfo>
#include <QTableView>

namespace {

// A null value gives empty text. A value that converts to a double is written through
// CoordinateKeyText, and anything else keeps its own text, so a stored "abc" stays "abc".
QString plainText(const QVariant &value)
{
    if (value.isNull())
        return {};
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? CoordinateKeyText(number) : value.toString();
}

} // namespace

int MainViewerHost::photoCount() const { return m_window.exifRowCount(); }
int MainViewerHost::trackPointCount() const { return m_window.gpxRowCount(); }

// The grid's current row is -1 when it has no current index, so the range check also covers an
// empty or unselected grid.
std::optional<ViewerPhoto> MainViewerHost::currentPhoto() const
{
    if (!m_window.m_models)
        return std::nullopt;
    const ExifInqModel &model = *m_window.m_models->exifInq();
    const int row = m_window.ExifDBGrid->currentIndex().row();
    if (row < 0 || row >= model.rowCount())
        return std::nullopt;
    auto raw = [&](const char *field) { return model.rawValue(row, QString::fromLatin1(field)); };
    ViewerPhoto photo;
    photo.id = raw("ID").toLongLong();
    photo.sourceFile = raw("SourceFile").toString();
    photo.fileName = raw("FileName").toString();
    // Text that is not exactly in this pattern gives an invalid QDateTime, not a failure.
    photo.dateTimeOriginal = QDateTime::fromString(raw("DateTimeOriginal").toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    photo.gpsLatitude = plainText(raw("GPSLatitude"));
    photo.gpsLongitude = plainText(raw("GPSLongitude"));
    photo.gpsAltitude = plainText(raw("GPSAltitude"));
    photo.position = CurrentPhotoPosition(model, row);
    return photo;
}

// A linear scan where the first row with an equal file name wins. With no match, false is returned
// and the selection is left as it was.
bool MainViewerHost::selectPhotoByFileName(const QString &fileName)
{
    if (!m_window.m_models)
        return false;
    const ExifInqModel &model = *m_window.m_models->exifInq();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.rawValue(row, QStringLiteral("FileName")).toString() == fileName) {
            TMainForm::selectRow(m_window.ExifDBGrid, row);
            return true;
        }
    }
    return false;
}

// The step is counted from the current row. With no current row (-1), a step of 1 selects row 0. A
// move past either end returns false and does not wrap.
bool MainViewerHost::selectAdjacentPhoto(int step)
{
    if (!m_window.m_models)
        return false;
    const int rows = m_window.m_models->exifInq()->rowCount();
    const int row = m_window.ExifDBGrid->currentIndex().row() + step;
    if (row < 0 || row >= rows)
        return false;
    TMainForm::selectRow(m_window.ExifDBGrid, row);
    return true;
}

std::optional<ViewerTrackPoint> MainViewerHost::currentTrackPoint() const
{
    if (!m_window.m_models)
        return std::nullopt;
    const GpxModel &model = *m_window.m_models->gpx();
    const int row = m_window.GpxDBGrid->currentIndex().row();
    if (row < 0 || row >= model.rowCount())
        return std::nullopt;
    ViewerTrackPoint point;
    point.jst = model.rawValue(row, QStringLiteral("JST")).toString();
    point.lat = plainText(model.rawValue(row, QStringLiteral("Lat")));
    point.lon = plainText(model.rawValue(row, QStringLiteral("Lon")));
    return point;
}

// The row from rowOfJst goes straight to selectRow without a range check here.
void MainViewerHost::selectTrackPointByJst(const QString &jst)
{
    if (m_window.m_models)
        TMainForm::selectRow(m_window.GpxDBGrid, m_window.m_models->gpx()->rowOfJst(jst));
}

// The stored values must equal lat and lon exactly as doubles. The first match is selected, and
// with no match the selection is left unchanged.
void MainViewerHost::selectTrackPointByLatLon(double lat, double lon)
{
    if (!m_window.m_models)
        return;
    const GpxModel &model = *m_window.m_models->gpx();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.rawValue(row, QStringLiteral("Lat")).toDouble() == lat && model.rawValue(row, QStringLiteral("Lon")).toDouble() == lon) {
            TMainForm::selectRow(m_window.GpxDBGrid, row);
            return;
        }
    }
}

QString MainViewerHost::ensureMapPage(bool rebuild)
{
    // The page of the map window is reused while it is newer than the last change of the data.
    const QString page = RunWorkFile(MapPageWorkFile);
    const QFileInfo info(page);
    const QDateTime changed = KartolinSession::current().dataChangeTime;
    // The page is reused when the file exists and either no change time is recorded or the file is
    // not older than it. For example, a page written at 10:00 after a data change at 10:05 is
    // rebuilt.
    if (!rebuild && info.isFile() && !(changed.isValid() && info.lastModified() < changed))
        return page;
    // A cached page is returned even without models or a database, because that check comes first.
    // Building a new page needs both.
    if (!m_window.m_models || !m_window.db())
        return {};
    const MapData data = LoadMapData(*m_window.db(), *m_window.m_models->exifInq(), m_window.ExifDBGrid->currentIndex().row(),
                                     KartolinSession::current().gpxFileName);
    IniFile ini;
    const GeoJsonSettings settings = GeoJsonSettings::load(ini);
    const MapServiceUrls urls = MapServiceUrls::load(ini);
    QString error;
    const std::optional<MapTemplates> templates = MapTemplates::load(HtmlFolder(), &error);
    if (!templates)
        return {};
    const MapBuild build = BuildMap(data, settings.style, urls, *templates, LeafletFolderUrl());
    // A stop reported by BuildMap, a blank page or a failed write all give empty text, and the
    // error text is dropped. An older page file is not removed.
    if (build.stop != MapBuildStop::None || build.page.blank() || !WriteBomTextFile(page, build.page.text, &error))
        return {};
    return page;
}

void MainViewerHost::changeMarkers()
{
    // The action is looked up by object name, and triggered only if it exists and is enabled.
    if (QAction *makeJson = m_window.findChild<QAction *>(QStringLiteral("ActionMakeJson")); makeJson && makeJson->isEnabled())
        makeJson->trigger();
}

std::optional<QString> MainViewerHost::placeName(const QString &lat, const QString &lon)
{
    TKartolinDB *db = m_window.db();
    // Without a database the answer is an empty name, not nullopt. nullopt comes only from a
    // failed lookup.
    if (!db)
        return QString();
    const AddressResult r = PlaceNameFor(*db, lat, lon, [db] { RunMakeMuniTableCommand(*db); });
    if (!r.ok)
        return std::nullopt;
    return r.name;
}
