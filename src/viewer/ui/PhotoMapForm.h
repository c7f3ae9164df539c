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
#include <memory>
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
class QWebEnginePage;
class QWebEngineView;
class ExifToolSession;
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
    // Moves the photo grid one row down (+1) or up (-1), as a click there does; false at either end.
    virtual bool selectAdjacentPhoto(int step) = 0;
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
    // The next (+1) or previous (-1) photo of the photo grid.
    void stepPhoto(int step);

    // ActionWebBrowserClick: one reading of the page (the timer's work). The page answers later; the
    // answer is taken in when it comes, and a reading is not asked again while one is on its way.
    void ActionWebBrowserClick();
    // ActionGetMapInfo: the map values from the last read page text (the zoom row follows when the page
    // has answered).
    MapInfo ActionGetMapInfo();
    // ActionWirteCrickPosition: writes the clicked map position into the photo.
    void ActionWirteCrickPosition();
    // The chart: mode, data and cursor.
    void setChartMode(ChartXMode mode);
    void ActionGpxToChart();
    void ActionDBPosLine();

    // Runs a script in the page; `then` gets its decoded result (empty for null or a failure) when the
    // page answers, unless this window has gone or shut down meanwhile. Scripts run in the order given.
    void runScript(const QString &script, std::function<void(const QString &)> then = {});

    // The end of the run: timer stopped, settings written, ExifTool ended, the page deleted before its
    // view; the window stays, empty. Run by the main window while the application still exists; the
    // destructor runs it when nobody did.
    void shutDown();

    QWebEngineView *webView() const { return m_web; }
    ElevationChart *chartView() const { return m_chart; }
    const QImage &shownImage() const;
    QString exifText() const;
    QString valueOf(const QString &row) const;
    QString statusText(int panel) const;
    bool pageLoaded() const { return m_pageLoaded; }
    // Page readings whose answer has been taken in (each one brings the read-outs up to date).
    int pageReadings() const { return m_readings; }

Q_SIGNALS:
    void pageLoadFinished(bool ok);
    // A page reading was taken in (its values are in the value list).
    void pageRead();
    // The user chose a photo or track point in the viewer (the main window moves its grids).
    void photoSelected();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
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
    void takePageReading(const QString &answer);
    void applyPanelSizes();
    void fillHtmlMemo();

    TKartolinDB &m_db;
    ViewerHost &m_host;
    QSplitter *m_split = nullptr;
    QSplitter *m_photoSplit = nullptr;
    QSplitter *m_mapSplit = nullptr;
    PhotoImageWidget *PhotoImage32 = nullptr;
    QPlainTextEdit *ExifMemo = nullptr;
    QTabWidget *PageControl = nullptr;
    QWebEngineView *m_web = nullptr;
    QWebEnginePage *m_page = nullptr; // owned by the window, deleted before the view
    std::unique_ptr<ExifToolSession> m_exifTool;
    // Callbacks of the page hold a weak reference to this: it is reset at shut-down, before anything a
    // callback touches goes, so a late answer finds it empty and does nothing.
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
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
    QString m_htmlMemoFile; // the page file whose text HtmlMemo holds
    QDateTime m_pageTime;
    bool m_pageLoaded = false;
    bool m_reading = false;     // a page reading is on its way
    qint64 m_readingSince = 0;  // when it was asked (ms since the epoch)
    int m_readingTicket = 0;    // the newest reading; an older answer is dropped
    int m_pageChange = -1;      // the page's change count of the last reading (-1: not known)
    int m_readings = 0;
    bool m_shutDown = false;
    bool m_selectingFromPage = false; // the photo grid moves to the photo clicked on the map
    // Panel sizes to apply once the window has its size (the splitters share out what they get then).
    int m_wantPhotoWidth = -1;
    int m_wantExifHeight = -1;
    int m_wantChartHeight = -1;
    bool m_panelsApplied = false;
    int m_panelTries = 0;
    bool m_placed = false; // the window has a place (stored, or over the main window)
    int m_rotation = 0;
    std::optional<ViewerPhoto> m_photo;
};
