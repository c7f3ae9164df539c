#pragma once
// The main window's track and export commands: trimming the track at the selected point, the new GPX
// file, the track grid as CSV and KML, the photo grid with place names as CSV, ExifTool's CSV of the
// photo folder and a GPX file made from photos that have positions. The window owns the actions and the grids; this object runs the commands behind them,
// choosing files in save dialogs and leaving the work to the core.

#include "tracktools/TrackExport.h"

#include <QObject>
#include <QString>

#include <functional>

class GridModels;
class QTableView;
class QWidget;

class TrackToolCommands : public QObject
{
    Q_OBJECT

public:
    // `models` gives the grids' models (null before the data module is open).
    TrackToolCommands(QWidget *window, std::function<GridModels *()> models, QTableView *gpxGrid,
                      QTableView *exifGrid);

    // The place names of the photo CSV's "地名" column (the reverse geocoding's GetAdd). Without one the
    // column stays empty.
    void setPlaceNameLookup(PlaceNameLookup lookup) { m_placeName = std::move(lookup); }

    void ActionDeleteGpxBeforeThis();
    void ActionDeleteGpxAfterThis();
    void ActionExportNowGpx();
    void ActionGpxGridToCSV();
    void ActionGpxGridToKml();
    void ActionExifGridToCSV();
    void ActionExifAllToCSV();
    // Asks for a folder of photos with positions and the GPX file to write, writes the track of those
    // photos and asks whether to load it (then loadTrackRequested).
    void ActionGpxFromPhotos();

Q_SIGNALS:
    void loadTrackRequested(const QString &gpxFile);

private:
    void trim(bool after);
    // The save dialog: default suffix, start folder or proposed file; empty when cancelled.
    QString chooseSaveFile(const char *objectName, const QString &suffix, const QString &proposal);

    QWidget *m_window;
    std::function<GridModels *()> m_models;
    QTableView *m_gpxGrid;
    QTableView *m_exifGrid;
    PlaceNameLookup m_placeName;
};
