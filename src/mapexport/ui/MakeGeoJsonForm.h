#pragma once
// TMakeGeoJsonForm ("MakeGeoJson"): the map window. It turns the loaded photos and track into the four
// GeoJSON layers, embeds them in the HTML map page, shows the page in a web view, converts the layers to
// KML and saves the page and the layers. The main window opens it modally with "GeoJson作成".

#include "mapexport/MapExport.h"

#include <QDialog>

#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QMenuBar;
class QNetworkAccessManager;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QStatusBar;
class QTabWidget;
class QWebEngineView;
class QFrame;
class QAction;
class QTableView;
class GridModels;

class TMakeGeoJsonForm : public QDialog
{
    Q_OBJECT

public:
    explicit TMakeGeoJsonForm(QWidget *parent = nullptr);
    ~TMakeGeoJsonForm() override;

    // Where the data comes from (the main window's photo view, selected row, track and GPX file name).
    void setDataSource(std::function<MapData()> source) { m_dataSource = std::move(source); }
    // The dialogs the window opens; tests answer them without showing anything.
    using SaveFileChooser = std::function<QString(const QString &title, const QString &folder, const QString &filter)>;
    void setSaveFileChooser(SaveFileChooser chooser) { m_chooseSaveFile = std::move(chooser); }
    using ColorChooser = std::function<std::optional<QColor>(const QColor &current)>;
    void setColorChooser(ColorChooser chooser) { m_chooseColor = std::move(chooser); }

    // Commands used from outside.
    void ActionMakeGeoJson();
    void ActionAllGeoJsonClear();

    // Writes the "GeoJson" section and keeps the page and layers for the next run (done whenever the
    // window closes and on destruction).
    void saveSettings() const;
    const MarkerStyle &style() const { return m_style; }
    QString saveGeoJsonFolder() const { return m_saveFolder; }

    // Controls (names as the commands and tests refer to them).
    QPlainTextEdit *Memo1 = nullptr;
    QButtonGroup *ExifMarkerImageButtonGroup = nullptr;
    QSlider *ExifMarkerTrackBar = nullptr;
    QLabel *ExifMarkerImage = nullptr;
    QLabel *ExifMarkerSizeLabel = nullptr;
    QButtonGroup *GpxMarkerButtonGroup = nullptr;
    QSlider *GpxPointMarkerTrackBar = nullptr;
    QLabel *GpxPointMarkerImage = nullptr;
    QLabel *GpxPMarkerSizeLabel = nullptr;
    QButtonGroup *GpxNameMarkerButtonGroup = nullptr;
    QSlider *GpxNamePointMarkerTrackBar = nullptr;
    QLabel *GpxNamePointMarkerImage = nullptr;
    QLabel *GpxNamePMarkerSizeLabel = nullptr;
    QPushButton *ColorSelectButton = nullptr;
    QLabel *ColorCodeLabel = nullptr;
    QLabel *HtmlColorCodeLabel = nullptr;
    QSlider *GpxLineWidthTackBar = nullptr;
    QLabel *LineWidthLabel = nullptr;
    QFrame *LinePanel = nullptr;
    QPushButton *MakeButton = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWebEngineView *EdgeBrowser1 = nullptr;
    QPlainTextEdit *HtmlMemo = nullptr;
    QPlainTextEdit *ExifToGeoJsonMemo = nullptr;
    QPlainTextEdit *GpxPointToGeoJsonrMemo = nullptr;
    QPlainTextEdit *GpxLineToGeoJsonrMemo = nullptr;
    QPlainTextEdit *GpxNamePointToGeoJsonrMemo = nullptr;
    QPlainTextEdit *ExifPointKmlMemo = nullptr;
    QPlainTextEdit *GpxPointKmlMemo = nullptr;
    QPlainTextEdit *GpxLineKmlMemo = nullptr;
    QPlainTextEdit *GpxNamePontKmlMemo = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanels[2] = {nullptr, nullptr};
    QProgressBar *ProgressBar1 = nullptr;

    QAction *ActionClose = nullptr;
    QAction *ActionSaveMapHtml = nullptr;
    QAction *ActionSaveExifPointGeoJson = nullptr;
    QAction *ActionGpxPointGeoJson = nullptr;
    QAction *ActionSaveGpxLineGeoJson = nullptr;
    QAction *ActionNavigate = nullptr;
    QAction *ActionGeoJsonToMap = nullptr;
    QAction *ActionEdgeBrowserNewNavigate = nullptr;

Q_SIGNALS:
    // A navigation of the web view ended (true: the page loaded).
    void navigated(bool ok);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void createControls();
    void createMenus();
    void applyStyle();
    void restorePreviousTexts(const QDateTime &storedPageTime);
    void refreshMarkerIcons();
    void fetchSymbols();
    void setMarker(int layer, int index);   // 0 photo, 1 track point, 2 named point
    void setMarkerSize(int layer, int size);
    void setLineWidth(int width);
    void setLineColor(int winColor);
    void buildPage();
    void convertToKml();
    void navigateTo(const QString &file);
    // Writes the box's text (passed through `finish` when given) to a file the user chooses.
    void saveText(QPlainTextEdit *memo, const QString &title, const QString &extension, const QString &emptyMessage,
                  const std::function<QString(const QString &)> &finish = {});
    void actionLineColorSelect();
    void actionGeoJsonToMap();
    void actionEdgeBrowserNewNavigate();
    void actionNavigate();
    void setLayerText(QPlainTextEdit *memo, const QString &text, const QString &workFile);

    MarkerStyle m_style;
    MapServiceUrls m_urls;
    QString m_saveFolder;
    std::function<MapData()> m_dataSource;
    SaveFileChooser m_chooseSaveFile;
    ColorChooser m_chooseColor;
    QNetworkAccessManager *m_network = nullptr;
    bool m_blankRequested = false;
};

// The main window's "GeoJson作成": creates the window as a child of the main window once, points it at the
// main window's data (photo view, selected photo row, track, GPX file) and shows it modally; with no open
// data module it warns "画像フォルダー、Gpxファイルを指定してください" instead.
void ShowMakeGeoJsonForm(QWidget *mainWindow, GridModels *models, QTableView *photoGrid);
