#pragma once
// TPhotoMapForm ("写真情報と撮影位置"): one photo with its full ExifTool text, its position on the map
// page in a web view and the track's elevation chart under the map. It follows the main window's photo
// grid, and the other way round: a click on a photo point of the map selects that photo, a click on the
// chart selects that track point, and a clicked map position can be written into the photo.
//
// The window knows the main window only through ViewerHost, so it is driven the same way by the program
// and by the tests.

#include "viewer/ElevationProfile.h"
#include "viewer/MapPageReading.h"

#include <QDateTime>
#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

class ElevationChart;
class QAction;
class QActionGroup;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;
class QWebEngineView;
class PhotoImageWidget;
class TKartolinDB;

// The status bar's place name when the name could not be had (the request failed).
inline const QString PlaceNameUnavailableText = QStringLiteral("(地名を取得できませんでした)");

struct ViewerPhoto
{
    qint64 id = 0;
    QString sourceFile;
    QString fileName;
    QDateTime dateTimeOriginal;
    QString gpsLatitude; // the photo's own GPS values as plain text; empty when missing
    QString gpsLongitude;
    QString gpsAltitude;
    std::optional<std::pair<QString, QString>> position; // CurrentPhotoPosition: own, else planned
};

struct ViewerTrackPoint
{
    QString jst;
    QString lat; // plain number texts
    QString lon;
};

// What the viewer needs of the main window.
class ViewerHost
{
public:
    virtual ~ViewerHost() = default;
    virtual int photoCount() const = 0;
    virtual int trackPointCount() const = 0;
    virtual std::optional<ViewerPhoto> currentPhoto() const = 0;
    // Moves the photo grid to the photo with that file name; false when there is none.
    virtual bool selectPhotoByFileName(const QString &fileName) = 0;
    virtual std::optional<ViewerTrackPoint> currentTrackPoint() const = 0;
    virtual void selectTrackPointByJst(const QString &jst) = 0;
    virtual void selectTrackPointByLatLon(double lat, double lon) = 0;
    // The map page file, built again when it is missing or older than the data (empty: no page).
    virtual QString ensureMapPage(bool rebuild) = 0;
    // "マーカの変更": the map window where marker symbols are chosen.
    virtual void changeMarkers() = 0;
    // The place name of a position ("" when none is known); none when it could not be had (the request
    // failed).
    virtual std::optional<QString> placeName(const QString &lat, const QString &lon) = 0;
};

class TPhotoMapForm : public QMainWindow
{
    Q_OBJECT

public:
    TPhotoMapForm(TKartolinDB &db, ViewerHost &host, QWidget *parent = nullptr);
    ~TPhotoMapForm() override;

    // Showing the viewer: false (with the message) when there is nothing to show.
    bool showViewer();
    // ActionExifDBGridCellClick: photo, text, marker and chart follow the selected photo.
    void ActionExifDBGridCellClick();
    // ActionGpxPosMap: the marker on the current track point, the photo cleared when there are no photos.
    void ActionGpxPosMap();

    void SetMarkerToMap(const QString &lat, const QString &lon);
    void DeleteMarkerToMap();
    void ClosePopUp();
    void SetMapCenter(const QString &lat, const QString &lon);
    void NavigateMap(const QString &file);
    void RotatePhoto(int degrees);

    // ActionWebBrowserClick: one reading of the page (the timer's work).
    void ActionWebBrowserClick();
    // ActionGetMapInfo: the map values from the last read page text.
    MapInfo ActionGetMapInfo();
    // ActionWirteCrickPosition: writes the clicked map position into the photo.
    void ActionWirteCrickPosition();
    // The chart: mode, data and cursor.
    void setChartMode(ChartXMode mode);
    void ActionGpxToChart();
    void ActionDBPosLine();

    // Runs a script in the page and waits for its result (decoded; empty for null or a failure).
    QString runScriptAndWait(const QString &script, int timeoutMs = 10000);

    QWebEngineView *webView() const { return m_web; }
    ElevationChart *chartView() const { return m_chart; }
    const QImage &shownImage() const;
    QString exifText() const;
    QString valueOf(const QString &row) const;
    QString statusText(int panel) const;
    bool pageLoaded() const { return m_pageLoaded; }

Q_SIGNALS:
    void pageLoadFinished(bool ok);
    // The user chose a photo or track point in the viewer (the main window moves its grids).
    void photoSelected();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createActions();
    void createLayout();
    void readSettings();
    void writeSettings();
    void ActionPhotoImageLoad(const ViewerPhoto &photo);
    void ActionExifToTextFile(const ViewerPhoto &photo);
    void showMapInfo(const MapInfo &info, const QString &clickedFile = {});
    void chartBackgroundClicked(double x);
    void chartPointClicked(int index);
    void putMarkerOnTrackPoint();

    TKartolinDB &m_db;
    ViewerHost &m_host;
    QSplitter *m_split = nullptr;
    QSplitter *m_photoSplit = nullptr;
    QSplitter *m_mapSplit = nullptr;
    PhotoImageWidget *PhotoImage32 = nullptr;
    QPlainTextEdit *ExifMemo = nullptr;
    QTabWidget *PageControl = nullptr;
    QWebEngineView *m_web = nullptr;
    ElevationChart *m_chart = nullptr;
    QPlainTextEdit *HtmlMemo = nullptr;
    QPlainTextEdit *InnerHTMLMemo = nullptr;
    QTableWidget *MapValueListEditor = nullptr;
    QLabel *m_status[2] = {nullptr, nullptr};
    QTimer *Timer1 = nullptr;
    QActionGroup *m_axisGroup = nullptr;
    QAction *ActionSetDis = nullptr;
    QAction *ActionSetTime = nullptr;
    QAction *ActionElapsedTime = nullptr;

    MapInfo m_mapInfo;
    QString m_pageFile;
    QDateTime m_pageTime;
    bool m_pageLoaded = false;
    bool m_reading = false;
    bool m_placed = false; // the window has a place (stored, or over the main window)
    int m_rotation = 0;
    std::optional<ViewerPhoto> m_photo;
};
