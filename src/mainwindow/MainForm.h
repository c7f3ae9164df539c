#pragma once
// TMainForm: the main window. The user picks a photo folder and a GPX file here, sets the matching
// parameters of "マージオプション", runs the analysis and the writes, and reaches every other tool.
// The window is thin: the work behind each command is a core function; the window shows its result.
// Controls, commands and pages carry the object names the rest of the program and the tests use
// (findChild<QAction *>("ActionPhotoFolder"), findChild<QLabel *>("PhotoFolderLabel"), ...).

#include "geotag/Analysis.h"
#include "mainwindow/ConfigForm.h"
#include "maintenance/RecentFiles.h"

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <memory>

class QAbstractItemModel;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTextEdit;
class QToolBar;
class QToolButton;
class QWidget;
class GridModels;
class TCameraClockCorrectionForm;
class TConfigForm;
class TPhotoMapForm;
class MainViewerHost;
class TGpxJoinForm;
class TrackToolCommands;
class TElevationCommands;
class TSpinButton;
struct WriteBackResult;
class TKartolinDB;

// Shown when the desktop has no program that opens the photo.
inline QString PhotoOpenFailedMessage(const QString &file)
{
    return QStringLiteral("既定のプログラムで写真を開けませんでした\r\n") + file;
}

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    static inline const QString ExifGridTitleDefault = QStringLiteral("写真 Exifデータ");
    static inline const QString GpxGridTitleDefault = QStringLiteral("GPXファイル");

    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // The settings dialog of the run, created on first use (the program entry creates it right after
    // the main window so that its stored values are in force before the window is shown).
    TConfigForm *ensureConfigForm();
    TConfigForm *configForm() const { return m_configForm; }
    // The camera clock dialog, created on first use (the program entry creates it at start-up).
    TCameraClockCorrectionForm *ensureCameraClockForm();
    // The photo and map viewer, created on first use and kept (closing it only hides it).
    TPhotoMapForm *ensurePhotoMapForm();
    TPhotoMapForm *photoMapForm() const { return m_photoMap; }
    // The join window, created on first use.
    TGpxJoinForm *ensureGpxJoinForm();
    // The track and export commands (the photo CSV's place names are set on it).
    TrackToolCommands *trackTools() const { return m_trackTools; }

    // Loading.
    void OpenPhotoFolder(const QString &folder, bool automaticGpxSearch);
    void OpenGpxFile(const QString &file);
    QString PhotoFolder() const;
    QString GpxFileName() const;
    // The files and folders named on the program's command line (`kartolin FILE…`, the desktop entry's %F):
    // opened once the window is up, instead of the previous run's, as if chosen in the window. Set before
    // the window is shown.
    void setCommandLinePaths(const QStringList &paths) { m_commandLinePaths = paths; }

    // Recent-files lists: kind "1" photo folders, "2" GPX files.
    void AddToRecentList(const QString &kind, const QString &path);
    RecentFiles &recentFiles() { return m_recent; }

    // Window state kept from the settings dialog.
    bool OpenLastUsedFile = false;
    bool AutoGpxFileRead = true;
    QColor FontColor1;
    QColor FontColor2;
    QColor FontColor3;

    // Applied by the settings dialog, at once.
    void setInquiryPageVisible(bool visible);
    void setGridDisplay(const GridDisplay &display);
    void setFontColors(const QColor &interpolated, const QColor &nearest, const QColor &notUpdated);
    GridDisplay gridDisplay() const { return m_display; }

    // The grid font's pixel size (all three grids share it).
    int gridFontPixelSize() const;
    // Panel 1 of the status bar: what a long command is doing.
    void setStatusText(const QString &text);

public Q_SLOTS:
    // Shows a long command's progress in the status bar (maximum 0 hides the bar).
    void showProgress(int maximum, int value);
    void ActionFileListMenuSet();
    void ActionMainFormSizeSet();

Q_SIGNALS:
    // The previous run's folder and file have been reopened (or there was nothing to reopen).
    void reopenDone();
    // The window has closed and the shut-down sequence has run: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Construction.
    void createActions();
    void createMenus();
    void createPanel(QWidget *parent);
    void createPages();
    void createStatusBar();
    void createPopupMenus();
    void createDeveloperShortcuts();
    void createTrackToolCommands();
    QAction *newAction(const char *name, const QString &caption, bool enabled = true);

    // Start-up and shut-down.
    void startUp();
    void reopenPreviousRun();
    void shutDown();
    void closeDatabase();
    QRect placementToStore() const;
    void restorePlacement(const QRect &stored);
    void placeProgressBar();
    void updateStatusSize();
    // The enabled state of every command that depends on what is loaded. Every load path comes here: the
    // photo import (importPhotoFolder), a photo read again after a write, and the track load
    // (loadGpxTable) name the table they loaded again, "読込のClear" names both; the start and the ends of
    // OpenPhotoFolder and OpenGpxFile (another folder empties the track) come here too.
    void updateCommandStates(bool photosReloaded = false, bool trackReloaded = false);

    // Commands.
    void actionPhotoFolder();
    void actionSelectGpxFile();
    void actionDeleteFileList();
    void actionFileClear();
    void actionAllInitialize();
    void actionConfigSet();
    void actionGridFontZoom(int step);
    void actionPhotoOpen();
    void actionDeleteKensakuRireki();
    void reportFailure(const QString &error);
    void actionInquiry();
    void showReport(QTextEdit *pane, const QList<ReportLine> &lines);
    void showAnalysis(const InquiryOutcome &outcome);
    void actionKartolin();
    void actionKartolinThis();
    void writeBackDone(const WriteBackResult &result);
    void setBusy(bool busy, const QString &doing = QStringLiteral("処理中"));
    void actionCameraClockCorrection();
    void actionDeleteInquiry();
    void actionDeleteGPSFromThisExif();
    void openRecentPhotoFolder(int index);
    void openRecentGpxFile(int index);
    void ActionMapInfClear();
    void actionShowImage();
    void ActionExifDBGridCellClick();
    void actionGpxPosMap();

    // Loading helpers.
    void importPhotoFolder();
    bool loadGpxTable();
    void setGpxGridTitleFromTable(const QString &file);
    QString chooseGpxFileIn(const QString &folder);
    QPoint photoGridCentre() const;
    QPoint trackGridCentre() const;

    // Grids.
    void setupGridModels();
    void setColumnWidths();
    void modelsRefreshed();
    void refreshGrids();
    void applyGridDisplay();
    void photoRowChanged();
    void gpxGridDoubleClicked();
    void pageChanged(int index);
    static void selectRow(QTableView *grid, int row);
    QVariant currentPhotoValue(const QString &field) const;
    int exifRowCount() const;
    int gpxRowCount() const;

    // "マージオプション" and the session.
    void mergeControlsToSession();
    void sessionToMergeControls();
    void spinCorrection(int step);

    TKartolinDB *db() const;

    // Menu bar and tool bar.
    QToolBar *ActionToolBar1 = nullptr;
    QMenu *FileMenu = nullptr;
    QMenu *ReopenMenu = nullptr;
    QMenu *ExportMenu = nullptr;
    QMenu *ExifGridPopupMenu = nullptr;
    QMenu *GpxGridPopupActionBar = nullptr;

    // Commands of this window.
    QAction *ActionPhotoFolder = nullptr;
    QAction *ActionSelectGpxFile = nullptr;
    QAction *ActionDeleteFileList = nullptr;
    QAction *ActionExifAllToCSV = nullptr;
    QAction *ActionExifGridToCSV = nullptr;
    QAction *ActionExportNowGpx = nullptr;
    QAction *ActionGpxGridToCSV = nullptr;
    QAction *ActionGpxGridToKml = nullptr;
    QAction *ActionFileClear = nullptr;
    QAction *ActionClose = nullptr;
    QAction *ActionAllInitialize = nullptr;
    QAction *ActionShowImage = nullptr;
    QAction *ActionGsiGoAboveSeaLevelToExifDB = nullptr;
    QAction *ActionGsiGoAboveSeaLevelDBToExif = nullptr;
    QAction *ActionGsiGoAboveSeaLevelToGpxDB = nullptr;
    QAction *ActionGsiGoAboveSeaLevelDBToNewGpxFile = nullptr;
    QAction *ActionGridFontZoomUp = nullptr;
    QAction *ActionGridFontZoomOut = nullptr;
    QAction *ActionMainFormSizeSetAction = nullptr;
    QAction *ActionMakeJson = nullptr;
    QAction *ActionGpxJoin = nullptr;
    QAction *ActionGpxFromPhotos = nullptr;
    QAction *ActionMakeMuniTable = nullptr;
    QAction *ActionDownLoardExifTool3 = nullptr;
    QAction *ActionSqlite3DllUpdate = nullptr;
    QAction *ActionDeleteKensakuRireki = nullptr;
    QAction *ActionConfigSet = nullptr;
    QAction *ActionDownloadNewVer = nullptr;
    QAction *ActionExifToolVersion = nullptr;
    QAction *ActionUpgrade = nullptr;
    QAction *ActionInquiry = nullptr;
    QAction *ActionDeleteInquiry = nullptr;
    QAction *ActionKartolin = nullptr;
    QAction *ActionKartolinThis = nullptr;
    QAction *ActionDeleteGPSFromThisExif = nullptr;
    QAction *ActionCameraClockCorrection = nullptr;
    QAction *ActionPhotoOpen = nullptr;
    QAction *ActionGpxPosMap = nullptr;
    QAction *ActionDeleteGpxBeforeThis = nullptr;
    QAction *ActionDeleteGpxAfterThis = nullptr;
    std::array<QAction *, RecentFileList::MenuEntries> UsedPhotoFolder{};
    std::array<QAction *, RecentFileList::MenuEntries> UsedGpxFile{};

    // Top panel.
    QLabel *PhotoFolderLabel = nullptr;
    QLabel *GpxFileNameLabel = nullptr;
    QComboBox *TimeCorrectionSignComboBox = nullptr;
    QLineEdit *DateCorrectionEdit = nullptr;
    QLineEdit *TimeCorrectionMaskEdit = nullptr;
    TSpinButton *SpinButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QSpinBox *CompletionIntervalSpinEdit = nullptr;
    QSpinBox *TimeRangeSpinEdit = nullptr;
    QCheckBox *OriginalCheckBox = nullptr;
    QTextEdit *AnalysisRichEdit = nullptr;
    QTextEdit *HintRichEdit = nullptr;

    // Pages and grids.
    QTabWidget *PageControl1 = nullptr;
    QWidget *ExifGpxTabSheet = nullptr;
    QWidget *InquiryTabSheet = nullptr;
    QWidget *DebugSheet = nullptr;
    QWidget *ExifDBGridPanel = nullptr;
    QWidget *GpxDBGridPanel = nullptr;
    QLabel *ExifGridTitlePanel = nullptr;
    QLabel *GpxGridTitlePanel = nullptr;
    QTableView *ExifDBGrid = nullptr;
    QTableView *GpxDBGrid = nullptr;
    QTableView *InquiryDBGrid = nullptr;
    QTextEdit *InquiryRichEdit = nullptr;
    QTextEdit *MemoDebug = nullptr;
    // The web-service commands (MainFormServices.cpp).
    void setupServiceCommands();
    TElevationCommands *m_elevationCommands = nullptr;
    GridModels *m_models = nullptr; // ExifInqQ, GpxQ and InquiryQ of the three grids
    qint64 m_currentPhotoId = 0;
    std::unique_ptr<MainViewerHost> m_viewerHost;
    TPhotoMapForm *m_photoMap = nullptr;
    friend class MainViewerHost;

    // Status bar.
    std::array<QLabel *, 3> StatusPanels{};
    QProgressBar *ProgressBar1 = nullptr;

    QPointer<TConfigForm> m_configForm;
    QPointer<TCameraClockCorrectionForm> m_cameraClockForm;
    QPointer<TGpxJoinForm> m_gpxJoinForm;
    TrackToolCommands *m_trackTools = nullptr;
    RecentFiles m_recent;
    GridDisplay m_display;
    bool m_started = false;
    QStringList m_commandLinePaths;
    void openCommandLinePaths();
    bool m_shutDown = false;
    bool m_skipShutDown = false; // initialise-and-exit ends the program without writing anything
};
